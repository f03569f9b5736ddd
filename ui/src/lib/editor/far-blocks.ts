// Long chapters: the blocks far from the view are not in the page at all. They stay in the
// document (history, saving, search, positions and the word count see the whole chapter), and
// each stands in the page as an empty box of the height it would take, which the browser neither
// lays out nor edits, so the browser's work for a key press is that of the blocks near the view
// however long the chapter grows. The heights keep the scroll bar, scroll offsets and saved
// places meaning what they mean with the whole text laid out.
//
// The blocks near the view carry a decoration; each top-level block is drawn by a view that
// draws its text when it is decorated and an empty box when it is not, and asks to be drawn
// anew when that changes. Which blocks are near changes as the view scrolls; turning the whole
// thing on or off draws the whole text anew (at the first layout, and when the text's width or
// font changes).
//
// Hiding far blocks with style rules instead (`content-visibility`, `display: none`) leaves
// their text in the editable element, and WebKitGTK's work for each key grows with the text
// the element holds, hidden or not: a few times more than a plain element with the whole text.
//
// Drawn are the blocks within two screens of the view, the blocks holding either end of the
// selection, and a few blocks around them, so the arrow keys always find the next line.
import { DOMSerializer, type Node as PMNode } from 'prosemirror-model';
import { Plugin, PluginKey, type EditorState, type Selection, type Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet, type EditorView, type NodeView, type NodeViewConstructor } from 'prosemirror-view';

/** A document of fewer top-level blocks is always drawn whole. */
export const FAR_BLOCKS_FROM = 40;
/** Blocks drawn on either side of each end of the selection. */
const NEIGHBOURS = 3;

/** What the layout tells about a block: its height with the space above it, and that space. */
export interface BlockHeights {
  /** Height of the block plus its top margin, as last laid out (or an estimate). */
  height(node: PMNode): number;
  /** The block's own top margin (it follows another block). */
  margin(node: PMNode): number;
  /** Told after every update of a view. */
  updated?(view: EditorView, prev: EditorState): void;
}

export interface FarBlocksState {
  on: boolean;
  /** The stretch of the document in and around the view, kept through edits. */
  viewFrom: number;
  viewTo: number;
  /** Inclusive runs of block indexes drawn, in order; none while the whole text is drawn. */
  runs: Array<[number, number]>;
  /** A decoration on each top-level block drawn. */
  near: DecorationSet;
}

export const farBlocksKey = new PluginKey<FarBlocksState>('vozododer-far-blocks');

type FarMeta = { on?: boolean; viewFrom?: number; viewTo?: number };

/** Index of the top-level block holding `pos` (or the one after a position between blocks). */
function blockIndex(doc: PMNode, pos: number): number {
  const clamped = Math.max(0, Math.min(pos, doc.content.size));
  return Math.min(doc.childCount - 1, doc.resolve(clamped).index(0));
}

/** The runs of blocks to draw for a view stretch and a selection. */
export function drawnRuns(doc: PMNode, viewFrom: number, viewTo: number, selection: Pick<Selection, 'anchor' | 'head'>): Array<[number, number]> {
  const last = doc.childCount - 1;
  const wanted: Array<[number, number]> = [[blockIndex(doc, viewFrom), blockIndex(doc, viewTo)]];
  for (const end of [selection.anchor, selection.head]) {
    const at = blockIndex(doc, end);
    wanted.push([Math.max(0, at - NEIGHBOURS), Math.min(last, at + NEIGHBOURS)]);
  }
  wanted.sort((a, b) => a[0] - b[0]);
  const runs: Array<[number, number]> = [];
  for (const [a, b] of wanted) {
    const prev = runs.at(-1);
    if (prev && a <= prev[1] + 1) prev[1] = Math.max(prev[1], b);
    else runs.push([a, b]);
  }
  return runs;
}

function sameRuns(a: Array<[number, number]>, b: Array<[number, number]>): boolean {
  return a.length === b.length && a.every((r, i) => r[0] === b[i][0] && r[1] === b[i][1]);
}

const NEAR_SPEC = { farBlocksNear: true };

