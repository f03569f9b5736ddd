// Points where views that load later join the page's book operations without the page
// knowing them: the editor registers how it saves a pending document, the AI views how they
// drop their per-book caches.

import type { MarkdownDocument } from '$lib/contract.generated';

type AsyncHook = () => Promise<void> | void;

let pendingSaver: AsyncHook | null = null;
let pendingTimerCanceller: (() => void) | null = null;
let typingTaker: (() => void) | null = null;
/** Where a document was: its book's folder and its path in the book. */
export interface DocumentPlace {
  projectPath: string;
  relativePath: string;
}

let documentFollower: ((old: DocumentPlace, read: MarkdownDocument) => void) | null = null;
let positionSaver: AsyncHook | null = null;
const bookCacheResets = new Set<() => void>();

/** The editor's "save pending document"; a view that holds no document registers nothing. */
export function setPendingDocumentSaver(saver: AsyncHook | null): void {
  pendingSaver = saver;
}

/** Awaited before every action that leaves or replaces the open document. */
export async function savePendingDocument(): Promise<void> {
  if (pendingSaver) await pendingSaver();
}

/** The editor's "take the typing not yet handed over", without writing it. */
export function setEditorTypingTaker(take: (() => void) | null): void {
  typingTaker = take;
}

/** Takes into the open document the typing its editor has not handed over yet. */
export function takeEditorTyping(): void {
  typingTaker?.();
}

export function setDocumentFollower(follow: ((old: DocumentPlace, read: MarkdownDocument) => void) | null): void {
  documentFollower = follow;
}

/**
 * The back end moved or rewrote the open document's file, or moved its book's folder (`read`,
 * the file as it is now): it follows.
 */
export function documentRewritten(old: DocumentPlace, read: MarkdownDocument): void {
  documentFollower?.(old, read);
}

let moving = 0;
let movesEnded: (() => void) | null = null;

/** Whether the back end is moving files of a book for the page (see `whileFilesMove`). */
export function filesMoving(): boolean {
  return moving > 0;
}

/** The editor registers what it does once no files move any more (a look at its file held back). */
export function setFilesMovedHook(hook: (() => void) | null): void {
  movesEnded = hook;
}

/**
 * Runs `move`, a command that moves files of the book, with the autosave held back: written
 * meanwhile, the open document could go to its old place, which another chapter may take.
 */
export async function whileFilesMove<T>(move: () => Promise<T>): Promise<T> {
  moving++;
  try {
    return await move();
  } finally {
    moving--;
    if (moving === 0) movesEnded?.();
  }
}

export function setPendingTimerCanceller(cancel: (() => void) | null): void {
  pendingTimerCanceller = cancel;
}

export function cancelPendingDocumentTimer(): void {
  pendingTimerCanceller?.();
}

export function setPositionSaver(saver: AsyncHook | null): void {
  positionSaver = saver;
}

/** Saves the reading position of the open document; a failure is only logged. */
export async function saveDocumentPosition(): Promise<void> {
  try {
    if (positionSaver) await positionSaver();
  } catch (error) {
    console.warn('could not save the document position', error);
  }
}

export function onBookCacheReset(reset: () => void): () => void {
  bookCacheResets.add(reset);
  return () => bookCacheResets.delete(reset);
}

export function resetBookCaches(): void {
  for (const reset of bookCacheResets) reset();
}

// ---- the editor's part of opening a document ----------------------------------------------

export interface OpenDocumentOptions {
  /** Keep the way back to the note a source link was followed from. */
  keepLocateReturn?: boolean;
  /** Do not bring back the saved cursor and scroll position. */
  skipPositionRestore?: boolean;
  /** Opened from a tree row (no position restore, no tree focusing). */
  fromTree?: boolean;
}

type DocumentHook = (doc: MarkdownDocument, options: OpenDocumentOptions) => Promise<void> | void;

let documentOpenedHook: DocumentHook | null = null;
let treeFocuser: ((projectPath: string, relativePath: string) => void) | null = null;
let locateReturnForgetter: (() => void) | null = null;

/** The editor loads a document's side data and brings back its place. */
export function setDocumentOpenedHook(hook: DocumentHook | null): void {
  documentOpenedHook = hook;
}

export async function documentOpened(doc: MarkdownDocument, options: OpenDocumentOptions = {}): Promise<void> {
  await documentOpenedHook?.(doc, options);
}

let annotationCountsLoader: ((projectPath: string) => Promise<void> | void) | null = null;

/** The tree reads how many annotations each document of a book has. */
export function setAnnotationCountsLoader(load: ((projectPath: string) => Promise<void> | void) | null): void {
  annotationCountsLoader = load;
}

/** The book's annotation counts, read again beside its manuscript tree (not awaited). */
export function loadAnnotationCounts(projectPath: string): void {
  void annotationCountsLoader?.(projectPath);
}

/** The tree unfolds to a document opened elsewhere (its chapter focused). */
export function setTreeFocuser(focus: ((projectPath: string, relativePath: string) => void) | null): void {
  treeFocuser = focus;
}

export function focusTreeOn(projectPath: string, relativePath: string): void {
  treeFocuser?.(projectPath, relativePath);
}

export function setLocateReturnForgetter(forget: (() => void) | null): void {
  locateReturnForgetter = forget;
}

export function forgetLocateReturn(): void {
  locateReturnForgetter?.();
}

// ---- forms that keep edits until saved ----------------------------------------------------

type LeaveGuard = () => Promise<boolean>;

const leaveGuards = new Set<LeaveGuard>();

/** A form with its own Save button asks here before the page replaces it (the unsaved guard). */
export function addLeaveGuard(guard: LeaveGuard): () => void {
  leaveGuards.add(guard);
  return () => leaveGuards.delete(guard);
}

/**
 * Awaited before the page replaces what the editor area shows (another document, a section, the
 * book overview): a form with unsaved edits asks "Save", "Discard" or "Cancel" first. False when
 * the author chose to stay.
 */
export async function mayLeaveView(): Promise<boolean> {
  for (const guard of [...leaveGuards]) if (!(await guard())) return false;
  return true;
}

// ---- the character chat ---------------------------------------------------------------------

let characterChatOpener: ((projectPath: string, dossierPath: string) => void) | null = null;

/** The chat panel registers how it opens a chat with a character. */
export function setCharacterChatOpener(open: ((projectPath: string, dossierPath: string) => void) | null): void {
  characterChatOpener = open;
}

export function characterChatAvailable(): boolean {
  return characterChatOpener !== null;
}

export function openCharacterChat(projectPath: string, dossierPath: string): void {
  characterChatOpener?.(projectPath, dossierPath);
}
