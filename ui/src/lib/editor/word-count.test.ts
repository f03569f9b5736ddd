import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import {
  WordCounter,
  authorChapterTitle,
  bodyWithoutGeneratedHeading,
  countedBody,
  leadingAtxHeading,
  markdownWordCount,
  stripGenericChapterPrefix,
  textWordCount,
} from './word-count';

interface SharedCase {
  what: string;
  path: string;
  frontmatter: string;
  body: string;
  kind: string;
  order: number;
  words: number;
}

// The manuscript tree's counts of the same files are checked against these numbers on the back
// end's side (tests/project/manuscript/tree_test.cpp).
const shared: SharedCase[] = JSON.parse(
  readFileSync(new URL('../../../../tests/project/manuscript/word_counts.json', import.meta.url), 'utf8'),
).cases;

describe('the count under the text is the count in the tree', () => {
  test.each(shared.map((c) => [c.what, c] as const))('%s', (_what, c) => {
    const doc = { relativePath: c.path, markdown: `---\n${c.frontmatter}\ninclude_in_manuscript: true\n---\n\n${c.body}` };
    const body = countedBody(doc, { kind: c.kind, orderIndex: c.order });
    expect(markdownWordCount(body)).toBe(c.words);
    expect(new WordCounter().count(body)).toBe(c.words);
  });

  test('a document that is no unit of the manuscript counts its whole body', () => {
    const doc = { relativePath: 'notes/idea.md', markdown: '---\ntitle: Idea\n---\n\n# Idea\n\nA thought.\n' };
    expect(markdownWordCount(countedBody(doc, null))).toBe(3);
  });
});

describe('words of a plain text', () => {
  test.each([
    ['', 0],
    ["don't rock'n'roll it’s", 3],
    ['well-known 1,000 e.g.', 6],
    ["it''s 'quoted' rock'", 4],
    ['snake_case and a|b', 5],
    ['Ⅻ legions, ½ done', 4],
  ])('%j has %i', (text, n) => {
    expect(textWordCount(text)).toBe(n);
  });
});

describe('words of Markdown', () => {
  test.each([
    ['', 0],
    ['One two three.', 3],
    ["Don't stop — it’s fine", 4],
    ['# Heading\n\n> quoted *words* here', 4],
    ['A ![[map.png]] and ![alt text](a.png) here', 5],
    ['![The Old Station](station.png)', 0],
    ['[![A map](m.png) of the town](t.md)', 3],
    ['See [the harbour](a.md) now', 4],
    ['Code `counted here` and\n\n```\nthis too\n```\nend', 7],
    ['snake_case and a|b', 5],
    ['<img src="a.png" alt="no words"> <!-- nor these -->', 0],
  ])('%j has %i', (text, n) => {
    expect(markdownWordCount(text)).toBe(n);
  });
});

describe('Markdown nested deeper than the reader goes', () => {
  // the words of every level and of the text after the list, however deep it goes
  test.each([10, 60, 150])('a list %i levels deep', (levels) => {
    const list = Array.from({ length: levels }, (_, i) => `${'  '.repeat(i)}- level ${i}\n`).join('');
    expect(markdownWordCount(`First words.\n\n${list}\nLast words here.\n`)).toBe(2 + 2 * levels + 3);
  });
  test('quotes 300 deep', () => {
    expect(markdownWordCount(`${'>'.repeat(300)} deep down\n\nand back up\n`)).toBe(5);
  });
});

