// The prose editor of one document body: a ProseMirror view over the CommonMark document,
// with history, input rules, the slash menu, images, misspelling marks and the highlight of the
// passage the AI panels work on. The Markdown is written lazily: an edit only marks the body as
// changed, and the text is produced when the page asks for it or after a short pause, so a long
// chapter costs nothing per key press beyond the edit itself.
import { baseKeymap, chainCommands, exitCode, lift, setBlockType, toggleMark, wrapIn } from 'prosemirror-commands';
import { history, redo, redoDepth, undo, undoDepth } from 'prosemirror-history';
import { undoInputRule } from 'prosemirror-inputrules';
import { keymap } from 'prosemirror-keymap';
import { DOMParser, type Node as PMNode, type ParseOptions } from 'prosemirror-model';
import { liftListItem, sinkListItem, splitListItem, wrapInList } from 'prosemirror-schema-list';
import { EditorState, NodeSelection, Plugin, PluginKey, Selection, TextSelection, type Command, type Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet, EditorView, type NodeView, type NodeViewConstructor } from 'prosemirror-view';
import { bodyOffsetAt, editorText, positionAtBodyOffset, positionAtTextOffset } from './markdown/positions';
import { schema } from './markdown/schema';
import { MarkdownBody } from './markdown/source';
import { tokenize, documentOfTokens } from './markdown/codec';
import { Debounce } from './debounce';
import { FAR_BLOCKS_FROM, FarBlocks, drawingNear, farBlockViews, farBlocksPlugin } from './far-blocks';
import { inputRulesPlugin } from './input-rules';
import {
  imageCandidates,
  joinFrontmatter,
  misspelledRanges,
  normalizeImageReference,
  slashItems,
  slashQuery,
  splitFrontmatter,
  type BlockCommand,
  type SlashItem,
} from './document-rules';
import type { ImageLayout as StoredImageLayout } from '$lib/contract.generated';

export interface PositionSnapshot {
  cursorOffset: number;
  selectionAnchorOffset: number;
  selectionHeadOffset: number;
  viewportAnchorOffset: number;
  scrollTop: number;
}

/** What the editor reads of a stored image layout: its source, size and alignment at least. */
export type ImageLayout = Pick<StoredImageLayout, 'imageSrc' | 'sizePreset' | 'alignment'> & Partial<StoredImageLayout>;

export interface SlashMenuState {
  items: SlashItem[];
  query: string;
  active: number;
  x: number;
  y: number;
}

export type FormatCommand = BlockCommand | 'bold' | 'italic' | 'clearFormatting';

export interface ProseEditorCallbacks {
  /** Every change of the body, at once (cheap: no text is produced). */
  onEdit?: () => void;
  /** The whole file text after changes, when it has been written. */
  onMarkdownChange?: (markdown: string) => void;
  onPositionChange?: () => void;
  onSelectionCapture?: (text: string) => void;
  onHistoryChange?: (canUndo: boolean, canRedo: boolean) => void;
  onOpenInsertMenu?: (at: { x: number; y: number; bodyOffset: number }) => void;
  onWordAssistantContext?: (context: { text: string; x: number; y: number; bodyOffset: number }) => void;
  onImagePress?: (image: { imageSrc: string; imageAlt: string; element: HTMLElement }) => void;
  onSlashMenu?: (menu: SlashMenuState | null) => void;
}

export interface ProseEditorOptions extends ProseEditorCallbacks {
  projectPath: string;
  documentPath: string;
  markdown: string;
  spellcheckEnabled?: boolean;
  commonMisspellings?: ReadonlySet<string>;
  imageLayouts?: readonly ImageLayout[];
  assetUrls?: Readonly<Record<string, string>>;
  /** Turns an absolute file path into an address the page can load. */
  assetUrl?: (path: string) => string;
  /** The element that scrolls the editor (its parent by default). */
  scrollElement?: HTMLElement;
  label?: string;
  /** Behaviour the page adds to the editor (annotations, source links); it sees keys first. */
  plugins?: Plugin[];
  /**
   * The text and history of the editor this one replaces for the same body (its file moved):
   * taken over when the body is the one it last wrote, so undo goes on across the move.
   */
  carry?: EditorCarry;
}

/** What an editor hands to the one drawn in its place for the same body. */
export interface EditorCarry {
  body: MarkdownBody;
  state: EditorState;
}

const PRESET_WIDTH: Record<string, number> = { small: 35, medium: 60, large: 80, full: 100 };
const TEXT_DELAY_MS = 400;

// ---- plugins ---------------------------------------------------------------------------------

interface MarksState {
  misspellings: DecorationSet;
  aiSource: { from: number; to: number } | null;
  words: ReadonlySet<string>;
}

const marksKey = new PluginKey<MarksState>('vozododer-marks');

