import { describe, expect, test } from 'vitest';
import type { CanonMutationProposal } from './advisor-turn';
import { applyChangeProposal, codexSectionOf, isCodexProposalPath, proposalHeading, proposedMarkdownOf, proposedRole, UNSAFE_APPLY } from './canon';

// a proposal without the keys the rules do not read
const proposal = (change: Partial<CanonMutationProposal>): CanonMutationProposal =>
  ({
    projectPath: '/b',
    type: 'codex_update_proposal',
    action: 'update',
    entryType: 'location',
    path: 'codex/locations/harbour.md',
    name: 'Harbour',
    changeSummary: 'x',
    originalExcerpt: '',
    proposedMarkdown: '',
    applied: false,
    warnings: [],
    ...change,
  }) as CanonMutationProposal;

describe('where a proposal may write', () => {
  test.each([
    ['codex/characters/mara-vale.md', true],
    ['codex/characters/mara-vale/dossier.md', true],
    ['codex/style/voice.MD', true],
    ['characters/mara.md', true],
    ['people/mara.md', true],
    ['codex/characters/../../book.md', false],
    ['../outside/codex/characters/a.md', false],
    ['/etc/codex/characters/a.md', false],
    ['book.md', false],
    ['.vozododer/ai-chat.md', false],
    ['codex/characters/.hidden.md', false],
    ['codex/notes/a.md', false],
    ['codex/a.md', false],
    ['manuscript/chapter-1.md', false],
    ['codex/characters/a.txt', false],
    ['codex\\characters\\a.md', false],
    ['codex//characters/a.md', false],
    [' codex/characters/a.md', false],
    ['codex/characters/a\n.md', false],
    ['file:codex/characters/a.md', false],
    ['', false],
  ])('%j: %s', (path, ok) => expect(isCodexProposalPath(path)).toBe(ok));
});

describe('proposal texts', () => {
  test.each([
    ['```markdown\n# Harbour\n\nSalt.\n```\n', '# Harbour\n\nSalt.'],
    ['```\n# Harbour\n```', '# Harbour'],
    ['  # Harbour  ', '# Harbour'],
    ['', ''],
  ])('proposed Markdown of %j', (given, want) => expect(proposedMarkdownOf(given)).toBe(want));

  test('headings and sections', () => {
    expect(proposalHeading({ action: 'create', type: 'x' })).toBe('Proposed codex entry');
    expect(proposalHeading({ action: 'update', type: 'codex_create_proposal' })).toBe('Proposed codex entry');
    expect(proposalHeading({ action: 'update', type: 'codex_update_proposal' })).toBe('Proposed canon change');
    expect(['character', 'location', 'organization', 'item', 'event', 'style', 'concept', 'knowledge'].map(codexSectionOf)).toEqual([
      'Characters',
      'Locations',
      'Organizations',
      'Items',
      'Events',
      'Style',
      'Concepts',
      'Concepts',
    ]);
  });

  test.each([
    ['- Role: Mentor', 'mentor'],
    ['* narrative role: **Love Interest**', 'love interest'],
    ['Role: Reluctant Hero', 'reluctant hero'],
    ['The role is unclear', null],
  ])('role in %j', (md, role) => expect(proposedRole(md)).toBe(role));
});

describe('applying a change', () => {
  const entry = '---\nname: Harbour\n---\n\n# Harbour\n\n## Description\n\nOld salt.\n\n### Docks\n\nWood.\n\n## History\n\nOld.\n';

  test.each([
    [
      'the excerpt is replaced at its first occurrence',
      proposal({ originalExcerpt: ' Old salt. ', proposedMarkdown: 'New salt.' }),
      entry.replace('Old salt.', 'New salt.'),
    ],
    [
      'the named section is replaced up to the next heading of its level',
      proposal({ originalExcerpt: 'not in the file', targetSection: 'description', proposedMarkdown: '```markdown\n## Description\n\nFresh.\n```' }),
      '---\nname: Harbour\n---\n\n# Harbour\n\n## Description\n\nFresh.\n\n## History\n\nOld.\n',
    ],
  ])('%s', (_label, p, want) => expect(applyChangeProposal(entry, p)).toEqual({ text: want }));

  test.each([
    ['no Markdown', proposal({ originalExcerpt: 'Old salt.' }), 'The proposal did not include Markdown to apply.'],
    ['an empty excerpt does not match everywhere', proposal({ proposedMarkdown: 'x' }), UNSAFE_APPLY],
    ['a section text that is not a heading', proposal({ targetSection: 'Description', proposedMarkdown: 'Fresh.' }), UNSAFE_APPLY],
    ['a section the entry lacks', proposal({ targetSection: 'Trade', proposedMarkdown: '## Trade\n\nFish.' }), UNSAFE_APPLY],
  ])('refused: %s', (_label, p, error) => expect(applyChangeProposal(entry, p)).toEqual({ error }));

  const character = (proposedMarkdown: string) =>
    proposal({ entryType: 'character', type: 'character_update_proposal', path: 'codex/characters/mara.md', proposedMarkdown });

  test.each([
    [
      'replaces the role line of the identity section and the frontmatter role',
      '---\nname: Mara\nrole: "ally"\n---\n\n# Mara\n\n## Identity & Admin\n\n- Name: Mara\n- Role: Ally\n\n## Story\n\nText.\n',
      '---\nname: Mara\nrole: "mentor"\n---\n\n# Mara\n\n## Identity & Admin\n\n- Name: Mara\n- Role: Mentor\n\n## Story\n\nText.\n',
    ],
    [
      'goes after the preferred list line',
      '---\nname: Mara\n---\n\n## Identity & Admin\n\n- Name: Mara\n- Birth / Age: 12\n- Citizenship: Port\n',
      '---\nname: Mara\nrole: "mentor"\n---\n\n## Identity & Admin\n\n- Name: Mara\n- Birth / Age: 12\n- Citizenship: Port\n- Role: Mentor\n',
    ],
    [
      'goes right after the heading without a known line',
      '---\nname: Mara\n---\n\n## Identity & Admin\n\n- Eyes: grey\n',
      '---\nname: Mara\nrole: "mentor"\n---\n\n## Identity & Admin\n- Role: Mentor\n\n- Eyes: grey\n',
    ],
    [
      'creates the section at the top of the body',
      '---\nname: Mara\n---\n\n# Mara\n',
      '---\nname: Mara\nrole: "mentor"\n---\n\n## Identity & Admin\n\n- Role: Mentor\n\n# Mara\n',
    ],
  ])('a character role %s', (_label, before, after) => {
    expect(applyChangeProposal(before, character('- Role: **Mentor**'))).toEqual({ text: after });
  });

  test('a role outside the list is kept lower-cased', () => {
    const result = applyChangeProposal('# Mara\n', character('Role: Harbour Pilot'));
    expect(result).toEqual({ text: '---\nrole: "harbour pilot"\n---\n\n## Identity & Admin\n\n- Role: Harbour Pilot\n\n# Mara\n' });
  });

  test('a role with quotes cannot break the frontmatter line', () => {
    const result = applyChangeProposal('---\nname: M\n---\n', character('- Role: say "hi"\\'));
    expect(result).toEqual({ text: '---\nname: M\nrole: "say \\"hi\\"\\\\"\n---\n\n## Identity & Admin\n\n- Role: Say "hi"\\\n\n' });
  });
});
