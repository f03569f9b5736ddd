import { describe, expect, test } from 'vitest';
import { readFrontmatter } from '$lib/vocabulary';
import {
  bodyOffsetOf,
  fileLostText,
  imageCandidates,
  imageReferences,
  includeSwitch,
  isActDocument,
  isChapterDocument,
  isDiskConflict,
  isInsideBookPath,
  joinFrontmatter,
  misspelledRanges,
  sceneHeadings,
  sceneMarkerMarkdown,
  slashItems,
  slashQuery,
  splitFrontmatter,
  withIncludeInManuscript,
  withTitle,
  withoutTitle,
} from './document-rules';

describe('frontmatter and body', () => {
  test.each([
    ['no frontmatter', 'Just text.\n', '', 'Just text.\n'],
    ['a block and a blank line', '---\ntitle: A\n---\n\nBody\n', '---\ntitle: A\n---', '\nBody\n'],
    ['no blank line after the block', '---\ntitle: A\n---\nBody', '---\ntitle: A\n---', 'Body'],
    ['a block never closed is all body', '---\ntitle: A\nBody\n', '', '---\ntitle: A\nBody\n'],
    ['windows line breaks', '---\r\ntitle: A\r\n---\r\n\r\nBody', '---\r\ntitle: A\r\n---', '\r\nBody'],
  ])('%s', (_name, text, block, body) => {
    expect(splitFrontmatter(text)).toEqual({ block, body });
  });

  test('joining gives back a file that had a blank line after its block', () => {
    const text = '---\ntitle: A\n---\n\nBody\n';
    const { block, body } = splitFrontmatter(text);
    expect(joinFrontmatter(block, body)).toBe(text);
  });

  test('joining puts a blank line after a block that had none', () => {
    const { block, body } = splitFrontmatter('---\ntitle: A\n---\nBody');
    expect(joinFrontmatter(block, `${body}!`)).toBe('---\ntitle: A\n---\n\nBody!');
  });

  test.each([
    ['no block', 'abc', 2, 2],
    ['a block and its line break', '---\nt: 1\n---\nBody', 14, 1],
    ['a windows line break counts two', '---\r\nt: 1\r\n---\r\nBody', 18, 2],
    ['an offset inside the block', '---\nt: 1\n---\nBody', 3, 0],
  ])('body offset: %s', (_name, text, offset, expected) => {
    expect(bodyOffsetOf(text, offset)).toBe(expected);
  });
});

describe('header edits of the frontmatter', () => {
  test.each([
    ['replaces the first title line', '---\ntitle: Old\nx: 1\n---\n\nBody', 'New', '---\ntitle: "New"\nx: 1\n---\n\nBody'],
    ['adds the title before the closing line', '---\nx: 1\n---\nBody', 'New', '---\nx: 1\ntitle: "New"\n---\n\nBody'],
    ['gives a document without frontmatter one', 'Body\n', 'New', '---\ntitle: "New"\n---\n\nBody\n'],
    ['escapes quotes and backslashes', '---\n---\n', 'a "b" \\ c', '---\ntitle: "a \\"b\\" \\\\ c"\n---\n\n'],
    ['never writes a raw line break', '---\n---\n', 'one\ntwo\r\n---', '---\ntitle: "one two ---"\n---\n\n'],
    ['keeps colons and hashes inside the quotes', '---\n---\n', 'Part: #1', '---\ntitle: "Part: #1"\n---\n\n'],
  ])('title: %s', (_name, text, title, expected) => {
    expect(withTitle(text, title)).toBe(expected);
  });

  test('a hostile title stays one frontmatter value', () => {
    const written = withTitle('---\nunit_type: chapter\n---\n\nBody', 'x\n---\nunit_type: act\n#: y');
    const { values } = readFrontmatter(written);
    expect(values['unit_type']).toBe('chapter');
    expect(Object.keys(values)).toEqual(['unit_type', 'title']);
  });

  test('clearing removes every title line', () => {
    expect(withoutTitle('---\ntitle: A\nx: 1\ntitle: B\n---\nBody')).toBe('---\nx: 1\n---\n\nBody');
  });

  test.each([
    ['a chapter file under manuscript', 'manuscript/act-1/chapter-1.md', '---\ntitle: C\n---\n', true, false],
    ['a ticked unit', 'notes/x.md', '---\ninclude_in_manuscript: Yes\n---\n', true, true],
    ['a unit type outside the manuscript', 'drafts/x.md', '---\nunit_type: scene\n---\n', true, false],
    ['a beat sheet', 'manuscript/chapter-1.beat-sheet.md', '', false, false],
    ['a note outside the manuscript', 'notes/idea.md', '---\ntype: note\n---\n', false, false],
  ])('include switch: %s', (_name, path, text, shown, checked) => {
    expect(includeSwitch(path, text)).toEqual({ shown, checked });
  });

  test('the include switch writes true or false', () => {
    expect(withIncludeInManuscript('---\ninclude_in_manuscript: true\n---\n\nB', false)).toBe('---\ninclude_in_manuscript: false\n---\n\nB');
  });
});

