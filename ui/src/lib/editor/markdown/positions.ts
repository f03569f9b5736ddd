// Positions in the editor's document and offsets in the Markdown body, mapped exactly: each
// top-level block knows where its text stands in the body, and inside a block the characters
// the editor shows are matched with the characters of its Markdown.
import diff from 'fast-diff';
import type { Node as PMNode } from 'prosemirror-model';
import { Selection } from 'prosemirror-state';
import { mapThrough, type Bias } from './diff-offsets';

/** Text a leaf node adds to the editor's plain text. */
export function leafText(node: PMNode): string {
  return node.type.name === 'hard_break' ? '\n' : '';
}

/** The editor's plain text: its text runs, with a line break between blocks. */
export function editorText(doc: PMNode, from = 0, to = doc.content.size): string {
  return doc.textBetween(from, to, '\n', leafText);
}

/** The document position of an offset into the plain text of `node` (which starts at `start`). */
export function positionAtTextOffset(node: PMNode, start: number, target: number): number {
  let acc = 0;
  let first = true;
  let result = -1;
  let lastTextEnd = -1;
  node.descendants((child, rel) => {
    if (result >= 0) return false;
    const pos = start + rel;
    if (child.isTextblock) {
      if (!first) acc += 1;
      first = false;
      lastTextEnd = pos + 1;
      if (target <= acc) {
        result = pos + 1;
        return false;
      }
    }
    if (child.isText) {
      const len = child.text!.length;
      if (target <= acc + len) {
        result = pos + (target - acc);
        return false;
      }
      acc += len;
      lastTextEnd = pos + len;
    } else if (child.isInline) {
      const len = leafText(child).length;
      if (len > 0 && target < acc + len) {
        result = pos;
        return false;
      }
      acc += len;
      lastTextEnd = pos + child.nodeSize;
    }
    return true;
  });
  if (result >= 0) return result;
  return lastTextEnd >= 0 ? lastTextEnd : start;
}

function blockSpans(doc: PMNode, spans: Array<[number, number]> | null, body: string): Array<[number, number]> {
  if (spans && spans.length === doc.childCount) return spans;
  return [[0, body.length]];
}

/** The body offset of a document position. */
export function bodyOffsetAt(doc: PMNode, body: string, rawSpans: Array<[number, number]> | null, pos: number, bias: Bias = 'right'): number {
  const spans = blockSpans(doc, rawSpans, body);
  if (spans.length === 1 && doc.childCount !== 1) {
    // the body could not be split into blocks: match the whole text
    const k = editorText(doc, 0, pos).length;
    return mapThrough(diff(editorText(doc), body), k, bias);
  }
  const clamped = Math.max(0, Math.min(pos, doc.content.size));
  const $pos = doc.resolve(clamped);
  const index = Math.min($pos.index(0), doc.childCount - 1);
  let blockStart = 0;
  for (let i = 0; i < index; i++) blockStart += doc.child(i).nodeSize;
  const block = doc.child(index);
  const inner = Math.max(blockStart, Math.min(clamped, blockStart + block.nodeSize));
  const k = editorText(doc, blockStart, inner).length;
  const [from, to] = spans[index];
  const source = body.slice(from, to);
  return from + Math.min(mapThrough(diff(editorText(doc, blockStart, blockStart + block.nodeSize), source), k, bias), source.length);
}

/** The document position of a body offset. */
export function positionAtBodyOffset(doc: PMNode, body: string, rawSpans: Array<[number, number]> | null, offset: number): number {
  const spans = blockSpans(doc, rawSpans, body);
  const target = Math.max(0, Math.min(Math.round(offset), body.length));
  if (spans.length === 1 && doc.childCount !== 1) {
    const k = mapThrough(diff(body, editorText(doc)), target);
    return positionAtTextOffset(doc, 0, k);
  }
  // the block holding the offset, or the first block after it (the end when there is none)
  const index = spans.findIndex(([, to]) => target <= to);
  if (index < 0) return Selection.atEnd(doc).from;
  let blockStart = 0;
  for (let i = 0; i < index; i++) blockStart += doc.child(i).nodeSize;
  const block = doc.child(index);
  const [from, to] = spans[index];
  const local = Math.max(0, target - from);
  const k = mapThrough(diff(body.slice(from, to), editorText(doc, blockStart, blockStart + block.nodeSize)), local);
  return positionAtTextOffset(block, blockStart + 1, k);
}

/**
 * Where an offset into `before` stands in `after`, the same text edited: text typed at or before
 * it moves it on, text removed around it leaves it where the removal was.
 */
export function offsetThroughEdit(before: string, after: string, offset: number): number {
  if (before === after) return offset;
  let oldAt = 0;
  let newAt = 0;
  for (const [op, text] of diff(before, after)) {
    const n = text.length;
    if (op === diff.INSERT) {
      newAt += n;
      continue;
    }
    if (offset < oldAt + n) return op === diff.EQUAL ? newAt + (offset - oldAt) : newAt;
    oldAt += n;
    if (op === diff.EQUAL) newAt += n;
  }
  return newAt;
}
