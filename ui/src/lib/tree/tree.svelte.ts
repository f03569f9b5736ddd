// The sidebar tree's state and operations: loading and reloading sections, folding, opening
// rows, adding and trashing units and notes, and reordering by drag and drop.
import { commandBridge, errorText } from '$lib/bridge';
import type { CreateManuscriptUnitRequest, CreateProjectNoteRequest, MarkdownDocument, ProjectTreeEntry } from '$lib/contract.generated';
import {
  cancelPendingDocumentTimer,
  documentRewritten,
  documentOpened,
  forgetLocateReturn,
  mayLeaveView,
  saveDocumentPosition,
  savePendingDocument,
  whileFilesMove,
} from '$lib/state/hooks';
import { CODEX_SECTIONS, RESEARCH_SECTION, workspace, isSameOrInside } from '$lib/state/workspace.svelte';
import { mainPane } from '$lib/state/main-pane.svelte';
import { openedBook, treeKey } from '$lib/state/opened-book.svelte';
import { openedDocument } from '$lib/state/opened-document.svelte';
import { isManuscriptDocument } from '$lib/editor/document-rules';
import { afterNextPaint, whenPaintedAndIdle } from '$lib/state/first-screen';
import { beatSheetPathForChapter, chapterOfPlanningDocument, isBeatSheetPath, notesPathForChapter, type CodexType } from '$lib/vocabulary';
import {
  BOOK_NOTES_PATH,
  chapterOfNote,
  isNotesFolder,
  normalizedDocumentPath,
  parentFolders,
  unitFolder,
  withoutMarkdownExtension,
  startsFolded,
  chapterNotesFolderPath,
  chapterFocusChanges,
  MANUSCRIPT_UNIT_KINDS as MANUSCRIPT_KINDS,
  type TreeRow,
} from './rows';

export interface DropTarget {
  bookPath: string;
  targetPath: string;
  position: 'before' | 'after';
}

export const UNIT_MENU: ReadonlyArray<{ label: string; unitType: string }> = [
  { label: 'Add act', unitType: 'act' },
  { label: 'Add chapter', unitType: 'chapter' },
  { label: 'Add prologue', unitType: 'prologue' },
  { label: 'Add quote', unitType: 'quotation' },
  { label: 'Add dedication', unitType: 'dedication' },
  { label: 'Add copyright page', unitType: 'copyright_page' },
  { label: 'Add page', unitType: 'page' },
  { label: 'Add note', unitType: 'note' },
];

class TreeState {
  /** "<book>::<section>::<path>" -> folded (replaced whole, never changed in place). */
  folds = $state.raw<Record<string, boolean>>({});
  /** book -> normalised document path -> prose annotations (replaced whole). */
  annotationCounts = $state.raw<Record<string, Record<string, number>>>({});
  /** The row a drop just landed on; its click is swallowed. */
  droppedOn = '';
  /** The row waiting for the wastebasket confirmation. */
  trashTarget = $state<{ bookPath: string; section: string; relativePath: string; title: string } | null>(null);
  trashing = $state(false);
  /**
   * book -> beat sheet path -> true for a file known to be there (replaced whole). The listing
   * of the manuscript leaves beat sheets out: a chapter's is asked for when the chapter unfolds.
   */
  beatSheets = $state.raw<Record<string, Record<string, true>>>({});
}

export const tree = new TreeState();

export function foldKey(bookPath: string, section: string, path: string): string {
  return `${bookPath}::${section}::${path}`;
}

// One section's folds (row path -> folded) by the folds they came from (replaced whole): listing
// thousands of rows asks each row without building and hashing its key.
const sectionFolds = new WeakMap<Record<string, boolean>, Map<string, Map<string, boolean>>>();

function foldsOf(bookPath: string, section: string): Map<string, boolean> {
  const all = tree.folds;
  let sections = sectionFolds.get(all);
  if (!sections) sectionFolds.set(all, (sections = new Map()));
  const prefix = foldKey(bookPath, section, '');
  let folds = sections.get(prefix);
  if (!folds) {
    folds = new Map();
    for (const [key, folded] of Object.entries(all)) if (key.startsWith(prefix)) folds.set(key.slice(prefix.length), folded);
    sections.set(prefix, folds);
  }
  return folds;
}

