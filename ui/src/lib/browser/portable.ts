// Portable copies of a book kept in the browser: one zip file holding its files. An archive
// comes from outside, so it is measured before anything in it is inflated.
import { inflateSync, zipSync } from 'fflate';
import { slugify } from '$lib/vocabulary';
import { SETTINGS_PATH, bookTitleOf, isMarkdownPath, normalizePath, type BookFiles } from './book-rules';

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

/** Why a portable copy that reads as a zip archive is still not imported: nothing of it is. */
export function refusalText(what: 'damaged' | 'ambiguous' | 'not-text', path: string): string {
  switch (what) {
    case 'damaged':
      return `${path} is damaged in this portable copy (its content does not match its recorded size or checksum); nothing was imported.`;
    case 'ambiguous':
      return `This portable copy holds ${path} more than once; nothing was imported.`;
    case 'not-text':
      return `${path} in this portable copy is not UTF-8 text; nothing was imported.`;
  }
}

/** One file of a zip archive as its central directory records it. */
interface ZipEntry {
  name: string;
  method: number;
  crc: number;
  compressedSize: number;
  size: number;
  dataStart: number;
}

class RefusedError extends Error {}

const u16 = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u32 = (b: Uint8Array, at: number) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;

/**
 * The files a zip archive's central directory lists, with where each one's data starts. Throws
 * a plain error for anything that is not a zip archive this reader takes (split, ZIP64,
 * encrypted archives).
 */
function zipEntries(bytes: Uint8Array): ZipEntry[] {
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 0xffff); at--) {
    if (u32(bytes, at) === 0x06054b50) {
      end = at;
      break;
    }
  }
  if (end < 0) throw new Error(NOT_AN_ARCHIVE);
  const count = u16(bytes, end + 10);
  let at = u32(bytes, end + 16);
  const entries: ZipEntry[] = [];
  const names = new TextDecoder('utf-8', { fatal: true });
  for (let i = 0; i < count; i++) {
    if (at + 46 > bytes.length || u32(bytes, at) !== 0x02014b50) throw new Error(NOT_AN_ARCHIVE);
    const flags = u16(bytes, at + 8);
    const nameLength = u16(bytes, at + 28);
    const next = at + 46 + nameLength + u16(bytes, at + 30) + u16(bytes, at + 32);
    const local = u32(bytes, at + 42);
    if (flags & 1 || next > bytes.length || local + 30 > bytes.length || u32(bytes, local) !== 0x04034b50) throw new Error(NOT_AN_ARCHIVE);
    let name: string;
    try {
      name = names.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    } catch {
      throw new RefusedError(refusalText('not-text', 'A file name'));
    }
    entries.push({
      name,
      method: u16(bytes, at + 10),
      crc: u32(bytes, at + 16),
      compressedSize: u32(bytes, at + 20),
      size: u32(bytes, at + 24),
      dataStart: local + 30 + u16(bytes, local + 26) + u16(bytes, local + 28),
    });
    at = next;
  }
  return entries;
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(data: Uint8Array): number {
  let c = 0xffffffff;
  for (let i = 0; i < data.length; i++) c = CRC_TABLE[(c ^ data[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/**
 * An entry's content, held to what the archive records for it: inflating stops one byte past
 * the recorded size, so an entry that lies about its size never grows past it, and the content
 * must have exactly that size and checksum.
 */
function entryContent(bytes: Uint8Array, entry: ZipEntry, path: string): Uint8Array {
  const raw = bytes.subarray(entry.dataStart, entry.dataStart + entry.compressedSize);
  let data: Uint8Array;
  try {
    if (raw.length !== entry.compressedSize) throw new Error('truncated');
    if (entry.method === 0) data = raw;
    else if (entry.method === 8) data = inflateSync(raw, { out: new Uint8Array(entry.size + 1) });
    else throw new Error('unknown compression');
  } catch {
    throw new RefusedError(refusalText('damaged', path));
  }
  if (data.length !== entry.size || crc32(data) !== entry.crc) throw new RefusedError(refusalText('damaged', path));
  return data;
}

/**
 * Reads a portable copy: the book's title and files. Fails with the text a view shows. The whole
 * copy is refused when it is damaged or ambiguous: an entry whose content does not match its
 * recorded size or checksum, two entries that name one file of the book, a file that is not
 * UTF-8 text.
 */
export function unpackBook(bytes: Uint8Array, limits = IMPORT_LIMITS): { title: string; files: BookFiles } {
  if (bytes.length > limits.archiveBytes) throw new Error(limitText('archive'));
  try {
    const entries = zipEntries(bytes);
    if (entries.length > limits.entries) throw new RefusedError(limitText('entries'));
    // sizes are checked as the archive records them, before anything is inflated
    const chosen: Array<[string, ZipEntry]> = [];
    const seen = new Set<string>();
    let total = 0;
    for (const entry of entries) {
      const path = normalizePath(entry.name);
      if (entry.name.endsWith('/') || !importablePath(path)) continue;
      if (seen.has(path)) throw new RefusedError(refusalText('ambiguous', path));
      seen.add(path);
      if (entry.size > limits.fileBytes) throw new RefusedError(limitText('file', path));
      total += entry.size;
      if (total > limits.totalBytes) throw new RefusedError(limitText('total'));
      chosen.push([path, entry]);
    }
    const decoder = new TextDecoder('utf-8', { fatal: true });
    const files: BookFiles = {};
    for (const [path, entry] of chosen) {
      const data = entryContent(bytes, entry, path);
      try {
        files[path] = decoder.decode(data);
      } catch {
        throw new RefusedError(refusalText('not-text', path));
      }
    }
    if (files['book.md'] === undefined) throw new RefusedError(NO_BOOK_FILE);
    return { title: bookTitleOf(files, 'Imported Book'), files };
  } catch (error) {
    if (error instanceof RefusedError) throw new Error(error.message, { cause: error });
    throw new Error(NOT_AN_ARCHIVE, { cause: error });
  }
}