/** The decorations marking the blocks of `runs` as drawn. */
function nearDecorations(doc: PMNode, runs: Array<[number, number]>): DecorationSet {
  const decorations: Decoration[] = [];
  let run = 0;
  doc.forEach((node, offset, index) => {
    while (run < runs.length && index > runs[run][1]) run++;
    if (run < runs.length && index >= runs[run][0]) decorations.push(Decoration.node(offset, offset + node.nodeSize, {}, NEAR_SPEC));
  });
  return DecorationSet.create(doc, decorations);
}

/**
 * `near` carried through an edit, when it still marks exactly the blocks of `runs` (an edit
 * within blocks, as typing is); null when the blocks must be marked anew. Marking anew builds a
 * set over every block of the text on each key; carrying the marks over only adds up the sizes
 * of the blocks up to the last one drawn.
 */
function mappedNear(near: DecorationSet, tr: Transaction, doc: PMNode, runs: Array<[number, number]>): DecorationSet | null {
  const mapped = near.map(tr.mapping, doc);
  const marks = mapped.find().sort((a, b) => a.from - b.from);
  let k = 0;
  let pos = 0;
  for (let run = 0, index = 0; run < runs.length; run++) {
    for (; index < runs[run][0]; index++) pos += doc.child(index).nodeSize;
    for (; index <= runs[run][1]; index++, k++) {
      const size = doc.child(index).nodeSize;
      const mark = marks[k];
      if (!mark || mark.from !== pos || mark.to !== pos + size) return null;
      pos += size;
    }
  }
  return k === marks.length ? mapped : null;
}

/** Whether only the blocks near the view are drawn in `state`. */
export function drawingNear(state: EditorState): boolean {
  return (farBlocksKey.getState(state)?.runs.length ?? 0) > 0;
}

const OFF = (on: boolean, viewFrom = 0, viewTo = 0): FarBlocksState => ({ on, viewFrom, viewTo, runs: [], near: DecorationSet.empty });

/**
 * The plugin that draws only the blocks near the view once turned on (a transaction with
 * `farBlocksKey` meta `{ on: true, viewFrom, viewTo }`, measured anew each time it is turned
 * on); `{ viewFrom, viewTo }` follows the view, `{ on: false }` draws the whole text. Whether
 * it draws only near blocks changes only with a full drawing of the text (see `farBlockViews`).
 */
export function farBlocksPlugin(heights: BlockHeights): Plugin<FarBlocksState> {
  return new Plugin<FarBlocksState>({
    key: farBlocksKey,
    state: {
      init: () => OFF(false),
      apply(tr, value, _old, state: EditorState): FarBlocksState {
        const meta = tr.getMeta(farBlocksKey) as FarMeta | undefined;
        let { on, viewFrom, viewTo } = value;
        if (tr.docChanged) {
          viewFrom = tr.mapping.map(viewFrom, -1);
          viewTo = tr.mapping.map(viewTo, 1);
        }
        if (meta) {
          on = meta.on ?? on;
          viewFrom = meta.viewFrom ?? viewFrom;
          viewTo = meta.viewTo ?? viewTo;
        }
        const { doc } = state;
        if (!on || doc.childCount < FAR_BLOCKS_FROM) return OFF(on, viewFrom, viewTo);
        const runs = drawnRuns(doc, viewFrom, Math.max(viewFrom, viewTo), state.selection);
        const kept = !sameRuns(runs, value.runs) ? null : tr.docChanged ? mappedNear(value.near, tr, doc, runs) : value.near;
        return { on, viewFrom, viewTo, runs, near: kept ?? nearDecorations(doc, runs) };
      },
    },
    props: {
      decorations: (state) => farBlocksKey.getState(state)!.near,
    },
    view: () => ({
      update: (view, prev) => heights.updated?.(view, prev),
    }),
  });
}

/** The block types that may stand at the top of the text. */
const BLOCKS = ['paragraph', 'heading', 'blockquote', 'horizontal_rule', 'code_block', 'raw_block', 'bullet_list', 'ordered_list'];

const isNear = (decorations: readonly Decoration[]): boolean => decorations.some((d) => (d.spec as typeof NEAR_SPEC).farBlocksNear);

