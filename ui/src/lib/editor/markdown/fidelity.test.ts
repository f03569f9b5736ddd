// CommonMark read and written back faithfully: the examples of the CommonMark specification
// opened and edited, emphasis nested in emphasis of its own kind, and escapes only where
// CommonMark needs them.
import { describe, expect, test } from 'vitest';
import spec from 'commonmark-spec';
import type { Mark, Node as PMNode } from 'prosemirror-model';
import { EditorState } from 'prosemirror-state';
import { MarkdownBody } from './source';

const EXAMPLES: Array<[number, string, string]> = spec.tests.map((t) => [t.number, t.section, t.markdown.replace(/→/g, '\t')]);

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

function typeAt(body: MarkdownBody, pos: number, typed: string): { written: string; doc: PMNode } {
  const state = EditorState.create({ doc: body.doc });
  const doc = state.tr.insertText(typed, pos).doc;
  return { written: body.textOf(doc), doc };
}

/** Each run of text with the marks on it, as [text, "em+link"]. */
function runs(doc: PMNode): Array<[string, string]> {
  const out: Array<[string, string]> = [];
  doc.descendants((node) => {
    if (!node.isText) return true;
    const marks = node.marks.map((m: Mark) => m.type.name).join('+');
    const last = out.at(-1);
    if (last && last[1] === marks) last[0] += node.text;
    else out.push([node.text!, marks]);
    return false;
  });
  return out;
}

describe('the CommonMark examples', () => {
  test.each(EXAMPLES)('example %i (%s) is written back byte for byte when opened', (_n, _section, markdown) => {
    const body = new MarkdownBody(markdown);
    expect(body.textOf(body.doc)).toBe(markdown);
  });

  // a letter typed at the end of the first paragraph or heading: every other block keeps its
  // bytes, and the text reads as the edited document
  const EDITABLE = EXAMPLES.filter(([, , markdown]) => {
    const doc = new MarkdownBody(markdown).doc;
    return doc.childCount > 1 && firstTextEnd(doc) !== null;
  });

  function firstTextEnd(doc: PMNode): { index: number; pos: number } | null {
    let found: { index: number; pos: number } | null = null;
    doc.forEach((block, offset, index) => {
      if (found || !(block.type.name === 'paragraph' || block.type.name === 'heading') || block.content.size === 0) return;
      found = { index, pos: offset + block.nodeSize - 1 };
    });
    return found;
  }

  test.each(EDITABLE)('example %i (%s): typing in one block keeps the others byte for byte', (_n, _section, markdown) => {
    const body = new MarkdownBody(markdown);
    const spans = body.blockSpans()!;
    const at = firstTextEnd(body.doc)!;
    const { written, doc } = typeAt(body, at.pos, 'Z');
    const [from, to] = spans[at.index];
    expect(written.slice(0, from)).toBe(markdown.slice(0, from));
    expect(written.slice(written.length - (markdown.length - to))).toBe(markdown.slice(to));
    expect(new MarkdownBody(written).doc.eq(doc) || runs(new MarkdownBody(written).doc).join() === runs(doc).join()).toBe(true);
  });
});

describe('emphasis inside emphasis of its own kind', () => {
  test.each<[string, string, Array<[string, string]>]>([
    ['underscores', '_foo _bar_ baz_', [['foo bar baz', 'em']]],
    ['four underscores', '____foo__ bar__', [['foo bar', 'strong']]],
    ['stars', '**foo **bar** baz**', [['foo bar baz', 'strong']]],
    [
      'inside a link',
      '*foo [*bar*](/url)*',
      [
        ['foo ', 'em'],
        ['bar', 'link+em'],
      ],
    ],
    [
      'strong between',
      '*a **b *c* d** e*',
      [
        ['a ', 'em'],
        ['b c d', 'em+strong'],
        [' e', 'em'],
      ],
    ],
  ])('%s: %s reads with the whole span marked', (_name, markdown, expected) => {
    expect(runs(new MarkdownBody(markdown).doc)).toEqual(expected);
  });
});

describe('an edited block changes only at the edit', () => {
  test.each<[string, string, string, string, string]>([
    ['inner markers of a link kept', '*foo [*bar*](/url)*\n', 'bar', 'x', '*foo [*bar*](/url)x*\n'],
    ['inner underscores kept', '_foo _bar_ baz_\n', 'baz', 'x', '_foo _bar_ bazx_\n'],
    ['inner strong kept', '____foo__ bar__\n', 'bar', 'x', '____foo__ barx__\n'],
    ['inner emphasis kept, typed inside it', '_foo _bar_ baz_\n', 'ba', 'x', '_foo _baxr_ baz_\n'],
    ['a star that cannot close stays bare', '*foo bar *\n', 'bar *', 'x', '*foo bar *x\n'],
    ['an underscore that cannot close stays bare', '_foo bar _\n', 'bar _', 'x', '_foo bar _x\n'],
    ['a spaced star typed', 'Price: 2\n', '2', ' * 3', 'Price: 2 * 3\n'],
    ['a star typed inside a word', 'snake\n', 'snake', '*case', 'snake*case\n'],
    ['an underscore typed inside a word', 'snake\n', 'snake', '_case_name', 'snake_case_name\n'],
    ['emphasis typed as text keeps one escape, enough to stay text', 'foo bar\n', 'bar', ' *x*', 'foo bar *x\\*\n'],
    ['code typed as text is escaped', 'run\n', 'run', ' `npm`', 'run \\`npm`\n'],
  ])('%s', (_name, markdown, anchor, typed, expected) => {
    const body = new MarkdownBody(markdown);
    const { written, doc } = typeAt(body, positionAfter(body.doc, anchor), typed);
    expect(written).toBe(expected);
    expect(runs(new MarkdownBody(written).doc)).toEqual(runs(doc));
  });
});

describe('images the editor writes', () => {
  // an image put into the prose (the image picker) reads back as the same text and file
  test.each<[string, string]>([
    ['Ann [Lee]', 'assets/images/ann lee (1).png'],
    ['Ann ]', 'assets/images/a.png'],
    ['[', 'assets/images/b.png'],
    ['a back\\ slash and \\]', 'assets/images/c\\d.png'],
    ['](javascript:x)', 'assets/images/e).png'],
    ['*star* _under_', 'assets/images/[f].png'],
  ])('text %j and file %j', (alt, src) => {
    const body = new MarkdownBody('Before.\n');
    const schema = body.doc.type.schema;
    const doc = schema.node('doc', null, [schema.node('paragraph', null, [schema.nodes.image.create({ src, alt })])]);
    const image = new MarkdownBody(body.textOf(doc)).doc.firstChild!.firstChild!;
    expect([image.type.name, image.attrs.alt, image.attrs.src]).toEqual(['image', alt, src]);
  });
});
