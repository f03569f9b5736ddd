import { describe, expect, test } from 'vitest';
import type { Node as PMNode } from 'prosemirror-model';
import { MarkdownBody, patchText } from './source';
import { EditorState } from 'prosemirror-state';
import { schema } from './schema';

/** The document position just after the first occurrence of `text` in a text node. */
function positionAfter(doc: PMNode, text: string): number {
  let found = -1;
  doc.descendants((node, pos) => {
    if (found >= 0) return false;
    if (node.isText) {
      const i = node.text!.indexOf(text);
      if (i >= 0) found = pos + i + text.length;
    }
    return true;
  });
  if (found < 0) throw new Error(`"${text}" is not in the document`);
  return found;
}

function typeAfter(body: MarkdownBody, anchor: string, typed: string): string {
  const state = EditorState.create({ doc: body.doc });
  return body.textOf(state.tr.insertText(typed, positionAfter(body.doc, anchor)).doc);
}

// Each case: a body, the text after which one character is typed (in the source and in the
// document alike), and the character.
const levels = (n: number, eol = '\n') => Array.from({ length: n }, (_, i) => `${'  '.repeat(i)}- level ${i}${eol}`).join('');
const nested = (n: number, eol = '\n') =>
  `First paragraph.${eol}${eol}${levels(n, eol)}${eol}The closing paragraph.${eol}${eol}And the last one.${eol}`;

const TYPED: Array<[string, string, string]> = [
  ['plain paragraphs', 'First paragraph.\n\nSecond one here.\n\nThird.\n', 'one'],
  ['a heading and its paragraph', '# Chapter One\n\nIt was *late*.\n', 'Chapter'],
  ['a setext heading', 'Title line\n==========\n\nBody text.\n', 'Body'],
  ['an ATX heading with closing marks', '## Part two ##\n\nText.\n', 'Part'],
  ['underscore emphasis in the typed paragraph', 'She said _never_ and __meant__ it, twice.\n', 'twice'],
  ['star emphasis elsewhere', '*Italic* start.\n\nAnother **bold** line, typed.\n', 'typed'],
  ['a bullet list with stars', '* one\n* two\n* three\n', 'two'],
  ['a plus list, loose', '+ alpha\n\n+ beta\n', 'beta'],
  ['an ordered list with parens from 3', '3) third\n4) fourth\n', 'fourth'],
  ['an ordered list of ones', '1. a\n1. b\n1. c\n', 'b'],
  ['a nested list', '- outer\n  - inner\n  - other\n- last\n', 'inner'],
  ['a block quote with a lazy line', '> quoted line\nlazy continuation\n\nAfter.\n', 'quoted'],
  ['a nested block quote', '> > deep\n> shallow\n', 'deep'],
  ['scene breaks in three styles', 'Scene one.\n\n* * *\n\nScene two.\n\n---\n\nScene three.\n\n***\n\nEnd.\n', 'two'],
  ['an inline link with a title', 'See [the map](maps/north.md "North") for more.\n', 'more'],
  ['a reference link', 'A [friend][f] came.\n\n[f]: https://example.org/friend\n', 'came'],
  ['an autolink', 'Write to <ada@example.org> or <https://example.org>.\n', ' or'],
  ['an image', 'Before.\n\n![A storm at sea](assets/images/storm.png)\n\nAfter the storm.\n', 'After the'],
  ['an image in the typed paragraph', 'Look ![harbour](images/h.png "Harbour") here.\n', 'here'],
  ['embeds', 'The map: ![[maps/north.png]] and ![[cover.png|Cover art]] too.\n', 'too'],
  ['locate markers', 'As noted [[locate:note-12]] before, and [[locate:a_b]] after.\n', 'after'],
  ['code span and fence', 'Use `npm ci` here.\n\n```js\nconst a = 1;\n```\n\nDone.\n', 'here'],
  ['hard breaks', 'Roses are red,  \nviolets blue\\\nsugar sweet.\n', 'violets'],
  ['entities and escapes', 'Fish &amp; chips cost \\*five\\* pounds &copy; here.\n', 'pounds'],
  ['a hard-wrapped paragraph', 'This line is\nwrapped by hand\nat forty columns.\n', 'wrapped'],
  ['no newline at the end', 'Only line', 'Only'],
  ['windows line endings', 'One.\r\n\r\nTwo here.\r\n', 'Two'],
  ['raw HTML stays text', 'A <span class="x">span</span> and <!-- note --> here.\n', 'here'],
  ['trailing blank lines', 'Text.\n\n\n\n', 'Text'],
  ['a stray star and underscore', 'Price is 2 * 3 and snake_case_name ok.\n', 'ok'],
  ['a link definition between paragraphs', 'One.\n\n[x]: /x\n\nTwo [x].\n', 'Two'],
  ['a heading directly after a paragraph', 'Intro line\n# Heading\nMore.\n', 'Intro'],
  ['a list directly after a paragraph', 'Items:\n- a\n- b\n', 'Items'],
  ['an indented code block', 'Text.\n\n    code here\n\nMore text.\n', 'More'],
  ['a pipe table', '| Name | Role |\n|------|------|\n| Mara | keeper |\n| Ada | pilot |\n', 'keep'],
  ['lines ended by <br>', 'First line<br>\nsecond line<br>\nthird line\n', 'second'],
  ['a list ten levels deep, typed in at the deepest', nested(10), 'level 9'],
  ['a list ten levels deep, typed in after it', nested(10), 'the last'],
  ['a list thirty levels deep, typed in at the deepest', nested(30), 'level 29'],
  ['a list thirty levels deep, typed in after it', nested(30), 'the last'],
  ['a list thirty levels deep in a quote', `> Quoted.\n>\n${levels(30).replace(/^/gm, '> ')}\nAfter.\n`, 'After'],
  ['quotes sixty deep', `Before.\n\n${'>'.repeat(60)} deep\n\nAfter.\n`, 'After'],
  ['a deep list with windows line endings', nested(30, '\r\n'), 'level 29'],
];

