import { describe, expect, test } from 'vitest';
import type { AdvisorEvidenceToolCall, ChatMessage, EvidenceTrace } from './advisor-turn';
import {
  captureContextFor,
  evidenceSummary,
  findPhrase,
  isCaptureChapter,
  manuscriptContextLines,
  manuscriptUnits,
  manuscriptPartsRead,
  prepareReply,
  saveButtonLabels,
  saveContextOf,
  toolCallDescription,
  toolCallText,
} from './chat-reply';

const DOC = 'The tide turns at dusk.\n\nMara lifts the lantern and waits\nfor the ferry.';

describe('finding a phrase', () => {
  test.each([
    ['The tide turns', { start: 0, end: 14 }],
    ['the TIDE turns', { start: 0, end: 14 }],
    ['waits for the   ferry', { start: 52, end: 71 }],
    ['WAITS\nFOR', { start: 52, end: 61 }],
    ['the ferry.', { start: 62, end: 72 }],
    ['the moon', null],
    ['   ', null],
  ])('%j', (phrase, found) => expect(findPhrase(DOC, phrase)).toEqual(found));
  test('a phrase with pattern characters is found literally', () => {
    expect(findPhrase('Costs $5 (each).', '$5 (each)')).toEqual({ start: 6, end: 15 });
  });
});

describe('preparing a reply', () => {
  test.each([
    ['an inferred marker for a missing phrase goes', 'Look at [[locate-inferred:the moon rises]] here.', 'Look at  here.'],
    ['an inferred marker that matches stays', 'See [[locate-inferred:tide turns]].', 'See [[locate-inferred:tide turns]].'],
    ['explicit markers are never removed', '"x" [[locate:not there]]', '"x" [[locate:not there]]'],
    [
      'a quoted run that matches gets a marker on its last line',
      'Consider:\n> *Mara lifts* the lantern\n> and waits\n\nAfter.',
      'Consider:\n> *Mara lifts* the lantern\n> and waits [[locate-inferred:Mara lifts the lantern and waits]]\n\nAfter.',
    ],
    [
      'quotes around the quoted text are stripped',
      '> “The tide turns at dusk.”',
      '> “The tide turns at dusk.” [[locate-inferred:The tide turns at dusk.]]',
    ],
    ['a run with an explicit marker is left alone', '> The tide turns [[locate:The tide turns]]', '> The tide turns [[locate:The tide turns]]'],
    ['a quote not in the document gets nothing', '> The moon rises over the sea', '> The moon rises over the sea'],
    ['a quote of three characters is too short', '> The', '> The'],
    ['a quote with "]]" gets nothing', '> The tide]] turns', '> The tide]] turns'],
    [
      'numbered bold items keep their following lines inside',
      '1. **Pacing**\nThe middle sags.\n\n2. **Stakes**\n  Already indented.\nUnclear.',
      '1. **Pacing**\n   The middle sags.\n\n2. **Stakes**\n  Already indented.\n   Unclear.',
    ],
    ['a single numbered bold item changes nothing', 'Intro\n1. **Only**\nText', 'Intro\n1. **Only**\nText'],
  ])('%s', (_label, content, want) => expect(prepareReply(content, DOC)).toBe(want));

  test('a quoted run of 261 characters gets no marker', () => {
    const long = 'a'.repeat(261);
    expect(prepareReply(`> ${long}`, long)).toBe(`> ${long}`);
    const fits = 'b'.repeat(260);
    expect(prepareReply(`> ${fits}`, fits)).toBe(`> ${fits} [[locate-inferred:${fits}]]`);
  });
});

const call = (change: Partial<AdvisorEvidenceToolCall>): AdvisorEvidenceToolCall => ({
  toolName: 'search_codex',
  arguments: {},
  status: 'ok',
  resultKind: 'result',
  entryType: null,
  name: null,
  title: null,
  path: null,
  missing: false,
  summary: null,
  ...change,
});

const TRACE: EvidenceTrace = {
  toolCalls: [],
  manuscriptContext: {
    source: 'selection',
    label: 'Focused selection',
    documentPath: 'manuscript/chapter-2.md',
    documentTitle: 'The Harbour',
    wordCount: 3,
    contextWordCount: 40,
    truncated: false,
  },
};

