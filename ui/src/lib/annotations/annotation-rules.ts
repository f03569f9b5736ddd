// Pure rules of prose annotations, note source links and the popovers that show them: where a
// stored annotation is drawn, what the "@" field means, where a popover may stand.
import type { NoteSourceLink, ProseAnnotation } from '$lib/contract.generated';
import type { ImageLayout } from '$lib/editor/prose-editor';
import { normalizeImageReference } from '$lib/editor/document-rules';
import { annotationTypeFor, isValidAnnotationCode, normalizeAnnotationCode, type ProseAnnotationType } from '$lib/annotation-types';

export type { NoteSourceLink, ProseAnnotation };

// ---- popover places ------------------------------------------------------------------------

export interface Point {
  x: number;
  y: number;
}

/**
 * A popover's top-left corner moved so that a box of the given size (never wider or taller
 * than the window less 24 px) stays 12 px inside the window.
 */
export function clampPopover(at: Point, box: { width: number; height: number }, window: { width: number; height: number }): Point {
  const width = Math.min(box.width, window.width - 24);
  const height = Math.min(box.height, window.height - 24);
  return {
    x: Math.max(12, Math.min(at.x, window.width - 12 - width)),
    y: Math.max(12, Math.min(at.y, window.height - 12 - height)),
  };
}

export const ANNOTATION_POPOVER_BOX = { width: 456, height: 520 };
export const IMAGE_POPOVER_BOX = { width: 324, height: 420 };

/** The "@" field beside the end of the selection. */
export function composerPosition(right: number, top: number, window: { width: number; height: number }): Point {
  return { x: Math.min(window.width - 280, Math.max(12, right + 8)), y: Math.min(window.height - 132, Math.max(12, top - 8)) };
}

// ---- drawing stored annotations --------------------------------------------------------------

const CONTEXT_CHARACTERS = 80;

function trimmedRange(body: string, start: number, end: number): { start: number; end: number } | null {
  const slice = body.slice(start, end);
  const lead = slice.length - slice.trimStart().length;
  const tail = slice.length - slice.trimEnd().length;
  return end - tail > start + lead ? { start: start + lead, end: end - tail } : null;
}

/**
 * The body range a stored annotation is drawn on: its anchors when the text there is its
 * snapshot (or, trimmed, the trimmed snapshot); else, as the back end finds it when listing,
 * the one place of the snapshot in the text, or the one place whose text before or after agrees
 * with what stood there. Null when the passage cannot be placed (its words were changed).
 * Only the words are drawn, without the blanks around them.
 */
export function annotationRange(
  body: string,
  annotation: Pick<ProseAnnotation, 'anchorStart' | 'anchorEnd' | 'selectedTextSnapshot'> &
    Partial<Pick<ProseAnnotation, 'prefixText' | 'suffixText'>>,
): { start: number; end: number } | null {
  const snapshot = annotation.selectedTextSnapshot ?? '';
  const trimmed = snapshot.trim();
  if (!trimmed) return null;
  const clamp = (n: number) => Math.max(0, Math.min(Number.isFinite(n) ? Math.round(n) : 0, body.length));
  const a = clamp(annotation.anchorStart);
  const b = clamp(annotation.anchorEnd);
  if (b > a) {
    const slice = body.slice(a, b);
    if (slice === snapshot || slice.trim() === trimmed) return trimmedRange(body, a, b);
  }
  const places: number[] = [];
  for (let at = body.indexOf(snapshot); at >= 0; at = body.indexOf(snapshot, at + snapshot.length)) places.push(at);
  const agreeing =
    places.length === 1
      ? places
      : places.filter((at) => {
          const around = annotationContext(body, at, at + snapshot.length);
          return (
            (!!annotation.prefixText && around.prefixText.endsWith(annotation.prefixText)) ||
            (!!annotation.suffixText && around.suffixText.startsWith(annotation.suffixText))
          );
        });
  return agreeing.length === 1 ? trimmedRange(body, agreeing[0], agreeing[0] + snapshot.length) : null;
}

/** Whether an annotation of `documentPath` is drawn in the editor of `editorPath`. */
export function isDrawn(annotation: Pick<ProseAnnotation, 'status' | 'documentPath'>, editorPath: string): boolean {
  return annotation.status === 'active' && samePath(annotation.documentPath, editorPath);
}

export function samePath(a: string, b: string): boolean {
  const norm = (p: string) => p.trim().replace(/\\/g, '/').replace(/^\/+/, '');
  return norm(a) === norm(b);
}

/** The capsule's title: the meaning, with the comment after a colon when there is one. */
export function annotationTitle(type: ProseAnnotationType, comment: string): string {
  const note = comment.trim();
  return note ? `${type.meaning}: ${note}` : type.meaning;
}

/** What a capsule shows: the code, its colour and its title. */
export function capsuleOf(
  annotation: Pick<ProseAnnotation, 'mark' | 'comment'>,
  types: readonly ProseAnnotationType[],
): { code: string; hex: string; title: string } {
  const type = annotationTypeFor(annotation.mark, types);
  return { code: type.code, hex: type.hex, title: annotationTitle(type, annotation.comment ?? '') };
}

