import { describe, expect, test } from 'vitest';
import {
  beatSheetPathForChapter,
  bookTypeOf,
  chapterOfPlanningDocument,
  codexSectionOfPath,
  codexTypeOfWord,
  documentTitle,
  FICTION_GENRES,
  genresFor,
  hasPathSegment,
  isBeatSheetPath,
  isChapterNotesPath,
  NARRATIVE_ROLES,
  NONFICTION_GENRES,
  notesPathForChapter,
  pointOfViewOf,
  readFrontmatter,
  slugify,
  textHash,
  writeFrontmatter,
} from './vocabulary';

describe('slugs', () => {
  test.each([
    ['The Long Silence', 'the-long-silence'],
    ['Don\u2019t Stop \u2014 Part 2', 'don-t-stop-part-2'],
    ["Don't Stop — Part 2", 'dont-stop-part-2'],
    ['  "Quoted"  Title ', 'quoted-title'],
    ['?!… —', 'untitled-book'],
    ['', 'untitled-book'],
    ['Café Zürich', 'caf-z-rich'],
    ['---a---b---', 'a-b'],
  ])('%j -> %s', (title, slug) => expect(slugify(title)).toBe(slug));
});

describe('codex words and folders', () => {
  test.each([
    ['character', 'characters'],
    [' Person ', 'characters'],
    ['PLACE', 'locations'],
    ['organization', 'organizations'],
    ['object', 'items'],
    ['knowledge', 'concepts'],
    ['timeline_event', 'events'],
    ['Style', 'style'],
    ['dragon', null],
  ])('word %j -> %s', (word, type) => expect(codexTypeOfWord(word)).toBe(type));

  test.each([
    ['codex/characters/ada.md', 'characters'],
    ['./codex/locations/harbour.md', 'locations'],
    ['Items/lamp.md', 'items'],
    ['people/ada.md', 'characters'],
    ['codex/people/ada.md', 'characters'],
    ['style/voice.md', 'style'],
    ['manuscript/characters/ch1.md', null],
    ['codex/charactersheet.md', null],
  ])('path %s -> %s', (path, type) => expect(codexSectionOfPath(path)).toBe(type));
});

test.each([
  ['nonfiction', 'nonfiction', 'first_person', 'first_person'],
  ['Nonfiction', 'fiction', 'second_person', 'second_person'],
  ['', 'fiction', 'omniscient', 'third_person'],
])('book type %j and point of view %j', (type, bookType, pov, pointOfView) => {
  expect(bookTypeOf(type)).toBe(bookType);
  expect(pointOfViewOf(pov)).toBe(pointOfView);
});

describe('manuscript paths and planning documents', () => {
  test.each([
    ['manuscript', 'manuscript', true],
    ['manuscript/act-1/ch.md', 'manuscript', true],
    ['books/book-1/manuscript/ch.md', 'manuscript', true],
    ['manuscripts/ch.md', 'manuscript', false],
    ['old-manuscript/ch.md', 'manuscript', false],
    ['books/b/scenes/s.md', 'scenes', true],
  ] as const)('%s in %s: %s', (path, segment, inside) => expect(hasPathSegment(path, segment)).toBe(inside));

  test.each([
    ['manuscript/ch/beat-sheet.md', true, false],
    ['manuscript/ch-1.Beat-Sheet.md', true, false],
    ['manuscript/ch/notes.md', false, true],
    ['books/b/ch-2.notes.md', false, true],
    ['notes/notes.md', false, false],
    ['manuscript/ch/footnotes.md', false, false],
  ])('%s: beat sheet %s, chapter notes %s', (path, beat, notes) => {
    expect(isBeatSheetPath(path)).toBe(beat);
    expect(isChapterNotesPath(path)).toBe(notes);
  });

  test.each([
    ['manuscript/ch/beat-sheet.md', {}, 'manuscript/ch/prose.md'],
    ['manuscript/ch/notes.md', {}, 'manuscript/ch/prose.md'],
    ['manuscript/ch-1.beat-sheet.md', {}, 'manuscript/ch-1.md'],
    ['manuscript/ch-1.notes.md', {}, 'manuscript/ch-1.md'],
    ['manuscript/ch-1.notes.md', { for: 'manuscript/other.md' }, 'manuscript/other.md'],
    ['manuscript/ch-1.notes.md', { for: ' ', target: 't.md' }, 't.md'],
    ['manuscript/ch-1.notes.md', { target_path: 'tp.md' }, 'tp.md'],
  ])('chapter of %s %j -> %s', (path, fm, chapter) => expect(chapterOfPlanningDocument(path, fm)).toBe(chapter));

  test.each([
    ['manuscript/ch/prose.md', 'manuscript/ch/beat-sheet.md', 'manuscript/ch/notes.md'],
    ['manuscript/ch/index.md', 'manuscript/ch/beat-sheet.md', 'manuscript/ch/notes.md'],
    ['manuscript/ch-1.md', 'manuscript/ch-1.beat-sheet.md', 'manuscript/ch-1.notes.md'],
    ['manuscript/ch-1.txt', 'manuscript/ch-1.txt.beat-sheet.md', 'manuscript/ch-1.txt.notes.md'],
  ])('planning documents of %s', (chapter, beat, notes) => {
    expect(beatSheetPathForChapter(chapter)).toBe(beat);
    expect(notesPathForChapter(chapter)).toBe(notes);
  });
});