describe('document kinds', () => {
  test.each([
    ['manuscript/act-1/chapter-2.md', '', true, false],
    ['manuscript/chapter-2/prose.md', '', true, false],
    ['books/one/chapters/opening.md', '', true, false],
    ['manuscript/act-1.md', '', false, true],
    ['manuscript/opening.md', '---\nunit_type: chapter\n---\n', true, false],
    ['manuscript/act-1/chapter-2.notes.md', '', false, false],
    ['codex/characters/chapter-1.md', '', false, false],
  ])('%s', (path, text, chapter, act) => {
    expect([isChapterDocument(path, text), isActDocument(path, text)]).toEqual([chapter, act]);
  });
});

describe('scenes', () => {
  test('headings, slugs, repeats and offsets', () => {
    const text = '---\ntitle: C\n---\n\n## Scene: The Café\ntext\n## scene:   ##\n## Scene: The Cafe\n## Scene: "Quoted" Name ###\n';
    expect(sceneHeadings(text).map((s) => [s.title, s.slug, s.line, text.slice(s.offset, s.offset + 9)])).toEqual([
      ['The Café', 'the-cafe', 4, '## Scene:'],
      ['Untitled scene', 'untitled-scene', 6, '## scene:'],
      ['The Cafe', 'the-cafe-2', 7, '## Scene:'],
      ['"Quoted" Name', 'quoted-name', 8, '## Scene:'],
    ]);
  });

  test.each([
    ['', '', '## Scene: Untitled scene'],
    ['Text.', 'More.', '\n\n## Scene: Untitled scene\n\n'],
    ['Text.\n', '\nMore.', '\n## Scene: Untitled scene\n'],
    ['Text.\n\n', '\n\nMore.', '## Scene: Untitled scene'],
  ])('scene marker between %j and %j', (before, after, expected) => {
    expect(sceneMarkerMarkdown(before, after)).toBe(expected);
  });
});

describe('images', () => {
  test('references of a document, normalised, without web sources', () => {
    const text = [
      '---',
      'image: assets/cover.png',
      'gallery: a.png, b.png',
      '---',
      '![[maps/north.png|North]] ![x](<img/one two.png>) ![w](https://example.org/a.png)',
      `<!-- vozododer:cover-version:${encodeURIComponent(JSON.stringify({ flatImage: 'assets/flat.png', deskImage: 'data:x' }))} -->`,
      '![again](a.png)',
    ].join('\n');
    expect(imageReferences(text)).toEqual(['assets/cover.png', 'a.png', 'b.png', 'maps/north.png', 'assets/flat.png']);
  });

  test.each([
    ['images/a.png', 'manuscript/act-1/chapter-1.md', ['/b/manuscript/act-1/images/a.png', '/b/images/a.png']],
    ['assets/a.png', 'manuscript/act-1/chapter-1.md', ['/b/assets/a.png']],
    ['a.png', 'book.md', ['/b/a.png']],
    ['../../etc/secret.png', 'manuscript/c.md', []],
    ['/etc/passwd', 'manuscript/c.md', []],
  ])('candidates of %s in %s', (src, doc, paths) => {
    expect(imageCandidates(src, '/b', doc, {}).map((c) => ('path' in c ? c.path : c.url))).toEqual(paths);
  });

  test('a resolved reference comes first; web sources are used as they are', () => {
    expect(imageCandidates('a.png', '/b', 'c.md', { 'a.png': 'asset://x' })[0]).toEqual({ url: 'asset://x' });
    expect(imageCandidates('https://e.org/a.png', '/b', 'c.md', {})).toEqual([{ url: 'https://e.org/a.png' }]);
  });
});

