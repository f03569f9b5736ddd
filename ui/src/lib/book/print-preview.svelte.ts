// The print preview of the book panel: the layout settings of the open book, the live preview
// that follows them, exported PDFs, and what the PDF viewer shows.
import { bookPathSegments } from '$lib/book-paths';
import { commandBridge, errorText, revealInFileManager } from '$lib/bridge';
import {
  defaultLayoutSettings,
  normalizeLayoutSettings,
  previewKey,
  typedNumber,
  type BookLayoutSettings,
  type SettingsGroupId,
} from '$lib/book/layout';
import { showNotice } from '$lib/editor/session.svelte';
import type { ProjectTreeEntry } from '$lib/contract.generated';
import { saveSummaryIfDirty } from './book-panel.svelte';
import { workspace } from '../state/workspace.svelte';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook, treeKey } from '../state/opened-book.svelte';

export const LIVE_PREVIEW_DELAY_MS = 350;
export const EXPORTS_SECTION = 'Exports';

class PrintPreview {
  loadedFor = $state('');
  loading = $state(false);
  generating = $state(false);
  error = $state('');
  settings = $state<BookLayoutSettings>(defaultLayoutSettings());
  shownPdf = $state('');
  latestExport = $state('');
  page = $state(1);
  version = $state(0);
  reloadStamp = $state(0);
  lastKey = $state('');
  /** When the running generation started (performance.now()), for the progress shown. */
  generatingSince = $state(0);
  /** The key whose generation failed; the live preview does not try it again by itself. */
  failedKey = $state('');
  group = $state<SettingsGroupId>('page');
  /** Texts being typed into number fields, by "<group>.<key>". */
  typed = $state<Record<string, string>>({});
  /** The export waiting for the author's word before it is deleted. */
  deleting = $state<ProjectTreeEntry | null>(null);
  deleteBusy = $state(false);
  deleteError = $state('');

  /** The PDFs of the open book's Exports tree. */
  exports = $derived(
    (openedBook.treeEntries[treeKey(openedBook.bookPath, EXPORTS_SECTION)] ?? []).filter(
      (e) => e.kind === 'pdf' || e.relativePath.toLowerCase().endsWith('.pdf'),
    ),
  );
}

export const preview = new PrintPreview();

/**
 * The key of the loaded book's settings as last stored (read, or handed to a generation or a
 * save); empty when that is not known. Settings changed since are stored when the tab is left.
 */
let storedKey = '';
/** The generation under way: it stores its settings before a later save may. */
let running: Promise<void> = Promise.resolve();
/** Counts the PDFs the author chose to show; a live preview does not replace one chosen meanwhile. */
let chosenShown = 0;
/**
 * The key of the defaults standing in for a settings file that could not be read: the live
 * preview, which stores its settings, does not write them over that file until the author
 * changes something.
 */
let unreadKey = '';

/** The absolute path of a file of the book. */
export function bookFilePath(bookPath: string, relativePath: string): string {
  return `${bookPath.replace(/\/+$/, '')}/${relativePath}`;
}

/** Loads the layout settings once per book; on failure the defaults stand and the error shows. */
export async function loadLayoutSettings(bookPath: string): Promise<void> {
  if (!bookPath || preview.loadedFor === bookPath) return;
  void storeChangedLayout();
  storedKey = '';
  unreadKey = '';
  preview.loadedFor = bookPath;
  preview.error = '';
  preview.shownPdf = '';
  preview.latestExport = '';
  preview.page = 1;
  preview.lastKey = '';
  preview.failedKey = '';
  preview.typed = {};
  preview.loading = true;
  try {
    const answer = await commandBridge('get_book_layout_settings', { projectPath: bookPath });
    if (preview.loadedFor === bookPath) {
      preview.settings = normalizeLayoutSettings(answer?.settings);
      storedKey = previewKey(bookPath, preview.settings);
    }
  } catch (error) {
    if (preview.loadedFor === bookPath) {
      preview.settings = defaultLayoutSettings();
      preview.error = errorText(error);
      // a file that could not be read is not replaced by these defaults unless they change
      storedKey = previewKey(bookPath, preview.settings);
      unreadKey = storedKey;
    }
  } finally {
    if (preview.loadedFor === bookPath) preview.loading = false;
  }
}

/** The preview tab was opened (or another book came while it was open). */
export function previewTabOpened(bookPath: string): void {
  preview.lastKey = '';
  preview.failedKey = '';
  preview.shownPdf = '';
  preview.page = 1;
  preview.version++;
  void reloadExports(bookPath);
}

export function reloadExports(bookPath: string): Promise<void> {
  return workspace.loadTrees(bookPath, [EXPORTS_SECTION], { reload: true });
}

/** Whether the live preview should generate now for this book's settings. */
export function livePreviewDue(bookPath: string): boolean {
  if (!bookPath || preview.loadedFor !== bookPath || preview.loading || preview.generating) return false;
  const key = previewKey(bookPath, preview.settings);
  if (key === preview.failedKey || key === unreadKey) return false;
  return key !== preview.lastKey || !preview.shownPdf;
}

/** Generates the preview PDF, or with `exportPdf` a PDF in the book's exports folder. */
export function generatePdf(bookPath: string, exportPdf: boolean): Promise<void> {
  if (!bookPath || preview.generating) return Promise.resolve();
  running = generate(bookPath, exportPdf);
  return running;
}

