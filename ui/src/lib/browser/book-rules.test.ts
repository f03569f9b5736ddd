import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { readFrontmatter } from '$lib/vocabulary';
import {
  beatSheetPathFor,
  bookIdFor,
  bookTitleOf,
  demoBookFiles,
  fileEntry,
  fileOrder,
  fileTitle,
  inspectFiles,
  isBeatSheetPath,
  isMarkdownPath,
  itemFolder,
  naturalCompare,
  newBook,
  newNote,
  newSectionItem,
  newUnit,
  nextNumber,
  normalizePath,
  pathNumber,
  searchFiles,
  sectionEntries,
  sectionFolders,
  wordCount,
} from './book-rules';

describe('paths', () => {
  test.each([
    ['/manuscript//chapter-1.md', 'manuscript/chapter-1.md'],
    ['manuscript\\act-1\\.\\chapter-2.md', 'manuscript/act-1/chapter-2.md'],
    ['./notes/./a.md', 'notes/a.md'],
    ['', ''],
    ['a/../b.md', 'a/../b.md'],
  ])('normalises %j', (path, expected) => expect(normalizePath(path)).toBe(expected));

  test.each([
    ['a.md', true],
    ['A.MARKDOWN', true],
    ['x.mdx', true],
    ['x.mdown', true],
    ['x.md.txt', false],
    ['.vozododer/settings.json', false],
  ])('Markdown %s: %s', (path, expected) => expect(isMarkdownPath(path)).toBe(expected));

  test.each([
    ['manuscript/act-1/beat-sheet.md', true],
    ['manuscript/chapter-1.Beat-Sheet.md', true],
    ['manuscript/beat-sheets.md', false],
  ])('beat sheet %s: %s', (path, expected) => expect(isBeatSheetPath(path)).toBe(expected));

  test.each([
    ['Manuscript', ['manuscript']],
    ['Characters', ['codex/characters', 'characters']],
    ['Style', ['codex/style', 'style']],
    ['Exports', ['.vozododer/exports']],
    ['Research Desk', []],
  ])('folders of %s', (section, folders) => expect(sectionFolders(section)).toEqual(folders));

  test.each([
    ['manuscript/act-2/chapter-7.md', 7],
    ['notes/Note-12.md', 12],
    ['codex/characters/character-3.md', 3],
    ['manuscript/act-4', 4],
    ['manuscript/prologue.md', null],
    ['manuscript/my-chapter-3.md', null],
  ])('number in %s', (path, n) => expect(pathNumber(path)).toBe(n));

  test('next number counts only "<folder>/<prefix><digits>" paths of that folder', () => {
    const paths = ['manuscript/chapter-2.md', 'manuscript/CHAPTER-9.md', 'manuscript/act-1/chapter-40.md', 'manuscript/chapter-x.md'];
    expect(nextNumber(paths, 'manuscript', 'chapter-')).toBe(10);
    expect(nextNumber(paths, 'manuscript/act-1', 'chapter-')).toBe(41);
    expect(nextNumber(paths, 'notes', 'note-')).toBe(1);
    expect(nextNumber(['manuscript/sections/section-3/index.md'], 'manuscript/sections', 'section-')).toBe(4);
  });

  test('natural order reads digits as numbers and ignores case and accents', () => {
    const sorted = ['b/chapter-10.md', 'B/chapter-2.md', 'a/zeta.md'].sort(naturalCompare);
    expect(sorted).toEqual(['a/zeta.md', 'B/chapter-2.md', 'b/chapter-10.md']);
    expect(naturalCompare('notes/Émile.md', 'notes/emile.md')).toBe(0);
  });
});

