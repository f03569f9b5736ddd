// Moving a whole book in and out as one archive file: the export dialog's state and the import
// flow, with progress events matched to the run this page started.
import { commandBridge, errorText, openDialog, revealInFileManager } from '$lib/bridge';
import type { ArchiveProgressEvent } from '$lib/events';
import type { ExportBookArchiveRequest, LibraryProject, PreviewBookArchiveImportResult } from '$lib/contract.generated';
import { slugify } from '$lib/vocabulary';
import { showNotice } from '$lib/editor/session.svelte';
import { savePendingDocument } from '../state/hooks';
import { checkProjectHealth } from './health.svelte';
import { TREE_SECTIONS, workspace } from '../state/workspace.svelte';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook } from '../state/opened-book.svelte';

export const ARCHIVE_EXTENSION = 'vozododer-book';
export const ARCHIVE_FILTER = { name: 'Vozododer Book', extensions: [ARCHIVE_EXTENSION] };

export function exportFileName(title: string, encrypted: boolean): string {
  return `${slugify(title)}${encrypted ? '.encrypted' : ''}.${ARCHIVE_EXTENSION}`;
}

export function operationId(prefix: 'book-export' | 'book-import'): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  if (uuid) return `${prefix}-${uuid}`;
  const hex = Array.from({ length: 8 }, () => Math.floor(Math.random() * 16).toString(16)).join('');
  return `${prefix}-${Date.now()}-${hex}`;
}

/** Percent of a progress value, 0 to 100. */
export function progressPercent(p: ArchiveProgressEvent): number {
  let value: number;
  if (p.totalBytes > 0) value = (p.bytesDone / p.totalBytes) * 100;
  else if (p.totalFiles > 0) value = (p.filesDone / p.totalFiles) * 100;
  else value = p.stage === 'done' ? 100 : 5;
  return Math.max(0, Math.min(100, Math.round(value)));
}

export function progressDetail(p: ArchiveProgressEvent): string {
  return p.totalFiles > 0 ? `${p.filesDone} of ${p.totalFiles} files` : p.message;
}

/** The first form problem of the export dialog, or empty. */
export function exportFormProblem(f: { destination: string; encrypt: boolean; passphrase: string; confirm: string }): string {
  if (!f.destination.trim()) return 'Choose where to save the book export.';
  if (f.encrypt) {
    if (!f.passphrase) return 'Enter a passphrase for the encrypted export.';
    if (!f.confirm) return 'Confirm the export passphrase.';
    if (f.passphrase !== f.confirm) return 'Passphrases do not match.';
    if ([...f.passphrase].length < 12) return 'Use a passphrase of at least 12 characters.';
  }
  return '';
}

function firstProgress(id: string, stage: string, message: string): ArchiveProgressEvent {
  return { operationId: id, stage, message, filesDone: 0, totalFiles: 0, bytesDone: 0, totalBytes: 0 };
}

class Archive {
  exportShown = $state(false);
  exportTarget = $state<LibraryProject | null>(null);
  destination = $state('');
  encrypt = $state(false);
  passphrase = $state('');
  confirm = $state('');
  exportError = $state('');
  exporting = $state(false);
  exportId = $state<string | null>(null);
  exportProgress = $state<ArchiveProgressEvent | null>(null);
  importing = $state(false);
  importId = $state<string | null>(null);
  importProgress = $state<ArchiveProgressEvent | null>(null);
  /** A rebuild of the project index is running. */
  indexing = $state(false);
}

export const archive = new Archive();

/** Clears every field of the export dialog, passphrases included. */
export function resetExportDialog(): void {
  archive.destination = '';
  archive.encrypt = false;
  archive.passphrase = '';
  archive.confirm = '';
  archive.exportError = '';
  archive.exportId = null;
  archive.exportProgress = null;
}

// In a plain browser, books move in and out as portable copies (loaded when first used).
const portableFlow = () => import('../browser/portable.svelte');

export function exportBook(book: LibraryProject | null): void {
  if (workspace.browserMode) {
    void portableFlow().then((flow) => flow.exportPortableCopy(book));
    return;
  }
  if (!book) {
    mainPane.setStatus('Choose a book before exporting.');
    return;
  }
  mainPane.setStatus('');
  resetExportDialog();
  archive.exportTarget = book;
  archive.exportShown = true;
}

