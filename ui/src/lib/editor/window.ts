// The editable window of a long document. The browser's own work for each key press grows with
// the text inside the editable element, so a long chapter is edited through a window of its
// top-level blocks around the selection: the editor's document holds the window, and the blocks
// before and after it are kept here as they were last edited and drawn beside the editable
// element as plain read-only elements, with the same styles, so the page looks and scrolls the
// same. Everything that reads the whole chapter (saving, positions, search, the word count)
// reads `whole()`: the blocks before, the window, the blocks after.
import { DOMSerializer, Fragment, type Node as PMNode } from 'prosemirror-model';
import { Plugin, PluginKey, type EditorState, type Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { schema } from './markdown/schema';

/** Documents with at least this many top-level blocks are edited through a window. */
export const WINDOW_MIN_BLOCKS = 300;
/** Blocks kept editable on each side of the selection. */
export const WINDOW_REACH = 40;
/** The window is centred again when the selection comes this close to one of its edges. */
export const WINDOW_MARGIN = 12;

/** Marks the transactions that only move the window: nothing the author did. */
export const WINDOW_MOVE = 'vozododer-window-move';

function childrenOf(doc: PMNode): PMNode[] {
  const out: PMNode[] = [];
  doc.forEach((child) => out.push(child));
  return out;
}

const sizesKey = new PluginKey<DecorationSet>('vozododer-block-sizes');

/**
 * Gives the blocks that came into the window the height they had outside it, so a block out of
 * view (whose layout is skipped) keeps its true height and the page scrolls the same.
 */
export function blockSizesPlugin(): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key: sizesKey,
    state: {
      init: () => DecorationSet.empty,
      apply(tr, set) {
        const sizes = tr.getMeta(sizesKey) as Array<[number, number, number]> | undefined;
        set = set.map(tr.mapping, tr.doc);
        if (!sizes || sizes.length === 0) return set;
        return set.add(
          tr.doc,
          sizes.map(([from, to, height]) => Decoration.node(from, to, { style: `contain-intrinsic-size: auto ${height}px` })),
        );
      },
    },
    props: { decorations: (state) => sizesKey.getState(state) },
  });
}

/**
 * Keeps the block holding the cursor laid out even when it is out of view (after a long
 * selection was replaced, for one): the browser places typed text by the layout of that block.
 */
export function caretBlockPlugin(): Plugin {
  return new Plugin({
    props: {
      decorations(state) {
        const { $head } = state.selection;
        if ($head.depth === 0) return null;
        return DecorationSet.create(state.doc, [Decoration.node($head.before(1), $head.after(1), { class: 'prose-caret-block' })]);
      },
    },
  });
}

export class OutsideBlocks {
  /** The blocks before the window and after it, in order. */
  before: PMNode[] = [];
  after: PMNode[] = [];
  /** The size of the blocks before the window: the window's start in the whole document. */
  beforeSize = 0;
  readonly beforeElement: HTMLElement;
  readonly afterElement: HTMLElement;
  #serializer: DOMSerializer;
  #whole: { window: PMNode; whole: PMNode } | null = null;

  /** `image` draws an image as the editor does. */
  constructor(editable: HTMLElement, image: (node: PMNode) => HTMLElement) {
    const base = DOMSerializer.fromSchema(schema);
    this.#serializer = new DOMSerializer({ ...base.nodes, image }, base.marks);
    this.beforeElement = document.createElement('div');
    this.afterElement = document.createElement('div');
    for (const [element, side] of [
      [this.beforeElement, 'before'],
      [this.afterElement, 'after'],
    ] as const) {
      element.className = 'prose-outside';
      element.dataset.proseOutside = side;
    }
    editable.before(this.beforeElement);
    editable.after(this.afterElement);
  }

  get count(): number {
    return this.before.length + this.after.length;
  }