describe('evidence', () => {
  test.each([
    [call({ arguments: { query: 'Mara', entryType: '', limit: 5, tags: [] } }), 'search_codex({ query: "Mara", limit: 5 })'],
    [call({ arguments: {} }), 'search_codex({})'],
    [call({ arguments: ['odd'] }), 'search_codex({})'],
  ])('a call is written %#', (c, text) => expect(toolCallText(c)).toBe(text));

  test.each([
    ['missing with a summary', call({ missing: true, resultKind: 'missing', summary: 'No Otto here' }), 'No Otto here'],
    ['missing without one', call({ missing: true, resultKind: 'missing', entryType: 'location' }), 'No dedicated location dossier found'],
    ['missing of no type', call({ missing: true, resultKind: 'missing' }), 'No dedicated Codex dossier found'],
    ['a proposal', call({ resultKind: 'proposal' }), 'Reviewable canon proposal'],
    [
      'a manuscript read',
      call({ toolName: 'get_manuscript_context', resultKind: 'manuscript', arguments: { refs: ['current', 'chapter-03', 'selection'] } }),
      'Returned: The Harbour + Chapter 3 + Selection',
    ],
    [
      'a lookup',
      call({ toolName: 'get_character_context', name: 'Mara Vale', path: 'codex/characters/mara.md' }),
      'Mara Vale · codex/characters/mara.md',
    ],
    ['a path alone', call({ path: 'codex/items/lamp.md' }), 'codex/items/lamp.md'],
    ['a summary', call({ summary: '3 search results' }), '3 search results'],
    ['nothing but a status', call({}), 'ok'],
  ])('description: %s', (_label, c, text) => expect(toolCallDescription(c, TRACE)).toBe(text));

  test('manuscript parts: refs and ref, file names, titles of calls without arguments, no repeats', () => {
    const calls = [
      call({ toolName: 'get_manuscript_context', resultKind: 'manuscript', arguments: { ref: 'manuscript/act-1/the_old-mill.md' } }),
      call({ toolName: 'get_manuscript_context', resultKind: 'manuscript', arguments: { refs: ['current', 'Chapter 1', ' '] } }),
      call({ toolName: 'get_book', resultKind: 'manuscript', title: 'Whole book' }),
      call({ toolName: 'get_manuscript_context', resultKind: 'manuscript', arguments: { ref: 'chapter_1' } }),
      call({ toolName: 'search_codex', arguments: { ref: 'ignored' } }),
    ];
    expect(manuscriptPartsRead(calls, null)).toEqual(['The Old Mill', 'Current', 'Chapter 1', 'Whole book']);
  });

  test('summary lines', () => {
    expect(
      evidenceSummary({
        ...TRACE,
        toolCalls: [call({ toolName: 'get_manuscript_context', resultKind: 'manuscript', arguments: { ref: 'selection' } })],
      }),
    ).toBe('1 tool call · Selection');
    expect(evidenceSummary({ ...TRACE, toolCalls: [call({}), call({})] })).toBe('2 tool calls · Focused selection');
    expect(evidenceSummary({ toolCalls: [call({})] })).toBe('1 tool call');
  });

  test('the manuscript context line', () => {
    expect(manuscriptContextLines(TRACE.manuscriptContext!)).toEqual({ label: 'Focused selection in The Harbour', words: '3 words' });
    expect(manuscriptContextLines({ ...TRACE.manuscriptContext!, source: 'document', documentTitle: '', documentPath: '', truncated: true })).toEqual(
      {
        label: 'current manuscript',
        words: '3 words · truncated',
      },
    );
  });
});