async function generate(bookPath: string, exportPdf: boolean): Promise<void> {
  preview.error = '';
  preview.generating = true;
  preview.generatingSince = performance.now();
  const hadPdf = !!preview.shownPdf;
  const page = preview.page;
  const chosen = chosenShown;
  try {
    await saveSummaryIfDirty();
    const settings = normalizeLayoutSettings($state.snapshot(preview.settings));
    preview.settings = settings;
    const key = previewKey(bookPath, settings);
    preview.lastKey = key;
    if (preview.loadedFor === bookPath) storedKey = key;
    try {
      const result = await commandBridge('generate_book_preview_pdf', {
        request: { projectPath: bookPath, settings, exportPdf },
      });
      if (openedBook.bookPath !== bookPath) return;
      preview.failedKey = '';
      // a live preview leaves alone a PDF the author chose meanwhile
      if (exportPdf || chosen === chosenShown) {
        preview.shownPdf = result.pdfPath;
        preview.version++;
        preview.page = hadPdf ? page : 1;
        preview.reloadStamp = Date.now();
      }
      if (exportPdf) {
        preview.latestExport = result.pdfPath;
        await reloadExports(bookPath);
      }
    } catch (error) {
      // a failed generation may not have stored its settings
      if (storedKey === key) storedKey = '';
      if (openedBook.bookPath !== bookPath) return;
      preview.failedKey = key;
      preview.shownPdf = '';
      preview.error = errorText(error);
    }
  } finally {
    preview.generating = false;
  }
}

/**
 * Stores the loaded book's settings when they changed since last stored (the tab is left, or
 * another book's are loaded, before the live preview stored them); after a generation under way.
 */
export async function storeChangedLayout(): Promise<void> {
  const bookPath = preview.loadedFor;
  if (!bookPath || preview.loading) return;
  const settings = normalizeLayoutSettings($state.snapshot(preview.settings));
  const key = previewKey(bookPath, settings);
  if (key === storedKey) return;
  storedKey = key;
  await running.catch(() => {});
  try {
    await commandBridge('save_book_layout_settings', { request: { projectPath: bookPath, settings } });
  } catch (error) {
    mainPane.setStatus(errorText(error));
    if (storedKey === key) storedKey = '';
  }
}

// ---- settings fields ------------------------------------------------------------------------------

type Groups = Omit<BookLayoutSettings, 'trimSizePreset' | 'customTrimSize'>;

/** Sets one setting of a group. */
export function setSetting<G extends keyof Groups, K extends keyof Groups[G]>(group: G, key: K, value: Groups[G][K]): void {
  preview.settings = { ...preview.settings, [group]: { ...preview.settings[group], [key]: value } };
}

/** A number field's text: shown as typed; the setting follows only a finite number. */
export function typeNumber(path: string, text: string, apply: (n: number) => void): void {
  preview.typed = { ...preview.typed, [path]: text };
  const n = typedNumber(text);
  if (n !== null) apply(n);
}

/** Leaving a number field shows the stored number again. */
export function leaveNumber(path: string): void {
  if (!(path in preview.typed)) return;
  const { [path]: _, ...rest } = preview.typed;
  preview.typed = rest;
}

// ---- exports ----------------------------------------------------------------------------------------

/** An export's path as the tree gave it, when it may be acted on: a PDF inside the exports folder. */
export function checkedExportPath(relativePath: string): string | null {
  const parts = bookPathSegments(relativePath);
  if (!parts || parts[0] !== 'exports' || parts.length < 2) return null;
  const path = parts.join('/');
  return path.toLowerCase().endsWith('.pdf') ? path : null;
}

export function showExport(bookPath: string, entry: ProjectTreeEntry): void {
  const path = checkedExportPath(entry.relativePath);
  if (!path) return;
  preview.error = '';
  preview.shownPdf = bookFilePath(bookPath, path);
  preview.page = 1;
  preview.version++;
  chosenShown++;
}

export async function downloadExport(bookPath: string, entry: ProjectTreeEntry): Promise<void> {
  const relativePath = checkedExportPath(entry.relativePath);
  if (!relativePath) return;
  try {
    const result = await commandBridge('export_project_file_to_downloads', {
      request: { projectPath: bookPath, relativePath },
    });
    showNotice(`Downloaded to ${result.downloadsPath}`);
    await revealInFileManager(result.downloadsPath).catch(() => {});
  } catch (error) {
    showNotice(errorText(error));
  }
}

export function askDeleteExport(entry: ProjectTreeEntry): void {
  preview.deleteError = '';
  preview.deleting = entry;
}

export async function confirmDeleteExport(bookPath: string): Promise<void> {
  const entry = preview.deleting;
  const relativePath = entry ? checkedExportPath(entry.relativePath) : null;
  if (!relativePath || preview.deleteBusy) return;
  preview.deleteBusy = true;
  preview.deleteError = '';
  try {
    await commandBridge('delete_project_asset', { request: { projectPath: bookPath, assetRef: relativePath } });
    const absolute = bookFilePath(bookPath, relativePath);
    if (preview.shownPdf === absolute) preview.shownPdf = '';
    if (preview.latestExport === absolute) preview.latestExport = '';
    preview.deleting = null;
    await reloadExports(bookPath);
  } catch (error) {
    preview.deleteError = errorText(error);
  } finally {
    preview.deleteBusy = false;
  }
}