  /** The whole document for the window's document `window`. */
  whole(window: PMNode): PMNode {
    if (this.#whole?.window === window) return this.#whole.whole;
    const whole = this.count === 0 ? window : window.type.create(window.attrs, Fragment.fromArray([...this.before, ...childrenOf(window), ...this.after]));
    this.#whole = { window, whole };
    return whole;
  }

  /**
   * Moves the window of `state` to the whole document's top-level blocks from..to-1: the blocks
   * coming in are inserted, the ones going out deleted, in one transaction kept out of the undo
   * history (the history is mapped through it). `heights` gives the drawn height of each block of
   * the window, so every block keeps its height wherever it is drawn. Null when the window is
   * there already.
   */
  move(state: EditorState, from: number, to: number, heights: () => number[]): Transaction | null {
    const B = this.before.length;
    const W = state.doc.childCount;
    const n = B + W + this.after.length;
    from = Math.max(0, Math.min(from, n - 1));
    to = Math.max(from + 1, Math.min(to, n));
    if (from === B && to === B + W) return null;
    const height = (element: Element | undefined) => (element ? element.getBoundingClientRect().height : 0);
    // heights of the blocks that may change sides, before any element changes
    const sizes = new Map<PMNode, number>();
    const shown = heights();
    for (let i = Math.min(from, B); i < B; i++) sizes.set(this.before[i], height(this.beforeElement.children[i]));
    state.doc.forEach((block, _offset, i) => sizes.set(block, shown[i] ?? 0));
    for (let i = B + W; i < Math.max(to, B + W); i++) sizes.set(this.after[i - B - W], height(this.afterElement.children[i - B - W]));

    const tr = state.tr;
    if (from < B) tr.insert(0, Fragment.fromArray(this.before.slice(from)));
    if (to > B + W) tr.insert(tr.doc.content.size, Fragment.fromArray(this.after.slice(0, to - B - W)));
    // the document now holds the blocks from min(from, B) to max(to, B + W)
    const low = Math.min(from, B);
    const startOf = (doc: PMNode, index: number) => {
      let pos = 0;
      for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
      return pos;
    };
    if (to < B + W) tr.delete(startOf(tr.doc, to - low), tr.doc.content.size);
    if (from > B) tr.delete(0, startOf(tr.doc, from - low));
    // the document now holds the blocks from..to-1
    const incoming: Array<[number, number, number]> = [];
    tr.doc.forEach((block, offset) => {
      const size = sizes.get(block);
      if (size) incoming.push([offset, offset + block.nodeSize, size]);
    });
    const whole = [...this.before, ...childrenOf(state.doc), ...this.after];
    this.#set(whole.slice(0, from), whole.slice(to), sizes);
    return tr.setMeta('addToHistory', false).setMeta(WINDOW_MOVE, true).setMeta(sizesKey, incoming);
  }

  #set(before: PMNode[], after: PMNode[], sizes: Map<PMNode, number>): void {
    // blocks out of the window are not edited: the old and new lists share their far ends
    const keepBefore = Math.min(this.before.length, before.length);
    while (this.beforeElement.childElementCount > keepBefore) this.beforeElement.lastElementChild!.remove();
    this.beforeElement.append(...before.slice(keepBefore).map((b) => this.#draw(b, sizes.get(b))));
    const keepAfter = Math.min(this.after.length, after.length);
    while (this.afterElement.childElementCount > keepAfter) this.afterElement.firstElementChild!.remove();
    this.afterElement.prepend(...after.slice(0, after.length - keepAfter).map((b) => this.#draw(b, sizes.get(b))));
    this.before = before;
    this.after = after;
    this.beforeSize = before.reduce((size, b) => size + b.nodeSize, 0);
    this.#whole = null;
  }

  /** Starts with the window holding the first blocks and `after` drawn after it. */
  start(after: PMNode[]): void {
    this.#set([], after, new Map());
  }

  /** The index in the whole document of a block drawn outside a window of `windowCount` blocks, or -1. */
  indexOf(element: Element | null, windowCount: number): number {
    const block = element?.closest('.prose-outside > *');
    if (!block) return -1;
    const parent = block.parentElement!;
    const at = Array.prototype.indexOf.call(parent.children, block) as number;
    if (parent === this.beforeElement) return at;
    if (parent === this.afterElement) return this.before.length + windowCount + at;
    return -1;
  }

  /** Draws the blocks with images again (their sources changed). */
  redrawImages(): void {
    for (const [element, blocks] of [
      [this.beforeElement, this.before],
      [this.afterElement, this.after],
    ] as const) {
      blocks.forEach((block, i) => {
        let image = false;
        block.descendants((child) => {
          if (child.type === schema.nodes.image) image = true;
          return !image;
        });
        if (image) element.children[i]?.replaceWith(this.#draw(block, element.children[i]?.getBoundingClientRect().height));
      });
    }
  }

  #draw(block: PMNode, height: number | undefined): HTMLElement {
    const element = this.#serializer.serializeNode(block) as HTMLElement;
    if (height) element.style.containIntrinsicSize = `auto ${height}px`;
    return element;
  }

  destroy(): void {
    this.beforeElement.remove();
    this.afterElement.remove();
  }
}