function misspellingsIn(doc: PMNode, from: number, to: number, words: ReadonlySet<string>): Decoration[] {
  const out: Decoration[] = [];
  if (words.size === 0) return out;
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock || node.type.spec.code) return !node.isTextblock;
    node.forEach((child, offset) => {
      if (!child.isText || child.marks.some((m) => m.type === schema.marks.code)) return;
      for (const [a, b] of misspelledRanges(child.text!, words))
        out.push(Decoration.inline(pos + 1 + offset + a, pos + 1 + offset + b, { class: 'prose-misspelling' }));
    });
    return false;
  });
  return out;
}

function marksPlugin(words: ReadonlySet<string>): Plugin<MarksState> {
  return new Plugin<MarksState>({
    key: marksKey,
    state: {
      init: (_config, state) => ({
        misspellings: DecorationSet.create(state.doc, misspellingsIn(state.doc, 0, state.doc.content.size, words)),
        aiSource: null,
        words,
      }),
      apply(tr, value, _old, state) {
        const meta = tr.getMeta(marksKey) as { aiSource?: { from: number; to: number } | null } | undefined;
        let { misspellings, aiSource } = value;
        if (tr.docChanged) {
          misspellings = misspellings.map(tr.mapping, tr.doc);
          // re-read only the blocks the change touched
          const touched: Array<[number, number]> = [];
          tr.mapping.maps.forEach((map, i) => {
            map.forEach((_a, _b, start, end) => {
              const rest = tr.mapping.slice(i + 1);
              touched.push([rest.map(start, -1), rest.map(end, 1)]);
            });
          });
          for (const [start, end] of touched) {
            const from = Math.max(0, Math.min(start, state.doc.content.size));
            const to = Math.max(from, Math.min(end, state.doc.content.size));
            const $from = state.doc.resolve(from);
            const $to = state.doc.resolve(to);
            const blockFrom = $from.depth > 0 ? $from.before(1) : from;
            const blockTo = $to.depth > 0 ? $to.after(1) : to;
            misspellings = misspellings.remove(misspellings.find(blockFrom, blockTo));
            misspellings = misspellings.add(state.doc, misspellingsIn(state.doc, blockFrom, blockTo, value.words));
          }
          aiSource = null;
        }
        if (meta && 'aiSource' in meta) aiSource = meta.aiSource ?? null;
        return { misspellings, aiSource, words: value.words };
      },
    },
    props: {
      decorations(state) {
        const value = marksKey.getState(state)!;
        if (!value.aiSource || value.aiSource.from >= value.aiSource.to) return value.misspellings;
        const { from, to } = value.aiSource;
        return value.misspellings.add(state.doc, [Decoration.inline(from, to, { class: 'prose-ai-source' })]);
      },
    },
  });
}

/**
 * Reads what the browser changed in the page back into the document. The page shows the text
 * with its white space as it is, so a line feed read back from it is the line feed of the text
 * (a line break of the paragraph as the file has it), never a space as in a page's usual text.
 * Pasted HTML is read by the schema's own parser, which makes its white space plain spaces.
 */
class PageTextParser extends DOMParser {
  override parse(dom: globalThis.Node, options: ParseOptions = {}): PMNode {
    return super.parse(dom, options.preserveWhitespace === true ? { ...options, preserveWhitespace: 'full' } : options);
  }
}

const pageTextParser = new PageTextParser(schema, DOMParser.fromSchema(schema).rules);

function hardBreak(): Command {
  return (state, dispatch) => {
    if (state.selection.$from.parent.type.spec.code) return false;
    dispatch?.(state.tr.replaceSelectionWith(schema.nodes.hard_break.create()).scrollIntoView());
    return true;
  };
}

/** Moves the cursor (or, extending, the selection's head) to the start or the end of the text. */
function toEdge(end: boolean, extend: boolean): Command {
  return (state, dispatch) => {
    const target = end ? Selection.atEnd(state.doc) : Selection.atStart(state.doc);
    const selection = extend ? TextSelection.between(state.selection.$anchor, target.$head) : target;
    dispatch?.(state.tr.setSelection(selection).scrollIntoView());
    return true;
  };
}

function keymaps(): Plugin[] {
  const { strong, em, code } = schema.marks;
  const { list_item } = schema.nodes;
  return [
    keymap({
      'Mod-z': undo,
      'Mod-y': redo,
      'Shift-Mod-z': redo,
      Backspace: undoInputRule,
      'Mod-b': toggleMark(strong),
      'Mod-i': toggleMark(em),
      'Mod-`': toggleMark(code),
      Enter: splitListItem(list_item),
      'Mod-[': liftListItem(list_item),
      'Mod-]': sinkListItem(list_item),
      'Shift-Enter': chainCommands(exitCode, hardBreak()),
      'Mod-Enter': chainCommands(exitCode, hardBreak()),
      // the whole text's ends, also when the blocks far from the view are not drawn
      'Mod-Home': toEdge(false, false),
      'Mod-End': toEdge(true, false),
      'Shift-Mod-Home': toEdge(false, true),
      'Shift-Mod-End': toEdge(true, true),
    }),
    keymap(baseKeymap),
  ];
}

