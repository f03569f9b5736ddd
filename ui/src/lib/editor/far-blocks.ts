// Long chapters: the blocks far from the view are not drawn at all. They stay in the document
// (history, saving, search, positions and the word count see the whole chapter) and in the
// page, as boxes of no height whose contents are neither styled nor laid out
// (`content-visibility: hidden`), so the browser's work for a key press is that of the blocks
// near the view however long the chapter grows. The height they would take is given as a margin
// to the first block drawn after them (and below the last block drawn), so the scroll bar,
// scroll offsets and saved places mean what they mean with the whole text laid out.
//
// The hidden blocks keep their boxes. Taken out of the page's layout altogether (`display:
// none`), they made every key press in a long chapter cost WebKitGTK eight to ten times what
// the same key costs in a plain editable element; as boxes of no height they cost it about what
// the plain element costs. A chapter of a hundred blocks drawn whole costs either engine more
// than one drawn near the view, hence the low threshold.
//
// Drawn are the blocks within two screens of the view, the blocks holding either end of the
// selection, and a few blocks around them, so the arrow keys always find the next line.
//
// Which blocks are hidden is written as a few rules of the editor's own style sheet, by the
// blocks' places among the text's children, rather than as a decoration on each block: the
// editor's view compares every top-level block's decorations on every key press, which with a
// thousand blocks costs more than the drawing saves.
import type { Node as PMNode } from 'prosemirror-model';
import { Plugin, PluginKey, type EditorState, type Selection, type Transaction } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';

/** A document of fewer top-level blocks is always drawn whole. */
export const FAR_BLOCKS_FROM = 40;
/** What a hidden block is: a box without height whose contents are skipped. */
const HIDDEN =
  'content-visibility: hidden !important; block-size: 0 !important; min-block-size: 0 !important; margin-block: 0 !important; padding-block: 0 !important; border-block-width: 0 !important;';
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
  /** Inclusive runs of block indexes drawn, in order. */
  runs: Array<[number, number]>;
  layout: FarLayout;
}

/** Blocks hidden (inclusive index ranges) and the margins standing in for them. */
export interface FarLayout {
  hidden: Array<[number, number]>;
  /** [block index, top margin] of the first block drawn after hidden ones */
  above: Array<[number, number]>;
  /** [block index, bottom margin] of the last block drawn when hidden blocks end the text */
  below: [number, number] | null;
}

const WHOLE: FarLayout = { hidden: [], above: [], below: null };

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

/** Which blocks are hidden and the margins that keep their height. */
export function farLayout(doc: PMNode, runs: Array<[number, number]>, heights: BlockHeights): FarLayout {
  const layout: FarLayout = { hidden: [], above: [], below: null };
  const last = doc.childCount - 1;
  let run = 0;
  let gap = 0; // height of the blocks hidden since the last block drawn
  doc.forEach((node, _offset, index) => {
    while (run < runs.length && index > runs[run][1]) run++;
    const drawn = run < runs.length && index >= runs[run][0];
    if (!drawn) {
      const open = layout.hidden.at(-1);
      if (open && open[1] === index - 1) open[1] = index;
      else layout.hidden.push([index, index]);
      gap += heights.height(node);
      return;
    }
    // the first block drawn after hidden ones keeps their height above it (its own space too)
    if (gap > 0) layout.above.push([index, gap + (index > 0 ? heights.margin(node) : 0)]);
    gap = 0;
  });
  if (gap > 0 && runs.length) layout.below = [runs[runs.length - 1][1], gap];
  return layout;
}

/** The style rules of a layout for the editor's text element matched by `scope`. */
export function farStyle(scope: string, layout: FarLayout): string {
  const child = (i: number) => `${scope} > :nth-child(${i + 1})`;
  const span = ([a, b]: [number, number]) => (a === b ? child(a) : `${scope} > :nth-child(n+${a + 1}):nth-child(-n+${b + 1})`);
  const rules: string[] = [];
  if (layout.hidden.length) rules.push(`${layout.hidden.map(span).join(',\n')} { ${HIDDEN} }`);
  for (const [i, px] of layout.above) rules.push(`${child(i)} { margin-top: ${px.toFixed(2)}px !important; }`);
  if (layout.below) rules.push(`${child(layout.below[0])} { margin-bottom: ${layout.below[1].toFixed(2)}px !important; }`);
  return rules.join('\n');
}

