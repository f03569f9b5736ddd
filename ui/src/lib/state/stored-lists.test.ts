import { describe, expect, test } from 'vitest';
import { INITIAL_EXPANDED_SECTIONS, bookTitleFor, readClosedBooks, readRecentBooks, readWorkspaceLocation, withRecentBook } from './stored-lists';

const EPOCH = new Date(0).toISOString();

describe('recent books', () => {
  test.each([
    ['not JSON', '{oops', []],
    ['not a list', '{"path":"/a"}', []],
    ['missing', null, []],
    [
      'entries without a path or a title are dropped, later duplicates too',
      JSON.stringify([
        { title: 'A', path: '/a', openedAt: '2026-01-02T03:04:05.000Z' },
        { title: 'No path' },
        { path: '/untitled' },
        { title: 'A again', path: '/a', openedAt: '2026-02-02T00:00:00.000Z' },
        { title: 'B', path: '/b' },
        'text',
        null,
      ]),
      [
        { title: 'A', path: '/a', openedAt: '2026-01-02T03:04:05.000Z' },
        { title: 'B', path: '/b', openedAt: EPOCH },
      ],
    ],
  ])('%s', (_, raw, expected) => expect(readRecentBooks(raw)).toEqual(expected));

  test('a stored list of 20 reads as its first 12', () => {
    const list = Array.from({ length: 20 }, (_, i) => ({ title: `T${i}`, path: `/p${i}`, openedAt: EPOCH }));
    const read = readRecentBooks(JSON.stringify(list));
    expect(read).toHaveLength(12);
    expect(read[11].path).toBe('/p11');
  });

  test('opening puts the book first, once, and keeps 12', () => {
    const now = new Date('2026-05-11T10:00:00Z');
    let list = Array.from({ length: 12 }, (_, i) => ({ title: `T${i}`, path: `/p${i}`, openedAt: EPOCH }));
    list = withRecentBook(list, '/p5', '  Five  ', now);
    expect(list[0]).toEqual({ title: 'Five', path: '/p5', openedAt: now.toISOString() });
    expect(list.filter((b) => b.path === '/p5')).toHaveLength(1);
    list = withRecentBook(list, '/new', null, now);
    expect(list).toHaveLength(12);
    expect(list[0].path).toBe('/new');
    expect(list.map((b) => b.path)).not.toContain('/p11');
  });

  test.each([
    ['/books/the_long-silence', 'Given', 'Given'],
    ['/books/the_long--silence', '  ', 'the long silence'],
    ['/books/my-book/', undefined, 'my book'],
    ['/', null, 'Untitled Book'],
    ['/books/---', null, 'Untitled Book'],
  ])('title of %s given %j', (path, title, expected) => expect(bookTitleFor(path, title)).toBe(expected));
});

test.each([
  ['["/a", "", "/b", "/a", 3, null]', ['/a', '/b']],
  ['{"a":1}', []],
  ['nope', []],
  [null, []],
])('closed books %s', (raw, expected) => expect(readClosedBooks(raw)).toEqual(expected));

describe('workspace location', () => {
  test.each([
    ['not JSON', 'nope'],
    ['a list', '[]'],
    ['no book', '{"documentPath":"a.md"}'],
    ['an empty book', '{"bookPath":""}'],
    ['a book that is not text', '{"bookPath":7}'],
  ])('%s counts as no record', (_, raw) => expect(readWorkspaceLocation(raw)).toBeNull());

  test('missing fields take their defaults', () => {
    expect(readWorkspaceLocation('{"bookPath":"/b"}')).toEqual({
      bookPath: '/b',
      documentPath: '',
      selectedSection: '',
      expandedBookPath: '/b',
      expandedSeriesPath: '',
      expandedSections: INITIAL_EXPANDED_SECTIONS,
      documentMode: 'preview',
      bookPanelTab: 'summary',
    });
  });

  test('stored values are kept; stored sections overlay the initial map', () => {
    const location = readWorkspaceLocation(
      JSON.stringify({
        bookPath: '/b',
        documentPath: 'manuscript/ch.md',
        selectedSection: 'manuscript/ch.md',
        expandedBookPath: '',
        expandedSeriesPath: '/s',
        expandedSections: { Codex: false, Characters: true, Bad: 'yes' },
        documentMode: 'source',
        bookPanelTab: '',
      }),
    );
    expect(location).toMatchObject({
      documentPath: 'manuscript/ch.md',
      expandedBookPath: '',
      expandedSeriesPath: '/s',
      expandedSections: { Manuscript: true, Codex: false, 'Editorial Board': true, Characters: true },
      documentMode: 'preview',
      bookPanelTab: 'summary',
    });
  });
});