// ---- the slash menu ----------------------------------------------------------------------------

interface SlashState {
  open: boolean;
  from: number;
  query: string;
  active: number;
  items: SlashItem[];
}

const slashKey = new PluginKey<SlashState>('vozododer-slash');
const CLOSED: SlashState = { open: false, from: 0, query: '', active: 0, items: [] };

function findSlash(state: EditorState): { from: number; query: string } | null {
  const { selection } = state;
  if (!selection.empty) return null;
  const $head = selection.$head;
  if (!$head.parent.isTextblock || $head.parent.type.spec.code) return null;
  const before = $head.parent.textBetween(0, $head.parentOffset, undefined, '\ufffc');
  const found = slashQuery(before);
  if (!found) return null;
  return { from: $head.pos - found.length, query: found.query };
}

// ---- the editor ----------------------------------------------------------------------------------

export class ProseEditor {
  readonly documentPath: string;
  readonly projectPath: string;
  readonly view: EditorView;
  #options: ProseEditorOptions;
  #frontmatter: string;
  #body: MarkdownBody;
  #writtenDoc: PMNode;
  #bodyText: string;
  #textTimer = new Debounce(TEXT_DELAY_MS, () => this.flush());
  #slashTimer: ReturnType<typeof setTimeout> | null = null;
  #writing = false;
  #history = { undo: false, redo: false };
  #images = new Set<ImageView>();
  #layouts: readonly ImageLayout[];
  #assetUrls: Readonly<Record<string, string>>;
  #scroll: HTMLElement;
  #destroyed = false;
  #inputHeld = false;
  #pointer: { x: number; y: number } | null = null;
  /** Presses of a mouse button on the text so far. */
  #presses = 0;
  #far: FarBlocks;
  #revealFrame = 0;
  #revealing = false;