describe('typing one character changes only that character', () => {
  test.each(TYPED)('%s', (_name, source, anchor) => {
    const body = new MarkdownBody(source);
    const written = typeAfter(body, anchor, 'Z');
    const at = source.indexOf(anchor) + anchor.length;
    expect(written).toBe(source.slice(0, at) + 'Z' + source.slice(at));
  });
});

describe('opening writes nothing', () => {
  test.each(TYPED)('%s', (_name, source) => {
    const body = new MarkdownBody(source);
    expect(body.textOf(body.doc)).toBe(source);
  });
  test.each([[''], ['\n'], ['\n\n  \n']])('a blank body %j', (source) => {
    const body = new MarkdownBody(source);
    expect(body.textOf(body.doc)).toBe(source);
  });
});

describe('blocks nested deeper than the editor draws', () => {
  const kinds = (doc: PMNode) => {
    const out: string[] = [];
    doc.forEach((b) => out.push(b.type.name));
    return out;
  };
  test('ten levels of lists are drawn as lists, every level and what follows', () => {
    const doc = new MarkdownBody(nested(10)).doc;
    expect(kinds(doc)).toEqual(['paragraph', 'bullet_list', 'paragraph', 'paragraph']);
    let depth = 0;
    doc.descendants((node) => {
      if (node.type.name === 'bullet_list') depth++;
      return true;
    });
    expect(depth).toBe(10);
  });
  test('a deeper list is shown as it is written, and what follows it as itself', () => {
    const doc = new MarkdownBody(nested(30)).doc;
    expect(kinds(doc)).toEqual(['paragraph', 'raw_block', 'paragraph', 'paragraph']);
    expect(doc.child(1).textContent).toBe(levels(30).trimEnd());
    expect(doc.child(3).textContent).toBe('And the last one.');
  });
  test('a thousand quotes deep reads without exhausting the stack', () => {
    const source = `${'>'.repeat(1000)} deep\n\nAfter.\n`;
    const body = new MarkdownBody(source);
    expect(kinds(body.doc)).toEqual(['raw_block', 'paragraph']);
    expect(body.textOf(body.doc)).toBe(source);
  });
  test('a block written as it stands is written back as typed, even once it is no longer too deep', () => {
    const body = new MarkdownBody(nested(30));
    const raw = body.doc.child(1);
    const start = body.doc.child(0).nodeSize + 1;
    // the deeper levels removed in the text: what is left is written as it stands
    const cut = raw.textContent.indexOf('\n' + '  '.repeat(5));
    const written = edit(body, (s) => s.tr.delete(start + cut, start + raw.content.size));
    expect(written).toBe(nested(30).replace(levels(30), levels(5)));
  });
});

describe('patching', () => {
  test.each([
    ['same as written', 'a *b* c', 'a *b* c', 'a *b* cd', 'a *b* cd'],
    ['other emphasis markers', 'a _b_ c', 'a *b* c', 'a *bx* c', 'a _bx_ c'],
    ['an unescaped bracket', 'see [[x]] now', 'see \\[\\[x\\]\\] now', 'see \\[\\[x\\]\\] nowy', 'see [[x]] nowy'],
  ])('%s', (_name, original, before, after, expected) => {
    expect(patchText(original, before, after)).toBe(expected);
  });
});

function edit(body: MarkdownBody, change: (state: EditorState) => EditorState['tr']): string {
  const state = EditorState.create({ doc: body.doc });
  return body.textOf(change(state).doc);
}