/** Whether a row of the section is folded: a test for many rows, the section's folds read once. */
export function foldedIn(bookPath: string, section: string): (row: TreeRow) => boolean {
  const folds = foldsOf(bookPath, section);
  return (row) => folds.get(row.relativePath) ?? startsFolded(row, section);
}

export function isFolded(bookPath: string, section: string, row: TreeRow): boolean {
  return foldedIn(bookPath, section)(row);
}

function setFolds(changes: Record<string, boolean>): void {
  // the whole tree is drawn again when the folds change: only a real change touches them
  if (Object.entries(changes).every(([key, folded]) => tree.folds[key] === folded)) return;
  tree.folds = { ...tree.folds, ...changes };
}

export function toggleFold(bookPath: string, section: string, row: TreeRow): void {
  const folded = isFolded(bookPath, section, row);
  if (section === 'Manuscript' && row.kind === 'chapter') {
    if (folded) focusChapter(bookPath, row.relativePath);
    else
      setFolds({
        [foldKey(bookPath, section, row.relativePath)]: true,
        [foldKey(bookPath, section, chapterNotesFolderPath(row.relativePath))]: true,
      });
    return;
  }
  setFolds({ [foldKey(bookPath, section, row.relativePath)]: !folded });
}

// The manuscript's chapters by the listing they came from (a listing is replaced whole).
const chapterSets = new WeakMap<ProjectTreeEntry[], Set<string>>();

function chaptersOf(entries: ProjectTreeEntry[]): Set<string> {
  let chapters = chapterSets.get(entries);
  if (!chapters) {
    chapters = new Set(entries.filter((e) => e.kind === 'chapter').map((e) => e.relativePath));
    chapterSets.set(entries, chapters);
  }
  return chapters;
}

// ---- beat sheets -------------------------------------------------------------------------------

/** Counts the forgettings of what is known of beat sheets: an answer asked for before is dropped. */
let beatSheetGeneration = 0;
const askingBeatSheets = new Set<string>();

/**
 * "<book>::<path>" of the beat sheets known not to be there. They draw nothing, so they are kept
 * apart from the drawn state: most chapters have none, and each answer saying so would otherwise
 * list a long book's whole tree again just as the chapter clicked is being shown.
 */
const absentBeatSheets = new Set<string>();

function setBeatSheet(bookPath: string, path: string, there: boolean): void {
  const key = `${bookPath}::${path}`;
  if (there) absentBeatSheets.delete(key);
  else absentBeatSheets.add(key);
  if ((tree.beatSheets[bookPath]?.[path] ?? false) === there) return;
  const sheets = { ...tree.beatSheets[bookPath] };
  if (there) sheets[path] = true;
  else delete sheets[path];
  tree.beatSheets = { ...tree.beatSheets, [bookPath]: sheets };
}

/** The beat sheets of a book known to be there. */
export function listedBeatSheets(bookPath: string): Set<string> {
  return new Set(Object.keys(tree.beatSheets[bookPath] ?? {}));
}

/** A beat sheet the page has just made or opened is listed under its chapter. */
export function beatSheetIsThere(bookPath: string, path: string): void {
  setBeatSheet(bookPath, path, true);
}

/**
 * Asks once whether a chapter has a beat sheet, to list it under the chapter. One that is there
 * is listed only once `listAfter` has settled and what it showed has been painted.
 */
async function lookForBeatSheet(bookPath: string, chapter: string, listAfter: Promise<unknown> | null = null): Promise<void> {
  const path = beatSheetPathForChapter(chapter);
  const key = `${bookPath}::${path}`;
  if (tree.beatSheets[bookPath]?.[path] || absentBeatSheets.has(key) || askingBeatSheets.has(key)) return;
  const generation = beatSheetGeneration;
  askingBeatSheets.add(key);
  let there = true;
  try {
    await commandBridge('read_tree_entry', { projectPath: bookPath, relativePath: path });
  } catch {
    there = false;
  }
  if (there && listAfter) await listAfter.then(nextPaint, nextPaint);
  askingBeatSheets.delete(key);
  if (generation === beatSheetGeneration) setBeatSheet(bookPath, path, there);
}