/** A block far from the view: an empty box of the block's height. */
function farBox(node: PMNode, view: EditorView, heights: BlockHeights): NodeView {
  const dom = document.createElement('div');
  dom.className = 'prose-far';
  dom.setAttribute('aria-hidden', 'true');
  dom.style.height = `${heights.height(node).toFixed(2)}px`;
  return {
    dom,
    update(next, decorations) {
      if (isNear(decorations) || !drawingNear(view.state)) return false;
      dom.style.height = `${heights.height(next).toFixed(2)}px`;
      return true;
    },
    ignoreMutation: () => true,
  };
}

/** A block near the view: drawn as it always is, and drawn anew as a box once it is far. */
function nearBlock(node: PMNode, view: EditorView): NodeView {
  const { dom, contentDOM } = DOMSerializer.renderSpec(document, node.type.spec.toDOM!(node));
  let current = node;
  return {
    dom: dom as HTMLElement,
    contentDOM: contentDOM as HTMLElement | undefined,
    update(next, decorations) {
      if (!next.sameMarkup(current)) return false;
      if (!isNear(decorations) && drawingNear(view.state)) return false;
      current = next;
      return true;
    },
  };
}

/**
 * The views of the top-level blocks while only the blocks near the view are drawn; `others`
 * are the editor's own node views. A fresh set each time the drawing is turned on or off makes
 * the view draw the whole text anew.
 */
export function farBlockViews(heights: BlockHeights, others: Record<string, NodeViewConstructor>): Record<string, NodeViewConstructor> {
  const views: Record<string, NodeViewConstructor> = { ...others };
  for (const name of BLOCKS) {
    const own = others[name];
    views[name] = (node, view, getPos, decorations, inner) => {
      const pos = getPos();
      if (!drawingNear(view.state) || pos === undefined || view.state.doc.resolve(pos).depth > 0)
        return own ? own(node, view, getPos, decorations, inner) : (null as unknown as NodeView);
      if (!isNear(decorations)) return farBox(node, view, heights);
      return own ? own(node, view, getPos, decorations, inner) : nearBlock(node, view);
    };
  }
  return views;
}

/**
 * Makes the kit take in what the page did that it has not read yet, before blocks are drawn
 * anew. A caret the browser moves (the arrow keys, Page Down, a script) is reported by an event
 * that comes later; a drawing that came first would put the kit's older selection back into the
 * page, and the move would be lost. The kit's own reading is used (it is not part of its
 * published interface, so it is looked for, and without it the drawing goes on as before).
 */
function readPending(view: EditorView): void {
  (view as unknown as { domObserver?: { flush?: () => void } }).domObserver?.flush?.();
}

const typeKey = (node: PMNode): string => (node.type.name === 'heading' ? `heading${node.attrs.level}` : node.type.name);
const MEASURE_AFTER_EDIT_MS = 1000;
const SETTLE_MS = 250;

/**
 * The editor's side of drawing only the blocks near the view: it measures blocks, follows the
 * scroll, and draws the whole text again (and measures it anew) when the width of the text or
 * its font changes.
 */
export class FarBlocks implements BlockHeights {
  #view: EditorView | null = null;
  #scroll: HTMLElement;
  #heights = new WeakMap<PMNode, number>();
  #margins = new Map<string, number>();
  #lineHeight = 24;
  #perChar = 0.4;
  /** The stretch drawn around the view, in laid-out coordinates of the text (from its top). */
  #covered: [number, number] = [0, 0];
  #observer: ResizeObserver | null = null;
  #probe: HTMLElement | null = null;
  #sizes = new Map<Element, number>();
  #settle: ReturnType<typeof setTimeout> | null = null;
  #measureTimer: ReturnType<typeof setTimeout> | null = null;
  #frame = 0;
  /** Drawing only the blocks near the view is held off (the whole text drawn) while set. */
  #whole = false;

  constructor(scroll: HTMLElement) {
    this.#scroll = scroll;
  }

