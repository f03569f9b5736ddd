import { describe, expect, test } from 'vitest';
import { zipSync } from 'fflate';
import { IMPORT_LIMITS, NO_BOOK_FILE, importablePath, limitText, packBook, portableFileName, refusalText, unpackBook } from './portable';

const encode = (text: string) => new TextEncoder().encode(text);

function zipOf(entries: Record<string, string | Uint8Array>, level: 0 | 6 = 6): Uint8Array {
  const data: Record<string, Uint8Array> = {};
  for (const [name, value] of Object.entries(entries)) data[name] = typeof value === 'string' ? encode(value) : value;
  return zipSync(data, { level });
}

/** Rewrites the uncompressed size both headers declare for every entry (a lying archive). */
function declareSize(zip: Uint8Array, size: number): Uint8Array {
  const out = zip.slice();
  const view = new DataView(out.buffer);
  for (let i = 0; i + 4 <= out.length; i++) {
    const signature = view.getUint32(i, true);
    if (signature === 0x04034b50) view.setUint32(i + 22, size, true);
    if (signature === 0x02014b50) view.setUint32(i + 24, size, true);
  }
  return out;
}

const BOOK = '---\ntitle: Night Ferry\n---\n\n# Night Ferry\n';

describe('portable copies', () => {
  test('a packed book unpacks to the same files and title', () => {
    const files = {
      'book.md': BOOK,
      '.vozododer/settings.json': '{}\n',
      'manuscript/act-1/chapter-1.md': 'Ünïcode — text ✓',
    };
    const unpacked = unpackBook(packBook(files));
    expect(unpacked).toEqual({ title: 'Night Ferry', files });
    expect(portableFileName('Night Ferry: Draft')).toBe('night-ferry-draft.vozododer.zip');
  });

  test.each([
    ['book.md', true],
    ['manuscript/a.md', true],
    ['.vozododer/settings.json', true],
    ['.vozododer/index.sqlite', false],
    ['.git/HEAD', false],
    ['.git/notes.md', false],
    ['manuscript/.hidden/a.md', false],
    ['../escape.md', false],
    ['a/../../b.md', false],
    ['assets/cover.png', false],
    ['manuscript/', false],
  ])('%s is importable: %s', (path, expected) => expect(importablePath(path)).toBe(expected));

  test('entries outside the book, in hidden folders or not Markdown are left out', () => {
    const zip = zipOf({
      'book.md': BOOK,
      '/notes//a.md': 'note',
      '.git/config': '[core]',
      '.git/x.md': 'hidden',
      '../../etc/evil.md': 'climb',
      'images/a.png': new Uint8Array([137, 80, 78, 71]),
    });
    expect(Object.keys(unpackBook(zip).files).sort()).toEqual(['book.md', 'notes/a.md']);
  });

  test('an archive without book.md, or no archive at all, is refused', () => {
    expect(() => unpackBook(zipOf({ 'manuscript/a.md': 'x' }))).toThrow(NO_BOOK_FILE);
    expect(() => unpackBook(encode('plain text, not a zip'))).toThrow('This file is not a readable zip archive.');
  });

  test('an untitled book.md gives "Imported Book"', () => {
    expect(unpackBook(zipOf({ 'book.md': 'no title here' })).title).toBe('Imported Book');
  });

  const small = { ...IMPORT_LIMITS, entries: 4, fileBytes: 1000, totalBytes: 1500, archiveBytes: 100_000 };

  test.each([
    ['too many entries', () => zipOf({ 'book.md': BOOK, 'a.png': '', 'b.png': '', 'c.png': '', 'd.png': '' }), limitText('entries')],
    ['one file too large', () => zipOf({ 'book.md': BOOK, 'manuscript/big.md': 'x'.repeat(1001) }), limitText('file', 'manuscript/big.md')],
    ['too large together', () => zipOf({ 'book.md': BOOK, 'a.md': 'x'.repeat(900), 'b.md': 'y'.repeat(900) }), limitText('total')],
    [
      'the archive itself too large',
      () =>
        zipOf(
          { 'book.md': BOOK, 'z.png': crypto.getRandomValues(new Uint8Array(60_000)), 'y.png': crypto.getRandomValues(new Uint8Array(50_000)) },
          0,
        ),
      limitText('archive'),
    ],
  ])('%s is refused before inflating', (_, make, text) => {
    expect(() => unpackBook(make(), small)).toThrow(text);
  });

  /** Flips one byte of the first stored (uncompressed) content that holds `marker`. */
  function damageContent(zip: Uint8Array, marker: string): Uint8Array {
    const out = zip.slice();
    const text = new TextDecoder('latin1').decode(out);
    out[text.indexOf(marker)] ^= 0x01;
    return out;
  }

  // A damaged or ambiguous copy is refused whole: nothing of it is imported.
  test.each([
    [
      'an entry holding far more than it declares',
      () => declareSize(zipOf({ 'book.md': `${BOOK}${'a'.repeat(1_000_000)}` }), 64),
      refusalText('damaged', 'book.md'),
    ],
    [
      'an entry holding less than it declares',
      () => declareSize(zipOf({ 'book.md': BOOK, 'notes/a.md': 'short' }), 200),
      refusalText('damaged', 'book.md'),
    ],
    [
      'an entry whose content does not match its checksum',
      () => damageContent(zipOf({ 'book.md': BOOK, 'notes/a.md': 'the chapter text' }, 0), 'chapter text'),
      refusalText('damaged', 'notes/a.md'),
    ],
    [
      'two entries naming one file',
      () => zipOf({ 'book.md': BOOK, 'notes/a.md': 'one', './notes/a.md': 'two' }),
      refusalText('ambiguous', 'notes/a.md'),
    ],
    [
      'two entries naming one file through a double slash',
      () => zipOf({ 'book.md': BOOK, 'a//b.md': 'one', 'a/b.md': 'two' }),
      refusalText('ambiguous', 'a/b.md'),
    ],
    [
      'a file that is not UTF-8 text',
      () => zipOf({ 'book.md': BOOK, 'notes/a.md': new Uint8Array([0x61, 0xff, 0xfe, 0x62]) }),
      refusalText('not-text', 'notes/a.md'),
    ],
  ])(
    '%s is refused',
    (_, make, text) => {
      expect(() => unpackBook(make(), small)).toThrow(text);
    },
    60_000,
  );
});
