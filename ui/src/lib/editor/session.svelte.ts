// The page's side of the open document: the mounted editor, autosave with its sequence of
// saves, the remembered place in each document, the jump from a note to its linked passage and
// back, and the side data (image layouts, image addresses) of the document being edited.
import { tick } from 'svelte';
import { assetUrl, commandBridge, environmentKind, errorText, shellOperation } from '$lib/bridge';
import { READY_TO_CLOSE_EVENT } from '$lib/events';
import type { MarkdownDocument } from '$lib/contract.generated';
import { filesMoving, focusTreeOn, type DocumentPlace } from '$lib/state/hooks';
import { workspace } from '$lib/state/workspace.svelte';
import { mainPane } from '$lib/state/main-pane.svelte';
import { openedDocument } from '$lib/state/opened-document.svelte';
import { readFrontmatter } from '$lib/vocabulary';
import { afterNextPaint } from '$lib/state/first-screen';
import type { EditorCarry, ImageLayout, PositionSnapshot, ProseEditor, SlashMenuState } from './prose-editor';
import { Debounce } from './debounce';
import { loadDocumentEditor, loadProseEditor } from './load';
import {
  bodyOffsetOf,
  fileLostText,
  imageReferences,
  isDiskConflict,
  isManuscriptDocument,
  joinFrontmatter,
  splitFrontmatter,
} from './document-rules';

export const AUTOSAVE_DELAY_MS = 700;
/** Typing that never pauses is written at least this often. */
export const AUTOSAVE_LONGEST_WAIT_MS = 2000;
export const POSITION_DELAY_MS = 900;

export type SaveState = 'clean' | 'pending' | 'failed';

/**
 * What the page tells the author of a document changed on disk by another program: the message,
 * and the files it names, which the author can open from it.
 */
export interface DiskNotice {
  text: string;
  files: DocumentPlace[];
  /** The document a notice of a file gone or unreadable is about: it goes once the file is back. */
  about?: string;
}

export interface LocateReturn {
  projectPath: string;
  relativePath: string;
  title: string;
  anchorOffset: number;
}

export interface SourceSelection {
  text: string;
  wordCount: number;
  documentPath: string;
  capturedAt: string;
}

/** Which view shows a document. */
export type DocumentViewKind = 'pdf' | 'dossier' | 'codex' | 'book' | 'prose';

const CODEX_FOLDERS = ['characters', 'locations', 'organizations', 'items', 'concepts', 'events', 'style'];

let lastKind: { path: string; markdown: string; kind: DocumentViewKind } | null = null;

export function documentViewKind(relativePath: string, markdown: string): DocumentViewKind {
  if (lastKind && lastKind.path === relativePath && lastKind.markdown === markdown) return lastKind.kind;
  const kind = viewKindOf(relativePath, markdown);
  lastKind = { path: relativePath, markdown, kind };
  return kind;
}

