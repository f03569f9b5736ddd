import { describe, expect, it } from 'vitest';
import { readFrontmatter } from '$lib/vocabulary';
import {
  chipSuggestions,
  codexSuggestions,
  createEntryRequest,
  entryBaseline,
  entryMarkdown,
  newEntryForm,
  parentLocationChoices,
  parseEntry,
  splitBodySections,
  splitListText,
  withChip,
} from './entry-form';
import { attributeLabel } from './types';

const doc = (relativePath: string, markdown: string, title = 'Untitled') => ({ projectPath: '/b', relativePath, title, markdown });

function reparse(markdown: string, relativePath: string) {
  const form = parseEntry(doc(relativePath, markdown));
  if (!form) throw new Error('not an entry');
  return form;
}

describe('reading an entry', () => {
  it('keeps a section with another heading as an extra section and writes it after the standard ones', () => {
    const form = reparse(
      ['---', 'name: Founding Day Fire', 'type: event', '---', '', '## Summary', 'The fire.', '', '## Aftermath', 'Ash.', ''].join('\n'),
      'codex/events/founding-day-fire.md',
    );
    expect(form.sections.find((s) => s.heading === 'Summary')?.content).toBe('The fire.');
    expect(form.extraSections).toEqual([{ heading: 'Aftermath', content: 'Ash.' }]);
    const written = entryMarkdown(form);
    expect(written.indexOf('## Aftermath')).toBeGreaterThan(written.indexOf('## Do Not Contradict'));
    expect(written).toContain('## Aftermath\n\nAsh.');
  });

  it.each([
    ['the frontmatter name', '---\nname: Harbor\n---\nBody', 'Harbor'],
    ['the document title without a name', '---\ntype: location\n---\nBody', 'Untitled'],
  ])('takes the name from %s', (_, markdown, name) => {
    expect(reparse(markdown, 'codex/locations/harbor.md').name).toBe(name);
  });

  it('takes the image from the body when the frontmatter has none', () => {
    const form = reparse('---\nname: Harbor\n---\n\nIntro ![Pier](assets/pier.png)\n\n## Summary\n', 'codex/locations/harbor.md');
    expect(form.image).toBe('assets/pier.png');
    expect(form.leadingBody).toBe('Intro ![Pier](assets/pier.png)');
  });

  it.each([
    ['a wiki image with a size', '![[assets/pier.png|300]]', 'assets/pier.png'],
    ['a destination in angle brackets', '![Pier](<assets/old pier.png>)', 'assets/old pier.png'],
    ['escaped parentheses', '![Pier](assets/pier\\(1\\).png)', 'assets/pier(1).png'],
  ])('reads the reference of %s in the body', (_, image, ref) => {
    expect(reparse(`---\nname: Harbor\n---\n\n${image}\n`, 'codex/locations/harbor.md').image).toBe(ref);
  });

  it('reads the type from the frontmatter of a file outside the codex folders', () => {
    expect(parseEntry(doc('notes/lamp.md', '---\ntype: object\nname: Lamp\n---\n'))?.type).toBe('items');
    expect(parseEntry(doc('notes/plain.md', '---\ntitle: Plain\n---\n'))).toBeNull();
  });

  it('gives an item its description from a Description section, then a Summary', () => {
    expect(reparse('---\nname: Key\n---\n## Description\nA brass key.\n', 'codex/items/key.md').shortDescription).toBe('A brass key.');
    expect(reparse('---\nname: Key\n---\n## Summary\nOld.\n', 'codex/items/key.md').shortDescription).toBe('Old.');
  });

  it("fills an item's empty sections from its frontmatter and its continuity notes", () => {
    const form = reparse(
      ['---', 'name: Key', 'function: Opens the vault', 'significance: Inherited', '---', '## Continuity Notes', 'Always cold.'].join('\n'),
      'codex/items/key.md',
    );
    expect(form.sections).toEqual([
      { heading: 'Function', content: 'Opens the vault' },
      { heading: 'Significance', content: 'Inherited' },
      { heading: 'Notes', content: 'Always cold.' },
    ]);
    expect(form.extraSections).toEqual([]);
  });

  it("keeps an item's lead-in and other sections when it is saved", () => {
    const form = reparse(
      ['---', 'name: Key', '---', 'Found in the well.', '', '## Function', 'Opens.', '', '## History', 'Forged twice.'].join('\n'),
      'codex/items/key.md',
    );
    const written = entryMarkdown(form);
    expect(written).toContain('Found in the well.');
    expect(written).toContain('## History\n\nForged twice.');
  });

  it('does not split at headings inside fenced code', () => {
    const { sections } = splitBodySections('## Examples\n```md\n## Not a section\n```\n## Notes\nn');
    expect(sections.map((s) => s.heading)).toEqual(['Examples', 'Notes']);
  });

  it.each([
    ['a list', ['a', 'b'], 'a\nb'],
    ['a boolean', true, true],
    ['the text true', 'true', true],
  ])('reads %s into its attribute kind', (_, value, expected) => {
    const key = typeof expected === 'boolean' ? 'global' : 'related_entries';
    const yaml = Array.isArray(value) ? `${key}:\n${value.map((v) => `  - ${v}`).join('\n')}` : `${key}: ${value}`;
    expect(reparse(`---\nname: X\n${yaml}\n---\n`, 'codex/locations/x.md').attributes[key]).toEqual(expected);
  });
});