describe('frontmatter', () => {
  test('reads scalars, booleans, lists and the body', () => {
    const text = [
      '---',
      'title: "The Long Silence"',
      "subtitle: 'A novel'",
      'draft: true',
      'published: false',
      'tags: [sea, storm]',
      'empty: []',
      'aliases:',
      '  - Ada',
      '  - "The Captain"',
      'after: x',
      '---',
      '# Heading',
      '',
      'Body text.',
    ].join('\n');
    const fm = readFrontmatter(text);
    expect(fm.present).toBe(true);
    expect(fm.values).toEqual({
      title: 'The Long Silence',
      subtitle: 'A novel',
      draft: true,
      published: false,
      tags: ['sea', 'storm'],
      empty: [],
      aliases: ['Ada', 'The Captain'],
      after: 'x',
    });
    expect(fm.flat.tags).toBe('sea, storm');
    expect(fm.flat.draft).toBe('true');
    expect(fm.body).toBe('# Heading\n\nBody text.');
  });

  test.each([
    ['no block', 'Just text\n---\nmore', 'Just text\n---\nmore'],
    ['unclosed block', '---\ntitle: x\nno end', '---\ntitle: x\nno end'],
    ['leading space', ' ---\ntitle: x\n---\n', ' ---\ntitle: x\n---\n'],
  ])('%s: all body', (_, text, body) => {
    const fm = readFrontmatter(text);
    expect(fm.present).toBe(false);
    expect(fm.body).toBe(body);
  });

  test('a line that is not a list item ends the list', () => {
    const fm = readFrontmatter('---\nitems:\n  - a\nnote\n  - b\n---\n');
    expect(fm.values.items).toEqual(['a']);
  });

  test.each([
    ['plain', 'Ada'],
    ['colon', 'Part 2: The Return'],
    ['hash', 'No. #1'],
    ['quotes', 'She said "go"'],
    ['backslash', 'C:\\books\\draft'],
    ['line break', 'line one\nline two'],
    ['carriage return', 'a\r\nb'],
    ['fence', '---'],
    ['fence inside', 'a\n---\nb: c'],
    ['leading space', '  padded'],
    ['looks boolean', 'true'],
    ['looks like a list', '[a, b]'],
    ['quote at both ends', '"quoted"'],
    ['single quote at the end', "rock 'n'"],
    ['dash item', '- not a list'],
  ])('a hostile value (%s) stays on one line and reads back the same', (_, value) => {
    const written = writeFrontmatter([
      ['title', value],
      ['tags', [value, 'plain']],
    ]);
    const lines = written.split('\n');
    expect(lines[0]).toBe('---');
    expect(lines[lines.length - 1]).toBe('---');
    expect(lines).toHaveLength(6);
    const back = readFrontmatter(`${written}\nbody`);
    expect(back.values.title).toBe(value);
    expect(back.values.tags).toEqual([value, 'plain']);
    expect(back.body).toBe('body');
  });

  test('writes lists, booleans and blank texts in the fixed forms', () => {
    expect(
      writeFrontmatter([
        ['title', 'Book'],
        ['draft', false],
        ['tags', []],
        ['cast', ['Ada', 'Ben']],
        ['blank', '   '],
      ]),
    ).toBe('---\ntitle: Book\ndraft: false\ntags: []\ncast:\n  - Ada\n  - Ben\nblank: \n---');
  });
});

test.each([
  ['codex/characters/ada.md', '---\ntitle: Title\nname: Ada Byron\n---\n# Heading', 'Ada Byron'],
  ['manuscript/ch.md', '---\ntitle: Chapter One\nname: Other\n---\n# Heading', 'Chapter One'],
  ['manuscript/ch.md', '---\nname: Named\n---\n', 'Named'],
  ['manuscript/ch.md', '---\ntitle: ""\n---\nIntro\n# The Heading\n', 'The Heading'],
  ['manuscript/chapter-two.mdx', 'no heading', 'chapter-two'],
])('title of %s', (path, text, title) => expect(documentTitle(path, text)).toBe(title));

// Expected values computed apart from this code, over the UTF-8 bytes of each text.
test.each([
  ['', 'cbf29ce484222325'],
  ['a', 'af63dc4c8601ec8c'],
  ['foobar', '85944171f73967e8'],
  ['“Curly” café', '3e5afd4822b397d9'],
  ['Ärger über Öl', '4e288d996287cb31'],
  ['e\u0301', 'c0c9d418ee802e1f'],
])('hash of %j', (text, hash) => expect(textHash(text)).toBe(hash));

test('genre lists and narrative roles', () => {
  expect(FICTION_GENRES).toHaveLength(23);
  expect(NONFICTION_GENRES).toHaveLength(22);
  expect(genresFor('nonfiction')).toBe(NONFICTION_GENRES);
  expect(genresFor('anything')).toBe(FICTION_GENRES);
  expect(NARRATIVE_ROLES).toHaveLength(19);
  expect(new Set(NARRATIVE_ROLES).size).toBe(19);
});
