import { describe, expect, test } from 'vitest';
import {
  candidateList,
  candidateNote,
  chatMessages,
  CHAT_SYSTEM,
  codexMatch,
  knownCodexNames,
  loadedStatus,
  normalizeName,
  percent,
  withTag,
  withUpdateNote,
  type Candidate,
  type DiscoveryResult,
} from './discovery';

const candidate = (over: Partial<Candidate>): Candidate => ({
  id: 'c',
  name: 'Mara',
  kind: '',
  confidence: 0.8,
  firstSeen: '',
  chapters: [],
  description: '',
  coverage: [],
  evidence: [],
  proposedCodexDescription: '',
  warnings: [],
  existingCodexPath: null,
  ...over,
});

test.each([
  ['  Dr. Ada-Lovelace ', 'dr ada lovelace'],
  ['MARA', 'mara'],
  ['Café  Noir!', 'café noir'],
  ['---', ''],
])('name %j normalises to %j', (name, normal) => expect(normalizeName(name)).toBe(normal));

describe('matching the Codex', () => {
  const entries = [
    { name: 'Captain Ives', path: 'codex/characters/ives.md', aliases: ['The Capt.'], shortDescription: 'Ferry captain.' },
    { name: 'Mara', path: 'codex/characters/mara.md', aliases: [] },
    { name: 'Old Tom', path: 'codex/characters/tom.md', aliases: [] },
  ];

  test.each([
    ['an alias with a full stop and capitals', candidate({ name: 'the capt' }), 'codex/characters/ives.md'],
    ['its own path', candidate({ name: 'Someone', existingCodexPath: 'codex/characters/mara.md' }), 'codex/characters/mara.md'],
    ['a path that is not listed', candidate({ name: 'Ghost', existingCodexPath: 'codex/characters/gone.md' }), null],
  ])('by %s', (_, c, path) => {
    const m = codexMatch(c, entries);
    expect(m.matched).toBe(true);
    expect(m.entry?.path ?? null).toBe(path);
  });

  test('new candidates first, then matched, then every unmatched entry at 100%', () => {
    const list = candidateList('characters', [candidate({ id: 'a', name: 'The Capt' }), candidate({ id: 'b', name: 'Nell' })], entries);
    expect(list.map((c) => c.name)).toEqual(['Nell', 'The Capt', 'Mara', 'Old Tom']);
    const tom = list[3];
    expect(tom.id).toMatch(/^codex-characters-[0-9a-f]{12}$/);
    expect([tom.confidence, tom.firstSeen, tom.description, tom.coverage, tom.existingCodexPath]).toEqual([
      1,
      'Codex',
      'Existing Codex entry.',
      ['in-codex'],
      'codex/characters/tom.md',
    ]);
    expect(percent(tom.confidence)).toBe('100%');
  });

  test('known names: names and aliases, trimmed, no blanks or repeats, sorted', () => {
    expect(knownCodexNames([...entries, { name: ' Mara ', path: 'x', aliases: ['', 'Ada'] }])).toEqual([
      'Ada',
      'Captain Ives',
      'Mara',
      'Old Tom',
      'The Capt.',
    ]);
  });
});

test.each([
  [1.7, '100%'],
  [-0.2, '0%'],
  [0.456, '46%'],
  [Number.NaN, '0%'],
])('confidence %s reads %s', (c, shown) => expect(percent(c)).toBe(shown));

test.each([
  [
    'warnings and anchors',
    {
      warnings: ['Age unclear.', ' '],
      evidence: [
        { sourcePath: 'a', chapter: 'The Mill', quote: 'Mara waited' },
        { sourcePath: 'b', chapter: '', quote: 'a girl' },
      ],
    },
    'Age unclear.\n\nEvidence anchors:\n- The Mill: Mara waited\n- a girl',
  ],
  ['anchors only', { evidence: [{ sourcePath: 'a', chapter: 'One', quote: 'q' }] }, 'Evidence anchors:\n- One: q'],
  ['nothing', {}, ''],
])('the note of a candidate with %s', (_, over, note) => expect(candidateNote(candidate(over))).toBe(note));

test('the update note is added once', () => {
  const once = withUpdateNote('Keep her age at twelve.', 'Evidence anchors:\n- q');
  expect(once).toBe('Keep her age at twelve.\n\nManuscript Intelligence Update\n\nEvidence anchors:\n- q');
  expect(withUpdateNote(once, 'something else')).toBe(once);
});

test.each([
  ['', 'manuscript-discovery'],
  ['zeta, alpha, alpha', 'alpha, manuscript-discovery, zeta'],
  ['manuscript-discovery', 'manuscript-discovery'],
])('tags %j gain the discovery tag: %j', (tags, out) => expect(withTag(tags, 'manuscript-discovery')).toBe(out));

describe('a saved analysis', () => {
  const result = (over: Partial<DiscoveryResult>): DiscoveryResult => ({
    summary: 'Two found.',
    contextSummary: '',
    evidenceCount: 2,
    generatedAt: '',
    responseId: 'resp_1',
    provenanceId: null,
    sourceSelectionHash: 'abc',
    candidates: [],
    ...over,
  });
  test.each([
    [{}, 'abc', 'Loaded saved item analysis.'],
    [{ sourceSelectionHash: 'old' }, 'abc', "Loaded saved item analysis. The manuscript pages have changed since then; refresh when you're ready."],
    [{ generatedAt: '2026-12-02T10:30:00Z' }, 'abc', /^Loaded saved item analysis from Dec 2, 2026, \d+:30 [AP]M\.$/],
  ])('%j with evidence %s', (over, hash, text) => {
    const shown = loadedStatus('items', result(over), hash, 'en-US');
    if (typeof text === 'string') expect(shown).toBe(text);
    else expect(shown).toMatch(text);
  });
});

describe('chat messages', () => {
  const history = Array.from({ length: 10 }, (_, i) => ({
    role: i % 2 ? 'assistant' : 'user',
    content: `m${i}`,
    status: i === 9 ? 'failed' : null,
  })) as never[];
  test('a fresh thread carries the evidence and the last 8 good messages', () => {
    const m = chatMessages('Who is Mara?', history, '  ## The Mill\nMara waited. ', false, false);
    expect(m[0]).toEqual({ role: 'system', content: CHAT_SYSTEM });
    expect(m[1].content).toBe('Manuscript-page evidence:\n## The Mill\nMara waited.');
    expect(m.slice(2, -1).map((x) => x.content)).toEqual(['m1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8']);
    expect(m.at(-1)).toEqual({ role: 'user', content: 'Who is Mara?' });
  });
  test.each([
    ['continuing a thread', true, false, 2],
    ['with a thread of its own', false, true, 3],
  ])('%s sends %s messages', (_, continuing, own, n) => {
    expect(chatMessages('Q', history, 'E', continuing, own)).toHaveLength(n);
  });
  test('no evidence is said plainly', () => {
    expect(chatMessages('Q', [], '  ', false, true)[1].content).toBe('Manuscript-page evidence:\nNo manuscript-page evidence is available.');
  });
});
