// The open document's prose annotations and note source links, the "@" field that adds an
// annotation, the popover of one annotation with its note, and the image layout popover. Every
// answer is kept only while the document it was asked for is still the open one, and every
// request names the document its editor was made for.
import { commandBridge, errorText } from '$lib/bridge';
import type { MarkdownDocument } from '$lib/contract.generated';
import { preferences } from '$lib/state/preferences.svelte';
import { registerEscapeLayer } from '$lib/state/escape';
import { workspace } from '$lib/state/workspace.svelte';
import { mainPane } from '$lib/state/main-pane.svelte';
import { openedDocument } from '$lib/state/opened-document.svelte';
import { refreshAnnotationCounts } from '$lib/tree/tree.svelte';
import { readFrontmatter } from '$lib/vocabulary';
import type { ImageLayout, ProseEditor } from '$lib/editor/prose-editor';
import { splitFrontmatter } from '$lib/editor/document-rules';
import { followNoteSourceLink, savePendingDocument, session } from '$lib/editor/session.svelte';
import {
  ANNOTATION_POPOVER_BOX,
  IMAGE_POPOVER_BOX,
  annotationContext,
  clampPopover,
  composerKey,
  composerPosition,
  parseComposer,
  withLayout,
  withoutLayouts,
  type NoteSourceLink,
  type Point,
  type ProseAnnotation,
} from './annotation-rules';

export interface DocumentKey {
  projectPath: string;
  relativePath: string;
}

export function keyOf(doc: DocumentKey | null | undefined): string {
  return doc ? `${doc.projectPath}::${doc.relativePath}` : '';
}

export interface Composer extends DocumentKey, Point {
  field: string;
  anchorStart: number;
  anchorEnd: number;
  selectedTextSnapshot: string;
  prefixText: string;
  suffixText: string;
  status: string;
  saving: boolean;
  /** Whether the field stands beside the selection yet. */
  placed: boolean;
}

export interface ImagePopover extends DocumentKey, Point {
  imageSrc: string;
  imageAlt: string;
  sizePreset: string;
  alignment: string;
  caption: string;
  status: string;
}

class AnnotationState {
  /** The document whose annotations and links are held. */
  documentKey = $state('');
  list = $state.raw<ProseAnnotation[]>([]);
  links = $state.raw<NoteSourceLink[]>([]);
  /** Annotation id -> a note typed in the popover and not saved yet. Kept for the page's life. */
  drafts = $state<Record<string, string>>({});
  composer = $state<Composer | null>(null);
  popover = $state<(Point & { id: string; projectPath: string }) | null>(null);
  popoverStatus = $state('');
  saving = $state(false);
  image = $state<ImagePopover | null>(null);
  /**
   * Opens the image picker to replace an image, once the page offers one; the picker calls
   * `replaced` once the new image is in the text.
   */
  replacePicker = $state<((image: { imageSrc: string; imageAlt: string }, replaced: (src: string, alt: string) => Promise<void>) => void) | null>(
    null,
  );
}

export const annotations = new AnnotationState();

const windowSize = () => ({ width: window.innerWidth, height: window.innerHeight });

function openDocumentKey(): string {
  return keyOf(openedDocument.activeDocument);
}

function errorToStatus(error: unknown): string {
  return errorText(error);
}

// ---- loading -----------------------------------------------------------------------------------

export function closeAnnotationPopovers(): void {
  annotations.composer = null;
  annotations.popover = null;
  annotations.image = null;
}