describe('titles and order', () => {
  test.each([
    ['codex/characters/a.md', '---\ntitle: The Title\nname: Adrian\n---\n', 'Adrian'],
    ['notes/a.md', '---\ntitle: The Title\nname: Adrian\n---\n', 'The Title'],
    ['notes/a.md', '---\nname: Only Name\n---\n', 'Only Name'],
    ['notes/a.md', '---\ntype: note\n---\n\nIntro\n# Heading Here\n', 'Heading Here'],
    ['notes/plain-file.mdx', 'no heading', 'plain-file'],
  ])('title of %s', (path, text, title) => expect(fileTitle(path, text)).toBe(title));

  test.each([
    ['---\norder: 30\n---\n', 'manuscript/chapter-2.md', 30],
    ['---\norder_index: 7\nsort_order: 9\n---\n', 'x.md', 7],
    ['---\nsort_order: 9\n---\n', 'x.md', 9],
    ['---\norder: soon\n---\n', 'manuscript/chapter-2.md', 2],
    ['no frontmatter', 'notes/a.md', null],
  ])('order of %j', (text, path, order) => expect(fileOrder(path, text)).toBe(order));

  test('word count counts the words the text shows: marks and link targets are no words', () => {
    expect(wordCount('manuscript/chapter-4.md', '---\ntitle: Storm\n---\n\n# Title\n\n*one* two-three [four](five) `six`', 'chapter', 4)).toBe(6);
  });

  // the cases the back end's tree and the count under the editor's text are held to
  const shared: Array<{ what: string; path: string; frontmatter: string; body: string; kind: string; order: number; words: number }> = JSON.parse(
    readFileSync(new URL('../../../../tests/project/manuscript/word_counts.json', import.meta.url), 'utf8'),
  ).cases;
  test.each(shared.map((c) => [c.what, c] as const))('the word count in the tree: %s', (_what, c) => {
    const entry = fileEntry('Manuscript', c.path, `---\n${c.frontmatter}\ninclude_in_manuscript: true\n---\n\n${c.body}`);
    expect([entry.kind, entry.orderIndex, entry.wordCount]).toEqual([c.kind, c.order, c.words]);
  });
});

describe('new books', () => {
  test('the structure makes its starter units; the flavour picks the untitled title', () => {
    const novel = newBook({ title: '  Night Ferry ', structure: 'novel', bookType: 'fiction' }, 100);
    expect(novel.title).toBe('Night Ferry');
    expect(Object.keys(novel.files).sort()).toEqual(
      ['.vozododer/settings.json', 'book.md', 'manuscript/act-1.md', 'manuscript/act-1/chapter-1.md'].sort(),
    );
    expect(novel.files['manuscript/act-1.md']).toBe('---\ntype: manuscript_unit\nunit_type: act\norder: 1000\ntitle: Act 1\n---\n\n# Act 1\n');
    expect(novel.files['manuscript/act-1/chapter-1.md']).toBe(
      '---\ntype: manuscript_unit\nunit_type: chapter\norder: 1100\ninclude_in_manuscript: true\n---\n\n',
    );
    expect(novel.files['.vozododer/settings.json']).toBe('{}\n');

    const acts = newBook({ structure: 'three_act' }, 0);
    expect(
      Object.keys(acts.files)
        .filter((p) => p.startsWith('manuscript/'))
        .sort(),
    ).toEqual([
      'manuscript/act-1.md',
      'manuscript/act-1/chapter-1.md',
      'manuscript/act-2.md',
      'manuscript/act-2/chapter-1.md',
      'manuscript/act-3.md',
      'manuscript/act-3/chapter-1.md',
    ]);
    expect(readFrontmatter(acts.files['manuscript/act-3/chapter-1.md']).flat.order).toBe('3100');

    const cases: Array<[Record<string, string>, string, string]> = [
      [{ projectFlavor: 'short_story', structure: 'short_story' }, 'Untitled Story', 'short_story'],
      [{ projectFlavor: 'worldbuilding' }, 'Untitled Worldbuilding Project', 'worldbuilding'],
      [{ bookType: 'nonfiction', projectFlavor: 'essays' }, 'Untitled Nonfiction Book', 'nonfiction'],
      [{ projectFlavor: 'poetry' }, 'Untitled Novel', 'fiction'],
    ];
    for (const [request, title, flavor] of cases) {
      const made = newBook(request, 0);
      expect(made.title).toBe(title);
      expect(readFrontmatter(made.files['book.md']).flat.project_flavor).toBe(flavor);
    }
    expect(Object.keys(newBook({ projectFlavor: 'short_story', structure: 'short_story' }, 0).files)).toContain('manuscript/story-draft.md');
  });

  test('book.md carries the request and the overview, values with colons quoted', () => {
    const { files } = newBook(
      { title: 'War: A Study', description: '', authorName: 'A. "Quote" Writer', genre: 'History', pointOfView: 'first_person' },
      1700000000,
    );
    const book = files['book.md'];
    const { flat, body } = readFrontmatter(book);
    expect(flat.title).toBe('War: A Study');
    expect(flat.author_name).toBe('A. "Quote" Writer');
    expect(flat.created_at).toBe('unix:1700000000');
    expect(flat.point_of_view).toBe('first_person');
    expect(body).toBe("\n# War: A Study\n\n## Overview\n\nWrite the book's working premise, audience, promise, and revision goals here.\n");
    expect(book.split('\n').slice(0, 3)).toEqual(['---', 'type: book', 'title: "War: A Study"']);
  });

  test('ids take the slug of the title and count up while taken', () => {
    const taken = new Set(['browser://books/night', 'browser://books/night-2']);
    expect(bookIdFor('Night', (id) => taken.has(id))).toBe('browser://books/night-3');
    expect(bookIdFor('  ', () => false)).toBe('browser://books/untitled-book');
  });

  test('the demo book holds its four documents', () => {
    const files = demoBookFiles(0);
    expect(bookTitleOf(files, '')).toBe('The Long Silence Demo');
    expect(files['manuscript/chapter-1.md']).toBe(
      '---\ntype: manuscript_unit\nunit_type: chapter\ntitle: "Chapter 1"\norder: 1\n---\n\n# Chapter 1\n\n',
    );
    expect(fileTitle('notes/note-1.md', files['notes/note-1.md'])).toBe('Demo note');
    expect(readFrontmatter(files['codex/characters/adrian.md']).flat.short_description).toBe(
      'A student preparing for a difficult academy threshold.',
    );
    expect(readFrontmatter(files['book.md']).flat.audience_sex_gender).toBe('any');
  });
});

