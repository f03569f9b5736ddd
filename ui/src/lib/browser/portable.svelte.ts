// Moving a book kept in the browser in and out as a portable copy (a zip file): the page's
// Export and Import in browser mode. The zip code loads with the first use.
import { environmentKind, errorText } from '$lib/bridge';
import type { LibraryProject } from '$lib/contract.generated';
import { savePendingDocument } from '../state/hooks';
import { workspace } from '../state/workspace.svelte';
import { mainPane } from '../state/main-pane.svelte';

export const EXPORT_BROWSER_ONLY = 'Browser export is only available in browser mode.';
export const IMPORT_BROWSER_ONLY = 'Browser import is only available in browser mode.';

class Portable {
  exporting = $state(false);
  importing = $state(false);
}

export const portable = new Portable();

const portableCode = () => import('$lib/browser/portable');
const storeCode = () => import('$lib/browser/dispatch');

/** Hands bytes to the browser as a download named `name`. */
function download(bytes: Uint8Array, name: string): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'application/zip' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.rel = 'noopener';
  link.hidden = true;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/** Asks the author for one file; resolves null when nothing was chosen. */
function pickFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    document.querySelectorAll('input[data-portable-picker]').forEach((old) => old.remove());
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.hidden = true;
    input.dataset.portablePicker = '';
    input.addEventListener('change', () => {
      resolve(input.files?.[0] ?? null);
      input.remove();
    });
    input.addEventListener('cancel', () => {
      resolve(null);
      input.remove();
    });
    document.body.appendChild(input);
    input.click();
  });
}

/** Packs every file of a book into a portable copy and downloads it. */
export async function exportPortableCopy(book: Pick<LibraryProject, 'path' | 'title'> | null): Promise<void> {
  if (environmentKind().kind !== 'browser') {
    mainPane.setStatus(EXPORT_BROWSER_ONLY);
    return;
  }
  if (!book) {
    mainPane.setStatus('Choose a book before exporting.');
    return;
  }
  if (portable.exporting) return;
  portable.exporting = true;
  mainPane.setStatus('');
  try {
    await savePendingDocument();
    const [{ packBook, portableFileName }, { bookFiles }] = await Promise.all([portableCode(), storeCode()]);
    const stored = await bookFiles(book.path);
    download(packBook(stored.files), portableFileName(stored.title || book.title));
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    portable.exporting = false;
  }
}

/** Reads a portable copy the author picks into a new book and opens it. */
export async function importPortableCopy(): Promise<void> {
  if (environmentKind().kind !== 'browser') {
    mainPane.setStatus(IMPORT_BROWSER_ONLY);
    return;
  }
  if (portable.importing) return;
  mainPane.setStatus('');
  const [{ PORTABLE_ACCEPT, IMPORT_LIMITS, limitText, unpackBook }, { storeImportedBook }] = await Promise.all([portableCode(), storeCode()]);
  const file = await pickFile(PORTABLE_ACCEPT);
  if (!file) return;
  portable.importing = true;
  try {
    // the size the browser reports is checked before the file is read at all
    if (file.size > IMPORT_LIMITS.archiveBytes) throw new Error(limitText('archive'));
    const { title, files } = unpackBook(new Uint8Array(await file.arrayBuffer()));
    const book = await storeImportedBook(title, files);
    await workspace.loadLibrary();
    await workspace.openBook(book.id);
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    portable.importing = false;
  }
}