  height(node: PMNode): number {
    const known = this.#heights.get(node);
    if (known !== undefined) return known;
    const text = node.textContent.length;
    return Math.max(this.#lineHeight, Math.ceil((text * this.#perChar) / this.#lineHeight) * this.#lineHeight) + this.margin(node);
  }

  margin(node: PMNode): number {
    return this.#margins.get(typeKey(node)) ?? this.#margins.get('paragraph') ?? 0;
  }

  updated(view: EditorView, prev: EditorState): void {
    const far = farBlocksKey.getState(view.state)!;
    if (view.state.doc === prev.doc) return;
    this.#changed();
    // a text grown long again (an undone deletion of most of it) is drawn around the view
    if (far.runs.length && !farBlocksKey.getState(prev)?.runs.length) {
      cancelAnimationFrame(this.#frame);
      this.#frame = requestAnimationFrame(() => this.follow(true));
    }
  }

  #changed(): void {
    // blocks being typed in are measured once the typing rests, so they keep their height
    // when they are hidden without a scroll (the cursor moving on)
    if (this.#measureTimer) clearTimeout(this.#measureTimer);
    this.#measureTimer = setTimeout(() => {
      this.#measureTimer = null;
      this.#measureDrawn();
    }, MEASURE_AFTER_EDIT_MS);
  }