describe('writing an entry', () => {
  it('writes no gallery for one image and a list for two', () => {
    const form = newEntryForm('/b', 'items', 'Lamp');
    form.gallery = 'assets/a.png';
    let fm = readFrontmatter(entryMarkdown(form)).values;
    expect(fm['image']).toBe('assets/a.png');
    expect('gallery' in fm).toBe(false);
    form.gallery = 'assets/b.png, assets/a.png';
    form.image = 'assets/b.png';
    fm = readFrontmatter(entryMarkdown(form)).values;
    expect(fm['gallery']).toEqual(['assets/b.png', 'assets/a.png']);
  });

  it("starts a new entry from its type's keys in order and names its id", () => {
    const form = newEntryForm('/b', 'style', 'Dialogue Rules!');
    const values = readFrontmatter(entryMarkdown(form)).values;
    expect(Object.keys(values).slice(0, 12)).toEqual([
      'id',
      'type',
      'name',
      'aliases',
      'short_description',
      'categories',
      'tags',
      'global',
      'created_at',
      'updated_at',
      'scope',
      'severity',
    ]);
    expect(values['id']).toBe('style.dialogue-rules');
    expect(values['global']).toBe(true);
    expect(values['severity']).toBe('normal');
    expect(newEntryForm('/b', 'concepts').attributes['global']).toBe(false);
  });

  it("removes description and status and keeps the author's own keys after the type's", () => {
    const form = reparse('---\nmood: grim\nname: Harbor\ndescription: Old port\nstatus: draft\n---\n', 'codex/locations/harbor.md');
    const values = readFrontmatter(entryMarkdown(form)).values;
    expect(values['short_description']).toBe('Old port');
    expect('description' in values).toBe(false);
    expect('status' in values).toBe(false);
    const keys = Object.keys(values);
    expect(keys[keys.length - 1]).toBe('mood');
  });

  it('puts back YAML it does not model exactly as it was written', () => {
    const markdown = [
      '---',
      'name: Harbor',
      'coordinates:',
      '  lat: 51.5',
      '  lon: -0.1',
      '# kept with its key',
      'notes: >',
      '  folded',
      '  text',
      '---',
      '',
    ].join('\n');
    const written = entryMarkdown(reparse(markdown, 'codex/locations/harbor.md'));
    expect(written).toContain('coordinates:\n  lat: 51.5\n  lon: -0.1\n# kept with its key');
    expect(written).toContain('notes: >\n  folded\n  text');
  });

  it.each([
    ['a line break', 'Mara\nid: hijacked'],
    ['a colon and a hash', 'Mara: the # one'],
    ['quotes', 'Mara "the" \'Vale\''],
    ['a frontmatter fence', '---\nrole: x'],
  ])('never lets %s in a value start a key of its own', (_, hostile) => {
    const form = newEntryForm('/b', 'locations', hostile);
    form.shortDescription = hostile;
    form.attributes['scale'] = hostile;
    form.tags = 'calm, ' + hostile.replace(/,/g, '');
    const written = entryMarkdown(form);
    const values = readFrontmatter(written).values;
    expect(Object.keys(values).sort()).toEqual(Object.keys(readFrontmatter(entryMarkdown(newEntryForm('/b', 'locations', 'x'))).values).sort());
    expect(values['name']).toBe(hostile.trim());
    expect(values['short_description']).toBe(hostile.trim());
  });

  it('writes what it reads: a saved entry reads back to the same form', () => {
    const form = newEntryForm('/b', 'locations', 'Old Harbor District');
    form.shortDescription = 'Salt and rope';
    form.attributes['parent_location'] = 'Port City';
    form.attributes['related_entries'] = 'Guild\nLighthouse';
    form.tags = 'coast, trade';
    form.sections[1].content = 'Cliffs.';
    form.extraSections = [{ heading: 'Legends', content: 'Ghost ships.' }];
    form.leadingBody = 'Intro.';
    const written = entryMarkdown(form);
    const again = reparse(written, 'codex/locations/old-harbor-district.md');
    expect(entryMarkdown(again)).toBe(written);
    expect(again.attributes['related_entries']).toBe('Guild\nLighthouse');
    expect(again.attributes['parent_location']).toBe('Port City');
    expect(entryBaseline(reparse(entryMarkdown(again), 'codex/locations/old-harbor-district.md'))).toBe(entryBaseline(again));
  });

  it.each([
    ['one per line', 'a, b\nc', ['a, b', 'c']],
    ['commas on one line', 'a, b , ,c', ['a', 'b', 'c']],
  ])('splits a list attribute typed %s', (_, text, items) => {
    expect(splitListText(text)).toEqual(items);
  });
});