/** A document was opened: its annotations (and a note's source links) are listed. */
export async function annotationsForDocument(doc: MarkdownDocument, isPdf: boolean): Promise<void> {
  const key = keyOf(doc);
  // What belongs to another document closes. This runs a moment after the document's text is
  // painted: a field or image popover the author has opened on it since then stays open.
  if (keyOf(annotations.composer) !== key) annotations.composer = null;
  if (keyOf(annotations.image) !== key) annotations.image = null;
  if (annotations.documentKey !== key) {
    annotations.popover = null;
    annotations.documentKey = key;
    setList([]);
    annotations.links = [];
  }
  // a book kept in the browser has no annotation store: nothing to list
  if (isPdf || workspace.browserMode) return;
  const isNote = (readFrontmatter(doc.markdown).flat['type'] ?? '').trim() === 'note';
  await Promise.all([
    (async () => {
      try {
        // A mark made, changed or removed while the list was being read is in the store but
        // perhaps not in what was read: the list is read again rather than put back as it was.
        for (let attempt = 1; attempt <= 3; attempt++) {
          const asked = listChanges;
          const list = await commandBridge('list_prose_annotations', {
            request: { projectPath: doc.projectPath, documentPath: doc.relativePath },
          });
          if (annotations.documentKey !== key || openDocumentKey() !== key) return;
          if (asked === listChanges) {
            setList(list ?? []);
            return;
          }
        }
      } catch (error) {
        if (openDocumentKey() === key) mainPane.setStatus(errorText(error));
      }
    })(),
    (async () => {
      if (!isNote) return;
      try {
        const links = await commandBridge('list_note_source_links', {
          request: { projectPath: doc.projectPath, notePath: doc.relativePath },
        });
        if (annotations.documentKey === key && openDocumentKey() === key) annotations.links = links ?? [];
      } catch (error) {
        if (openDocumentKey() === key) mainPane.setStatus(errorText(error));
      }
    })(),
  ]);
}

/** Counts the changes to the list, so that a reading of it overtaken by one is not used. */
let listChanges = 0;

function setList(list: ProseAnnotation[]): void {
  listChanges++;
  annotations.list = list;
}

function replaceInList(annotation: ProseAnnotation): void {
  const at = annotations.list.findIndex((a) => a.id === annotation.id);
  setList(at < 0 ? [...annotations.list, annotation] : annotations.list.map((a, i) => (i === at ? annotation : a)));
}

// ---- the "@" field -----------------------------------------------------------------------------

/** Where a document position stands on the screen, once the editor has drawn it. */
function screenPoint(editor: ProseEditor, pos: number): { right: number; top: number } | null {
  try {
    const coords = editor.view.coordsAtPos(pos);
    return { right: coords.right, top: coords.top };
  } catch {
    return null;
  }
}

/** "@" typed over a selection in the editor of `own`: the field opens beside the selection. */
export function openComposer(editor: ProseEditor, own: DocumentKey): boolean {
  if (!editor.mounted || keyOf(own) !== openDocumentKey()) return false;
  const { selection } = editor.view.state;
  if (selection.empty) return false;
  const body = splitFrontmatter(editor.flush()).body;
  const start = editor.bodyOffsetAt(selection.from, 'right');
  const end = editor.bodyOffsetAt(selection.to, 'left');
  if (end <= start) return false;
  // the passage as it stands in the file, so that it is found there again however it is marked up
  const snapshot = body.slice(start, end);
  if (!snapshot.trim()) return false;
  // The "@" is in the page's text while this runs (the editor puts its text back afterwards): the
  // field is placed beside the selection's end once the text is drawn again.
  const at: Point = { x: 12, y: 12 };
  requestAnimationFrame(() => {
    const corner = editor.mounted ? screenPoint(editor, selection.to) : null;
    const composer = annotations.composer;
    if (!composer || composer.anchorStart !== start || composer.anchorEnd !== end) return;
    Object.assign(composer, corner ? composerPosition(corner.right, corner.top, windowSize()) : {}, { placed: true });
  });
  annotations.popover = null;
  annotations.composer = {
    projectPath: own.projectPath,
    relativePath: own.relativePath,
    ...at,
    field: '@',
    anchorStart: start,
    anchorEnd: end,
    selectedTextSnapshot: snapshot,
    ...annotationContext(body, start, end),
    status: '',
    saving: false,
    placed: false,
  };
  return true;
}

export function closeComposer(): void {
  annotations.composer = null;
}

/** Enter or Tab in the field: completes a begun code, or (Enter) makes the annotation. */
export function composerEnterOrTab(key: 'Enter' | 'Tab'): boolean {
  const composer = annotations.composer;
  if (!composer) return false;
  const action = composerKey(composer.field, key, preferences.value.proseAnnotationTypes);
  if (action === null) return false;
  if (action === 'submit') void submitComposer();
  else {
    composer.field = action.complete;
    composer.status = '';
  }
  return true;
}

/**
 * Keys typed right after "@", before the field has the focus, go into the field (never into
 * the text, which would replace the selected passage). True when the key was taken.
 */