describe('entries of a section', () => {
  const files = {
    'book.md': '---\ntitle: B\n---\n',
    'manuscript/act-1.md': '---\nunit_type: act\norder: 1000\ntitle: Act One\n---\n',
    'manuscript/act-1/chapter-10.md': '---\ntitle: Ten\n---\n\nfive words in this body',
    'manuscript/act-1/chapter-2.md': '# Two\n\n**bold** - text',
    'manuscript/act-1/beat-sheet.md': '---\ntype: beat_sheet\n---\n',
    'manuscript/part-a/index.md': '---\ntitle: Part A Page\n---\n',
    'manuscript/copyright.md': 'c',
    'notes/note-1.md': '---\ntitle: N\n---\n',
    'characters/ada.md': '---\nname: Ada\nshort_description: Pilot\n---\n',
    'codex/characters/character-2.md': '---\ntype: person\nname: Bo\n---\n',
    'codex/characters/portrait.png': 'not markdown',
  };

  test('the manuscript lists its files and folders, beat sheets left out, in natural order', () => {
    const entries = sectionEntries(files, 'Manuscript');
    // the act's own folder is shown as the act, once
    expect(entries.map((e) => [e.relativePath, e.kind, e.isDocument, e.depth, e.orderIndex])).toEqual([
      ['manuscript/act-1.md', 'act', true, 1, 1000],
      ['manuscript/act-1/chapter-2.md', 'chapter', true, 2, 2],
      ['manuscript/act-1/chapter-10.md', 'chapter', true, 2, 10],
      ['manuscript/copyright.md', 'copyright_page', true, 1, null],
      ['manuscript/part-a', 'note', false, 1, null],
      ['manuscript/part-a/index.md', 'note', true, 2, null],
    ]);
    const byPath = Object.fromEntries(entries.map((e) => [e.relativePath, e]));
    expect(byPath['manuscript/act-1.md'].title).toBe('Act One');
    expect(byPath['manuscript/part-a'].title).toBe('Part A Page');
    expect(byPath['manuscript/act-1/chapter-10.md'].wordCount).toBe(5);
    // its heading repeats its title
    expect(byPath['manuscript/act-1/chapter-2.md'].wordCount).toBe(2);
    expect(byPath['manuscript/act-1/chapter-2.md'].title).toBe('Two');
  });

  test.each([
    // the Novel Starter: its act once, its untitled chapter named as the desktop names it
    [
      newBook({ title: 'Night Ferry', structure: 'novel' }, 0).files,
      [
        ['manuscript/act-1.md', 'Act 1'],
        ['manuscript/act-1/chapter-1.md', 'Chapter 1'],
      ],
    ],
    // a folder of no unit is named by its page's own title, else by its name
    [
      { 'manuscript/part-two/chapter-3.md': '', 'manuscript/book_one/index.md': 'no title here', 'manuscript/book_one/scene.md': '# Dusk' },
      [
        ['manuscript/book_one', 'Book one'],
        ['manuscript/book_one/index.md', 'Index'],
        ['manuscript/book_one/scene.md', 'Dusk'],
        ['manuscript/part-two', 'Part two'],
        ['manuscript/part-two/chapter-3.md', 'Chapter 3'],
      ],
    ],
  ])('manuscript titles of %j', (book, titles) => {
    expect(sectionEntries(book, 'Manuscript').map((e) => [e.relativePath, e.title])).toEqual(titles);
  });

  test('codex sections read both folders, their type and short description', () => {
    const entries = sectionEntries(files, 'Characters');
    expect(entries.map((e) => [e.relativePath, e.title, e.kind, e.shortDescription, e.orderIndex, e.wordCount])).toEqual([
      ['characters/ada.md', 'Ada', 'character', 'Pilot', null, null],
      ['codex/characters/character-2.md', 'Bo', 'person', null, 2, null],
    ]);
    expect(sectionEntries(files, 'Notes').map((e) => e.kind)).toEqual(['note']);
    expect(sectionEntries(files, 'Editorial Board')).toEqual([]);
  });
});