// ---- the "@" field ---------------------------------------------------------------------------

/** Up to 80 characters (not splitting a character of two code units) on each side of a range. */
export function annotationContext(body: string, start: number, end: number): { prefixText: string; suffixText: string } {
  const before = Array.from(body.slice(Math.max(0, start - 2 * CONTEXT_CHARACTERS), start));
  const after = Array.from(body.slice(end, end + 2 * CONTEXT_CHARACTERS));
  return {
    prefixText: before
      .slice(-CONTEXT_CHARACTERS)
      .join('')
      .replace(/^[\udc00-\udfff]/, ''),
    suffixText: after
      .slice(0, CONTEXT_CHARACTERS)
      .join('')
      .replace(/[\ud800-\udbff]$/, ''),
  };
}

/** The field's first word as a code (lower case, without "@") and the rest. */
export function composerParts(field: string): { typed: string; rest: string } {
  const text = field.trimStart();
  const match = /^(\S*)\s*([\s\S]*)$/.exec(text)!;
  return { typed: match[1].replace(/^@/, '').toLowerCase(), rest: match[2].trim() };
}

/** The codes of the list that start with the typed code. */
export function composerHints(field: string, types: readonly ProseAnnotationType[]): ProseAnnotationType[] {
  const { typed } = composerParts(field);
  return types.filter((t) => t.code.startsWith(typed));
}

/** The field with its typed code replaced by a code and a space, the rest kept. */
export function completeComposer(field: string, code: string): string {
  const { rest } = composerParts(field);
  return `@${code} ${rest}`;
}

/**
 * What Enter or Tab does: complete the code when the typed word begins some codes but is no
 * code itself; otherwise Enter submits and Tab does nothing.
 */
export function composerKey(field: string, key: 'Enter' | 'Tab', types: readonly ProseAnnotationType[]): { complete: string } | 'submit' | null {
  const { typed } = composerParts(field);
  const hints = composerHints(field, types);
  if (hints.length > 0 && !types.some((t) => t.code === typed)) return { complete: completeComposer(field, hints[0].code) };
  return key === 'Enter' ? 'submit' : null;
}

/** The annotation the field asks for, or the sentence that says why not. */
export function parseComposer(
  field: string,
  types: readonly ProseAnnotationType[],
): { type: ProseAnnotationType; comment: string } | { error: string } {
  const { typed, rest } = composerParts(field);
  const code = normalizeAnnotationCode(typed);
  const type = types.find((t) => t.code === code);
  if (!type || code !== typed || !isValidAnnotationCode(code)) return { error: 'Choose an annotation code.' };
  return { type, comment: rest };
}

// ---- note source links -----------------------------------------------------------------------

const CLOSING_MARKS = new Set(['"', '\u201d', '\u2019', "'", '\u00bb', '\u203a', ')', ']', '}']);

/**
 * Where a note's link is drawn in the editor text: its quoted text (first occurrence) and the
 * button after it and any closing quotation marks, apostrophes or brackets; a quote that is not
 * in the note puts the button at the link's anchor offset.
 */
export function sourceLinkPlacement(
  text: string,
  link: Pick<NoteSourceLink, 'targetSelectedText' | 'noteAnchorOffset'>,
): { from: number; to: number; button: number } {
  const quote = (link.targetSelectedText ?? '').trim();
  const at = quote ? text.indexOf(quote) : -1;
  if (at < 0) {
    const offset = Number.isFinite(link.noteAnchorOffset) ? Math.round(link.noteAnchorOffset) : 0;
    const button = Math.max(0, Math.min(offset, text.length));
    return { from: button, to: button, button };
  }
  let button = at + quote.length;
  while (button < text.length && CLOSING_MARKS.has(text[button])) button++;
  return { from: at, to: at + quote.length, button };
}

export function sourceLinkTitle(link: Pick<NoteSourceLink, 'status' | 'targetSelectedText'>): string {
  if (link.status === 'unresolved') return 'Source link unresolved';
  return `Highlight "${(link.targetSelectedText ?? '').trim()}" in the manuscript`;
}

// ---- image layouts ---------------------------------------------------------------------------

/** The list with `layout` in place of the one with its id or its source, else added. */
export function withLayout<T extends ImageLayout>(list: readonly T[], layout: T): T[] {
  const src = normalizeImageReference(layout.imageSrc);
  const same = (l: T) => (!!layout.id && l.id === layout.id) || normalizeImageReference(l.imageSrc) === src;
  const at = list.findIndex(same);
  const rest = list.filter((l) => !same(l));
  if (at < 0) return [...rest, layout];
  rest.splice(Math.min(at, rest.length), 0, layout);
  return rest;
}

/** The list without the layouts of the given sources. */
export function withoutLayouts<T extends ImageLayout>(list: readonly T[], ...sources: string[]): T[] {
  const gone = new Set(sources.map(normalizeImageReference));
  return list.filter((l) => !gone.has(normalizeImageReference(l.imageSrc)));
}

/** A place for a floating popover to stand at: its top-left corner at the point. */
export function pointAnchor(at: Point): { getBoundingClientRect: () => DOMRect } {
  return { getBoundingClientRect: () => new DOMRect(at.x, at.y, 0, 0) };
}