function nextPaint(): Promise<void> {
  return new Promise((painted) => afterNextPaint(painted));
}

/**
 * Files of the book moved (a reorder, the wastebasket): a beat sheet's path may belong to
 * another chapter now. What is known is forgotten and the unfolded chapters ask again.
 */
function lookForBeatSheetsAgain(bookPath: string): void {
  beatSheetGeneration++;
  for (const key of absentBeatSheets) if (key.startsWith(`${bookPath}::`)) absentBeatSheets.delete(key);
  if (tree.beatSheets[bookPath]) {
    const rest = { ...tree.beatSheets };
    delete rest[bookPath];
    tree.beatSheets = rest;
  }
  const folds = foldsOf(bookPath, 'Manuscript');
  for (const entry of openedBook.treeEntries[treeKey(bookPath, 'Manuscript')] ?? [])
    if (entry.kind === 'chapter' && entry.isDocument && folds.get(entry.relativePath) === false) void lookForBeatSheet(bookPath, entry.relativePath);
}

/**
 * Unfolds one chapter and folds every other chapter and notes folder. With `shownAfter`, the
 * chapter's beat sheet, asked for now, is listed once that promise has settled and what it
 * showed has been painted: a click on a chapter shows its text first, and the beat sheet's row,
 * listed under it by laying out the whole tree again, does not hold that text up.
 */
export function focusChapter(bookPath: string, chapter: string, { openNotes = false, shownAfter = null as Promise<unknown> | null } = {}): void {
  void lookForBeatSheet(bookPath, chapter, shownAfter);
  const chapters = chaptersOf(openedBook.treeEntries[treeKey(bookPath, 'Manuscript')] ?? []);
  const prefix = foldKey(bookPath, 'Manuscript', '');
  const changes: Record<string, boolean> = {};
  for (const [path, folded] of chapterFocusChanges(foldsOf(bookPath, 'Manuscript'), chapters, chapter, { openNotes }))
    changes[prefix + path] = folded;
  setFolds(changes);
}

/** The chapter a manuscript path belongs to: the chapter itself, or the chapter whose folder holds it. */
export function chapterOfPath(bookPath: string, path: string): string | null {
  const entries = openedBook.treeEntries[treeKey(bookPath, 'Manuscript')] ?? [];
  const chapters = entries.filter((e) => e.kind === 'chapter' && e.isDocument);
  if (chapters.some((c) => c.relativePath === path)) return path;
  if (isBeatSheetPath(path)) {
    const chapter = chapterOfPlanningDocument(path);
    if (chapters.some((c) => c.relativePath === chapter)) return chapter;
  }
  const holder = chapters.filter((c) => path.startsWith(unitFolder(c.relativePath))).sort((a, b) => b.relativePath.length - a.relativePath.length)[0];
  if (holder) return holder.relativePath;
  const notes = openedBook.treeEntries[treeKey(bookPath, 'Notes')] ?? [];
  const note = notes.find((n) => n.relativePath === path);
  if (!note) return null;
  const collections = new Map(chapters.map((c) => [`${withoutMarkdownExtension(notesPathForChapter(c.relativePath))}/`, c.relativePath]));
  return chapterOfNote(note, new Set(chapters.map((c) => c.relativePath)), collections);
}

/** A document opened elsewhere (search, links, the restored workspace): its chapter is focused. */
export function focusTreeOnDocument(bookPath: string, path: string): void {
  const chapter = chapterOfPath(bookPath, path);
  if (!chapter) return;
  const isNote = (openedBook.treeEntries[treeKey(bookPath, 'Notes')] ?? []).some((n) => n.relativePath === path);
  focusChapter(bookPath, chapter, { openNotes: isNote });
}

// ---- loading -----------------------------------------------------------------------------------

