import { expect, test } from 'vitest';
import { audienceAgeLabel, audienceLensLabel, sectionCurrentText } from './board';
import { emptyPersonaConfig } from './personas';

const section = { id: 'pacing', title: 'Pacing', defaultContent: 'Watch the {{genre}} pacing.', editable: true };

test.each([
  ['no settings', null, 'Watch the {{genre}} pacing.'],
  ['no replacement', {}, 'Watch the {{genre}} pacing.'],
  ['a replacement', { pacing: 'Slow is fine.' }, 'Slow is fine.'],
  ['an empty replacement', { pacing: '' }, ''],
  ['another section replaced', { voice: 'x' }, 'Watch the {{genre}} pacing.'],
])('%s: the card shows %j', (_, sections, shown) => {
  const config = sections ? { ...emptyPersonaConfig('developmental-editor'), promptSections: sections } : null;
  expect(sectionCurrentText(section, config)).toBe(shown);
});

test.each([
  ['child', 'Child'],
  ['young-adult', 'Young adult'],
  [' Adult ', 'Adult'],
  ['', 'Not set'],
  ['elder', 'Not set'],
])('age group %j reads %s', (value, label) => expect(audienceAgeLabel(value)).toBe(label));

test.each([
  ['female', 'Female'],
  ['MALE', 'Male'],
  ['any', 'Any lens'],
  ['', 'Any lens'],
])('lens %j reads %s', (value, label) => expect(audienceLensLabel(value)).toBe(label));