export function composerTyped(input: { text: string } | { key: string }): boolean {
  const composer = annotations.composer;
  if (!composer || composer.saving) return false;
  if ('text' in input) {
    composer.field += input.text;
    composer.status = '';
    return true;
  }
  switch (input.key) {
    case 'Escape':
      closeComposer();
      return true;
    case 'Backspace':
      composer.field = composer.field.slice(0, -1);
      return true;
    case 'Enter':
    case 'Tab':
      composerEnterOrTab(input.key);
      return true;
    case 'Delete':
      return true;
    default:
      return false;
  }
}

export async function submitComposer(): Promise<void> {
  const composer = annotations.composer;
  if (!composer || composer.saving) return;
  const parsed = parseComposer(composer.field, preferences.value.proseAnnotationTypes);
  if ('error' in parsed) {
    composer.status = parsed.error;
    return;
  }
  const key = keyOf(composer);
  composer.status = 'Saving...';
  composer.saving = true;
  try {
    // the back end finds the passage in the file: what was typed before it is written first
    if (openDocumentKey() === key) await savePendingDocument();
    const created = await commandBridge('create_prose_annotation', {
      request: {
        projectPath: composer.projectPath,
        documentPath: composer.relativePath,
        mark: parsed.type.code,
        label: parsed.type.meaning,
        comment: parsed.comment,
        selectedTextSnapshot: composer.selectedTextSnapshot,
        anchorStart: composer.anchorStart,
        anchorEnd: composer.anchorEnd,
        prefixText: composer.prefixText,
        suffixText: composer.suffixText,
      },
    });
    if (annotations.documentKey === key && created) replaceInList(created);
    void refreshAnnotationCounts(composer.projectPath);
    if (annotations.composer === composer) annotations.composer = null;
  } catch (error) {
    composer.status = errorToStatus(error);
  } finally {
    composer.saving = false;
  }
}

// ---- the annotation popover ----------------------------------------------------------------------

export function openedAnnotation(): ProseAnnotation | null {
  const id = annotations.popover?.id;
  return id ? (annotations.list.find((a) => a.id === id) ?? null) : null;
}

/** The note shown for an annotation: its unsaved draft, else its stored comment. */
export function noteOf(annotation: ProseAnnotation): string {
  return annotations.drafts[annotation.id] ?? annotation.comment ?? '';
}

export function openAnnotationPopover(id: string, x: number, y: number): void {
  if (annotations.popover?.id === id) return;
  const annotation = annotations.list.find((a) => a.id === id);
  if (!annotation) return;
  const projectPath = annotations.documentKey.split('::')[0] ?? '';
  annotations.composer = null;
  annotations.popoverStatus = '';
  annotations.popover = { id, projectPath, ...clampPopover({ x, y }, ANNOTATION_POPOVER_BOX, windowSize()) };
}

export function moveAnnotationPopover(at: Point): void {
  if (annotations.popover) annotations.popover = { ...annotations.popover, ...clampPopover(at, ANNOTATION_POPOVER_BOX, windowSize()) };
}

/** Closing keeps what was typed as a draft of that annotation. */
export function closeAnnotationPopover(): void {
  annotations.popover = null;
}

/** The annotation whose note is being saved, with the note sent. */
let savingNoteOf: { id: string; comment: string } | null = null;

export function setNote(annotation: ProseAnnotation, text: string): void {
  annotations.popoverStatus = '';
  const drafts = { ...annotations.drafts };
  // while a save is under way the stored comment is about to change: a note typed back to the
  // old comment stays a draft, or the answer would show the note sent instead
  const saving = savingNoteOf?.id === annotation.id && savingNoteOf.comment !== text;
  if (text === (annotation.comment ?? '') && !saving) delete drafts[annotation.id];
  else drafts[annotation.id] = text;
  annotations.drafts = drafts;
}

