// The library's rules that need no page: the new book's request and folder, and the lists of books.
import { describe, expect, test } from 'vitest';
import { createBookRequest, projectPathFor, type WizardAnswers } from './library.svelte';
import { isSameOrInside, libraryBooks, isSeriesBookPath, lookalikeFolders } from '../state/workspace.svelte';

const answers = (over: Partial<WizardAnswers> = {}): WizardAnswers => ({
  projectType: 'fiction',
  title: '',
  authorName: '',
  seriesName: '',
  bookNumber: '',
  description: '',
  startingStructure: 'blank',
  aiPreference: 'skip',
  ...over,
});

describe('new books and series', () => {
  test('an empty fiction title becomes "Untitled Novel" in untitled-novel', () => {
    expect(createBookRequest(answers(), '~/Documents/Vozododer/')).toEqual({
      title: 'Untitled Novel',
      bookType: 'fiction',
      projectFlavor: 'fiction',
      genre: '',
      authorName: '',
      seriesName: '',
      bookNumber: '',
      description: '',
      audienceAgeGroup: '',
      audienceSexGender: 'any',
      pointOfView: 'third_person',
      structure: 'blank',
      projectPath: '~/Documents/Vozododer/untitled-novel',
    });
  });

  test('answers are trimmed and nonfiction has its own default title', () => {
    const r = createBookRequest(
      answers({ projectType: 'nonfiction', title: '  ', authorName: ' Ada ', bookNumber: ' 2 ', startingStructure: 'three_act' }),
      '/home/a/books',
    );
    expect(r).toMatchObject({
      title: 'Untitled Nonfiction Book',
      bookType: 'nonfiction',
      projectFlavor: 'nonfiction',
      authorName: 'Ada',
      bookNumber: '2',
      structure: 'three_act',
      projectPath: '/home/a/books/untitled-nonfiction-book',
    });
  });

  test.each([
    ["Don't Stop — Part 2", '/lib/dont-stop-part-2'],
    ['?!…', '/lib/untitled-book'],
    ['untitled-series', '/lib/untitled-series'],
  ])('folder of %j', (title, path) => expect(projectPathFor('/lib//', title)).toBe(path));
});

describe('library lists', () => {
  const book = (path: string, title = path) => ({ title, path, kind: 'book', coverImagePath: null, shelved: false, books: [] });
  test('top-level books come first, then the books of each series', () => {
    const series = { ...book('/s', 'Saga'), kind: 'series', books: [book('/s/books/one'), book('/s/books/two')] };
    expect(libraryBooks([series, book('/a'), book('/b')]).map((b) => b.path)).toEqual(['/a', '/b', '/s/books/one', '/s/books/two']);
    expect(isSeriesBookPath('/s/books/one')).toBe(true);
    expect(isSeriesBookPath('/a')).toBe(false);
  });

  test.each([
    [
      'names of their own',
      [
        ['/l/a', 'Harbour'],
        ['/l/b', 'Tide'],
      ],
      {},
    ],
    [
      'a copy beside its original',
      [
        ['/l/my-novel', 'My Novel'],
        ['/l/my-novel-2', ' my novel '],
        ['/l/other', 'Other'],
      ],
      { '/l/my-novel': 'my-novel', '/l/my-novel-2': 'my-novel-2' },
    ],
    [
      'alike folder names too',
      [
        ['/l/one/book', 'Saga'],
        ['/l/two/book', 'Saga'],
        ['/l/three/saga', 'Saga'],
      ],
      { '/l/one/book': '/l/one/book', '/l/two/book': '/l/two/book', '/l/three/saga': 'saga' },
    ],
    [
      'one book listed twice',
      [
        ['/l/a', 'Harbour'],
        ['/l/a', 'Harbour'],
      ],
      {},
    ],
    [
      'a copy listed twice beside its original',
      [
        ['/l/a', 'Harbour'],
        ['/l/b', 'Harbour'],
        ['/l/a', 'Harbour'],
      ],
      { '/l/a': 'a', '/l/b': 'b' },
    ],
  ])('books told apart by their folders: %s', (_, books, expected) => {
    const found = lookalikeFolders(books.map(([path, title]) => ({ path, title })));
    expect(Object.fromEntries(found)).toEqual(expected);
  });

  test.each([
    ['/lib/saga/books/one', '/lib/saga', true],
    ['/lib/saga', '/lib/saga/', true],
    ['/lib/saga-two', '/lib/saga', false],
    ['', '/lib/saga', false],
  ])('%s inside %s: %s', (path, root, inside) => expect(isSameOrInside(path, root)).toBe(inside));
});