function viewKindOf(relativePath: string, markdown: string): DocumentViewKind {
  const lower = relativePath.toLowerCase();
  if (lower.endsWith('.pdf')) return 'pdf';
  if (lower === 'book.md') return 'book';
  const type = (readFrontmatter(markdown).flat['type'] ?? '').trim();
  if (lower.endsWith('.md') && (/^(codex\/)?characters\//.test(lower) || lower.startsWith('people/') || type === 'character' || type === 'person'))
    return 'dossier';
  if (CODEX_FOLDERS.some((f) => lower.startsWith(`codex/${f}/`) || lower.startsWith(`${f}/`))) return 'codex';
  return 'prose';
}

function keyOf(doc: { projectPath: string; relativePath: string } | null | undefined): string {
  return doc ? `${doc.projectPath}::${doc.relativePath}` : '';
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

class EditorSession {
  /** The mounted editor, if any. */
  editor = $state<ProseEditor | null>(null);
  canUndo = $state(false);
  canRedo = $state(false);
  saveState = $state<SaveState>('clean');
  /** The error of the last failed save; shown until a save succeeds. */
  saveError = $state('');
  /** Focus mode: whether the title and switch are shown above the text. */
  metadataShown = $state(false);
  insertMenu = $state<{ x: number; y: number; bodyOffset: number } | null>(null);
  slashMenu = $state<SlashMenuState | null>(null);
  locateReturn = $state<LocateReturn | null>(null);
  sourceSelection = $state<SourceSelection | null>(null);
  imageLayouts = $state<ImageLayout[]>([]);
  /** Asset reference -> loadable address, of the open document's images. */
  assetUrls = $state<Record<string, string>>({});
  assetPrompts = $state<Record<string, string>>({});
  /** Short confirmation at the bottom left of the editor area. */
  notice = $state('');
  /** The image picker, once a view offers one: opened in insert mode at a body offset. */
  imagePicker = $state<((bodyOffset: number) => void) | null>(null);
  /** A change on disk the author is told of, until dismissed. */
  diskNotice = $state<DiskNotice | null>(null);
  /** Counts the times the open document took its file's new text: its editor is drawn anew. */
  reloads = $state(0);

  // The saved-text baseline and the save sequence. `revision` names the file's bytes as last
  // read or written (none where the back end gives none): a save sends it, and the back end
  // refuses to write over a file that holds anything else.
  lastSaved: { key: string; text: string; revision?: string | null } = { key: '', text: '' };
  /** The text of the save not answered yet: once answered it is the baseline. */
  writing: { key: string; text: string } | null = null;
  /** The texts of the saves of `key` sent since the baseline was set: the file may hold any of them. */
  sent: { key: string; texts: string[] } = { key: '', texts: [] };
  /** A refused save being settled: saves wait for it, as what they write may go to a copy. */
  settling: Promise<void> | null = null;
  /** A look at the file was asked for while a save or a move was under way: it comes after. */
  lookPending = false;
  looking = false;
  /** The document whose file the back end watches for the page. */
  watched = '';
  sequence = 0;
  /** Counts the author's edits: a place restored late does not move a caret already typing. */
  edits = 0;
  autosave = new Debounce(
    AUTOSAVE_DELAY_MS,
    () => {
      // while the back end moves files the open document's place is not known: it waits
      if (filesMoving()) this.autosave.schedule();
      else void saveDocument(false);
    },
    AUTOSAVE_LONGEST_WAIT_MS,
  );
  positionSave = new Debounce(POSITION_DELAY_MS, () => void saveDocumentPositionNow());
  noticeTimer: ReturnType<typeof setTimeout> | null = null;
  sideDataFor = '';
  /** The place in a document whose editor is drawn anew for the same text, for the new editor. */
  carriedPlace: { key: string; place: PositionSnapshot; focused: boolean; carry: EditorCarry | null } | null = null;
}

export const session = new EditorSession();

export function showNotice(text: string): void {
  session.notice = text;
  if (session.noticeTimer) clearTimeout(session.noticeTimer);
  session.noticeTimer = setTimeout(() => (session.notice = ''), 1600);
}

/**
 * Edit ▸ Undo or Redo of the window's menu: in the open text when it has the focus (it keeps its
 * own history, which the engine's editing commands do not reach), else in the field that has it.
 */
export function historyStep(step: 'undo' | 'redo'): void {
  const editor = session.editor;
  const focused = document.activeElement;
  if (editor?.mounted && focused && editor.view.dom.contains(focused)) {
    if (step === 'undo') editor.undo();
    else editor.redo();
    return;
  }
  document.execCommand(step);
}

// ---- the editor instance -------------------------------------------------------------------------

/** Called by the editor when it is created for a document: the saved-text baseline follows it. */
export function editorMounted(editor: ProseEditor, doc: MarkdownDocument): void {
  session.editor = editor;
  const key = keyOf(doc);
  const carried = session.carriedPlace;
  session.carriedPlace = null;
  if (carried?.key === key) editor.restorePosition(carried.place, carried.focused);
  if (session.lastSaved.key !== key) {
    session.lastSaved = { key, text: doc.markdown, revision: doc.revision };
    cancelAutosave();
    session.saveState = 'clean';
  }
  void watchDocument(doc);
}

/**
 * The open document's editor is about to be drawn anew for the same text, as `doc` (its file
 * moved, or its frontmatter changed): the new editor keeps its caret, scroll, focus and undo
 * history.
 */
export function keepEditorFor(doc: DocumentPlace): void {
  const editor = session.editor;
  const place = editor?.mounted ? editor.getPositionSnapshot() : null;
  session.carriedPlace = editor && place ? { key: keyOf(doc), place, focused: editor.view.hasFocus(), carry: editor.carry() } : null;
}

/** The text and history an editor drawn for `doc` takes over from the one it replaces. */
export function editorCarryFor(doc: MarkdownDocument): EditorCarry | undefined {
  const carried = session.carriedPlace;
  return carried?.key === keyOf(doc) ? (carried.carry ?? undefined) : undefined;
}

export function editorUnmounted(editor: ProseEditor): void {
  if (session.editor !== editor) return;
  session.editor = null;
  session.canUndo = false;
  session.canRedo = false;
  session.slashMenu = null;
  session.insertMenu = null;
}

/** The mounted editor of the open document, waiting for it to be drawn (up to 10 tries). */
export async function waitForEditor(relativePath: string): Promise<ProseEditor | null> {
  await Promise.all([loadProseEditor(), loadDocumentEditor()]).catch(() => {});
  for (let i = 0; i < 10; i++) {
    await tick();
    await frame();
    const editor = session.editor;
    if (editor?.mounted && editor.currentDocumentPath() === relativePath) return editor;
  }
  return null;
}

// ---- autosave ----------------------------------------------------------------------------------

/**
 * Documents whose text the prose editor writes: not PDFs, not the book panel, and not codex
 * entries or character dossiers, which their forms write through their own save buttons.
 */
export function isEditableDocument(doc: MarkdownDocument | null): doc is MarkdownDocument {
  if (!doc) return false;
  return documentViewKind(doc.relativePath, doc.markdown) === 'prose';
}

export function cancelAutosave(): void {
  session.autosave.cancel();
}

function scheduleAutosave(): void {
  session.autosave.schedule();
}

/**
 * Whether `text` of the document `key` is what the file holds once the saves sent are done: the
 * last saved text, unless a save of other text is still under way.
 */
function savedText(key: string, text: string): boolean {
  const writing = session.writing;
  if (writing && writing.key === key) return writing.text === text;
  return key === session.lastSaved.key && text === session.lastSaved.text;
}

/** An edit in the editor of `doc`: the save waits 700 ms after the last one. */
export function documentEdited(doc: { projectPath: string; relativePath: string }): void {
  session.edits++;
  if (keyOf(openedDocument.activeDocument) !== keyOf(doc) || !isEditableDocument(openedDocument.activeDocument)) return;
  session.saveState = 'pending';
  scheduleAutosave();
}

/** The editor of `of` wrote its document's new text; an editor that is going away after
 * another document opened changes nothing. */
export function markdownChanged(of: { projectPath: string; relativePath: string }, markdown: string): void {
  const doc = openedDocument.activeDocument;
  if (keyOf(doc) !== keyOf(of) || !isEditableDocument(doc)) return;
  openedDocument.replace({ ...doc, markdown });
  // typing undone back to the saved text is clean, unless a save of the undone text is under way
  if (keyOf(doc) === session.lastSaved.key && savedText(keyOf(doc), markdown)) {
    cancelAutosave();
    if (session.saveState !== 'failed') session.saveState = 'clean';
  } else {
    session.saveState = 'pending';
    if (!session.autosave.pending) scheduleAutosave();
  }
}

/** The typing the open document's editor has not handed over yet is taken into the document. */
export function takeEditorTyping(): void {
  const editor = session.editor;
  if (editor?.mounted && editor.currentDocumentPath() === openedDocument.activeDocument?.relativePath) editor.flush();
}

/**
 * The back end moved or rewrote the open document's file, which was at `old` (a unit moved in
 * the manuscript gets a new place in the order, and may get a new path; a book moved into or out
 * of a series gets a new folder): `read` is the file as it is now. The document follows it with
 * its own text, the typing its editor holds included, and takes the file's frontmatter, so what
 * it writes next goes to the new place and keeps the new order; the old place, which may now
 * hold another chapter or be gone, is never written.
 */
export function documentRewritten(old: DocumentPlace, read: MarkdownDocument): void {
  if (keyOf(openedDocument.activeDocument) !== keyOf(old)) return;
  takeEditorTyping();
  const doc = openedDocument.activeDocument!;
  const { block } = splitFrontmatter(read.markdown);
  const moved = {
    ...doc,
    projectPath: read.projectPath,
    relativePath: read.relativePath,
    title: read.title,
    markdown: joinFrontmatter(block, splitFrontmatter(doc.markdown).body),
  };
  const oldKey = keyOf(doc);
  const newKey = keyOf(moved);
  const baseline = session.lastSaved.key === oldKey ? session.lastSaved : null;
  if (baseline) {
    const body = splitFrontmatter(baseline.text).body;
    // the file as read now is the baseline when it holds the text last saved (the back end
    // changed only its frontmatter); else what is shown was not compared with it, and the next
    // save finds out
    const revision = read.revision && splitFrontmatter(read.markdown).body === body ? read.revision : baseline.revision;
    session.lastSaved = { key: newKey, text: joinFrontmatter(block, body), revision };
  }
  if (newKey === oldKey && moved.markdown === doc.markdown) {
    if (baseline) session.lastSaved.text = baseline.text;
    return;
  }
  cancelAutosave();
  keepEditorFor(moved);
  openedDocument.replace(moved);
  if (mainPane.selectedSection === old.relativePath) mainPane.select(moved.relativePath);
  if (isEditableDocument(moved) && !savedText(newKey, moved.markdown)) {
    session.saveState = 'pending';
    scheduleAutosave();
  }
}

/** Writes the open document; `force` writes even when nothing changed since the last save. */
export async function saveDocument(force: boolean): Promise<void> {
  while (session.settling) await session.settling;
  takeEditorTyping();
  const doc = openedDocument.activeDocument;
  if (!isEditableDocument(doc)) return;
  const key = keyOf(doc);
  if (key !== session.lastSaved.key && !force) return;
  if (!force && savedText(key, doc.markdown)) {
    if (session.saveState !== 'failed') session.saveState = 'clean';
    return;
  }
  cancelAutosave();
  await writeDocument(doc, doc.markdown, session.lastSaved.key === key ? session.lastSaved.revision : null);
}

/**
 * Writes `text` to the file of `doc`, over the file `base` names (none: whatever is there). A
 * file changed on disk meanwhile is not written over: see `settleDiskConflict`.
 */
async function writeDocument(doc: MarkdownDocument, text: string, base: string | null | undefined, attempt = 0): Promise<void> {
  const key = keyOf(doc);
  const sequence = ++session.sequence;
  session.writing = { key, text };
  if (session.sent.key !== key) session.sent = { key, texts: [] };
  session.sent.texts.push(text);
  try {
    const result = await commandBridge('save_markdown_document', {
      request: { projectPath: doc.projectPath, relativePath: doc.relativePath, markdown: text, ...(base ? { baseRevision: base } : {}) },
    });
    if (sequence !== session.sequence) return;
    session.writing = null;
    const current = openedDocument.activeDocument;
    // a save of a document left meanwhile is not the baseline of the one shown now
    if (keyOf(current) === key || session.lastSaved.key === key) {
      session.lastSaved = { key, text, revision: result?.document?.revision };
      session.sent = { key, texts: [] };
      if (session.diskNotice?.about === key) session.diskNotice = null;
    }
    session.saveError = '';
    if (current && keyOf(current) === key) {
      if (current.markdown === text) {
        if (result?.document) openedDocument.replace(result.document);
        session.saveState = 'clean';
      } else {
        session.saveState = 'pending';
        scheduleAutosave();
      }
    }
    if (isManuscriptDocument(doc.relativePath)) afterManuscriptSave(doc.projectPath);
  } catch (error) {
    if (sequence !== session.sequence) return;
    session.writing = null;
    const message = errorText(error);
    if (isDiskConflict(message)) {
      const settling = settleDiskConflict(doc, text, attempt);
      if (!session.settling) session.settling = settling;
      try {
        await settling;
      } finally {
        if (session.settling === settling) session.settling = null;
      }
      lookAgainIfAsked();
      return;
    }
    session.saveState = 'failed';
    session.saveError = message;
    mainPane.setStatus(session.saveError);
  } finally {
    if (sequence === session.sequence) lookAgainIfAsked();
  }
}

// ---- changes on disk -----------------------------------------------------------------------------
//
// A book folder is shared with other programs. The back end watches the file of the open
// document and tells the page when it changes; the page then reads it. When nothing was typed
// since the last save, the document takes the file's new text. Typing is never written over a
// change it has not been shown: the save sends the revision of the file it was made from and the
// back end refuses when the file holds anything else; the page then keeps what was typed in a
// conflict copy beside the document, goes on in that copy, and says which file holds what.

/**
 * The back end watches the file of `doc` for the page (not in a plain browser, which has none);
 * `look` then compares the file once, for a change made before the watch was set.
 */
async function watchDocument(doc: MarkdownDocument, look = true): Promise<void> {
  const key = keyOf(doc);
  if (session.watched === key || environmentKind().kind === 'browser') return;
  session.watched = key;
  try {
    await commandBridge('watch_markdown_document', { request: { projectPath: doc.projectPath, relativePath: doc.relativePath } });
    // a change made between the read and the watch is told by nothing: look once now
    if (look) await documentChangedOnDisk(doc);
  } catch (error) {
    // the save's compare still keeps the file safe
    if (session.watched === key) session.watched = '';
    console.warn('Could not watch the document for changes on disk', errorText(error));
  }
}

async function readOnDisk(place: DocumentPlace): Promise<{ read: MarkdownDocument | null; failure: string }> {
  try {
    const read = await commandBridge('read_markdown_document', {
      projectPath: place.projectPath,
      relativePath: place.relativePath,
    });
    return { read, failure: '' };
  } catch (error) {
    return { read: null, failure: errorText(error) };
  }
}

function lookAgainIfAsked(): void {
  if (!session.lookPending || session.writing || session.settling || session.looking || filesMoving()) return;
  session.lookPending = false;
  void documentChangedOnDisk();
}

/** After the back end moved files: a look asked for meanwhile comes now. */
export function filesMoved(): void {
  lookAgainIfAsked();
}

/**
 * The file of `place` (by default the open document's) changed on disk, or may have: the open
 * document compares it with the text it last read or wrote.
 */
export async function documentChangedOnDisk(place?: DocumentPlace): Promise<void> {
  const doc = openedDocument.activeDocument;
  if (!isEditableDocument(doc) || (place && keyOf(place) !== keyOf(doc))) return;
  const key = keyOf(doc);
  if (session.lastSaved.key !== key || !session.lastSaved.revision) return;
  // a save under way is answered first (the change may be its own), a move of files first ends
  if (session.writing || session.settling || session.looking || filesMoving()) {
    session.lookPending = true;
    return;
  }
  session.looking = true;
  try {
    const baseline = session.lastSaved;
    const sequence = session.sequence;
    const { read, failure } = await readOnDisk(doc);
    if (keyOf(openedDocument.activeDocument) !== key || session.lastSaved.key !== key) return;
    // a save (or a move) came while the file was read: what was read may be older than it
    if (session.lastSaved !== baseline || session.sequence !== sequence || session.writing || session.settling || filesMoving()) {
      session.lookPending = true;
      return;
    }
    if (read && read.revision === session.lastSaved.revision) {
      if (session.diskNotice?.about === key) session.diskNotice = null;
      return;
    }
    // the file's folder may have been made anew (a checkout), which ends the watch of the old one
    session.watched = '';
    void watchDocument(doc, false);
    takeEditorTyping();
    const current = openedDocument.activeDocument!;
    if (current.markdown !== session.lastSaved.text) {
      // typed since the last save: the save finds the change, and keeps both
      await saveDocument(true);
      return;
    }
    if (read) takeDiskText(read);
    else
      session.diskNotice = {
        text: fileLostText(doc.relativePath, failure),
        files: [],
        about: key,
      };
  } finally {
    session.looking = false;
    lookAgainIfAsked();
  }
}

/** Nothing was typed since the last save: the open document shows its file's new text. */
function takeDiskText(read: MarkdownDocument): void {
  const doc = openedDocument.activeDocument!;
  const next = { ...doc, title: read.title || doc.title, markdown: read.markdown, revision: read.revision };
  cancelAutosave();
  // the caret and the view stay where they were; the text and its history are the file's
  keepEditorFor(next);
  session.lastSaved = { key: keyOf(next), text: read.markdown, revision: read.revision };
  session.sent = { key: keyOf(next), texts: [] };
  session.reloads++;
  openedDocument.replace(next);
  session.saveState = 'clean';
  showNotice(`${doc.relativePath} was changed by another program: its new text is shown.`);
  if (isManuscriptDocument(doc.relativePath)) afterManuscriptSave(doc.projectPath);
}

/**
 * The save of `text` to `doc` was refused: its file changed on disk, or is gone. When the file
 * holds a text this page wrote itself (an earlier save whose answer came late), the save goes on
 * from it. Otherwise both are kept: the author's text in a new file beside the document, which
 * the open document then becomes, and the file as the other program left it.
 */
async function settleDiskConflict(doc: MarkdownDocument, text: string, attempt: number): Promise<void> {
  const key = keyOf(doc);
  const { read, failure } = await readOnDisk(doc);
  takeEditorTyping();
  const open = keyOf(openedDocument.activeDocument) === key;
  // the newest text of the document: its editor's while it is open, else the text of this save
  const mine = open ? openedDocument.activeDocument!.markdown : text;
  const ownWrite =
    read &&
    ((session.sent.key === key && session.sent.texts.includes(read.markdown)) ||
      (session.lastSaved.key === key && session.lastSaved.text === read.markdown));
  if (read && ownWrite && attempt < 3) {
    if (session.lastSaved.key === key) session.lastSaved = { key, text: read.markdown, revision: read.revision };
    session.sent = { key, texts: [] };
    if (mine === read.markdown) {
      if (open) session.saveState = 'clean';
      return;
    }
    await writeDocument(doc, mine, read.revision, attempt + 1);
    return;
  }
  let copy: MarkdownDocument;
  try {
    const answer = await commandBridge('save_markdown_conflict_copy', {
      request: { projectPath: doc.projectPath, relativePath: doc.relativePath, markdown: mine },
    });
    copy = answer.document;
  } catch (error) {
    // nowhere to keep it: the text stays in the editor, and the next change tries again
    session.saveState = 'failed';
    session.saveError = `${doc.relativePath} changed on disk, and what you typed could not be kept beside it: ${errorText(error)}`;
    mainPane.setStatus(session.saveError);
    return;
  }
  const kept = { ...doc, relativePath: copy.relativePath, title: copy.title || doc.title, revision: copy.revision };
  const place = (d: DocumentPlace) => ({ projectPath: d.projectPath, relativePath: d.relativePath });
  session.diskNotice = read
    ? {
        text: `${doc.relativePath} was changed by another program. What you typed is kept in ${copy.relativePath}; ${doc.relativePath} keeps the other text.`,
        files: [place(kept), place(doc)],
      }
    : {
        text: fileLostText(doc.relativePath, failure, copy.relativePath),
        files: [place(kept)],
      };
  if (keyOf(openedDocument.activeDocument) === key) documentKeptAs(kept, mine);
  else if (session.lastSaved.key === key) session.lastSaved = { key: '', text: '' };
  if (isManuscriptDocument(doc.relativePath)) afterManuscriptSave(doc.projectPath);
}

/** The open document goes on as `copy`, its conflict copy holding `written`: same editor, caret and history. */
function documentKeptAs(copy: MarkdownDocument, written: string): void {
  takeEditorTyping();
  const doc = openedDocument.activeDocument!;
  const moved = { ...doc, relativePath: copy.relativePath, title: copy.title, revision: copy.revision };
  cancelAutosave();
  keepEditorFor(moved);
  session.lastSaved = { key: keyOf(moved), text: written, revision: copy.revision };
  session.sent = { key: keyOf(moved), texts: [] };
  session.saveError = '';
  openedDocument.replace(moved);
  if (mainPane.selectedSection === doc.relativePath) mainPane.select(moved.relativePath);
  focusTreeOn(moved.projectPath, moved.relativePath);
  if (moved.markdown === written) session.saveState = 'clean';
  else {
    session.saveState = 'pending';
    scheduleAutosave();
  }
}

/** The open document is written now when its text differs from the last saved text. */
export async function savePendingDocument(): Promise<void> {
  takeEditorTyping();
  const doc = openedDocument.activeDocument;
  if (!isEditableDocument(doc) || keyOf(doc) !== session.lastSaved.key) return;
  if (savedText(keyOf(doc), doc.markdown) && session.saveState !== 'failed') return;
  await saveDocument(true);
}

let manuscriptReload: ((projectPath: string) => void) | null = null;

/** The tree registers how a saved manuscript document refreshes it (word counts, titles). */
export function onManuscriptSaved(reload: (projectPath: string) => void): void {
  manuscriptReload = reload;
}

function afterManuscriptSave(projectPath: string): void {
  manuscriptReload?.(projectPath);
}

// ---- positions ---------------------------------------------------------------------------------

function positionsApply(): boolean {
  const doc = openedDocument.activeDocument;
  if (!doc || mainPane.activePanel !== 'editor') return false;
  const kind = documentViewKind(doc.relativePath, doc.markdown);
  return kind === 'prose';
}

/** The editor's selection, a click, a scroll or an insert: the place is saved 900 ms later. */
export function positionChanged(): void {
  if (!session.editor?.mounted || !positionsApply()) return;
  session.positionSave.schedule();
}

export function cancelPositionTimer(): void {
  session.positionSave.cancel();
}

/** Saves the place in the open document at once; failures are only logged. */
export async function saveDocumentPositionNow(): Promise<void> {
  cancelPositionTimer();
  const editor = session.editor;
  const doc = openedDocument.activeDocument;
  if (!editor?.mounted || !doc || editor.currentDocumentPath() !== doc.relativePath || !positionsApply()) return;
  try {
    const snapshot = editor.getPositionSnapshot();
    if (!snapshot) return;
    await commandBridge('save_document_position', {
      request: {
        projectPath: doc.projectPath,
        documentPath: doc.relativePath,
        mode: 'preview',
        cursorOffset: Math.round(snapshot.cursorOffset),
        selectionAnchorOffset: Math.round(snapshot.selectionAnchorOffset),
        selectionHeadOffset: Math.round(snapshot.selectionHeadOffset),
        viewportAnchorOffset: Math.round(snapshot.viewportAnchorOffset),
        scrollTop: Math.max(0, snapshot.scrollTop),
      },
    });
  } catch (error) {
    console.warn('Could not save document position', errorText(error));
  }
}

/** Brings back the saved place of a document just opened, unless another one opened meanwhile. */
export async function restoreDocumentPosition(doc: MarkdownDocument): Promise<void> {
  const key = keyOf(doc);
  const edits = session.edits;
  try {
    const position = await commandBridge('get_document_position', {
      request: { projectPath: doc.projectPath, documentPath: doc.relativePath },
    });
    if (!position || keyOf(openedDocument.activeDocument) !== key) return;
    await tick();
    await frame();
    await frame();
    const editor = await waitForEditor(doc.relativePath);
    if (!editor || keyOf(openedDocument.activeDocument) !== key || session.edits !== edits) return;
    editor.restorePosition(position);
  } catch (error) {
    console.warn('Could not restore document position', errorText(error));
  }
}

// ---- side data of the open document ---------------------------------------------------------------

async function loadImageLayouts(doc: MarkdownDocument): Promise<void> {
  const key = keyOf(doc);
  // a book kept in the browser has no layout store: its images take their plain layout
  if (workspace.browserMode) {
    session.imageLayouts = [];
    return;
  }
  try {
    const layouts = await commandBridge('list_image_layouts', {
      request: { projectPath: doc.projectPath, documentPath: doc.relativePath },
    });
    if (keyOf(openedDocument.activeDocument) === key) session.imageLayouts = layouts ?? [];
  } catch (error) {
    if (keyOf(openedDocument.activeDocument) === key) mainPane.setStatus(errorText(error));
  }
}

/** Resolves the document's image references into addresses the page can load. */
export async function resolveDocumentImages(doc: MarkdownDocument): Promise<void> {
  const key = keyOf(doc);
  const urls: Record<string, string> = {};
  const prompts: Record<string, string> = {};
  for (const ref of imageReferences(doc.markdown)) {
    try {
      const asset = await commandBridge('resolve_asset', {
        projectPath: doc.projectPath,
        documentPath: doc.relativePath,
        assetRef: ref,
      });
      if (asset?.resolvedPath) urls[ref] = assetUrl(asset.resolvedPath);
      if (asset?.prompt) prompts[ref] = asset.prompt;
    } catch {
      // an image that cannot be resolved is drawn from its other candidates or as missing
    }
  }
  if (keyOf(openedDocument.activeDocument) !== key) return;
  session.assetUrls = urls;
  session.assetPrompts = prompts;
}

let extras: Promise<typeof import('$lib/annotations/extras')> | null = null;

function loadDocumentExtras(): Promise<typeof import('$lib/annotations/extras')> {
  extras ??= import('$lib/annotations/extras');
  extras.catch(() => (extras = null));
  return extras;
}

export interface OpenOptions {
  skipPositionRestore?: boolean;
  /** Opened from a tree row: no position restore. */
  fromTree?: boolean;
}

/** The editor's part of opening a document, after the page has made it the open document. */
export async function documentOpened(doc: MarkdownDocument, options: OpenOptions = {}): Promise<void> {
  session.insertMenu = null;
  // a document opened comes back at its saved place, not at one carried from a moved file
  session.carriedPlace = null;
  const key = keyOf(doc);
  if (session.sideDataFor !== key) {
    session.sideDataFor = key;
    session.imageLayouts = [];
    session.assetUrls = {};
    session.assetPrompts = {};
  }
  const kind = documentViewKind(doc.relativePath, doc.markdown);
  // The side data is asked for once the text has been painted, which it does not hold up:
  // annotations, source links and the notes gallery load with their own code.
  afterNextPaint(() => {
    void loadDocumentExtras().then((extras) => extras.documentOpened(doc, kind === 'pdf'));
    if (kind === 'pdf') return;
    void loadImageLayouts(doc);
    if (kind === 'prose') void resolveDocumentImages(doc);
  });
  if (kind === 'pdf') return;
  if (kind === 'prose' && !options.skipPositionRestore && !options.fromTree) await restoreDocumentPosition(doc);
}

export function forgetLocateReturn(): void {
  session.locateReturn = null;
}

// ---- note source links --------------------------------------------------------------------------------

type Opener = (projectPath: string, relativePath: string, options: { keepLocateReturn?: boolean; skipPositionRestore?: boolean }) => Promise<void>;

let opener: Opener | null = null;

/** The page registers its "open document". */
export function setDocumentOpener(open: Opener): void {
  opener = open;
}

/** Follows a note's source link to its passage; the note can be returned to. */
export async function followNoteSourceLink(note: MarkdownDocument, linkId: string, anchorOffset: number): Promise<boolean | null> {
  mainPane.setStatus('');
  // a document or view the author chooses while the link is looked up is not replaced by it
  const ticket = workspace.beginOpening();
  try {
    const answer = await commandBridge('resolve_note_source_link', { request: { projectPath: note.projectPath, linkId } });
    if (!workspace.isLatestOpening(ticket)) return null;
    if (!answer?.resolved || answer.startOffset == null || answer.endOffset == null || !answer.targetPath) {
      mainPane.setStatus(answer?.message || 'Vozododer could not find this linked passage.');
      return false;
    }
    const title =
      note.title?.trim() ||
      note.relativePath
        .split('/')
        .pop()
        ?.replace(/\.mdx?$/i, '') ||
      note.relativePath;
    session.locateReturn = { projectPath: note.projectPath, relativePath: note.relativePath, title, anchorOffset };
    await opener?.(note.projectPath, answer.targetPath, { keepLocateReturn: true, skipPositionRestore: true });
    const target = openedDocument.activeDocument;
    if (!target || target.relativePath !== answer.targetPath) return false;
    const editor = await waitForEditor(target.relativePath);
    if (!editor) return false;
    editor.selectBodyRange(bodyOffsetOf(target.markdown, answer.startOffset), bodyOffsetOf(target.markdown, answer.endOffset));
    return true;
  } catch (error) {
    if (!workspace.isLatestOpening(ticket)) return null;
    mainPane.setStatus(errorText(error));
    return false;
  }
}

/** "Return to source note": back to the note, the cursor at the link's place. */
export async function returnToSourceNote(): Promise<void> {
  const back = session.locateReturn;
  if (!back) return;
  session.locateReturn = null;
  await opener?.(back.projectPath, back.relativePath, { skipPositionRestore: true });
  const doc = openedDocument.activeDocument;
  if (!doc || doc.relativePath !== back.relativePath) return;
  const editor = await waitForEditor(doc.relativePath);
  editor?.scrollToBodyOffset(bodyOffsetOf(doc.markdown, back.anchorOffset));
}

// Keys typed just before Quit can still be on their way to the page when the shell asks it to
// save (the web view hands keys over one at a time). The shell says how many key presses it
// handed over; the save waits until the page has received as many, within a bound well under
// the shell's wait. Without that number, it waits until the keyboard has been still for a moment.
const KEYS_SETTLE_MS = 400;
const KEYS_SETTLE_LIMIT_MS = 3000;
const KEYS_POLL_MS = 20;
let lastKeyAt = 0;
if (typeof document !== 'undefined') {
  const seen = () => (lastKeyAt = performance.now());
  document.addEventListener('keydown', seen, true);
  document.addEventListener('beforeinput', seen, true);
}

/**
 * Resolves once the page has had `sent` key presses (or, unknown, once typing has paused): true,
 * or false when it stopped waiting for keys that had not come.
 */
export async function keysSettled(sent: number | null, received: () => number = () => window.__vozododerKeys ?? 0): Promise<boolean> {
  const start = performance.now();
  for (;;) {
    const now = performance.now();
    if (now - start >= KEYS_SETTLE_LIMIT_MS) return sent === null || received() >= sent;
    if (sent !== null) {
      if (received() >= sent) return true;
      await new Promise((resolve) => setTimeout(resolve, KEYS_POLL_MS));
      continue;
    }
    const quiet = now - lastKeyAt;
    if (quiet >= KEYS_SETTLE_MS) return true;
    await new Promise((resolve) => setTimeout(resolve, KEYS_SETTLE_MS - quiet));
  }
}

/** Before the window closes or the application restarts: the open document and its place are written. */
export async function saveBeforeClose(request?: unknown): Promise<void> {
  const sent = (request as { keys?: unknown } | null)?.keys;
  try {
    const keys = typeof sent === 'number' && Number.isSafeInteger(sent) && sent >= 0 ? sent : null;
    if (!(await keysSettled(keys))) console.warn(`Saving before closing without every key press: ${window.__vozododerKeys ?? 0} of ${keys} arrived.`);
    await savePendingDocument();
    await saveDocumentPositionNow();
  } finally {
    await shellOperation('event.emit', { event: READY_TO_CLOSE_EVENT, payload: null }).catch(() => {});
  }
}