  constructor(mount: HTMLElement, options: ProseEditorOptions) {
    this.#options = options;
    this.documentPath = options.documentPath;
    this.projectPath = options.projectPath;
    this.#layouts = options.imageLayouts ?? [];
    this.#assetUrls = options.assetUrls ?? {};
    const { block, body } = splitFrontmatter(options.markdown);
    this.#frontmatter = block;
    // the editor replaced for this same body gives its text as written and its undo history
    const carry = options.carry;
    const carried = carry && carry.body.text === body && carry.body.doc === carry.state.doc ? carry : null;
    this.#body = carried?.body ?? new MarkdownBody(body);
    this.#writtenDoc = this.#body.doc;
    this.#bodyText = body;
    this.#scroll = options.scrollElement ?? mount.parentElement ?? mount;
    this.#far = new FarBlocks(this.#scroll);
    const words = options.spellcheckEnabled === false ? new Set<string>() : (options.commonMisspellings ?? new Set<string>());

    const undoHistory = history();
    const plugins = [
      this.#slashPlugin(),
      // the page's behaviour sees keys before the editor's own keys: a field it opens over the
      // text (the "@" field) takes the Enter or Backspace typed before it has the focus, which
      // would otherwise replace the selected words
      ...(options.plugins ?? []),
      inputRulesPlugin(),
      ...keymaps(),
      undoHistory,
      marksPlugin(words),
      farBlocksPlugin(this.#far),
    ];
    // of a carried state only the document, the selection and the history are kept: every other
    // part starts anew for this editor
    const state = carried
      ? carried.state.reconfigure({ plugins: [undoHistory] }).reconfigure({ plugins })
      : EditorState.create({ doc: this.#body.doc, plugins });
    this.view = new EditorView(mount, {
      state,
      editable: () => !this.#inputHeld,
      attributes: {
        class: 'prose-editor',
        role: 'textbox',
        'aria-multiline': 'true',
        'aria-label': options.label ?? 'Document text',
        spellcheck: options.spellcheckEnabled === false ? 'false' : 'true',
      },
      nodeViews: this.#nodeViews(),
      domParser: pageTextParser,
      clipboardParser: DOMParser.fromSchema(schema),
      dispatchTransaction: (tr) => this.#dispatch(tr),
      handleScrollToSelection: () => this.#revealSoon(),
      handleDOMEvents: {
        contextmenu: (_view, event) => this.#onContextMenu(event as MouseEvent),
        mousedown: (_view, event) => {
          const e = event as MouseEvent;
          this.#presses++;
          this.#pointer = e.button === 0 ? { x: e.clientX, y: e.clientY } : null;
          return false;
        },
        mouseup: (view, event) => this.#onMouseUp(view, event as MouseEvent),
        // Escape belongs to the page's one Escape order (popovers, then focus mode): the editor
        // would mark it handled, so it keeps the key only while its slash menu is open.
        keydown: (view, event) => (event as KeyboardEvent).key === 'Escape' && !slashKey.getState(view.state)?.open,
        // Typing edits the text only while the text has the focus: an engine that types into a
        // selection left in it while a menu or dialog holds the focus is refused.
        beforeinput: (view, event) => {
          const input = event as InputEvent;
          if (input.inputType === 'insertFromDrop' || view.dom.contains(document.activeElement)) return false;
          input.preventDefault();
          return true;
        },
      },
    });
    this.#scroll.addEventListener('scroll', this.#onScroll, { passive: true });
    this.#scroll.addEventListener('mousedown', this.#onMarginPress);
    this.#reportHistory();
    // The first frame lays out the whole text and every block is measured; from the next one
    // on, a long text draws only the blocks near the view (far-blocks.ts).
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (!this.#destroyed && this.view.state.doc.childCount >= FAR_BLOCKS_FROM) this.#far.attach(this.view);
      }),
    );
  }

  // ---- life cycle ------------------------------------------------------------------------------

  destroy(): void {
    if (this.#destroyed) return;
    this.flush();
    this.#destroyed = true;
    this.#textTimer.cancel();
    if (this.#slashTimer) clearTimeout(this.#slashTimer);
    cancelAnimationFrame(this.#revealFrame);
    this.#scroll.removeEventListener('scroll', this.#onScroll);
    this.#scroll.removeEventListener('mousedown', this.#onMarginPress);
    this.#far.destroy();
    this.#options.onSlashMenu?.(null);
    this.view.destroy();
  }

  /** While a dialog is open over the page, the text is not editable at all. */
  holdInput(held: boolean): void {
    if (this.#destroyed || this.#inputHeld === held) return;
    this.#inputHeld = held;
    this.view.setProps({});
  }

  get mounted(): boolean {
    return !this.#destroyed;
  }

  /** The views of the image and, in a long text, of the top-level blocks (new each time). */
  #nodeViews(): Record<string, NodeViewConstructor> {
    return farBlockViews(this.#far, { image: (node, view, getPos) => new ImageView(node, view, getPos as () => number, this) });
  }

  #dispatch(tr: Transaction): void {
    if (this.#destroyed) return;
    const before = this.view.state;
    const state = before.apply(tr);
    // drawing only the blocks near the view, or ceasing to, draws the whole text anew
    if (drawingNear(state) !== drawingNear(before)) this.view.setProps({ state, nodeViews: this.#nodeViews() });
    else this.view.updateState(state);
    if (tr.docChanged) {
      this.#options.onEdit?.();
      this.#textTimer.schedule();
    }
    if (!before.selection.eq(state.selection) || tr.docChanged) this.#onSelectionChange(state, tr.docChanged);
    this.#reportHistory();
  }

  #reportHistory(): void {
    const canUndo = undoDepth(this.view.state) > 0;
    const canRedo = redoDepth(this.view.state) > 0;
    if (canUndo !== this.#history.undo || canRedo !== this.#history.redo) {
      this.#history = { undo: canUndo, redo: canRedo };
      this.#options.onHistoryChange?.(canUndo, canRedo);
    }
  }

  #onSelectionChange(state: EditorState, docChanged: boolean): void {
    const { selection } = state;
    if (selection.empty) {
      if (marksKey.getState(state)?.aiSource && !docChanged) this.#setAiSource(null);
    } else {
      const text = state.doc.textBetween(selection.from, selection.to, '\n', '');
      if (text.trim()) {
        this.#options.onSelectionCapture?.(text);
        this.#setAiSource({ from: selection.from, to: selection.to });
      }
    }
    this.#options.onPositionChange?.();
  }

  #setAiSource(range: { from: number; to: number } | null): void {
    const current = marksKey.getState(this.view.state)?.aiSource ?? null;
    if (current === range || (current && range && current.from === range.from && current.to === range.to)) return;
    this.view.dispatch(this.view.state.tr.setMeta(marksKey, { aiSource: range }).setMeta('addToHistory', false));
  }

  /** Writes the body's Markdown now if the document changed; returns the whole file text. */
  flush(): string {
    this.#textTimer.cancel();
    const doc = this.view.state.doc;
    if (doc !== this.#writtenDoc && !this.#destroyed) {
      const before = this.#bodyText;
      this.#bodyText = this.#body.textOf(doc);
      this.#writtenDoc = doc;
      if (this.#bodyText !== before && !this.#writing) {
        this.#writing = true;
        try {
          this.#options.onMarkdownChange?.(this.markdown());
        } finally {
          queueMicrotask(() => (this.#writing = false));
        }
      }
    }
    return this.markdown();
  }

  /** The body as last written and the editing state, for an editor drawn in this one's place. */
  carry(): EditorCarry | null {
    if (this.#destroyed) return null;
    this.flush();
    return { body: this.#body, state: this.view.state };
  }

  /** The whole file text as last written: the frontmatter block carried through unchanged. */
  markdown(): string {
    return joinFrontmatter(this.#frontmatter, this.#bodyText);
  }

  #currentBody(): string {
    this.flush();
    return this.#bodyText;
  }

  // ---- the operations the page uses --------------------------------------------------------

  focus(): void {
    if (this.#destroyed) return;
    this.view.focus();
  }

  currentDocumentPath(): string {
    return this.#destroyed ? '' : this.documentPath;
  }

  undo(): boolean {
    if (this.#destroyed) return false;
    const done = undo(this.view.state, this.view.dispatch);
    this.view.focus();
    return done;
  }

  redo(): boolean {
    if (this.#destroyed) return false;
    const done = redo(this.view.state, this.view.dispatch);
    this.view.focus();
    return done;
  }

  selectedText(): string {
    if (this.#destroyed) return '';
    const { from, to } = this.view.state.selection;
    return this.view.state.doc.textBetween(from, to, '\n', '');
  }

  documentText(): string {
    if (this.#destroyed) return '';
    return editorText(this.view.state.doc);
  }

  /** Body offset of a document position. */
  bodyOffsetAt(pos: number, bias: 'left' | 'right' = 'right'): number {
    const body = this.#currentBody();
    return bodyOffsetAt(this.view.state.doc, body, this.#body.blockSpans(), pos, bias);
  }

  /** Document position of a body offset. */
  positionAt(bodyOffset: number): number {
    const body = this.#currentBody();
    return positionAtBodyOffset(this.view.state.doc, body, this.#body.blockSpans(), bodyOffset);
  }

  insertMarkdown(markdown: string, bodyOffset?: number, phrase?: string): boolean {
    if (this.#destroyed) return false;
    if (bodyOffset !== undefined && bodyOffset !== null) {
      const pos = this.positionAt(bodyOffset);
      const state = this.view.state;
      this.view.dispatch(state.tr.setSelection(TextSelection.near(state.doc.resolve(pos))));
    }
    const doc = documentOfTokens(tokenize(markdown));
    const tr = this.view.state.tr.replaceSelection(doc.slice(0, doc.content.size, true)).scrollIntoView();
    this.view.dispatch(tr);
    if (phrase) this.selectPhrase(phrase);
    this.view.focus();
    this.#options.onPositionChange?.();
    return true;
  }

  replaceSelection(text: string): boolean {
    if (this.#destroyed) return false;
    const { selection } = this.view.state;
    if (selection.empty) return false;
    this.view.dispatch(this.view.state.tr.insertText(text, selection.from, selection.to).scrollIntoView());
    return true;
  }

  #selectedImage(): { pos: number; node: PMNode } | null {
    const { selection } = this.view.state;
    if (selection instanceof NodeSelection && selection.node.type === schema.nodes.image) return { pos: selection.from, node: selection.node };
    return null;
  }

  replaceSelectedImage(src: string, alt: string): boolean {
    if (this.#destroyed) return false;
    const image = this.#selectedImage();
    if (!image) return false;
    this.view.dispatch(this.view.state.tr.setNodeMarkup(image.pos, undefined, { ...image.node.attrs, src, alt }));
    return true;
  }

  removeSelectedImage(): boolean {
    if (this.#destroyed) return false;
    const image = this.#selectedImage();
    if (!image) return false;
    this.view.dispatch(this.view.state.tr.delete(image.pos, image.pos + image.node.nodeSize));
    return true;
  }

  #selectPositions(anchor: number, head: number, centre: boolean): void {
    const { doc } = this.view.state;
    const clamp = (p: number) => Math.max(0, Math.min(p, doc.content.size));
    const selection = TextSelection.between(doc.resolve(clamp(anchor)), doc.resolve(clamp(head)));
    this.view.dispatch(this.view.state.tr.setSelection(selection));
    if (centre) this.#centre(selection.head);
  }

  /**
   * Brings the cursor into view in the next frame, before it is drawn: measuring where the cursor
   * is makes the engine lay the text out, and in a long chapter that costs more than the rest of
   * a key; the frame lays it out once, however many keys came before it. The scroll itself is the
   * editing kit's, asked for again from the frame.
   */
  #revealSoon(): boolean {
    if (this.#revealing) return false;
    if (!this.#revealFrame)
      this.#revealFrame = requestAnimationFrame(() => {
        this.#revealFrame = 0;
        if (this.#destroyed) return;
        this.#revealing = true;
        try {
          this.view.dispatch(this.view.state.tr.scrollIntoView());
        } finally {
          this.#revealing = false;
        }
      });
    return true;
  }

  #centre(pos: number): void {
    try {
      const coords = this.view.coordsAtPos(pos);
      const box = this.#scroll.getBoundingClientRect();
      this.#scroll.scrollTop += coords.top - box.top - box.height / 2;
    } catch {
      // not laid out yet
    }
  }

  selectBodyRange(start: number, end: number): boolean {
    if (this.#destroyed) return false;
    const from = Math.min(start, end);
    const to = Math.max(start, end);
    const a = this.positionAt(from);
    const b = from === to ? a : Math.max(a, this.positionAt(to));
    this.#selectPositions(a, b, true);
    if (b > a) this.#setAiSource({ from: a, to: b });
    this.view.focus();
    this.#options.onPositionChange?.();
    return true;
  }

  scrollToBodyOffset(offset: number): boolean {
    return this.selectBodyRange(offset, offset);
  }

  getPositionSnapshot(): PositionSnapshot | null {
    if (this.#destroyed) return null;
    const { selection } = this.view.state;
    const head = this.bodyOffsetAt(selection.head, selection.head < selection.anchor ? 'right' : 'left');
    const anchor = selection.empty ? head : this.bodyOffsetAt(selection.anchor, selection.anchor < selection.head ? 'right' : 'left');
    const box = this.#scroll.getBoundingClientRect();
    let viewport: number;
    try {
      const at = this.view.posAtCoords({ left: box.left + 24, top: box.top + 24 });
      viewport = at ? this.bodyOffsetAt(at.pos) : 0;
    } catch {
      viewport = 0;
    }
    return {
      cursorOffset: head,
      selectionAnchorOffset: anchor,
      selectionHeadOffset: head,
      viewportAnchorOffset: viewport,
      scrollTop: this.#scroll.scrollTop,
    };
  }

  restorePosition(snapshot: Partial<PositionSnapshot>, focus = true): boolean {
    if (this.#destroyed) return false;
    const head = Number(snapshot.selectionHeadOffset ?? snapshot.cursorOffset ?? 0);
    const anchor = Number(snapshot.selectionAnchorOffset ?? head);
    const a = this.positionAt(anchor);
    const h = anchor === head ? a : this.positionAt(head);
    this.#selectPositions(a, h, false);
    // the cursor is back where the author left it, ready for typing
    if (focus) this.view.focus();
    const top = Math.max(0, Number(snapshot.scrollTop ?? 0));
    requestAnimationFrame(() => {
      if (!this.#destroyed) this.#scroll.scrollTop = top;
    });
    return true;
  }

  selectPhrase(text: string): boolean {
    const phrase = text.trim();
    if (!phrase) return false;
    return this.selectFound((all) => {
      const at = all.indexOf(phrase);
      return at < 0 ? null : { start: at, end: at + phrase.length };
    });
  }

  /** Selects (and brings into view) the range of the document's text that `find` returns. */
  selectFound(find: (text: string) => { start: number; end: number } | null): boolean {
    if (this.#destroyed) return false;
    const range = find(this.documentText());
    if (!range) return false;
    const { doc } = this.view.state;
    const from = positionAtTextOffset(doc, 0, range.start);
    const to = positionAtTextOffset(doc, 0, range.end);
    this.#selectPositions(from, to, true);
    return true;
  }

  /** A formatting command of the word assistant; true when it changed anything. */
  format(command: FormatCommand): boolean {
    if (this.#destroyed) return false;
    const { state } = this.view;
    const before = state.doc;
    const run = (cmd: Command) => cmd(this.view.state, this.view.dispatch, this.view);
    const { paragraph, heading, blockquote, bullet_list, ordered_list } = schema.nodes;
    switch (command) {
      case 'bold':
        run(toggleMark(schema.marks.strong));
        break;
      case 'italic':
        run(toggleMark(schema.marks.em));
        break;
      case 'paragraph':
        run(setBlockType(paragraph));
        break;
      case 'heading1':
      case 'heading2':
      case 'heading3':
        run(setBlockType(heading, { level: Number(command.slice(-1)) }));
        break;
      case 'blockquote':
        run(wrapIn(blockquote));
        break;
      case 'bulletList':
        run(wrapInList(bullet_list));
        break;
      case 'orderedList':
        run(wrapInList(ordered_list));
        break;
      case 'clearFormatting':
        this.#clearFormatting();
        break;
    }
    return this.view.state.doc !== before || this.view.state.storedMarks !== state.storedMarks;
  }

  #clearFormatting(): void {
    const { strong, em } = schema.marks;
    const { from, to, empty } = this.view.state.selection;
    let tr = this.view.state.tr;
    if (empty) tr = tr.setStoredMarks([]);
    else tr = tr.removeMark(from, to, strong).removeMark(from, to, em);
    tr = tr.setBlockType(from, to, schema.nodes.paragraph);
    this.view.dispatch(tr);
    for (let i = 0; i < 20; i++) {
      if (!liftListItem(schema.nodes.list_item)(this.view.state, this.view.dispatch) && !lift(this.view.state, this.view.dispatch)) break;
    }
  }

  // ---- the slash menu ----------------------------------------------------------------------

  #slashPlugin(): Plugin<SlashState> {
    return new Plugin<SlashState>({
      key: slashKey,
      state: {
        init: () => CLOSED,
        apply: (tr, value, _old, state) => {
          const meta = tr.getMeta(slashKey) as Partial<SlashState> | undefined;
          if (meta?.open === false) return CLOSED;
          const found = findSlash(state);
          if (!found) return CLOSED;
          const items = slashItems(found.query);
          const active = meta?.active ?? (found.query === value.query ? value.active : 0);
          return { open: true, from: found.from, query: found.query, items, active: Math.max(0, Math.min(active, items.length - 1)) };
        },
      },
      props: {
        handleKeyDown: (view, event) => {
          const slash = slashKey.getState(view.state);
          if (!slash?.open) return false;
          const count = slash.items.length;
          if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            if (count === 0) return false;
            const step = event.key === 'ArrowDown' ? 1 : -1;
            view.dispatch(view.state.tr.setMeta(slashKey, { active: (slash.active + step + count) % count }));
            return true;
          }
          if (event.key === 'Enter' || event.key === 'Tab') {
            if (count === 0) return false;
            this.runSlashItem(slash.items[slash.active].command);
            return true;
          }
          if (event.key === 'Escape') {
            view.dispatch(view.state.tr.setMeta(slashKey, { open: false }));
            return true;
          }
          return false;
        },
      },
      view: () => ({
        update: (view) => this.#showSlash(view),
        destroy: () => this.#options.onSlashMenu?.(null),
      }),
    });
  }

  #shownSlash = '';

  #showSlash(view: EditorView): void {
    const slash = slashKey.getState(view.state);
    const key = slash?.open ? `${slash.from}:${slash.query}:${slash.active}` : '';
    if (key === this.#shownSlash) return;
    this.#shownSlash = key;
    if (this.#slashTimer) clearTimeout(this.#slashTimer);
    if (!slash?.open) {
      this.#options.onSlashMenu?.(null);
      return;
    }
    this.#slashTimer = setTimeout(() => {
      if (this.#destroyed) return;
      const current = slashKey.getState(this.view.state);
      if (!current?.open) return;
      const coords = this.view.coordsAtPos(this.view.state.selection.head);
      this.#options.onSlashMenu?.({ items: current.items, query: current.query, active: current.active, x: coords.left, y: coords.bottom + 8 });
    }, 30);
  }

  /** Runs a slash-menu item: the typed "/query" goes, the block type or wrapper comes. */
  runSlashItem(command: BlockCommand): void {
    const slash = slashKey.getState(this.view.state);
    if (slash?.open) {
      const head = this.view.state.selection.head;
      this.view.dispatch(this.view.state.tr.delete(slash.from, head).setMeta(slashKey, { open: false }));
    }
    this.format(command);
    this.view.focus();
  }

  closeSlashMenu(): void {
    this.view.dispatch(this.view.state.tr.setMeta(slashKey, { open: false }));
  }

  // ---- pointer ---------------------------------------------------------------------------

  #onScroll = (): void => {
    this.#far.follow();
    this.#options.onPositionChange?.();
  };

  // a press on the empty margin around the text puts the cursor at the end
  #onMarginPress = (event: MouseEvent): void => {
    const target = event.target as Node | null;
    // A press on the text is one whose path went through it: the element pressed may have left
    // the page meanwhile (the editor draws a selection anew as a double or triple click changes it).
    if (event.button !== 0 || !target || event.composedPath().includes(this.view.dom)) return;
    if ((target as HTMLElement).closest?.('button, a, input, textarea, select, [role="dialog"], [role="menu"], [role="listbox"]')) return;
    event.preventDefault();
    const end = Selection.atEnd(this.view.state.doc);
    this.view.dispatch(this.view.state.tr.setSelection(end).scrollIntoView());
    this.view.focus();
  };

  #onMouseUp(view: EditorView, event: MouseEvent): boolean {
    const start = this.#pointer;
    this.#pointer = null;
    // a double or triple click selects a word or a paragraph, and keeps it
    if (!start || event.button !== 0 || event.shiftKey || event.detail > 1) return false;
    if (Math.hypot(event.clientX - start.x, event.clientY - start.y) > 4) return false;
    // a plain click collapses a selection to the click point, unless it was the first click of
    // a double click (a press came since)
    const press = this.#presses;
    requestAnimationFrame(() => {
      if (this.#destroyed || this.#presses !== press || view.state.selection.empty || view.state.selection instanceof NodeSelection) return;
      const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
      if (at) view.dispatch(view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(at.pos))));
    });
    return false;
  }

  #onContextMenu(event: MouseEvent): boolean {
    const target = event.target as HTMLElement | null;
    if (target?.closest('button, a, input, textarea, select, figure, .prose-slash-menu')) return false;
    const { state } = this.view;
    const at = this.view.posAtCoords({ left: event.clientX, top: event.clientY });
    const inSelection = !state.selection.empty && at && at.pos >= state.selection.from && at.pos <= state.selection.to;
    event.preventDefault();
    if (inSelection && this.selectedText().trim()) {
      this.#options.onWordAssistantContext?.({
        text: this.selectedText(),
        x: event.clientX,
        y: event.clientY,
        bodyOffset: this.bodyOffsetAt(state.selection.to, 'left'),
      });
      return true;
    }
    const pos = at ? at.pos : Selection.atEnd(state.doc).from;
    this.view.dispatch(state.tr.setSelection(TextSelection.near(state.doc.resolve(pos))));
    this.#options.onOpenInsertMenu?.({ x: event.clientX, y: event.clientY, bodyOffset: this.bodyOffsetAt(this.view.state.selection.head) });
    return true;
  }

  // ---- images ------------------------------------------------------------------------------

  setImageSources(layouts: readonly ImageLayout[], assetUrls: Readonly<Record<string, string>>): void {
    this.#layouts = layouts;
    this.#assetUrls = assetUrls;
    for (const image of this.#images) image.draw();
  }

  layoutFor(src: string): { size: string; width: number; alignment: string; caption: string } {
    const key = normalizeImageReference(src);
    const layout =
      this.#layouts.find((l) => normalizeImageReference(l.imageSrc) === key && (!l.documentPath || l.documentPath === this.documentPath)) ??
      this.#layouts.find((l) => normalizeImageReference(l.imageSrc) === key);
    if (!layout) return { size: 'full', width: 100, alignment: 'center', caption: '' };
    const width = layout.widthPercent && layout.widthPercent > 0 ? layout.widthPercent : (PRESET_WIDTH[layout.sizePreset] ?? 100);
    return { size: layout.sizePreset, width, alignment: layout.alignment || 'center', caption: layout.caption ?? '' };
  }

  imageUrls(src: string): string[] {
    const toUrl = this.#options.assetUrl ?? ((p: string) => p);
    return imageCandidates(src, this.projectPath, this.documentPath, this.#assetUrls).map((c) => ('url' in c ? c.url : toUrl(c.path)));
  }

  registerImage(image: ImageView, on: boolean): void {
    if (on) this.#images.add(image);
    else this.#images.delete(image);
  }

  pressImage(pos: number, element: HTMLElement): void {
    const node = this.view.state.doc.nodeAt(pos);
    if (!node) return;
    this.view.dispatch(this.view.state.tr.setSelection(NodeSelection.create(this.view.state.doc, pos)));
    this.#options.onImagePress?.({ imageSrc: String(node.attrs.src), imageAlt: String(node.attrs.alt ?? ''), element });
  }
}

/** An image drawn as a figure that cannot be typed into. */
class ImageView implements NodeView {
  dom: HTMLElement;
  #node: PMNode;
  #editor: ProseEditor;
  #getPos: () => number;

  constructor(node: PMNode, _view: EditorView, getPos: () => number, editor: ProseEditor) {
    this.#node = node;
    this.#editor = editor;
    this.#getPos = getPos;
    this.dom = document.createElement('figure');
    this.dom.className = 'prose-figure';
    this.dom.contentEditable = 'false';
    this.dom.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      this.#editor.pressImage(this.#getPos(), this.dom);
    });
    editor.registerImage(this, true);
    this.draw();
  }

  draw(): void {
    const src = String(this.#node.attrs.src ?? '');
    const alt = String(this.#node.attrs.alt ?? '');
    const layout = this.#editor.layoutFor(src);
    const figure = this.dom;
    figure.dataset.imageSrc = src;
    figure.dataset.size = layout.size;
    figure.dataset.alignment = layout.alignment;
    figure.style.setProperty('--prose-image-width', `${layout.width}%`);
    figure.replaceChildren();
    const urls = this.#editor.imageUrls(src);
    const missing = document.createElement('span');
    missing.className = 'prose-figure-missing';
    missing.textContent = `Missing image asset: ${src || alt || 'unknown image'}`;
    if (urls.length === 0) {
      figure.append(missing);
    } else {
      const img = document.createElement('img');
      img.alt = alt;
      img.draggable = false;
      let next = 0;
      const tryNext = () => {
        if (next >= urls.length) {
          img.replaceWith(missing);
          return;
        }
        img.src = urls[next++];
      };
      img.addEventListener('error', tryNext);
      figure.append(img);
      tryNext();
    }
    if (layout.caption.trim()) {
      const caption = document.createElement('figcaption');
      caption.textContent = layout.caption;
      figure.append(caption);
    }
  }

  update(node: PMNode): boolean {
    if (node.type !== this.#node.type) return false;
    const changed = node.attrs.src !== this.#node.attrs.src || node.attrs.alt !== this.#node.attrs.alt;
    this.#node = node;
    if (changed) this.draw();
    return true;
  }

  selectNode(): void {
    this.dom.classList.add('is-selected');
  }

  deselectNode(): void {
    this.dom.classList.remove('is-selected');
  }

  stopEvent(event: Event): boolean {
    return event.type === 'mousedown';
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.#editor.registerImage(this, false);
  }
}