describe('block edits touch only their blocks', () => {
  const story = '# One\n\nFirst _para_ here.\n\nSecond para.\n\n* * *\n\n- item a\n- item b\n\nLast [[locate:x]] line.\n';
  test('splitting a paragraph puts a blank line between the halves', () => {
    const body = new MarkdownBody(story);
    const pos = positionAfter(body.doc, 'Second');
    expect(edit(body, (s) => s.tr.split(pos))).toBe(story.replace('Second para.', 'Second\n\n para.'));
  });
  test('deleting a paragraph keeps its neighbours and their spacing', () => {
    const body = new MarkdownBody(story);
    const $p = body.doc.resolve(positionAfter(body.doc, 'Second'));
    expect(edit(body, (s) => s.tr.delete($p.before(), $p.after()))).toBe(story.replace('Second para.\n\n', ''));
  });
  test('a paragraph turned into a heading', () => {
    const body = new MarkdownBody(story);
    const pos = positionAfter(body.doc, 'Second');
    expect(edit(body, (s) => s.tr.setBlockType(pos, pos, schema.nodes.heading, { level: 2 }))).toBe(story.replace('Second para.', '## Second para.'));
  });
  test('a heading followed directly by text becomes a paragraph that stays apart', () => {
    const source = '# Heading\nText below.\n';
    const body = new MarkdownBody(source);
    const pos = positionAfter(body.doc, 'Heading');
    const written = edit(body, (s) => s.tr.setBlockType(pos, pos, schema.nodes.paragraph));
    expect(written).toBe('Heading\n\nText below.\n');
  });
  test('bold on a word in a paragraph with a locate marker', () => {
    const body = new MarkdownBody(story);
    const from = positionAfter(body.doc, 'Last ') - 5;
    expect(edit(body, (s) => s.tr.addMark(from, from + 4, schema.marks.strong.create()))).toBe(story.replace('Last [[', '**Last** [['));
  });
  test('a new paragraph at the end, typed into', () => {
    const body = new MarkdownBody(story);
    const end = body.doc.content.size;
    const para = schema.nodes.paragraph.create(null, schema.text('Coda.'));
    expect(edit(body, (s) => s.tr.insert(end, para))).toBe(story + '\nCoda.\n'.replace(/^\n/, '\n'));
  });
  test('a new list item', () => {
    const body = new MarkdownBody(story);
    const pos = positionAfter(body.doc, 'item b');
    const written = edit(body, (s) => s.tr.split(pos, 2).insertText('item c', pos + 4));
    expect(written).toBe(story.replace('- item b\n', '- item b\n- item c\n'));
  });
});

describe('whatever is typed reads back as typed', () => {
  // splitmix-like generator, so a failure repeats
  function rng(seed: number) {
    let s = seed >>> 0;
    return (n: number) => {
      s = (s + 0x6d2b79f5) >>> 0;
      let t = s;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) % n;
    };
  }
  const PIECES = [
    'a',
    'word',
    '*',
    '**',
    '_',
    '[',
    ']',
    '(',
    ')',
    '`',
    '\\',
    '<',
    '>',
    '&',
    '&amp;',
    '#',
    '!',
    ':',
    '- ',
    '1.',
    '[[locate:n]]',
    '![[x.png]]',
    '](',
  ];
  const START = '# Title\n\nA *first* paragraph with [a link](x.md).\n\n> quoted _words_\n\n1. one\n2. two\n\nLast line.\n';

  function textPositions(doc: PMNode): number[] {
    const out: number[] = [];
    doc.descendants((node, pos) => {
      if (node.isTextblock && node.type.name !== 'code_block') for (let i = 1; i <= node.content.size; i++) out.push(pos + i);
      return true;
    });
    return out;
  }

  // Markdown cannot hold white space at the edges of a paragraph; compare without it.
  type Json = { type: string; text?: string; content?: Json[] };
  type Plain = { attrs?: Record<string, unknown>; marks?: Plain[] };
  function trimmed(doc: PMNode): Json {
    const walk = (node: Json, textblock: boolean): Json => {
      for (const holder of [node as Plain, ...((node as Plain).marks ?? [])]) {
        for (const key of ['markup', 'bullet', 'delimiter', 'tight', 'fence', 'autolink']) delete holder.attrs?.[key];
        if (holder.attrs && Object.keys(holder.attrs).length === 0) delete holder.attrs;
      }
      if (!node.content) return node;
      let content = node.content.map((c) => walk(c, schema.nodes[c.type]?.isTextblock ?? false));
      if (textblock) {
        const first = content[0];
        if (first?.text !== undefined) first.text = first.text.replace(/^\s+/, '');
        const last = content[content.length - 1];
        if (last?.text !== undefined) last.text = last.text.replace(/\s+$/, '');
        content = content.filter((c) => c.text !== '');
      }
      return { ...node, content };
    };
    return walk(JSON.parse(JSON.stringify(doc.toJSON())) as Json, false);
  }

  test.each([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])(
    'seed %i',
    (seed) => {
      const pick = rng(seed);
      const body = new MarkdownBody(START);
      let doc = body.doc;
      for (let step = 0; step < 40; step++) {
        const state = EditorState.create({ doc });
        const positions = textPositions(doc);
        const pos = positions[pick(positions.length)];
        const tr = pick(5) === 0 && pos > 2 ? state.tr.delete(pos - 1, pos) : state.tr.insertText(PIECES[pick(PIECES.length)], pos);
        doc = tr.doc;
        const written = body.textOf(doc);
        const reread = new MarkdownBody(written).doc;
        expect(trimmed(reread), `step ${step}: ${JSON.stringify(written)}`).toEqual(trimmed(doc));
      }
      // forty edits read and written whole: generous room on a busy machine
    },
    60_000,
  );
});
