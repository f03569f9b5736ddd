import { describe, expect, test } from 'vitest';
import type { Node as PMNode } from 'prosemirror-model';
import { EditorState, TextSelection, type Transaction } from 'prosemirror-state';
import { FAR_BLOCKS_FROM, farBlocksKey, farBlocksPlugin, farStyle, type BlockHeights } from './far-blocks';
import { schema } from './markdown/schema';

const MARGIN = 10;

/** Heights that follow the block's text: "Block 7" is 107 px tall (with its margin). */
function heightsByText(): BlockHeights & { calls: number } {
  return {
    calls: 0,
    height(node: PMNode) {
      this.calls++;
      const n = Number(/\d+/.exec(node.textContent)?.[0] ?? 0);
      return 100 + n + (node.textContent.includes('!') ? 1000 : 0);
    },
    margin: () => MARGIN,
  };
}

function documentOf(count: number): PMNode {
  return schema.node(
    'doc',
    null,
    Array.from({ length: count }, (_, i) => schema.node('paragraph', null, [schema.text(`Block ${i}`)])),
  );
}

/** Position inside block `index` (just after its first letter). */
function inside(doc: PMNode, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return pos + 2;
}

interface Drawn {
  hidden: number[];
  styles: Record<number, string>;
}

/** The blocks hidden and the margins standing in for them, block by block. */
function drawn(state: EditorState): Drawn {
  const { layout } = farBlocksKey.getState(state)!;
  const out: Drawn = { hidden: [], styles: {} };
  for (const [a, b] of layout.hidden) for (let i = a; i <= b; i++) out.hidden.push(i);
  for (const [i, px] of layout.above) out.styles[i] = `margin-top:${px.toFixed(1)}px`;
  if (layout.below) out.styles[layout.below[0]] = `margin-bottom:${layout.below[1].toFixed(1)}px`;
  return out;
}

const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const sum = (xs: number[]) => xs.reduce((s, x) => s + x, 0);
const heightOf = (i: number) => 100 + i;

function setUp(count: number, cursorBlock: number, view: [number, number]) {
  const heights = heightsByText();
  const doc = documentOf(count);
  let state = EditorState.create({ doc, plugins: [farBlocksPlugin(heights)] });
  state = state.apply(state.tr.setSelection(TextSelection.create(doc, inside(doc, cursorBlock))));
  const turnOn = (s: EditorState): Transaction => s.tr.setMeta(farBlocksKey, { on: true, viewFrom: inside(s.doc, view[0]), viewTo: inside(s.doc, view[1]) });
  state = state.apply(turnOn(state));
  return { heights, state };
}