/** Reads again how many annotations each document of the book has; failures leave the counts as they were. */
export async function refreshAnnotationCounts(bookPath: string): Promise<void> {
  if (workspace.browserMode) return;
  try {
    const list = await commandBridge('list_prose_annotation_summaries', {
      request: { projectPath: bookPath },
    });
    const counts: Record<string, number> = {};
    for (const item of list ?? []) counts[normalizedDocumentPath(item.documentPath)] = item.count;
    // the same counts again redraw nothing
    if (sameCounts(tree.annotationCounts[bookPath], counts)) return;
    tree.annotationCounts = { ...tree.annotationCounts, [bookPath]: counts };
  } catch {
    // counts are a courtesy; a failure leaves them out
  }
}

function sameCounts(a: Record<string, number> | undefined, b: Record<string, number>): boolean {
  if (!a) return false;
  const keys = Object.keys(b);
  return keys.length === Object.keys(a).length && keys.every((k) => a[k] === b[k]);
}

async function fetchSection(bookPath: string, section: string): Promise<void> {
  const entries = await commandBridge('list_tree_entries', { projectPath: bookPath, section });
  openedBook.setTree(bookPath, section, entries ?? []);
}

/** Loads a section's tree (from the cache unless reloading), with what goes with it. */
export async function loadSectionTree(bookPath: string, section: string, { reload = false } = {}): Promise<void> {
  try {
    if (reload || !openedBook.treeEntries[treeKey(bookPath, section)]) await fetchSection(bookPath, section);
    if (section === 'Manuscript' && (reload || !openedBook.treeEntries[treeKey(bookPath, 'Notes')])) await fetchSection(bookPath, 'Notes');
  } catch (error) {
    mainPane.fail(error);
    return;
  }
  void refreshAnnotationCounts(bookPath);
}

export function reloadManuscript(bookPath: string): Promise<void> {
  return loadSectionTree(bookPath, 'Manuscript', { reload: true });
}

// ---- opening ---------------------------------------------------------------------------------

/**
 * Before the main pane shows something else: the open document's place is saved and the way
 * back to a note forgotten. Resolves to the saving of the place, which the caller awaits once
 * the new view is shown, or to null when the author chose to stay.
 */
async function leaveOpenDocument(): Promise<{ positionSaved: Promise<void> } | null> {
  mainPane.setStatus('');
  // the place is taken now, before anything the page draws for the choice moves it
  const positionSaved = saveDocumentPosition();
  if (!(await mayLeaveView())) return null;
  forgetLocateReturn();
  cancelPendingDocumentTimer();
  return { positionSaved };
}

function showBook(bookPath: string): void {
  openedBook.choose(bookPath);
  mainPane.show('editor');
}

/**
 * Opens a row's document: no note-link migration, no chapter focusing, no position restore.
 * When something else was chosen meanwhile (`ticket` is no longer the newest opening), the
 * document read is dropped.
 */
export async function openTreeRow(bookPath: string, relativePath: string, ticket = workspace.beginOpening()): Promise<void> {
  // Sent at once, in this order: the open document's pending edits, the read, then the place of
  // the document being left. The back end answers in turn, so the read does not wait behind the
  // place's write; the open document itself is read again only once its edits are written.
  const open = openedDocument.activeDocument;
  const saved = savePendingDocument();
  const reading = open?.projectPath === bookPath && open.relativePath === relativePath ? null : readTreeEntry(bookPath, relativePath);
  saved.catch(() => {});
  reading?.catch(() => {});
  const left = await leaveOpenDocument();
  if (!left) return;
  try {
    await saved;
    const read = await (reading ?? readTreeEntry(bookPath, relativePath));
    if (!workspace.isLatestOpening(ticket)) return;
    showBook(bookPath);
    const doc = workspace.showOpened(read);
    mainPane.select(doc.relativePath);
    await documentOpened(doc, { fromTree: true });
    if (isManuscriptDocument(doc.relativePath)) whenPaintedAndIdle(() => void rereadTreeIfChanged(doc));
  } catch (error) {
    mainPane.fail(error);
  } finally {
    await left.positionSaved;
  }
}