export async function saveNote(annotation: ProseAnnotation): Promise<void> {
  const comment = noteOf(annotation);
  if (annotations.saving || comment === (annotation.comment ?? '')) return;
  const projectPath = annotations.popover?.projectPath ?? annotations.documentKey.split('::')[0];
  annotations.saving = true;
  annotations.popoverStatus = 'Saving...';
  savingNoteOf = { id: annotation.id, comment };
  try {
    const stored = await commandBridge('update_prose_annotation', {
      request: { projectPath, annotationId: annotation.id, comment },
    });
    // The answer carries the offsets the annotation was made at; the list keeps the places it
    // was found at when listed, so the highlight stays on its words.
    const current = annotations.list.find((a) => a.id === annotation.id);
    if (current && stored) replaceInList({ ...current, comment: stored.comment, label: stored.label, updatedAt: stored.updatedAt });
    if (annotations.drafts[annotation.id] === comment) {
      const drafts = { ...annotations.drafts };
      delete drafts[annotation.id];
      annotations.drafts = drafts;
    }
    // typing that went on meanwhile is still a draft, not saved
    if (annotations.popover?.id === annotation.id && !(annotation.id in annotations.drafts)) annotations.popoverStatus = 'Saved';
    void refreshAnnotationCounts(projectPath);
  } catch (error) {
    if (annotations.popover?.id === annotation.id) annotations.popoverStatus = errorToStatus(error);
  } finally {
    savingNoteOf = null;
    annotations.saving = false;
  }
}

export async function deleteAnnotation(annotation: ProseAnnotation): Promise<void> {
  const projectPath = annotations.popover?.projectPath ?? annotations.documentKey.split('::')[0];
  mainPane.setStatus('');
  try {
    await commandBridge('delete_prose_annotation', { request: { projectPath, annotationId: annotation.id } });
    setList(annotations.list.filter((a) => a.id !== annotation.id));
    const drafts = { ...annotations.drafts };
    delete drafts[annotation.id];
    annotations.drafts = drafts;
    if (annotations.popover?.id === annotation.id) annotations.popover = null;
    void refreshAnnotationCounts(projectPath);
  } catch (error) {
    mainPane.setStatus(errorText(error));
  }
}

// ---- note source links ---------------------------------------------------------------------------

function setLinkStatus(id: string, status: string): void {
  annotations.links = annotations.links.map((l) => (l.id === id ? { ...l, status } : l));
}

/** A note's source button: the linked passage opens, selected; a lost passage is marked. */
export async function locateSourceLink(id: string): Promise<void> {
  const note = openedDocument.activeDocument;
  const link = annotations.links.find((l) => l.id === id);
  if (!note || !link) return;
  const before = link.status;
  setLinkStatus(id, 'active');
  const followed = await followNoteSourceLink(note, id, link.noteAnchorOffset);
  // an answer overtaken by another opening says nothing of the link
  if (followed === false && annotations.documentKey === keyOf(note)) setLinkStatus(id, 'unresolved');
  else if (followed === null && annotations.documentKey === keyOf(note)) setLinkStatus(id, before);
}

// ---- image layouts -------------------------------------------------------------------------------

/** A left press on an image in the editor of `own`: its layout popover opens beside it. */
export function openImagePopover(editor: ProseEditor, own: DocumentKey, image: { imageSrc: string; imageAlt: string; element: HTMLElement }): void {
  if (!editor.mounted || keyOf(own) !== openDocumentKey()) return;
  const box = image.element.getBoundingClientRect();
  const layout = editor.layoutFor(image.imageSrc);
  annotations.popover = null;
  annotations.composer = null;
  annotations.image = {
    projectPath: own.projectPath,
    relativePath: own.relativePath,
    ...clampPopover({ x: box.right + 10, y: box.top - 8 }, IMAGE_POPOVER_BOX, windowSize()),
    imageSrc: image.imageSrc,
    imageAlt: image.imageAlt,
    sizePreset: layout.size,
    alignment: layout.alignment,
    caption: layout.caption,
    status: '',
  };
}

export function closeImagePopover(): void {
  annotations.image = null;
}

/** The editor of the image popover's document, when it is still the one shown. */
function imageEditor(popover: ImagePopover): ProseEditor | null {
  const editor = session.editor;
  if (!editor?.mounted || editor.currentDocumentPath() !== popover.relativePath || openDocumentKey() !== keyOf(popover)) return null;
  return editor;
}

function keepLayout(own: DocumentKey, apply: (list: ImageLayout[]) => ImageLayout[]): void {
  // only while the document the change was made in is still open
  if (openDocumentKey() !== keyOf(own)) return;
  session.imageLayouts = apply(session.imageLayouts);
}