describe('new files', () => {
  const files = {
    'manuscript/act-1.md': '',
    'manuscript/act-1/chapter-3.md': '',
    'manuscript/chapter-1.md': '',
    'notes/note-4.md': '',
    'codex/characters/character-1.md': '',
  };

  test.each([
    ['chapter', 'manuscript/act-1.md', 'manuscript/chapter-2.md', 'Chapter 2'],
    ['chapter', 'manuscript/act-1/chapter-3.md', 'manuscript/act-1/chapter-4.md', 'Chapter 4'],
    ['chapter', 'manuscript/act-1', 'manuscript/act-1/chapter-4.md', 'Chapter 4'],
    ['act', '', 'manuscript/act-2.md', 'Act 2'],
    ['section', 'manuscript/act-1/chapter-3.md', 'manuscript/act-1/sections/section-1/index.md', 'Section 1'],
    ['scene', 'manuscript', 'manuscript/note-1.md', 'Scene 1'],
    ['front_matter', 'manuscript', 'manuscript/note-1.md', 'Front matter 1'],
  ])('a new %s under %j goes to %s', (type, parent, path, title) => {
    const unit = newUnit(files, type, parent);
    expect([unit.path, unit.title]).toEqual([path, title]);
    expect(readFrontmatter(unit.markdown).flat).toMatchObject({ type: 'manuscript_unit', unit_type: type, title });
  });

  test.each([
    ['Notes', undefined, 'notes'],
    ['Notes', '', 'notes'],
    ['Notes', 'ideas', 'ideas'],
    ['Characters', 'codex/characters/character-1.md', 'codex/characters'],
    ['Characters', 'codex/characters/heroes', 'codex/characters/heroes'],
    ['Characters', undefined, 'codex/characters'],
    ['Research Desk', undefined, 'notes'],
  ])('items of %s under %j go to %s', (section, parent, folder) => expect(itemFolder(section, parent)).toBe(folder));

  test('notes and codex items number on from their folder', () => {
    expect(newNote(files, 'Notes', undefined)).toMatchObject({ path: 'notes/note-5.md', title: 'Note 5' });
    const item = newSectionItem(files, 'Characters', undefined);
    expect(item).toMatchObject({ path: 'codex/characters/character-2.md', title: 'Character 2' });
    expect(readFrontmatter(item.markdown).flat).toMatchObject({ type: 'character', name: 'Character 2', title: 'Character 2' });
    expect(newSectionItem(files, 'Style', undefined).path).toBe('codex/style/style-1.md');
  });

  test.each([
    ['manuscript/act-1/chapter-2.md', 'manuscript/act-1/chapter-2.beat-sheet.md'],
    ['manuscript/part/prose.md', 'manuscript/part/beat-sheet.md'],
    ['manuscript/part/INDEX.md', 'manuscript/part/beat-sheet.md'],
  ])('the beat sheet of %s is %s', (path, sheet) => expect(beatSheetPathFor(path)).toBe(sheet));
});

