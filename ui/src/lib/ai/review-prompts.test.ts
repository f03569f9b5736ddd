import { expect, test } from 'vitest';
import { actSummaryBlock, actSummaryNote, imagePrompt, reviewMessages, reviewModeLabel } from './review-prompts';

test.each([
  ['plain text', '  Mara leaves.  ', '## Act Summary\n\nMara leaves.'],
  ['a markdown fence', '```markdown\nMara leaves.\n```', '## Act Summary\n\nMara leaves.'],
  ['an md fence', '```md\nMara leaves.\n```', '## Act Summary\n\nMara leaves.'],
  ['a bare fence', '```\nMara leaves.\n```', '## Act Summary\n\nMara leaves.'],
  ['its own heading', '## Act Summary\n\nMara leaves.', '## Act Summary\n\nMara leaves.'],
  ['its own heading in a fence', '```markdown\n## Act Summary\nMara leaves.\n```', '## Act Summary\nMara leaves.'],
  ['a fence of another language kept', '```js\nx\n```', '## Act Summary\n\n```js\nx\n```'],
  // no summary in it: nothing to insert
  ['nothing', '  \n ', null],
  ['an empty fence', '```markdown\n```', null],
  ['a fence of blank lines', '```\n\n\n```', null],
  ['the heading alone', '## Act Summary\n', null],
])('a reply with %s', (_, reply, block) => expect(actSummaryBlock(reply)).toBe(block));

test.each([
  [1, 10, 'Drafted act summary from 1 chapter through Managed AI (10 tokens).'],
  [3, 0, 'Drafted act summary from 3 chapters through Managed AI (0 tokens).'],
])('%d chapters and %d tokens', (chapters, tokens, note) => expect(actSummaryNote(chapters, tokens)).toBe(note));

test('a review sends the coaching rules with the mode, the passage and the ask', () => {
  const [system, passage, ask] = reviewMessages('voice-guard', 'She ran.');
  expect(system.role).toBe('system');
  expect(system.content).toMatch(/^You are an editorial coach, not a ghostwriter\.\n\nDefault behavior:\n1\./);
  expect(system.content).toContain('\n\nMode:\nReview this passage for voice consistency.\n');
  expect(system.content).toMatch(/\n\nPrompt template version: ai-prompts-v1$/);
  expect(passage).toEqual({ role: 'user', content: 'Selected passage:\nShe ran.' });
  expect(ask).toEqual({ role: 'user', content: 'Review the provided passage using the selected mode.' });
});

test.each([
  ['summarize', 'Summarizer'],
  ['line-editor', 'Line editor'],
  ['other', 'AI'],
])('mode %s is labelled %s', (mode, label) => expect(reviewModeLabel(mode)).toBe(label));

test('an image prompt carries the look after the description', () => {
  expect(imagePrompt('  A mill  ', { label: 'Ink', guidance: 'Black ink.' }).split('\n').slice(0, 5)).toEqual([
    'A mill',
    '',
    'Apply this selected visual look:',
    'Look: Ink.',
    'Black ink.',
  ]);
});