// The back end may run two commands at once, so a layout write finishing after a later one would
// put the older layout back (a caption stored as its field loses the focus to the alignment
// clicked next). The writes go one after another, in the order they were made.
let layoutWrites: Promise<unknown> = Promise.resolve();

function layoutWrite<T>(write: () => Promise<T>): Promise<T> {
  const turn = layoutWrites.then(write);
  layoutWrites = turn.catch(() => {});
  return turn;
}

/** Stores the popover's size, alignment, caption and alt text for its image. */
export async function saveImageLayout(
  popover: ImagePopover,
  change: Partial<Pick<ImagePopover, 'sizePreset' | 'alignment' | 'caption' | 'imageAlt'>>,
): Promise<void> {
  Object.assign(popover, change);
  popover.status = '';
  try {
    // the layout as it stands when the write's turn comes: every change made until then
    const stored = await layoutWrite(() =>
      commandBridge('upsert_image_layout', {
        request: {
          projectPath: popover.projectPath,
          documentPath: popover.relativePath,
          imageSrc: popover.imageSrc,
          imageAlt: popover.imageAlt,
          sizePreset: popover.sizePreset,
          alignment: popover.alignment,
          caption: popover.caption,
        },
      }),
    );
    if (stored) keepLayout(popover, (list) => withLayout(list, stored));
  } catch (error) {
    popover.status = errorToStatus(error);
  }
}

/** The alt text goes into the image in the text, then into its layout. */
export async function saveImageAlt(popover: ImagePopover, alt: string): Promise<void> {
  if (alt === popover.imageAlt) return;
  const editor = imageEditor(popover);
  if (!editor || !editor.replaceSelectedImage(popover.imageSrc, alt)) {
    popover.status = 'The image could not be changed.';
    return;
  }
  await saveImageLayout(popover, { imageAlt: alt });
}

export async function removeImage(popover: ImagePopover): Promise<void> {
  const editor = imageEditor(popover);
  if (!editor || !editor.removeSelectedImage()) {
    popover.status = 'The image could not be removed.';
    return;
  }
  if (annotations.image === popover) annotations.image = null;
  try {
    await layoutWrite(() =>
      commandBridge('delete_image_layout', {
        request: { projectPath: popover.projectPath, documentPath: popover.relativePath, imageSrc: popover.imageSrc },
      }),
    );
    keepLayout(popover, (list) => withoutLayouts(list, popover.imageSrc));
  } catch (error) {
    mainPane.setStatus(errorText(error));
  }
}

/**
 * "Replace": the picker takes the place of the popover, with the image still chosen in the text;
 * once the picker has put the new image there, the old source's layout moves to the new one.
 */
export function replaceImage(popover: ImagePopover): void {
  const open = annotations.replacePicker;
  if (!open) return;
  const target: DocumentKey & { imageSrc: string } = {
    projectPath: popover.projectPath,
    relativePath: popover.relativePath,
    imageSrc: popover.imageSrc,
  };
  if (annotations.image === popover) annotations.image = null;
  open({ imageSrc: popover.imageSrc, imageAlt: popover.imageAlt }, (src, alt) => moveImageLayout(target, src, alt));
}

/** The layout of a replaced image goes with its new source; a failure is the caller's to show. */
async function moveImageLayout(target: DocumentKey & { imageSrc: string }, newImageSrc: string, newImageAlt: string): Promise<void> {
  // after the layout writes made before it, as the writes above are
  const moved = await layoutWrite(() =>
    commandBridge('replace_image_layout_src', {
      request: { projectPath: target.projectPath, documentPath: target.relativePath, oldImageSrc: target.imageSrc, newImageSrc, newImageAlt },
    }),
  );
  keepLayout(target, (list) => {
    const rest = withoutLayouts(list, target.imageSrc, newImageSrc);
    return moved ? [...rest, moved] : rest;
  });
}

// ---- Escape --------------------------------------------------------------------------------------

// The annotation popover closes first, before the menus and the word assistant.
registerEscapeLayer({ isOpen: () => !!annotations.popover, close: closeAnnotationPopover }, 0);
registerEscapeLayer({ isOpen: () => !!annotations.image, close: closeImagePopover }, 1);
registerEscapeLayer({ isOpen: () => !!annotations.composer, close: closeComposer }, 2);