describe('paths read from files', () => {
  test.each([
    ['manuscript/act-1/chapter-1.md', true],
    ['state/chapters/one.state.md', true],
    ['../other-book/chapter.md', false],
    ['manuscript/../../etc/passwd', false],
    ['manuscript\\..\\..\\x.md', false],
    ['/home/ada/book/chapter.md', false],
    ['~/chapter.md', false],
    ['C:/book/chapter.md', false],
    ['', false],
  ])('%s stays inside the book: %s', (path, inside) => {
    expect(isInsideBookPath(path)).toBe(inside);
  });
});

describe('menus', () => {
  test.each([
    ['text /hea', 'hea'],
    ['/', ''],
    ['/quote', 'quote'],
    ['a/b', null],
    ['text /he!', null],
  ])('slash query of %j', (before, query) => {
    expect(slashQuery(before)?.query ?? null).toBe(query);
  });

  test('"hea" lists the three headings; "zz" lists nothing', () => {
    expect(slashItems('hea').map((i) => i.title)).toEqual(['Heading 1', 'Heading 2', 'Heading 3']);
    expect(slashItems('zz')).toEqual([]);
    expect(slashItems('LIST').map((i) => i.command)).toEqual(['bulletList', 'orderedList']);
  });
});

test('misspellings: words of the list, apostrophes and hyphens removed, any case', () => {
  const words = new Set(['teh', 'untill', 'alot']);
  const text = "Teh cat waited un-till a'lot of tehm";
  expect(misspelledRanges(text, words).map(([a, b]) => text.slice(a, b))).toEqual(['Teh', 'un-till', "a'lot"]);
});

describe('changes on disk', () => {
  const path = 'manuscript/act-1/chapter-1.md';
  test.each([
    [`Changed on disk since it was last read: ${path}`, true],
    [`No longer on disk: ${path}`, true],
    ['Permission denied (os error 13)', false],
    ['Not a Markdown file: notes/cover.png', false],
  ])('a save refused with %j is a change on disk: %s', (message, conflict) => {
    expect(isDiskConflict(message)).toBe(conflict);
  });

  // the back end's texts of the read become words the author understands
  test.each([
    [
      `Markdown file not found: ${path}`,
      undefined,
      `${path} was deleted or moved by another program. Vozododer will not make it again: what you type here goes to a new file beside it.`,
    ],
    [
      `Could not read ${path}: stream did not contain valid UTF-8`,
      undefined,
      `${path} was changed by another program and no longer holds text Vozododer can read. Vozododer will not write over it: what you type here goes to a new file beside it.`,
    ],
    [
      `Could not read ${path}: Permission denied (os error 13)`,
      undefined,
      `${path} was changed by another program and cannot be opened now: permission denied (os error 13). Vozododer will not write over it: what you type here goes to a new file beside it.`,
    ],
    [
      `Could not read ${path}: This file is too large (20 MB; Vozododer reads text files of up to 16 MB).`,
      'manuscript/act-1/chapter-1.conflict-2026-12-17-220000.md',
      `${path} was changed by another program and cannot be opened now: this file is too large (20 MB; Vozododer reads text files of up to 16 MB). What you typed is kept in manuscript/act-1/chapter-1.conflict-2026-12-17-220000.md.`,
    ],
    [
      `Markdown file not found: ${path}`,
      'manuscript/act-1/chapter-1.conflict-2026-12-17-220000.md',
      `${path} was deleted or moved by another program. What you typed is kept in manuscript/act-1/chapter-1.conflict-2026-12-17-220000.md.`,
    ],
  ])('%j (kept in %j)', (failure, keptIn, told) => {
    expect(fileLostText(path, failure, keptIn)).toBe(told);
  });
});
