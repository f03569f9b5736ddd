import { describe, expect, test } from 'vitest';
import type { Node as PMNode } from 'prosemirror-model';
import { EditorState, TextSelection, type Transaction } from 'prosemirror-state';
import { FAR_BLOCKS_FROM, drawingNear, farBlocksKey, farBlocksPlugin, type BlockHeights } from './far-blocks';
import { schema } from './markdown/schema';

const heights: BlockHeights = { height: () => 100, margin: () => 10 };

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

/** The indexes of the top-level blocks drawn (decorated as near); all of them when the whole text is. */
function drawn(state: EditorState): number[] {
  if (!drawingNear(state)) return range(0, state.doc.childCount - 1);
  const near = farBlocksKey.getState(state)!.near;
  const out: number[] = [];
  state.doc.forEach((node, offset, index) => {
    const found = near.find(offset, offset + node.nodeSize, (spec) => spec.farBlocksNear === true);
    if (found.some((d) => d.from === offset && d.to === offset + node.nodeSize)) out.push(index);
  });
  return out;
}

const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);

function setUp(count: number, cursorBlock: number, view: [number, number]) {
  const doc = documentOf(count);
  let state = EditorState.create({ doc, plugins: [farBlocksPlugin(heights)] });
  state = state.apply(state.tr.setSelection(TextSelection.create(doc, inside(doc, cursorBlock))));
  const turnOn = (s: EditorState): Transaction =>
    s.tr.setMeta(farBlocksKey, { on: true, viewFrom: inside(s.doc, view[0]), viewTo: inside(s.doc, view[1]) });
  state = state.apply(turnOn(state));
  return { state };
}

describe('drawing only the blocks near the view', () => {
  test('drawn are the blocks of the view and those around the cursor', () => {
    const { state } = setUp(400, 10, [200, 220]);
    expect(drawn(state)).toEqual([...range(7, 13), ...range(200, 220)]);
    // the start and the end of the text
    expect(drawn(setUp(300, 0, [290, 299]).state)).toEqual([...range(0, 3), ...range(290, 299)]);
  });

  test('a short text is always drawn whole, and a text cut below the threshold is drawn whole again', () => {
    const short = setUp(FAR_BLOCKS_FROM - 1, 10, [20, 30]).state;
    expect(drawingNear(short)).toBe(false);
    const { state } = setUp(400, 10, [200, 220]);
    expect(drawingNear(state)).toBe(true);
    const cut = state.apply(state.tr.delete(inside(state.doc, 20), inside(state.doc, 390)));
    expect(cut.doc.childCount).toBeLessThan(FAR_BLOCKS_FROM);
    expect(drawingNear(cut)).toBe(false);
  });

  test('the selection moved far away is drawn in the same step, with room for the arrow keys', () => {
    const { state } = setUp(400, 10, [200, 220]);
    const moved = state.apply(state.tr.setSelection(TextSelection.create(state.doc, inside(state.doc, 350))));
    expect(drawn(moved)).toEqual([...range(200, 220), ...range(347, 353)]);
    // a selection from one far block to another draws both ends, not what lies between
    const wide = state.apply(state.tr.setSelection(TextSelection.create(state.doc, inside(state.doc, 30), inside(state.doc, 380))));
    expect(drawn(wide)).toEqual([...range(27, 33), ...range(200, 220), ...range(377, 383)]);
  });

  test('edits keep the drawn blocks drawn: typing, a new block, an edit far below', () => {
    const { state } = setUp(400, 210, [200, 220]);
    const typed = state.apply(state.tr.insertText('x', state.selection.head));
    expect(drawn(typed)).toEqual(drawn(state));
    // a new block in the drawn stretch: the stretch grows by it, the rest is not drawn
    const split = typed.apply(typed.tr.split(typed.selection.head));
    expect(split.doc.childCount).toBe(401);
    expect(drawn(split)).toEqual(range(200, 221));
    // an edit far below that does not move the cursor draws nothing more
    const edited = split.apply(split.tr.insertText('!', inside(split.doc, 300)));
    expect(drawn(edited)).toEqual(range(200, 221));
  });

  test('the marks carried through each kind of edit are those the drawn stretch asks for, and no others', () => {
    const { state: start } = setUp(400, 205, [200, 220]);
    const asked = (state: EditorState) => farBlocksKey.getState(state)!.runs.flatMap(([a, b]) => range(a, b));
    const para = (text: string) => schema.node('paragraph', null, [schema.text(text)]);
    const edits: Array<[string, (s: EditorState) => Transaction]> = [
      ['typing in a drawn block', (s) => s.tr.insertText('x', s.selection.head)],
      ['typing at the start of a drawn block', (s) => s.tr.insertText('y', inside(s.doc, 210) - 1)],
      ['typing at the end of a drawn block', (s) => s.tr.insertText('z', inside(s.doc, 211) + s.doc.child(211).content.size - 1)],
      ['a block split', (s) => s.tr.split(s.selection.head)],
      ['two blocks joined', (s) => s.tr.join(inside(s.doc, 212) - 2)],
      ['a deletion across drawn blocks', (s) => s.tr.delete(inside(s.doc, 214), inside(s.doc, 216))],
      ['two blocks pasted over a word', (s) => s.tr.replaceWith(inside(s.doc, 207), inside(s.doc, 207) + 3, [para('One'), para('Two')])],
      [
        'a drawn block moved below the stretch',
        (s) => {
          const at = inside(s.doc, 209) - 1;
          const block = s.doc.child(209);
          const tr = s.tr.delete(at - 1, at - 1 + block.nodeSize);
          return tr.insert(inside(tr.doc, 300) - 2, block);
        },
      ],
      [
        'two drawn blocks swapped',
        (s) => {
          const at = inside(s.doc, 212) - 2;
          const block = s.doc.child(212);
          const tr = s.tr.delete(at, at + block.nodeSize);
          return tr.insert(at + tr.doc.child(212).nodeSize, block);
        },
      ],
      ['a far block replaced by one as long', (s) => s.tr.replaceWith(inside(s.doc, 100) - 2, inside(s.doc, 101) - 2, para('Block 1x0'))],
      ['an edit far above', (s) => s.tr.insertText('!!', inside(s.doc, 50))],
      ['a deletion of far blocks above', (s) => s.tr.delete(inside(s.doc, 20) - 2, inside(s.doc, 30) - 2)],
    ];
    let state = start;
    for (const [what, edit] of edits) {
      state = state.apply(edit(state));
      expect(drawn(state), what).toEqual(asked(state));
      expect(farBlocksKey.getState(state)!.near.find().length, what).toBe(asked(state).length);
    }
  });

  test('turned off, the whole text is drawn', () => {
    const { state } = setUp(400, 10, [200, 220]);
    const off = state.apply(state.tr.setMeta(farBlocksKey, { on: false }));
    expect(drawingNear(off)).toBe(false);
    expect(farBlocksKey.getState(off)!.near.find()).toEqual([]);
  });
});