describe('drawing only the blocks near the view', () => {
  test('blocks away from the view and the cursor are hidden, and their heights stand in for them', () => {
    const { state } = setUp(400, 10, [200, 220]);
    const { hidden, styles } = drawn(state);
    // drawn: the cursor's block with three on either side, and the view's stretch
    expect(hidden).toEqual([...range(0, 6), ...range(14, 199), ...range(221, 399)]);
    expect(styles[7]).toBe(`margin-top:${(sum(range(0, 6).map(heightOf)) + MARGIN).toFixed(1)}px`);
    expect(styles[200]).toBe(`margin-top:${(sum(range(14, 199).map(heightOf)) + MARGIN).toFixed(1)}px`);
    expect(styles[220]).toBe(`margin-bottom:${sum(range(221, 399).map(heightOf)).toFixed(1)}px`);
    expect(Object.keys(styles).map(Number).sort((a, b) => a - b)).toEqual([7, 200, 220]);
  });

  test('the start and the end of the text drawn need no stand-in', () => {
    const { state } = setUp(300, 0, [290, 299]);
    const { hidden, styles } = drawn(state);
    expect(hidden).toEqual(range(4, 289));
    expect(styles).toEqual({ 290: `margin-top:${(sum(range(4, 289).map(heightOf)) + MARGIN).toFixed(1)}px` });
  });

  test('a short text is always drawn whole, and a text cut below the threshold is drawn whole again', () => {
    expect(drawn(setUp(FAR_BLOCKS_FROM - 1, 10, [20, 30]).state).hidden).toEqual([]);
    const { state } = setUp(400, 10, [200, 220]);
    const cut = state.apply(state.tr.delete(inside(state.doc, 20), inside(state.doc, 390)));
    expect(cut.doc.childCount).toBeLessThan(FAR_BLOCKS_FROM);
    expect(drawn(cut)).toEqual({ hidden: [], styles: {} });
  });

  test('the selection moved far away is drawn in the same step, with room for the arrow keys', () => {
    const { state } = setUp(400, 10, [200, 220]);
    const moved = state.apply(state.tr.setSelection(TextSelection.create(state.doc, inside(state.doc, 350))));
    const { hidden } = drawn(moved);
    for (const i of range(347, 353)) expect(hidden).not.toContain(i);
    for (const i of range(7, 13)) expect(hidden).toContain(i);
    // a selection from one far block to another draws both ends, not what lies between
    const wide = state.apply(state.tr.setSelection(TextSelection.create(state.doc, inside(state.doc, 30), inside(state.doc, 380))));
    const between = drawn(wide).hidden;
    for (const i of [...range(27, 33), ...range(377, 383), ...range(200, 220)]) expect(between).not.toContain(i);
    expect(between).toContain(100);
  });

  test('typing in a drawn block keeps what is drawn without measuring again; an edit of a hidden block is measured again', () => {
    const { heights, state } = setUp(400, 210, [200, 220]);
    const calls = heights.calls;
    const typed = state.apply(state.tr.insertText('x', state.selection.head));
    expect(heights.calls).toBe(calls);
    expect(drawn(typed)).toEqual(drawn(state));

    // an edit far below (a replacement that does not move the cursor) makes that block taller
    const far = inside(typed.doc, 300);
    const edited = typed.apply(typed.tr.insertText('!', far));
    expect(drawn(edited).styles[220]).toBe(`margin-bottom:${(sum(range(221, 399).map(heightOf)) + 1000).toFixed(1)}px`);
  });

  test('a new block in the drawn stretch shifts the indexes but keeps the heights above and below', () => {
    const { state } = setUp(400, 210, [200, 220]);
    const split = state.apply(state.tr.split(state.selection.head));
    expect(split.doc.childCount).toBe(401);
    const { hidden, styles } = drawn(split);
    expect(hidden).toEqual([...range(0, 199), ...range(222, 400)]);
    expect(styles[200]).toBe(`margin-top:${(sum(range(0, 199).map(heightOf)) + MARGIN).toFixed(1)}px`);
    expect(styles[221]).toBe(`margin-bottom:${sum(range(221, 399).map(heightOf)).toFixed(1)}px`);
  });

  test('the style rules name the hidden blocks by place, and the margins of the blocks after them', () => {
    const css = farStyle('.t', { hidden: [[0, 6], [14, 14]], above: [[7, 700], [15, 112.25]], below: [20, 3000] });
    expect(css.split('\n')).toEqual([
      '.t > :nth-child(n+1):nth-child(-n+7),',
      '.t > :nth-child(15) { content-visibility: hidden !important; block-size: 0 !important; min-block-size: 0 !important; margin-block: 0 !important; padding-block: 0 !important; border-block-width: 0 !important; }',
      '.t > :nth-child(8) { margin-top: 700.00px !important; }',
      '.t > :nth-child(16) { margin-top: 112.25px !important; }',
      '.t > :nth-child(21) { margin-bottom: 3000.00px !important; }',
    ]);
  });

  test('turned off, the whole text is drawn', () => {
    const { state } = setUp(400, 10, [200, 220]);
    const off = state.apply(state.tr.setMeta(farBlocksKey, { on: false }));
    expect(drawn(off)).toEqual({ hidden: [], styles: {} });
  });
});