/** The menu's export: the open book when it is a book of the library. */
export function exportCurrentBook(): void {
  const current = workspace.books.find((b) => b.path === openedBook.bookPath) ?? null;
  exportBook(current);
}

export function setEncrypt(on: boolean): void {
  const title = archive.exportTarget?.title ?? '';
  const from = exportFileName(title, archive.encrypt);
  const to = exportFileName(title, on);
  if (archive.destination && archive.destination.endsWith(from))
    archive.destination = archive.destination.slice(0, archive.destination.length - from.length) + to;
  archive.encrypt = on;
  archive.exportError = '';
}

export async function submitExport(): Promise<void> {
  const book = archive.exportTarget;
  if (!book || archive.exporting) return;
  const problem = exportFormProblem(archive);
  if (problem) {
    archive.exportError = problem;
    return;
  }
  archive.exporting = true;
  archive.exportError = '';
  const id = operationId('book-export');
  archive.exportId = id;
  archive.exportProgress = firstProgress(id, 'preparing', 'Preparing book export...');
  mainPane.setStatus('');
  try {
    await savePendingDocument();
    const request: ExportBookArchiveRequest = {
      projectPath: book.path,
      destinationPath: archive.destination.trim(),
      operationId: id,
    };
    if (archive.encrypt) request.encryption = { passphrase: archive.passphrase };
    const result = await commandBridge('export_book_archive', { request });
    archive.exportShown = false;
    resetExportDialog();
    showNotice(`Book exported: ${result.fileName || result.archivePath.split('/').pop() || result.archivePath}`);
    await revealInFileManager(result.archivePath).catch(() => {});
  } catch (error) {
    archive.exportError = errorText(error);
  } finally {
    archive.exporting = false;
  }
}

/** The machine-readable answer of a preview or import that needs the archive's passphrase. */
export const PASSPHRASE_REQUIRED = 'VOZODODER_ENCRYPTED_EXPORT_REQUIRES_PASSPHRASE';

/** What `preview_book_archive_import` answers. */
export type ImportPreview = PreviewBookArchiveImportResult;

export type ImportMode = 'createCopy' | 'overwrite';
export type ImportStep = 'passphrase' | 'conflict' | 'progress';

/** What the page shows in the passphrase dialog for the archive's own "passphrase needed" answer. */
export const PASSPHRASE_NEEDED_TEXT = 'Enter the passphrase for this encrypted export.';

/** The import dialogs: which one shows, and what the author chose so far. */
class ImportFlow {
  shown = $state(false);
  step = $state<ImportStep>('progress');
  archivePath = $state('');
  passphrase = $state('');
  preview = $state<ImportPreview | null>(null);
  error = $state('');
  checking = $state(false);
}

export const importFlow = new ImportFlow();

/** Closes the import dialogs and forgets everything they held, the passphrase first. */
export function resetImportFlow(): void {
  importFlow.passphrase = '';
  importFlow.shown = false;
  importFlow.step = 'progress';
  importFlow.archivePath = '';
  importFlow.preview = null;
  importFlow.error = '';
  importFlow.checking = false;
  archive.importProgress = null;
}

/** Where an import attempt started: the menu (or welcome screen), or one of the dialogs. */
type ImportOrigin = 'menu' | 'passphrase' | 'conflict';

/** Import Book: pick an archive, ask for its passphrase when it is sealed, ask what to do
 * when a book of that name exists, then import with progress. */
export async function importBook(): Promise<void> {
  if (workspace.browserMode) return (await portableFlow()).importPortableCopy();
  if (archive.importing || importFlow.checking || importFlow.shown) return;
  mainPane.setStatus('');
  let archivePath: string | null;
  try {
    const picked = await openDialog({ title: 'Import Vozododer Book', multiple: false, filters: [ARCHIVE_FILTER] });
    archivePath = Array.isArray(picked) ? (picked[0] ?? null) : picked;
  } catch (error) {
    mainPane.fail(error);
    return;
  }
  if (!archivePath) return;
  resetImportFlow();
  importFlow.archivePath = archivePath;
  await previewAndImport('menu');
}

/** The passphrase dialog's Import: the same archive again, with the passphrase typed. */
export async function submitPassphrase(): Promise<void> {
  if (!importFlow.archivePath || archive.importing || importFlow.checking || !importFlow.passphrase) return;
  importFlow.error = '';
  await previewAndImport('passphrase');
}