function readTreeEntry(projectPath: string, relativePath: string): Promise<MarkdownDocument> {
  return commandBridge('read_tree_entry', { projectPath, relativePath });
}

/**
 * The file of an opened document may have changed since the tree was listed (by another
 * program, say): once the document has been drawn, its title and words are set against its
 * row, and only when they differ is the manuscript's tree read again (a long book's tree is not
 * read and drawn again on every click).
 */
async function rereadTreeIfChanged(doc: MarkdownDocument): Promise<void> {
  const entries = openedBook.treeEntries[treeKey(doc.projectPath, 'Manuscript')];
  if (!entries) return;
  const entry = entries.find((e) => e.isDocument && e.relativePath === doc.relativePath);
  let changed = !entry || entry.title !== doc.title;
  if (entry && !changed && typeof entry.wordCount === 'number') {
    // the editor's own counting rule, loaded with the editor
    const { countedBody, markdownWordCount } = await import('$lib/editor/word-count');
    changed = markdownWordCount(countedBody(doc, entry)) !== entry.wordCount;
  }
  if (changed) await fetchSection(doc.projectPath, 'Manuscript').catch(() => {});
}

/** A selected "Notes" folder: its notes gallery takes the main pane, with no document open. */
export async function showNotesFolder(bookPath: string, folderPath: string, ticket = workspace.beginOpening()): Promise<void> {
  const left = await leaveOpenDocument();
  if (!left) return;
  try {
    await savePendingDocument();
    if (!workspace.isLatestOpening(ticket)) return;
    showBook(bookPath);
    workspace.showOpened(null);
    mainPane.select(folderPath);
  } catch (error) {
    mainPane.fail(error);
  } finally {
    await left.positionSaved;
  }
}

/** A click on a row of a section (not on its chevron). */
export async function clickRow(bookPath: string, section: string, row: TreeRow, hasKids: boolean): Promise<void> {
  if (tree.droppedOn === `${bookPath}::${row.relativePath}`) {
    tree.droppedOn = '';
    return;
  }
  if (isNotesFolder(row)) {
    // chosen now, though the notes' tree may have to load first
    const ticket = workspace.beginOpening();
    await loadSectionTree(bookPath, 'Manuscript');
    if (hasKids) setFolds({ [foldKey(bookPath, section, row.relativePath)]: !isFolded(bookPath, section, row) });
    await showNotesFolder(bookPath, row.relativePath, ticket);
    return;
  }
  if (!row.isDocument) return;
  // the document is asked for before the tree changes
  const opening = openTreeRow(bookPath, row.relativePath);
  if (section === 'Manuscript') {
    const chapter = row.kind === 'chapter' ? row.relativePath : (row.chapter ?? chapterOfPath(bookPath, row.relativePath));
    if (chapter) focusChapter(bookPath, chapter, { openNotes: row.kind === 'note', shownAfter: opening });
  }
  await opening;
}

// ---- adding --------------------------------------------------------------------------------

/** "Add …" from the Manuscript header (no row) or from a unit row. */
export async function addManuscriptUnit(bookPath: string, unitType: string, row: TreeRow | null): Promise<void> {
  mainPane.setStatus('');
  // a document chosen while the unit is made stays open; the new unit is listed
  const ticket = workspace.beginOpening();
  try {
    await savePendingDocument();
    const request: CreateManuscriptUnitRequest = { projectPath: bookPath, unitType };
    if (!row) request.parentPath = 'manuscript';
    else {
      request.parentPath = row.relativePath;
      if (unitType !== 'note') request.afterPath = row.relativePath;
    }
    const { entry } = await commandBridge('create_manuscript_unit', { request });
    openedBook.expand({ Manuscript: true });
    if (row) setFolds({ [foldKey(bookPath, 'Manuscript', row.relativePath)]: false });
    await reloadManuscript(bookPath);
    if (workspace.isLatestOpening(ticket)) await openTreeRow(bookPath, entry.relativePath, ticket);
  } catch (error) {
    mainPane.fail(error);
  }
}

