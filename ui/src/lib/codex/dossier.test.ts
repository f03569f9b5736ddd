import { describe, expect, it } from 'vitest';
import { dossierMarkdown, newDossier, readDossier, roleChoices, type DossierFields } from './dossier';

const read = (markdown: string, relativePath = 'codex/characters/mara-vale.md', title = '') => readDossier({ relativePath, title, markdown });

const OLDER_LAYOUT = [
  '---',
  'type: person',
  'birth_date: 1 May 1990',
  'short_description: Reluctant heir',
  'pronouns: she/her',
  'motivation: Keep the house',
  '---',
  '# Character Dossier — Mara Vale',
  '',
  '![[assets/images/characters/mara/portrait.png]]',
  '',
  'Grew up above the harbor.',
  '',
  '## Identity & Admin',
  '- Name: Mara Vale',
  '- Starting Age: 34',
  '- Citizenship: Harbor Free City',
  '- Species: human',
  '',
  '## Background & Timeline (CSD)',
  '- Origins: Lower docks',
  '- 2010: Leaves home',
  '',
  '## Appearance',
  'Tall, salt-grey coat.',
  '',
  '## Secrets',
  'Keeps the ledger.',
  '',
].join('\n');

describe('reading a dossier', () => {
  it('reads every field of an older layout', () => {
    const { fields } = read(OLDER_LAYOUT, 'characters/mara.md', 'Character Dossier — Mara Vale');
    expect(fields).toMatchObject({
      name: 'Mara Vale',
      age: '34',
      birth: '1 May 1990',
      citizenship: 'Harbor Free City',
      origin: 'Lower docks',
      image: 'assets/images/characters/mara/portrait.png',
      description: 'Grew up above the harbor.',
      appearance: 'Tall, salt-grey coat.',
      motivations: 'Keep the house',
      timeline: '- Origins: Lower docks\n- 2010: Leaves home',
    });
    expect(fields.legacyNotes).toBe('## Identity Notes\n- Species: human\n\n## Secrets\nKeeps the ledger.');
  });

  it.each([
    ['the frontmatter name', '---\nname: Ada\n---\n# Someone', 'Ada'],
    ['the identity list', '## Identity & Admin\n- Name: Bo\n', 'Bo'],
    ['a dossier heading', '### Character Dossier - Cy\n', 'Cy'],
    ['the first heading', '# Dee\n', 'Dee'],
    ['the file name', 'plain text', 'mara-vale'],
  ])('takes the name from %s', (_, markdown, name) => {
    expect(read(markdown).fields.name).toBe(name);
  });

  it('reads "[]" as empty and gathers list items', () => {
    const { fields } = read('---\naliases: []\ntags:\n  - "brave"\n  - kind\n---\n');
    expect([fields.aliases, fields.tags]).toEqual(['', 'brave, kind']);
    expect(read('---\naliases: []\n---\n').fields.aliases).toBe('');
  });

  it('shows a starting age from the identity list when the frontmatter has none', () => {
    expect(read('## Identity & Admin\n- Starting Age: 34\n').fields.age).toBe('34');
  });
});

describe('writing a dossier', () => {
  it('writes the layout of a new character', () => {
    expect(dossierMarkdown(newDossier('Mara Vale'))).toBe(
      [
        '---',
        'type: character',
        'name: "Mara Vale"',
        'title: "Mara Vale"',
        'role: ""',
        'age: ""',
        'birth: ""',
        'citizenship: ""',
        'origin: ""',
        'first_appearance: ""',
        'story_position: ""',
        'image: ""',
        'aliases: []',
        'gallery: []',
        'tags: []',
        '---',
        '',
        '# Character Dossier - Mara Vale',
        '',
        '## Identity & Admin',
        '- Name: Mara Vale',
        '',
      ].join('\n'),
    );
  });

  it('writes an image in the frontmatter and as the portrait line', () => {
    const fields = { ...newDossier('Mara'), image: 'assets/images/characters/mara/a.png', gallery: 'assets/images/characters/mara/a.png, b.png' };
    const written = dossierMarkdown(fields);
    expect(written).toContain('image: "assets/images/characters/mara/a.png"');
    expect(written).toContain('![Portrait](assets/images/characters/mara/a.png)');
    expect(written).toContain('gallery:\n  - "assets/images/characters/mara/a.png"\n  - "b.png"');
  });

  it('writes a portrait path with spaces or parentheses so that the body reads back to it', () => {
    const written = dossierMarkdown({ ...newDossier('Mara'), image: 'assets/my (1).png' });
    expect(written).toContain('![Portrait](<assets/my \\(1\\).png>)');
    expect(read(written.slice(written.indexOf('\n---\n') + 5)).fields.image).toBe('assets/my (1).png');
  });

  it("keeps an older layout whole: same fields, the author's other keys, and the legacy sections last", () => {
    const first = read(OLDER_LAYOUT, 'characters/mara.md', 'Character Dossier — Mara Vale');
    const written = dossierMarkdown(first.fields, first.extraFrontmatter);
    expect(written).toContain('pronouns: she/her');
    expect(written.indexOf('## Secrets')).toBeGreaterThan(written.indexOf('## Background & Timeline'));
    const again = read(written, 'characters/mara.md', 'Mara Vale');
    expect(again.fields).toEqual(first.fields);
    expect(dossierMarkdown(again.fields, again.extraFrontmatter)).toBe(written);
  });

  it.each([
    ['a line break', 'Mara\nrole: villain'],
    ['quotes and backslashes', 'Mara "M" \\ Vale'],
    ['a fence', '---\nimage: x'],
  ])('never lets %s in a value become a key or a line of its own', (_, hostile) => {
    const fields: DossierFields = { ...newDossier(hostile), role: hostile, logline: hostile, aliases: hostile };
    const written = dossierMarkdown(fields);
    const block = written.slice(0, written.indexOf('\n---\n', 4));
    const keys = block
      .split('\n')
      .filter((l) => /^[a-z_]+:/.test(l))
      .map((l) => l.split(':')[0]);
    expect(keys).toEqual([
      'type',
      'name',
      'title',
      'role',
      'age',
      'birth',
      'citizenship',
      'origin',
      'first_appearance',
      'story_position',
      'image',
      'aliases',
      'gallery',
      'tags',
    ]);
    const back = read(written).fields;
    expect(back.role).toBe(hostile.replace(/\s*\n\s*/g, ' ').trim());
    expect(written.split('\n').filter((l) => l.startsWith('- Logline:'))).toHaveLength(1);
  });

  it('collapses runs of blank lines and ends with one line break', () => {
    const written = dossierMarkdown({ ...newDossier('A'), description: '\n\nOne.\n\n\n\nTwo.\n\n' });
    expect(written).not.toMatch(/\n{3,}/);
    expect(written.endsWith('Two.\n')).toBe(true);
  });
});

describe('narrative roles', () => {
  it('offers a custom role as its own choice and keeps it unchanged', () => {
    const choices = roleChoices('spy');
    expect(choices[0]).toEqual({ value: '', label: 'None' });
    expect(choices.find((c) => c.value === 'love interest')?.label).toBe('Love Interest');
    expect(choices.find((c) => c.value === 'co-protagonist')?.label).toBe('Co-Protagonist');
    expect(choices[choices.length - 1]).toEqual({ value: 'spy', label: 'spy (custom)' });
    expect(choices).toHaveLength(21);
    expect(roleChoices('mentor')).toHaveLength(20);
    expect(dossierMarkdown({ ...newDossier('A'), role: 'spy' })).toContain('role: "spy"');
  });
});