describe('search', () => {
  const long = Array.from({ length: 60 }, (_, i) => `w${i}`).join(' ');
  const files = {
    'book.md': 'harbour in book.md is not searched',
    'manuscript/chapter-2.md': '---\norder: 2\ntitle: Second\n---\n\nThe Harbour and the harbour again.',
    'manuscript/chapter-1.md': `---\norder: 1\n---\n\n${long} harbour ${long}`,
    'manuscript/chapter-1.beat-sheet.md': 'harbour',
    'manuscript/unordered.md': 'harbour',
    'notes/n.md': 'harbour',
  };

  test('one match per file, in file order, snippets of up to 50 words each side', () => {
    const results = searchFiles('browser://books/b', files, '  HARBOUR ', undefined);
    expect(results.map((r) => r.relativePath)).toEqual(['manuscript/chapter-1.md', 'manuscript/chapter-2.md', 'manuscript/unordered.md']);
    const [first, second] = results;
    const words = first.snippet.split(' ');
    expect(words.length).toBe(101);
    expect(words[0]).toBe('w10');
    expect(words[50]).toBe('harbour');
    expect(first.snippet.slice(first.snippetMatchStart, first.snippetMatchEnd)).toBe('harbour');
    const whole = files['manuscript/chapter-1.md'];
    expect(whole.slice(first.matchStart, first.matchEnd)).toBe('harbour');
    expect(second).toMatchObject({ title: 'Second', snippet: 'The Harbour and the harbour again.', snippetMatchStart: 4 });
    expect(files['manuscript/chapter-2.md'].slice(second.matchStart, second.matchEnd)).toBe('Harbour');
  });

  test.each([
    ['', undefined, 0],
    ['harbour', 1, 1],
    ['harbour', 0, 1],
    ['harbour', 500, 3],
    ['order', 100, 0],
  ])('query %j with limit %j finds %i', (query, limit, count) => expect(searchFiles('p', files, query, limit)).toHaveLength(count));
});

test('inspection counts Markdown files and frontmatter blocks, book.md first', () => {
  const files = { 'a/z.md': 'x', 'book.md': '---\ntitle: T\n---\n', '.vozododer/settings.json': '{}', 'manuscript/c.md': '---\n---\n' };
  const inspection = inspectFiles('browser://books/t', files, 5);
  expect(inspection).toMatchObject({
    markdownFiles: 3,
    indexedFiles: 3,
    frontmatterBlocks: 1,
    databasePath: 'browser://books/t/.vozododer/index.sqlite',
  });
  expect(inspection.sampleFiles.map((f) => [f.path, f.kind, f.title, f.bytes])).toEqual([
    ['book.md', 'book', 'T', 17],
    ['a/z.md', 'note', 'z', 1],
    ['manuscript/c.md', 'manuscript', 'c', 8],
  ]);
});