describe('fields and suggestions', () => {
  it.each([
    ['parent_location', 'Parent Location'],
    ['id', 'ID'],
    ['ai_context', 'AI Context'],
    ['do_not_contradict', 'Do Not Contradict'],
  ])('labels %s as %s', (key, label) => expect(attributeLabel(key)).toBe(label));

  it('does not offer a location as its own parent', () => {
    expect(parentLocationChoices(['Harbor', 'Old Town', 'harbor '], 'Harbor')).toEqual(['Old Town']);
  });

  it('adds a chip once, ignoring case, and suggests at most eight missing values', () => {
    expect(withChip('Coast, Trade', ' trade ')).toBe('Coast, Trade');
    expect(withChip('Coast', 'Night')).toBe('Coast, Night');
    const known = Array.from({ length: 12 }, (_, i) => `t${i}`);
    expect(chipSuggestions('T0, t1', known)).toEqual(['t2', 't3', 't4', 't5', 't6', 't7', 't8', 't9']);
  });

  it("gathers the book's location names, categories and tags sorted and distinct", () => {
    const entry = (entryType: string, name: string, categories: string[], tags: string[]) => ({
      path: '',
      entryType,
      name,
      aliases: [],
      shortDescription: '',
      categories,
      tags,
      global: false,
    });
    expect(
      codexSuggestions([
        entry('location', 'Harbor', ['Places'], ['coast']),
        entry('character', 'Mara', ['Cast', 'Places'], ['brave', 'coast']),
        entry('location', 'Attic', [], []),
      ]),
    ).toEqual({ locations: ['Attic', 'Harbor'], categories: ['Cast', 'Places'], tags: ['brave', 'coast'] });
  });

  it("sends a location's parent and an organisation's purpose only for their types", () => {
    const location = newEntryForm('/b', 'locations', 'Harbor');
    location.attributes['parent_location'] = 'City';
    expect(createEntryRequest(location)).toMatchObject({ entryType: 'locations', parentLocation: 'City', purpose: '' });
    const org = newEntryForm('/b', 'organizations', 'Guild');
    org.sections.find((s) => s.heading === 'Purpose')!.content = 'Trade';
    org.aliases = 'The Guild, , Merchants';
    expect(createEntryRequest(org)).toMatchObject({ purpose: 'Trade', parentLocation: '', aliases: ['The Guild', 'Merchants'] });
  });
});