describe('saving replies as notes', () => {
  test.each([
    ['manuscript/chapter-1.md', '', true],
    ['manuscript/act-1/Chapter-Two.md', '', true],
    ['books/one/chapter-4/prose.md', '', true],
    ['scenes/chapter-x/index.md', '', true],
    ['manuscript/Chapters/opening.md', '', true],
    ['manuscript/opening.md', '---\nunit_type: chapter\n---\n', true],
    ['manuscript/opening.md', '---\nunitType: chapter\n---\n', true],
    ['manuscript/opening.md', '---\nunit_type: scene\n---\n', false],
    ['manuscript/chapter-1.notes.md', '', false],
    ['manuscript/chapter-1/notes.md', '', false],
    ['manuscript/chapter-1.beat-sheet.md', '', false],
    ['Manuscript/chapter-1.md', '', false],
    ['notes/chapter-1.md', '', false],
  ])('%s %j is a chapter: %s', (path, text, yes) => expect(isCaptureChapter(path, text)).toBe(yes));

  const persona = { personaId: 'writing-coach', personaName: 'Writing Coach' };
  test.each([
    [
      'a chapter',
      {
        document: { relativePath: 'manuscript/chapter-1.md', markdown: '', kind: 'prose' },
        chapterTitle: 'The Mill',
        bookOpen: true,
        bookTitle: 'Tide',
      },
      { scope: 'chapter', chapterPath: 'manuscript/chapter-1.md', chapterTitle: 'The Mill', ...persona },
    ],
    ['the book, nothing open', { document: null, chapterTitle: '', bookOpen: true, bookTitle: '' }, { scope: 'book', bookTitle: 'Book', ...persona }],
    [
      'a codex entry',
      { document: { relativePath: 'codex/items/lamp.md', markdown: '', kind: 'codex' }, chapterTitle: '', bookOpen: true, bookTitle: 'Tide' },
      null,
    ],
    ['no book', { document: null, chapterTitle: '', bookOpen: false, bookTitle: '' }, null],
    ['a new entry or dossier being made', { document: null, chapterTitle: '', bookOpen: true, bookTitle: 'Tide', formOpen: true }, null],
  ])('capture context: %s', (_label, given, want) => expect(captureContextFor({ ...given, ...persona })).toEqual(want));

  const reply = (change: Partial<ChatMessage>): ChatMessage => ({ id: 'm', role: 'assistant', content: 'x', ...change });
  const chapter = { scope: 'chapter' as const, chapterPath: 'manuscript/chapter-1.md', chapterTitle: 'The Mill', ...persona };
  const book = { scope: 'book' as const, bookTitle: 'Tide', ...persona };
  test.each([
    ['its own context', reply({ captureContext: chapter }), book, chapter],
    ['an older reply takes the present one', reply({}), book, book],
    ['no context now and none stored', reply({}), null, null],
    ['a failed reply', reply({ status: 'failed', captureContext: chapter }), book, null],
    ['an author message', reply({ role: 'user', captureContext: chapter }), book, null],
    ['a chapter without its path', reply({ captureContext: { ...chapter, chapterPath: '' } }), book, null],
  ])('which context a reply saves in: %s', (_label, message, current, want) => expect(saveContextOf(message, current)).toEqual(want));

  test('button labels by scope', () => {
    expect(saveButtonLabels(chapter).label).toBe('Save this response as a chapter note');
    expect(saveButtonLabels(book)).toEqual({
      label: 'Save this response as a manuscript note',
      title: 'Save as manuscript note',
      busy: 'Creating manuscript note...',
      done: 'Saved manuscript note',
    });
  });
});

describe('manuscript units a character chat can stop at', () => {
  const entry = (relativePath: string, kind = 'document', isDocument = true) => ({ relativePath, kind, isDocument });
  test.each([
    [entry('manuscript/act-1.md', 'act'), false],
    [entry('manuscript/act-1/opening.md', 'chapter'), true],
    [entry('manuscript/a/b.md', 'scene'), true],
    [entry('manuscript/a/b.md', 'manuscript_unit'), true],
    [entry('manuscript/chapter-3.md'), true],
    [entry('manuscript/part-2/prose.md'), true],
    [entry('manuscript/chapters', 'folder', false), false],
    [entry('manuscript/chaptered-notes.md'), false],
    [entry('manuscript/notes.md'), false],
  ])('%j -> %s', (e, kept) => expect(manuscriptUnits([e]).length === 1).toBe(kept));
});
