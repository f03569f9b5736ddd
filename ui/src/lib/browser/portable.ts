// Portable copies of a book kept in the browser: one zip file holding its files. An archive
// comes from outside, so it is measured before anything in it is inflated.
import { unzipSync, zipSync, type Unzipped } from 'fflate';
import { slugify } from '$lib/vocabulary';
import { SETTINGS_PATH, bookTitleOf, isMarkdownPath, normalizePath, type BookFiles } from './rules';

export const PORTABLE_EXTENSION = '.vozododer.zip';
export const PORTABLE_ACCEPT = '.zip,.vozododer.zip,application/zip';

/** Limits of an archive the browser takes in. */
export const IMPORT_LIMITS = {
  archiveBytes: 64 * 1024 * 1024,
  entries: 5000,
  fileBytes: 8 * 1024 * 1024,
  totalBytes: 64 * 1024 * 1024,
};

const MIB = 1024 * 1024;

export const NO_BOOK_FILE = 'Imported projects must include book.md.';

export function portableFileName(title: string): string {
  return `${slugify(title)}${PORTABLE_EXTENSION}`;
}

/** The zip archive of a book's files, deflated at level 6. */
export function packBook(files: BookFiles): Uint8Array {
  const encoder = new TextEncoder();
  const entries: Record<string, Uint8Array> = {};
  for (const [path, text] of Object.entries(files)) entries[path] = encoder.encode(text);
  return zipSync(entries, { level: 6 });
}

/**
 * Whether an archive entry becomes a file of the book: Markdown files and the book's settings
 * file, never a path that climbs out (".."), and nothing inside a hidden folder (version control
 * and other programs' settings), our own settings file aside.
 */
export function importablePath(path: string): boolean {
  if (path === '' || path.endsWith('/')) return false;
  const segments = path.split('/');
  if (segments.includes('..')) return false;
  if (path === SETTINGS_PATH) return true;
  if (segments.some((s) => s.startsWith('.'))) return false;
  return isMarkdownPath(path);
}

export function limitText(what: 'archive' | 'entries' | 'file' | 'total', detail = ''): string {
  switch (what) {
    case 'archive':
      return `This portable copy is larger than ${IMPORT_LIMITS.archiveBytes / MIB} MB and was not imported.`;
    case 'entries':
      return `This portable copy holds more than ${IMPORT_LIMITS.entries} entries and was not imported.`;
    case 'file':
      return `${detail} is larger than ${IMPORT_LIMITS.fileBytes / MIB} MB; the portable copy was not imported.`;
    case 'total':
      return `The files of this portable copy add up to more than ${IMPORT_LIMITS.totalBytes / MIB} MB; it was not imported.`;
  }
}

const NOT_AN_ARCHIVE = 'This file is not a readable zip archive.';

/** Reads a portable copy: the book's title and files. Fails with the text a view shows. */
export function unpackBook(bytes: Uint8Array, limits = IMPORT_LIMITS): { title: string; files: BookFiles } {
  if (bytes.length > limits.archiveBytes) throw new Error(limitText('archive'));
  let entries = 0;
  let total = 0;
  const paths = new Map<string, string>(); // name in the archive -> path in the book
  let unzipped: Unzipped;
  try {
    unzipped = unzipSync(bytes, {
      // sizes are checked as the archive declares them, before inflating; inflating writes into
      // a buffer of the declared size, so an entry that lies about its size cannot grow past it
      filter(file) {
        entries += 1;
        if (entries > limits.entries) throw new LimitError(limitText('entries'));
        const path = normalizePath(file.name);
        if (file.name.endsWith('/') || !importablePath(path)) return false;
        if (file.originalSize > limits.fileBytes) throw new LimitError(limitText('file', path));
        total += file.originalSize;
        if (total > limits.totalBytes) throw new LimitError(limitText('total'));
        paths.set(file.name, path);
        return true;
      },
    });
  } catch (error) {
    if (error instanceof LimitError) throw new Error(error.message);
    throw new Error(NOT_AN_ARCHIVE);
  }
  const decoder = new TextDecoder('utf-8');
  const files: BookFiles = {};
  for (const [name, data] of Object.entries(unzipped)) {
    const path = paths.get(name);
    if (path !== undefined) files[path] = decoder.decode(data);
  }
  if (files['book.md'] === undefined) throw new Error(NO_BOOK_FILE);
  return { title: bookTitleOf(files, 'Imported Book'), files };
}

class LimitError extends Error {}