  /** Starts drawing only the blocks near the view; the whole text must be laid out now. */
  attach(view: EditorView): void {
    this.#view = view;
    // for a look at the whole text from the developer tools (and the browser tests): the text
    // element's drawWholeText(true) draws all of it until drawWholeText(false)
    Object.defineProperty(view.dom, 'drawWholeText', { value: (whole: boolean) => this.#drawWhole(whole), configurable: true });
    const host = view.dom.parentElement;
    if (host && typeof ResizeObserver !== 'undefined') {
      // a line of text out of sight whose size follows the font, its size and line height
      this.#probe = document.createElement('div');
      this.#probe.className = 'prose-measure';
      this.#probe.setAttribute('aria-hidden', 'true');
      const line = document.createElement('span');
      line.textContent = 'The quick brown fox jumps over the lazy dog';
      this.#probe.append(line);
      host.append(this.#probe);
      this.#observer = new ResizeObserver((entries) => {
        let moved = false;
        for (const entry of entries) {
          // the text's width; the sample line's width and height (font, size, line height)
          const { width, height } = entry.contentRect;
          const size = entry.target === view.dom ? width : width * 1000 + height;
          if (this.#sizes.has(entry.target) && Math.abs(this.#sizes.get(entry.target)! - size) > 0.5) moved = true;
          this.#sizes.set(entry.target, size);
        }
        if (moved) this.#relayout();
      });
      this.#observer.observe(view.dom);
      this.#observer.observe(line);
    }
    this.#measureAll();
    this.#turnOn();
  }

  destroy(): void {
    if (this.#view) delete (this.#view.dom as unknown as Record<string, unknown>).drawWholeText;
    this.#observer?.disconnect();
    this.#probe?.remove();
    if (this.#settle) clearTimeout(this.#settle);
    if (this.#measureTimer) clearTimeout(this.#measureTimer);
    cancelAnimationFrame(this.#frame);
    this.#view = null;
  }

  /** Follows the view: draws the blocks around it once it nears the edge of what is drawn. */
  follow(anew = false): void {
    const view = this.#view;
    const state = view && farBlocksKey.getState(view.state);
    if (!view || !state?.on || state.runs.length === 0) return;
    const { top, bottom, screen } = this.#viewport();
    if (!anew && Math.max(0, top - screen) >= this.#covered[0] && bottom + screen <= this.#covered[1]) return;
    this.#measureDrawn();
    this.#dispatchStretch(top - 2 * screen, bottom + 2 * screen);
  }

  #viewport(): { top: number; bottom: number; screen: number } {
    const view = this.#view!;
    const box = this.#scroll.getBoundingClientRect();
    const rootTop = view.dom.getBoundingClientRect().top - box.top + this.#scroll.scrollTop;
    const screen = this.#scroll.clientHeight || window.innerHeight;
    const top = this.#scroll.scrollTop - rootTop;
    return { top, bottom: top + screen, screen };
  }

  /** Draws the blocks between `from` and `to` (laid-out coordinates) and those the selection needs. */
  #dispatchStretch(from: number, to: number): void {
    const view = this.#view!;
    readPending(view);
    const { doc } = view.state;
    const lastIndex = doc.childCount - 1;
    let y = 0;
    let viewFrom = -1;
    let viewTo = doc.content.size;
    let start = 0;
    let end = Infinity;
    doc.forEach((node, offset, index) => {
      const h = this.height(node);
      if (viewFrom < 0) {
        if (y + h > from || index === lastIndex) {
          viewFrom = offset;
          start = index === 0 ? 0 : y;
        }
      } else if (end === Infinity && y >= to) {
        end = y;
        viewTo = offset - 1; // inside the block before this one
      }
      y += h;
    });
    this.#covered = [start, end];
    view.dispatch(view.state.tr.setMeta(farBlocksKey, { on: true, viewFrom, viewTo }));
  }

  #turnOn(): void {
    if (!this.#view || this.#whole) return;
    const { top, bottom, screen } = this.#viewport();
    this.#dispatchStretch(top - 2 * screen, bottom + 2 * screen);
  }

  /** Every block measured: the whole text is laid out (drawing only near blocks is off). */
  #measureAll(): void {
    const view = this.#view!;
    this.#heights = new WeakMap();
    this.#margins.clear();
    const style = getComputedStyle(view.dom);
    const lineHeight = parseFloat(style.lineHeight);
    if (lineHeight > 0) this.#lineHeight = lineHeight;
    const elements: Array<[PMNode, HTMLElement, number]> = [];
    view.state.doc.forEach((node, offset, index) => {
      const dom = view.nodeDOM(offset);
      if (!(dom instanceof HTMLElement)) return;
      elements.push([node, dom, index]);
      const key = typeKey(node);
      if (index > 0 && !this.#margins.has(key)) this.#margins.set(key, parseFloat(getComputedStyle(dom).marginTop) || 0);
    });
    let chars = 0;
    let height = 0;
    for (const [node, dom, index] of elements) {
      const h = dom.getBoundingClientRect().height; // fractional: whole pixels would add up to an error
      this.#heights.set(node, h + (index === 0 ? 0 : this.margin(node)));
      if (node.type.name === 'paragraph' && node.textContent.length > 40) {
        chars += node.textContent.length;
        height += h;
      }
    }
    if (chars > 0) this.#perChar = height / chars;
  }

  /** The blocks drawn now measured again (they may have been typed in). */
  #measureDrawn(): void {
    const view = this.#view;
    const state = view && farBlocksKey.getState(view.state);
    if (!view || !state?.on || state.runs.length === 0) return;
    const { doc } = view.state;
    let run = 0;
    doc.forEach((node, offset, index) => {
      while (run < state.runs.length && index > state.runs[run][1]) run++;
      if (run >= state.runs.length || index < state.runs[run][0] || this.#heights.has(node)) return;
      const dom = view.nodeDOM(offset);
      if (dom instanceof HTMLElement && !dom.classList.contains('prose-far'))
        this.#heights.set(node, dom.getBoundingClientRect().height + (index === 0 ? 0 : this.margin(node)));
    });
  }

  #drawWhole(whole: boolean): void {
    const view = this.#view;
    if (!view || whole === this.#whole) return;
    this.#whole = whole;
    if (whole) {
      this.#drawAllText(view);
    } else {
      this.#measureAll();
      this.#turnOn();
    }
  }

  /** Draws the whole text, when only the blocks near the view are drawn. */
  #drawAllText(view: EditorView): void {
    readPending(view);
    if (farBlocksKey.getState(view.state)?.on) view.dispatch(view.state.tr.setMeta(farBlocksKey, { on: false }));
  }

  /** The text's width or font changed: draw it whole, and once it settles, measure it anew. */
  #relayout(): void {
    const view = this.#view;
    if (!view) return;
    this.#drawAllText(view);
    if (this.#settle) clearTimeout(this.#settle);
    this.#settle = setTimeout(() => {
      this.#settle = null;
      cancelAnimationFrame(this.#frame);
      this.#frame = requestAnimationFrame(() => {
        if (!this.#view) return;
        this.#measureAll();
        this.#turnOn();
      });
    }, SETTLE_MS);
  }
}