/** Whether a change touched a block outside the runs drawn before it. */
function touchesHidden(tr: Transaction, runs: Array<[number, number]>): boolean {
  const doc = tr.doc;
  let hidden = false;
  tr.mapping.maps.forEach((map, i) => {
    map.forEach((_a, _b, start, end) => {
      if (hidden) return;
      const rest = tr.mapping.slice(i + 1);
      const from = blockIndex(doc, rest.map(start, -1));
      const to = blockIndex(doc, rest.map(end, 1));
      if (!runs.some(([a, b]) => from >= a && to <= b)) hidden = true;
    });
  });
  return hidden;
}

const OFF = (viewFrom = 0, viewTo = 0): FarBlocksState => ({ on: false, viewFrom, viewTo, runs: [], layout: WHOLE });

/**
 * The plugin that draws only the blocks near the view once turned on (a transaction with
 * `farBlocksKey` meta `{ on: true, viewFrom, viewTo }`, measured anew each time it is turned
 * on); `{ viewFrom, viewTo }` follows the view, `{ on: false }` draws the whole text.
 */
export function farBlocksPlugin(heights: BlockHeights): Plugin<FarBlocksState> {
  return new Plugin<FarBlocksState>({
    key: farBlocksKey,
    state: {
      init: () => OFF(),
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
        if (!on || doc.childCount < FAR_BLOCKS_FROM) return { ...OFF(viewFrom, viewTo), on };
        const runs = drawnRuns(doc, viewFrom, Math.max(viewFrom, viewTo), state.selection);
        const unchanged =
          value.on && sameRuns(runs, value.runs) && tr.before.childCount === doc.childCount && !(tr.docChanged && touchesHidden(tr, value.runs));
        const layout = unchanged ? value.layout : farLayout(doc, runs, heights);
        return { on, viewFrom, viewTo, runs, layout };
      },
    },
    view: () => ({
      update: (view, prev) => heights.updated?.(view, prev),
    }),
  });
}

let sheets = 0;

/** The editor's own style sheet, written when the layout changes. */
class FarSheet {
  #dom: HTMLElement;
  #style: HTMLStyleElement | null = null;
  #written: FarLayout = WHOLE;
  #scope: string;

  constructor(dom: HTMLElement) {
    this.#dom = dom;
    const id = `far-${++sheets}`;
    dom.setAttribute('data-far-blocks', id);
    this.#scope = `.prose-editor[data-far-blocks="${id}"]`;
  }

  /** `oneChildEach`: every block is one child of the text element (else all is drawn). */
  write(layout: FarLayout, oneChildEach: boolean): void {
    if (!oneChildEach) layout = WHOLE;
    if (layout === this.#written) return;
    this.#written = layout;
    const css = layout.hidden.length ? farStyle(this.#scope, layout) : '';
    if (!this.#style) {
      if (!css) return;
      this.#style = document.createElement('style');
      this.#dom.ownerDocument.head.append(this.#style);
    }
    this.#style.textContent = css;
  }

  remove(): void {
    this.#style?.remove();
    this.#style = null;
  }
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
  #sheet: FarSheet | null = null;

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

  /**
   * Called with the next state before the view draws it: the blocks it needs are drawn before
   * the view puts the selection into them (the browser places a selection in text that is not
   * drawn only after a slow search for drawn text).
   */
  prepare(next: EditorState): void {
    const view = this.#view;
    if (view && this.#sheet) this.#sheet.write(farBlocksKey.getState(next)!.layout, view.dom.childElementCount === view.state.doc.childCount);
  }

  updated(view: EditorView, prev: EditorState): void {
    const far = farBlocksKey.getState(view.state)!;
    // rules by place hold only while every block is one child of the text element
    this.#sheet?.write(far.layout, view.dom.childElementCount === view.state.doc.childCount);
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
    this.#sheet = new FarSheet(view.dom);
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
    this.#sheet?.remove();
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
    if (!this.#view) return;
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
      if (dom instanceof HTMLElement) this.#heights.set(node, dom.getBoundingClientRect().height + (index === 0 ? 0 : this.margin(node)));
    });
  }

  /** The text's width or font changed: draw it whole, and once it settles, measure it anew. */
  #relayout(): void {
    const view = this.#view;
    if (!view) return;
    if (farBlocksKey.getState(view.state)?.on) view.dispatch(view.state.tr.setMeta(farBlocksKey, { on: false }));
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
