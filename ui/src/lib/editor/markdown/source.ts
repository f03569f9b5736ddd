// Keeps a Markdown body and the editor's document side by side, so that writing the document
// back changes only what the author changed. Every top-level block remembers the text it was
// read from; a block the author did not touch is written back as that text, byte for byte,
// with the blank lines and link definitions around it. A changed block is written by patching
// its old text with the difference between the old and the new block as the serializer writes
// them, and the result is read again to make sure it means what the editor shows; when it does
// not, the block is written out whole.
import diff from 'fast-diff';
import type { Node as PMNode } from 'prosemirror-model';
import { documentOfTokens, rememberThematicBreaks, serializeBlocks, tokenize, type MarkdownEnv } from './codec';
import { mapThrough } from './diff-offsets';
import { schema } from './schema';

interface Layout {
  /** Text before the first block. */
  lead: string;
  blocks: PMNode[];
  /** The text each block was read from (or written as). */
  sources: string[];
  /** The text after each block: blank lines, link definitions, and for the last the file's end. */
  gaps: string[];
}

interface Parsed {
  doc: PMNode;
  layout: Layout | null;
}

const LINE_BREAK = /\r\n|\r|\n/g;

function lineSpans(text: string): { starts: number[]; ends: number[] } {
  const starts = [0];
  const ends: number[] = [];
  LINE_BREAK.lastIndex = 0;
  for (let m = LINE_BREAK.exec(text); m; m = LINE_BREAK.exec(text)) {
    ends.push(m.index);
    starts.push(m.index + m[0].length);
  }
  ends.push(text.length);
  return { starts, ends };
}

/** Reads a Markdown text into a document and the text of each of its top-level blocks. */
function parseWithLayout(text: string, env: MarkdownEnv): Parsed {
  const tokens = tokenize(text, env);
  const { starts, ends } = lineSpans(text);
  rememberThematicBreaks(
    tokens,
    starts.map((s, i) => text.slice(s, ends[i])),
  );
  const doc = documentOfTokens(tokens);
  const top = tokens.filter((t) => t.level === 0 && t.nesting >= 0 && t.map && t.type !== 'inline');
  if (top.length === 0) return { doc, layout: { lead: text, blocks: [], sources: [], gaps: [] } };
  if (top.length !== doc.childCount) return { doc, layout: null };

  const isBlank = (line: number) => text.slice(starts[line], ends[line]).trim() === '';
  const blocks: PMNode[] = [];
  const sources: string[] = [];
  const gaps: string[] = [];
  const spans: Array<[number, number]> = [];
  for (let i = 0; i < top.length; i++) {
    const [first, endLine] = top[i].map!;
    let last = Math.max(first, endLine - 1);
    while (last > first && isBlank(last)) last--;
    spans.push([starts[first], ends[last]]);
    blocks.push(doc.child(i));
  }
  for (let i = 0; i < spans.length; i++) {
    sources.push(text.slice(spans[i][0], spans[i][1]));
    gaps.push(text.slice(spans[i][1], i + 1 < spans.length ? spans[i + 1][0] : text.length));
  }
  return { doc, layout: { lead: text.slice(0, spans[0][0]), blocks, sources, gaps } };
}

function textOf(layout: Layout): string {
  let out = layout.lead;
  for (let i = 0; i < layout.sources.length; i++) out += layout.sources[i] + layout.gaps[i];
  return out;
}

/** A patched text and where the inserted text stands in it: [from, to). */
interface Patch {
  text: string;
  from: number;
  to: number;
}

/** Applies the change that turns `before` into `after` to `original`, which `before` stands for. */
export function patchText(original: string, before: string, after: string): string {
  return patch(original, before, after).text;
}

function patch(original: string, before: string, after: string): Patch {
  if (before === after) return { text: original, from: 0, to: 0 };
  let p = 0;
  while (p < before.length && p < after.length && before[p] === after[p]) p++;
  let s = 0;
  while (s < before.length - p && s < after.length - p && before[before.length - 1 - s] === after[after.length - 1 - s]) s++;
  const from = p;
  const to = before.length - s;
  const insert = after.slice(p, after.length - s);
  if (before === original) return { text: original.slice(0, from) + insert + original.slice(to), from, to: from + insert.length };
  const diffs = diff(before, original);
  const f = mapThrough(diffs, from, 'left');
  const t = from === to ? f : Math.max(f, mapThrough(diffs, to, 'right'));
  return { text: original.slice(0, f) + insert + original.slice(t), from: f, to: f + insert.length };
}