/** "Add note" / "Add chapter note" of a notes folder, a codex header or a codex row. */
export async function addNote(bookPath: string, section: string, parentPath: string | null): Promise<void> {
  mainPane.setStatus('');
  const ticket = workspace.beginOpening();
  try {
    await savePendingDocument();
    const request: CreateProjectNoteRequest = { projectPath: bookPath, section };
    if (parentPath) request.parentPath = parentPath;
    const { entry } = await commandBridge('create_project_note', { request });
    const shownIn = section === 'Notes' ? 'Manuscript' : section;
    openedBook.expand({ [shownIn]: true });
    if (parentPath) {
      const folder = section === 'Manuscript' ? chapterNotesFolderPath(parentPath) : parentPath;
      setFolds({ [foldKey(bookPath, shownIn, folder)]: false, [foldKey(bookPath, shownIn, parentPath)]: false });
    } else if (section === 'Notes') setFolds({ [foldKey(bookPath, 'Manuscript', BOOK_NOTES_PATH)]: false });
    if (shownIn !== 'Manuscript') await loadSectionTree(bookPath, shownIn, { reload: true });
    if (entry.kind === 'note' || shownIn === 'Manuscript') await reloadManuscript(bookPath);
    if (workspace.isLatestOpening(ticket)) await openTreeRow(bookPath, entry.relativePath, ticket);
  } catch (error) {
    mainPane.fail(error);
  }
}

// ---- the wastebasket -------------------------------------------------------------------------

export function askTrash(bookPath: string, section: string, relativePath: string, title: string): void {
  tree.trashTarget = { bookPath, section, relativePath, title };
}

export async function confirmTrash(): Promise<void> {
  const target = tree.trashTarget;
  if (!target) return;
  mainPane.setStatus('');
  tree.trashing = true;
  try {
    await savePendingDocument();
    const section = target.section === 'Manuscript' || target.section === 'Notes' ? 'Manuscript' : target.section;
    // the open document goes at once if it went with the move, or follows its file if that was
    // renumbered: typing done meanwhile is never written to the old place
    const followed = await whileFilesMove(async () => {
      const result = await commandBridge('trash_manuscript_entry', {
        request: { projectPath: target.bookPath, relativePath: target.relativePath },
      });
      const open = openedDocument.activeDocument;
      if (!open || open.projectPath !== target.bookPath) return null;
      const removed = withoutMarkdownExtension(target.relativePath);
      if (
        open.relativePath === target.relativePath ||
        isSameOrInside(open.relativePath, target.relativePath) ||
        isSameOrInside(open.relativePath, removed)
      ) {
        workspace.putAwayDocument();
        mainPane.select(section);
        return null;
      }
      return followOpenDocument(target.bookPath, result?.normalization?.pathMappings ?? []);
    });
    tree.trashTarget = null;
    await loadSectionTree(target.bookPath, section, { reload: true });
    if (section === 'Manuscript') lookForBeatSheetsAgain(target.bookPath);
    if (followed && openedDocument.activeDocument?.projectPath === target.bookPath && openedDocument.activeDocument.relativePath === followed)
      await openTreeRow(target.bookPath, followed);
  } catch (error) {
    mainPane.fail(error);
  } finally {
    tree.trashing = false;
  }
}

// ---- reordering --------------------------------------------------------------------------

/**
 * After a move in the manuscript of `bookPath`: the open document of the book follows its file
 * if one of `moves` moved it, and takes the frontmatter the file has now (a move rewrites the
 * order in the units' files, and the next save would put the old order back). Its new path, or
 * null when it did not move.
 */
async function followOpenDocument(bookPath: string, moves: ReadonlyArray<{ oldPath: string; newPath: string }>): Promise<string | null> {
  const open = openedDocument.activeDocument;
  if (!open || open.projectPath !== bookPath) return null;
  const move = moves.find((m) => m.oldPath === open.relativePath && m.newPath !== m.oldPath);
  const path = move?.newPath ?? open.relativePath;
  // a file that cannot be read is followed with the frontmatter the document has
  const read = (await readTreeEntry(bookPath, path).catch(() => null)) ?? { ...open, relativePath: path };
  documentRewritten(open, read);
  return move ? path : null;
}