describe('the heading a unit leaves out', () => {
  test.each([
    ['\n\n  ## Chapter One ##\nText', { text: 'Chapter One', lineStart: 2, lineEnd: 22 }],
    ['# \nText', { text: '', lineStart: 0, lineEnd: 3 }],
    ['### Deep\n', null],
    ['#x\n', null],
    ['Text first\n# Later\n', null],
  ])('leading heading of %j', (body, heading) => {
    expect(leadingAtxHeading(body)).toEqual(heading);
  });

  test.each([
    ['Chapter 9 -: Dawn', 'Dawn'],
    ['Chapters 9', null],
    ['Chapter  9', ''],
    ['chapter 12 — The Long Night', 'The Long Night'],
    ['Chapter 1.2 Intro', '2 Intro'],
    ['Chapter Three: Storm', null],
    ['Глава 3: Буря', null],
  ])('generic label of %j', (title, rest) => {
    expect(stripGenericChapterPrefix(title)).toBe(rest);
  });

  test.each([
    ['  chapter 12 — The Long Night  ', 'The Long Night'],
    ['CHAPTER 7.', ''],
    ['Chapter3: X', 'Chapter3: X'],
    ['chapter-c0a1b2f3', ''],
    ['chapter-c0a1b2g3', 'chapter-c0a1b2g3'],
  ])("author's title of %j", (title, own) => {
    expect(authorChapterTitle(title)).toBe(own);
  });

  test.each([
    ['repeats the title', '# The Storm\n\nRain.', 'the storm', 'chapter', 0, 'Rain.'],
    ['is the chapter label of its number', '# CHAPTER 3\r\n\r\nRain.', 'Other', 'chapter', 3, 'Rain.'],
    ['is the label of another number in a scene', '# Chapter 3\n\nRain.', 'Other', 'scene', 3, '# Chapter 3\n\nRain.'],
    ["is the author's part of the title", '# The Storm\nRain.', 'Chapter 3: The Storm', 'chapter', 0, 'Rain.'],
    ['differs from both', '# Dawn\n\nRain.', 'The Storm', 'chapter', 0, '# Dawn\n\nRain.'],
    ['follows blank lines', '\n\n# The Storm\nRain.', 'The Storm', 'act', 0, '\n\nRain.'],
  ])('a heading that %s', (_what, body, title, unit, n, rest) => {
    expect(bodyWithoutGeneratedHeading(body, title, unit, n)).toBe(rest);
  });
});

describe('counting a text as it is edited', () => {
  // Long texts of words, blank lines and the constructs that can reach across a blank line,
  // edited one piece at a time: the counter that reuses its paragraphs agrees with counting the
  // whole text each time.
  function rng(seed: number) {
    let s = seed >>> 0;
    return (n: number) => {
      s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
      return s % n;
    };
  }
  const PIECES = [
    'word',
    'it’s',
    "don't",
    ' ',
    ' ',
    ' ',
    '\n',
    '\n\n',
    '\n\n',
    '[',
    ']',
    '(',
    ')',
    '](',
    '![',
    '![[',
    ']]',
    '`',
    '#',
    '*',
    '_',
    '<',
    '>',
    '-',
    '    ',
    '1.',
    '&amp;',
    '\\',
  ];

  test.each([1, 2, 3, 4, 5, 6, 7, 8])(
    'paragraph by paragraph, as a whole (seed %i)',
    (seed) => {
      const pick = rng(seed);
      const piece = () => PIECES[pick(PIECES.length)];
      const parts = Array.from({ length: 3000 }, piece);
      const counter = new WordCounter();
      for (let edit = 0; edit < 40; edit++) {
        const text = parts.join('');
        expect(counter.count(text), `edit ${edit}`).toBe(markdownWordCount(text));
        const at = pick(parts.length);
        if (pick(3) === 0) parts.splice(at, 1);
        else parts.splice(at, 0, piece());
      }
      // each seed counts a long text eighty times: room for a busy machine
    },
    60_000,
  );

  test.each([
    ['fenced code', '```\nnot\n\n[these](x)\n```\n\nfour', 1204],
    ['a comment', '<!--\n\nhidden\n\n-->\n\nfour', 1201],
    ['a link definition', '[ref]\n\nfour\n\n[ref]: /x', 1202],
    ['a footnote', 'four[^1]\n\n[^1]: note', 1202],
  ])('a long text with %s is counted whole', (_what, tail, words) => {
    const text = `${'one two three\n\n'.repeat(400)}${tail}`;
    expect(new WordCounter().count(text)).toBe(markdownWordCount(text));
    expect(markdownWordCount(text)).toBe(words);
  });
});