/** Offsets of the backslashes that escape punctuation in text[from, to). */
function escapesIn(text: string, from: number, to: number): number[] {
  const out: number[] = [];
  for (let i = from; i < to - 1; i++) {
    if (text[i] !== '\\') continue;
    if (/[!-/:-@[-`{-~]/.test(text[i + 1])) out.push(i);
    i++;
  }
  return out;
}

const hasBlankLine = (gap: string) => /(\r\n|\r|\n)[ \t]*(\r\n|\r|\n)/.test(gap);

// How a construct is written (markers, bullets, fences, loose or tight lists) is not what it
// says; two blocks that differ only in these read the same.
const PRESENTATION = new Set(['markup', 'bullet', 'delimiter', 'tight', 'fence', 'autolink']);

function sameAttrs(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  for (const key of Object.keys(a)) if (!PRESENTATION.has(key) && a[key] !== b[key]) return false;
  return true;
}

/** Whether two nodes say the same, however their constructs are written. */
export function sameContent(a: PMNode, b: PMNode): boolean {
  if (a === b) return true;
  if (a.type !== b.type || !sameAttrs(a.attrs, b.attrs)) return false;
  if (a.isText && a.text !== b.text) return false;
  if (a.marks.length !== b.marks.length) return false;
  for (let i = 0; i < a.marks.length; i++) {
    if (a.marks[i].type !== b.marks[i].type || !sameAttrs(a.marks[i].attrs, b.marks[i].attrs)) return false;
  }
  if (a.childCount !== b.childCount) return false;
  for (let i = 0; i < a.childCount; i++) if (!sameContent(a.child(i), b.child(i))) return false;
  return true;
}

function sameBlocks(a: readonly PMNode[], b: readonly PMNode[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!sameContent(a[i], b[i])) return false;
  return true;
}

interface RegionText {
  sources: string[];
  /** Gap after each new block; the last one separates the region from what follows. */
  gaps: string[];
  /** A replacement for the gap before the region, when the old one no longer separated it. */
  gapBefore: string | null;
}

class SourceTracker {
  #layout: Layout | null;
  #doc: PMNode;
  #text: string;
  #env: MarkdownEnv;

  constructor(text: string) {
    this.#env = {};
    const parsed = parseWithLayout(text, this.#env);
    this.#doc = parsed.doc;
    this.#layout = parsed.layout;
    this.#text = text;
  }

  get doc(): PMNode {
    return this.#doc;
  }

  get text(): string {
    return this.#text;
  }

  /** Where each top-level block of the last seen document stands in the text: [from, to). */
  spans(): Array<[number, number]> | null {
    const layout = this.#layout;
    if (!layout || layout.blocks.length !== this.#doc.childCount) return null;
    const out: Array<[number, number]> = [];
    let at = layout.lead.length;
    for (let i = 0; i < layout.sources.length; i++) {
      out.push([at, at + layout.sources[i].length]);
      at += layout.sources[i].length + layout.gaps[i].length;
    }
    return out;
  }

  #references(): MarkdownEnv {
    const refs = (this.#env as { references?: Record<string, unknown> }).references;
    return refs ? { references: { ...refs } } : {};
  }

  /** The Markdown of `doc`, a later state of the document this tracker last saw. */
  update(doc: PMNode): string {
    if (doc === this.#doc) return this.#text;
    const layout = this.#layout;
    let next: Layout;
    if (!layout) {
      next = this.#rewriteAll(doc);
    } else if (layout.blocks.length === 0) {
      next = this.#fromEmpty(doc, layout);
    } else {
      next = this.#rewriteChanged(doc, layout);
    }
    this.#layout = next;
    this.#doc = doc;
    this.#text = textOf(next);
    return this.#text;
  }

  #rewriteAll(doc: PMNode): Layout {
    const blocks = childrenOf(doc);
    const region = this.#writeRegion('', blocks, null, null, '\n');
    return { lead: '', blocks, sources: region.sources, gaps: region.gaps };
  }

  #fromEmpty(doc: PMNode, layout: Layout): Layout {
    const blocks = childrenOf(doc);
    if (blocks.length === 1 && blocks[0].type === schema.nodes.paragraph && blocks[0].content.size === 0)
      return { lead: layout.lead, blocks: [], sources: [], gaps: [] };
    const region = this.#writeRegion('', blocks, null, null, layout.lead === '' ? '' : layout.lead);
    return { lead: '', blocks, sources: region.sources, gaps: region.gaps };
  }

  #rewriteChanged(doc: PMNode, layout: Layout): Layout {
    const oldBlocks = layout.blocks;
    const newBlocks = childrenOf(doc);
    const oldIndex = new Map<PMNode, number>();
    oldBlocks.forEach((b, i) => oldIndex.set(b, i));

    // blocks kept as they were, in order
    const kept: Array<[number, number]> = [];
    let lastOld = -1;
    newBlocks.forEach((b, n) => {
      const o = oldIndex.get(b);
      if (o !== undefined && o > lastOld) {
        kept.push([o, n]);
        lastOld = o;
      }
    });

    // changed regions between kept blocks: [oldFrom, oldTo, newFrom, newTo]
    let regions: Array<[number, number, number, number]> = [];
    let prevO = -1;
    let prevN = -1;
    for (const [o, n] of [...kept, [oldBlocks.length, newBlocks.length] as [number, number]]) {
      if (o - prevO > 1 || n - prevN > 1) regions.push([prevO + 1, o, prevN + 1, n]);
      prevO = o;
      prevN = n;
    }
    // a region with nothing on one side takes in a kept neighbour, so both sides have text
    regions = regions.map(([o1, o2, n1, n2]) => {
      if (o1 < o2 && n1 < n2) return [o1, o2, n1, n2];
      if (o1 > 0 && n1 > 0) return [o1 - 1, o2, n1 - 1, n2];
      return [o1, o2 + 1, n1, n2 + 1];
    });
    const merged: Array<[number, number, number, number]> = [];
    for (const r of regions) {
      const last = merged[merged.length - 1];
      if (last && r[0] <= last[1]) {
        last[1] = Math.max(last[1], r[1]);
        last[3] = Math.max(last[3], r[3]);
      } else merged.push([...r]);
    }

    const out: Layout = { lead: layout.lead, blocks: newBlocks, sources: [], gaps: [] };
    let o = 0;
    for (const [o1, o2, n1, n2] of merged) {
      for (; o < o1; o++) {
        out.sources.push(layout.sources[o]);
        out.gaps.push(layout.gaps[o]);
      }
      let oldText = '';
      for (let i = o1; i < o2; i++) oldText += layout.sources[i] + (i + 1 < o2 ? layout.gaps[i] : '');
      const before = o1 > 0 ? { source: out.sources[out.sources.length - 1], block: newBlocks[n1 - 1], gap: out.gaps[out.gaps.length - 1] } : null;
      const after = o2 < oldBlocks.length ? { source: layout.sources[o2], block: oldBlocks[o2] } : null;
      const region = this.#writeRegion(oldText, newBlocks.slice(n1, n2), before, after, layout.gaps[o2 - 1], oldBlocks.slice(o1, o2));
      if (region.gapBefore !== null && out.gaps.length) out.gaps[out.gaps.length - 1] = region.gapBefore;
      out.sources.push(...region.sources);
      out.gaps.push(...region.gaps);
      o = o2;
    }
    for (; o < oldBlocks.length; o++) {
      out.sources.push(layout.sources[o]);
      out.gaps.push(layout.gaps[o]);
    }
    return out;
  }

  /**
   * The text of `blocks`, which replace `oldText` (the text of `oldBlocks`), between the block
   * before (with its gap) and the block after (separated by `gapAfter`).
   */
  #writeRegion(
    oldText: string,
    blocks: PMNode[],
    before: { source: string; block: PMNode; gap: string } | null,
    after: { source: string; block: PMNode } | null,
    gapAfter: string,
    oldBlocks: PMNode[] = [],
  ): RegionText {
    const candidates: string[] = [];
    if (oldBlocks.length > 0) {
      const patched = patch(oldText, serializeBlocks(oldBlocks), serializeBlocks(blocks));
      candidates.push(this.#withoutNeedlessEscapes(patched, blocks, before, after, gapAfter));
    }
    const minimal = serializeBlocks(blocks, 'minimal');
    if (!candidates.includes(minimal)) candidates.push(minimal);
    const full = serializeBlocks(blocks, 'full');
    if (!candidates.includes(full)) candidates.push(full);

    const boundaries: Array<[string | null, string]> = [[null, gapAfter]];
    const safeBefore = before && !hasBlankLine(before.gap) ? '\n\n' : null;
    const safeAfter = after && !hasBlankLine(gapAfter) ? '\n\n' : gapAfter;
    if (safeBefore !== null || safeAfter !== gapAfter) boundaries.push([safeBefore, safeAfter]);

    for (const [gapBefore, gapAfterUsed] of boundaries) {
      for (const candidate of candidates) {
        const checked = this.#check(candidate, blocks, before, after, gapBefore ?? before?.gap ?? '', gapAfterUsed);
        if (checked) return { ...checked, gapBefore };
      }
    }
    // Markdown cannot say this exactly (an empty paragraph, for one): write each block alone.
    const sources = blocks.map((b) => serializeBlocks([b], 'full'));
    const gaps = sources.map((_, i) => (i + 1 < sources.length ? '\n\n' : after ? safeAfter : gapAfter));
    return { sources, gaps, gapBefore: safeBefore };
  }

  /**
   * The patched text without the escapes it brought in that CommonMark does not need there (a
   * `*` that cannot open or close emphasis where it stands, say): each is left out when the text
   * still reads the same without it.
   */
  #withoutNeedlessEscapes(
    patched: Patch,
    blocks: PMNode[],
    before: { source: string; block: PMNode; gap: string } | null,
    after: { source: string; block: PMNode } | null,
    gapAfter: string,
  ): string {
    const escapes = escapesIn(patched.text, patched.from, patched.to);
    if (escapes.length === 0) return patched.text;
    const reads = (text: string) => this.#check(text, blocks, before, after, before?.gap ?? '', gapAfter) !== null;
    const without = (drop: ReadonlySet<number>) => {
      let out = '';
      let last = 0;
      for (const at of escapes) {
        if (!drop.has(at)) continue;
        out += patched.text.slice(last, at);
        last = at + 1;
      }
      return out + patched.text.slice(last);
    };
    const all = new Set(escapes);
    if (reads(without(all))) return without(all);
    if (!reads(patched.text)) return patched.text;
    const dropped = new Set<number>();
    for (const at of escapes) {
      dropped.add(at);
      if (!reads(without(dropped))) dropped.delete(at);
    }
    return without(dropped);
  }

  /** Reads the candidate in its place; its block texts and gaps when it reads as `blocks`. */
  #check(
    candidate: string,
    blocks: PMNode[],
    before: { source: string; block: PMNode } | null,
    after: { source: string; block: PMNode } | null,
    gapBefore: string,
    gapAfter: string,
  ): { sources: string[]; gaps: string[] } | null {
    const head = before ? before.source + gapBefore : '';
    const tail = after ? gapAfter + after.source : '';
    const parsed = parseWithLayout(head + candidate + tail, this.#references());
    const layout = parsed.layout;
    if (!layout || layout.lead !== '') return null;
    const expected = [...(before ? [before.block] : []), ...blocks, ...(after ? [after.block] : [])];
    if (!sameBlocks(layout.blocks, expected)) return null;
    const from = before ? 1 : 0;
    const sources = layout.sources.slice(from, from + blocks.length);
    const gaps = layout.gaps.slice(from, from + blocks.length);
    if (sources.join('') === '' && blocks.some((b) => b.content.size > 0)) return null;
    gaps[gaps.length - 1] = gapAfter;
    // the pieces must give back the candidate exactly
    let joined = '';
    for (let i = 0; i < sources.length; i++) joined += sources[i] + (i + 1 < sources.length ? gaps[i] : '');
    if (joined !== candidate.replace(/\s+$/, '') && joined !== candidate) return null;
    return { sources, gaps };
  }
}

function childrenOf(doc: PMNode): PMNode[] {
  const out: PMNode[] = [];
  doc.forEach((child) => out.push(child));
  return out;
}

/** A Markdown body opened in the editor: its document, and its text as edits change it. */
export class MarkdownBody {
  #tracker: SourceTracker;

  constructor(text: string) {
    this.#tracker = new SourceTracker(text);
  }

  /** The document the body reads as. */
  get doc(): PMNode {
    return this.#tracker.doc;
  }

  /** The body's text as last written. */
  get text(): string {
    return this.#tracker.text;
  }

  /** The text of a later state of the document; untouched blocks keep their exact text. */
  textOf(doc: PMNode): string {
    return this.#tracker.update(doc);
  }

  /**
   * Where each top-level block of the document last written stands in the body, [from, to);
   * null when the body's blocks could not be told apart (then the whole body is one span).
   */
  blockSpans(): Array<[number, number]> | null {
    return this.#tracker.spans();
  }
}
