// The book panel shown for a book's overview `book.md`: its tab, the summary form's edits and
// their saving, and the question asked before unsaved edits would be left behind.
import { commandBridge, revealInFileManager, errorText } from '$lib/bridge';
import { bookSummaryKey, isBookFile, readBookFile, writeBookFile, type BookDetails } from '$lib/book/book-file';
import { confirmLeave } from '$lib/components/unsaved-guard.svelte';
import { showNotice } from '$lib/editor/session.svelte';
import { addLeaveGuard } from '../state/hooks';
import { workspace } from '../state/workspace.svelte';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook } from '../state/opened-book.svelte';
import { openedDocument } from '../state/opened-document.svelte';

class BookPanel {
  saving = $state(false);

  /** The open book overview, when the open document is one. */
  doc = $derived(openedDocument.activeDocument && isBookFile(openedDocument.activeDocument.relativePath) ? openedDocument.activeDocument : null);

  /** Whether the summary differs from what was last read from the file. */
  dirty = $derived.by(() => {
    const doc = this.doc;
    const details = openedBook.bookDetails;
    if (!doc || !details) return false;
    return bookSummaryKey(doc.projectPath, doc.relativePath, details) !== openedBook.bookBaseline;
  });
}

export const bookPanel = new BookPanel();

/** Changes one field of the summary. */
export function setDetail<K extends keyof BookDetails>(key: K, value: BookDetails[K]): void {
  if (openedBook.bookDetails) openedBook.setDetails({ ...openedBook.bookDetails, [key]: value });
}

let running: Promise<boolean> | null = null;
let next: Promise<boolean> | null = null;

/**
 * Writes the summary to `book.md`; the saved file becomes the open document and the details are
 * read from it again. False when nothing was written (no title, or the write failed). Asked for
 * while a write runs, it writes once more after it, what changed meanwhile included.
 */
export function saveBookSummary(): Promise<boolean> {
  if (!running) {
    running = writeSummary().finally(() => (running = null));
    return running;
  }
  next ??= running.then((written) => {
    next = null;
    return bookPanel.dirty ? saveBookSummary() : written;
  });
  return next;
}

async function writeSummary(): Promise<boolean> {
  const doc = bookPanel.doc;
  const details = openedBook.bookDetails;
  if (!doc || !details) return false;
  if (!details.title.trim()) {
    mainPane.setStatus('Title is required.');
    return false;
  }
  const written = $state.snapshot(details) as BookDetails;
  bookPanel.saving = true;
  try {
    const result = await commandBridge('save_markdown_document', {
      request: { projectPath: doc.projectPath, relativePath: doc.relativePath, markdown: writeBookFile(written) },
    });
    const saved = result?.document ?? { ...doc, markdown: writeBookFile(written) };
    const open = bookPanel.doc;
    if (open && open.projectPath === doc.projectPath && open.relativePath === doc.relativePath) {
      // what the author typed while the file was written stays in the form, still unsaved
      const typedSince =
        !!openedBook.bookDetails &&
        bookSummaryKey(doc.projectPath, doc.relativePath, openedBook.bookDetails) !== bookSummaryKey(doc.projectPath, doc.relativePath, written);
      const reread = readBookFile(saved.markdown, saved.title);
      openedDocument.replace(saved);
      openedBook.setBaseline(bookSummaryKey(saved.projectPath, saved.relativePath, reread));
      if (!typedSince) openedBook.setDetails(reread);
    }
    await workspace.loadLibrary();
    return true;
  } catch (error) {
    mainPane.fail(error);
    return false;
  } finally {
    bookPanel.saving = false;
  }
}

/** Saves the summary when it has unsaved edits; true when none are left. */
export async function saveSummaryIfDirty(): Promise<boolean> {
  if (!bookPanel.dirty) return true;
  return (await saveBookSummary()) && !bookPanel.dirty;
}

// Leaving the panel with unsaved edits asks first: "Save", "Discard" or "Cancel".
addLeaveGuard(async () => {
  if (!bookPanel.dirty) return true;
  return confirmLeave('The book summary', saveBookSummary);
});

export async function copyBookPath(path: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(path);
    showNotice('Book path copied');
  } catch (error) {
    showNotice(errorText(error));
  }
}

export async function revealBookFolder(path: string): Promise<void> {
  try {
    await revealInFileManager(path);
  } catch (error) {
    showNotice(errorText(error));
  }
}