/** Previews the chosen archive and imports it, or asks what to do about a book of its name. */
async function previewAndImport(origin: ImportOrigin): Promise<void> {
  importFlow.checking = true;
  const passphrase = importFlow.passphrase;
  try {
    const preview = await commandBridge('preview_book_archive_import', {
      request: { archivePath: importFlow.archivePath, ...(passphrase ? { passphrase } : {}) },
    });
    importFlow.preview = preview;
    if (preview.existingDestination) {
      importFlow.error = '';
      importFlow.step = 'conflict';
      importFlow.shown = true;
      return;
    }
  } catch (error) {
    importFailed(errorText(error), origin, passphrase);
    return;
  } finally {
    importFlow.checking = false;
  }
  await runImport('createCopy', origin);
}

/** The conflict dialog's choice: a copy beside the book of that name, or over it. */
export async function chooseImportMode(mode: ImportMode): Promise<void> {
  if (archive.importing || !importFlow.archivePath) return;
  await runImport(mode, 'conflict');
}

/** Cancels the passphrase or conflict dialog unless an import is running. */
export function cancelImport(): void {
  if (archive.importing || importFlow.checking) return;
  resetImportFlow();
}

async function runImport(mode: ImportMode, origin: ImportOrigin): Promise<void> {
  if (archive.importing) return;
  const passphrase = importFlow.passphrase;
  archive.importing = true;
  importFlow.error = '';
  // the passphrase dialog shows its own progress; otherwise the progress dialog does
  if (importFlow.step !== 'passphrase' || !importFlow.shown) importFlow.step = 'progress';
  importFlow.shown = true;
  const id = operationId('book-import');
  archive.importId = id;
  archive.importProgress = firstProgress(id, 'reading', 'Reading book archive...');
  try {
    const result = await commandBridge('import_book_archive', {
      request: { archivePath: importFlow.archivePath, ...(passphrase ? { passphrase } : {}), operationId: id, importMode: mode },
    });
    resetImportFlow();
    await workspace.loadLibrary();
    await workspace.openBook(result.project?.path || result.projectPath);
  } catch (error) {
    importFailed(errorText(error), origin, passphrase);
  } finally {
    archive.importing = false;
    archive.importId = null;
  }
}

/**
 * A failed preview or import. The passphrase typed for it is never kept. A sealed archive
 * without a passphrase asks for one; a failure in the passphrase dialog (or after it) shows
 * there; any other goes to the page's status line.
 */
function importFailed(text: string, origin: ImportOrigin, usedPassphrase: string): void {
  importFlow.passphrase = '';
  archive.importProgress = null;
  if (origin === 'menu' && text === PASSPHRASE_REQUIRED) {
    importFlow.error = '';
    importFlow.step = 'passphrase';
    importFlow.shown = true;
  } else if (origin === 'passphrase' || (origin === 'conflict' && usedPassphrase)) {
    importFlow.error = text === PASSPHRASE_REQUIRED ? PASSPHRASE_NEEDED_TEXT : text;
    importFlow.step = 'passphrase';
    importFlow.shown = true;
  } else {
    resetImportFlow();
    mainPane.setStatus(text);
  }
}

/** Rebuild Index: the workspace project's index built again, then its trees. */
export async function rebuildIndex(): Promise<void> {
  const projectPath = openedBook.workspaceProjectPath;
  if (!projectPath) {
    mainPane.setStatus('Choose a project folder first.');
    return;
  }
  if (archive.indexing) return;
  await savePendingDocument();
  archive.indexing = true;
  mainPane.setStatus('');
  try {
    const inspection = await commandBridge('rebuild_project_index', {
      projectPath,
    });
    // another book opened meanwhile stays the open one; this book's index is built all the same
    if (openedBook.workspaceProjectPath !== projectPath) return;
    const files = inspection?.indexedFiles ?? 0;
    showNotice(`Index rebuilt: ${files} ${files === 1 ? 'file' : 'files'} indexed`);
    openedBook.setInspection(inspection);
    const bookFile = inspection?.sampleFiles?.find((f) => f.kind === 'book');
    workspace.registerBook(projectPath, bookFile?.title);
    openedBook.setBookPath(projectPath);
    openedBook.expandBook(projectPath);
    openedBook.expand({ Manuscript: true });
    void checkProjectHealth(projectPath, { silent: true });
    await workspace.loadTrees(projectPath, TREE_SECTIONS, { reload: true });
  } catch (error) {
    mainPane.fail(error);
  } finally {
    archive.indexing = false;
  }
}