export async function reorderUnit(bookPath: string, sourcePath: string, drop: DropTarget): Promise<void> {
  mainPane.setStatus('');
  try {
    await savePendingDocument();
    // the open document follows its file once moved: typing done meanwhile goes to its new place
    const { result, followed } = await whileFilesMove(async () => {
      const result = await commandBridge('reorder_manuscript_unit', {
        request: { projectPath: bookPath, sourcePath, targetPath: drop.targetPath, position: drop.position },
      });
      const followed = await followOpenDocument(bookPath, [
        { oldPath: result.oldPath, newPath: result.entry.relativePath },
        ...(result.normalization?.pathMappings ?? []),
      ]);
      return { result, followed };
    });
    openedBook.expand({ Manuscript: true });
    const unfold: Record<string, boolean> = {};
    for (const path of [result.oldPath, result.newPath, drop.targetPath])
      for (const folder of parentFolders(path)) unfold[foldKey(bookPath, 'Manuscript', `${folder}.md`)] = false;
    setFolds(unfold);
    await reloadManuscript(bookPath);
    lookForBeatSheetsAgain(bookPath);
    if (followed && openedDocument.activeDocument?.projectPath === bookPath && openedDocument.activeDocument.relativePath === followed)
      await openTreeRow(bookPath, followed);
  } catch (error) {
    mainPane.setStatus(errorText(error));
  }
}

// ---- sections ---------------------------------------------------------------------------------

export const CODEX_ICONS: Record<string, string> = {
  Characters: 'user',
  Locations: 'map-pin',
  Organizations: 'users',
  Items: 'package',
  Concepts: 'notebook-text',
  Events: 'history',
  Style: 'pencil',
};

export const BOOK_SECTIONS: ReadonlyArray<{ name: string; icon: string; codex?: boolean }> = [
  { name: 'Manuscript', icon: 'scroll-text' },
  { name: 'Codex', icon: 'book-marked' },
  ...CODEX_SECTIONS.map((name) => ({ name, icon: CODEX_ICONS[name] ?? 'file-text', codex: true })),
  { name: RESEARCH_SECTION, icon: 'book-open-text' },
  { name: 'Editorial Board', icon: 'users' },
];

export const CODEX_SINGULAR: Record<string, string> = {
  Characters: 'character',
  Locations: 'location',
  Organizations: 'organization',
  Items: 'item',
  Concepts: 'concept',
  Events: 'event',
  Style: 'style rule',
};

/** "Add <type>" of a codex section: the entry form (the dossier for characters) in create mode. */
export async function addCodexEntry(bookPath: string, section: string): Promise<void> {
  const { startNewEntry } = await import('$lib/codex/codex.svelte');
  await startNewEntry(bookPath, section.toLowerCase() as CodexType);
}

/** The "Add <type>" item of a codex section's menus. */
export function codexAddItem(bookPath: string, section: string): { label: string; icon: string; run: () => Promise<void> } {
  return { label: `Add ${CODEX_SINGULAR[section] ?? 'entry'}`, icon: 'plus', run: () => addCodexEntry(bookPath, section) };
}

/** The icon of a row by its kind. */
export function rowIcon(row: TreeRow): string {
  if (!row.isDocument && row.kind !== 'notes_folder') return 'folder';
  switch (row.kind) {
    case 'act':
      return 'clapperboard';
    case 'chapter':
      return 'book-open';
    case 'notes_folder':
    case 'note':
      return 'sticky-note';
    case 'beat_sheet':
      return 'list-checks';
    case 'character':
      return 'user';
    case 'item':
      return 'package';
    case 'style':
      return 'pencil';
    case 'concept':
      return 'notebook-text';
    case 'pdf':
      return 'download';
    default:
      return MANUSCRIPT_KINDS.has(row.kind) ? 'book-marked' : 'file-text';
  }
}
