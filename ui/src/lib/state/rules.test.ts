// Rules of the library, archive, theme and update flows that need no page to check.
import { describe, expect, test } from 'vitest';
import { createBookRequest, projectPathFor, type WizardAnswers } from '../frame/library.svelte';
import { exportFileName, exportFormProblem, progressDetail, progressPercent } from '../frame/archive.svelte';
import { nextThemeMode, readThemeMode } from '../frame/theme.svelte';
import { downloadMessage } from '../frame/updates.svelte';
import { isSameOrInside, libraryBooks, isSeriesBookPath, lookalikeFolders } from './workspace.svelte';
import { summarizeHealth } from '../frame/health.svelte';
import { displayVersion } from '$lib/app-info';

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
    expect(libraryBooks([series, book('/a'), book('/b')]).map((b) => b.path)).toEqual([
      '/a',
      '/b',
      '/s/books/one',
      '/s/books/two',
    ]);
    expect(isSeriesBookPath('/s/books/one')).toBe(true);
    expect(isSeriesBookPath('/a')).toBe(false);
  });

  test.each([
    ['names of their own', [['/l/a', 'Harbour'], ['/l/b', 'Tide']], {}],
    ['a copy beside its original', [['/l/my-novel', 'My Novel'], ['/l/my-novel-2', ' my novel '], ['/l/other', 'Other']], { '/l/my-novel': 'my-novel', '/l/my-novel-2': 'my-novel-2' }],
    ['alike folder names too', [['/l/one/book', 'Saga'], ['/l/two/book', 'Saga'], ['/l/three/saga', 'Saga']], { '/l/one/book': '/l/one/book', '/l/two/book': '/l/two/book', '/l/three/saga': 'saga' }],
    ['one book listed twice', [['/l/a', 'Harbour'], ['/l/a', 'Harbour']], {}],
    ['a copy listed twice beside its original', [['/l/a', 'Harbour'], ['/l/b', 'Harbour'], ['/l/a', 'Harbour']], { '/l/a': 'a', '/l/b': 'b' }],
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

describe('archives', () => {
  test.each([
    ['My Book', false, 'my-book.vozododer-book'],
    ['My Book', true, 'my-book.encrypted.vozododer-book'],
    ['', false, 'untitled-book.vozododer-book'],
  ])('file name of %j encrypted %s', (title, encrypted, name) => expect(exportFileName(title, encrypted)).toBe(name));

  test.each([
    [{ destination: '', encrypt: false, passphrase: '', confirm: '' }, 'Choose where to save the book export.'],
    [{ destination: '/x', encrypt: true, passphrase: '', confirm: '' }, 'Enter a passphrase for the encrypted export.'],
    [{ destination: '/x', encrypt: true, passphrase: 'p', confirm: '' }, 'Confirm the export passphrase.'],
    [{ destination: '/x', encrypt: true, passphrase: 'abc', confirm: 'abd' }, 'Passphrases do not match.'],
    [{ destination: '/x', encrypt: true, passphrase: '12345678901', confirm: '12345678901' }, 'Use a passphrase of at least 12 characters.'],
    [{ destination: '/x', encrypt: true, passphrase: '123456789012', confirm: '123456789012' }, ''],
    [{ destination: '/x', encrypt: false, passphrase: 'short', confirm: '' }, ''],
  ])('form %j', (form, problem) => expect(exportFormProblem(form)).toBe(problem));

  const progress = (over: object) => ({
    operationId: 'x',
    stage: 'writing',
    message: 'Working',
    filesDone: 0,
    totalFiles: 0,
    bytesDone: 0,
    totalBytes: 0,
    ...over,
  });
  test.each([
    [{ totalFiles: 40, filesDone: 10 }, 25, '10 of 40 files'],
    [{ totalBytes: 200, bytesDone: 150, totalFiles: 4, filesDone: 1 }, 75, '1 of 4 files'],
    [{}, 5, 'Working'],
    [{ stage: 'done' }, 100, 'Working'],
    [{ totalBytes: 10, bytesDone: 30 }, 100, 'Working'],
  ])('progress %j', (over, percent, detail) => {
    expect(progressPercent(progress(over))).toBe(percent);
    expect(progressDetail(progress(over))).toBe(detail);
  });
});

test.each([
  ['light', 'light', 'dark'],
  ['dark', 'dark', 'system'],
  ['system', 'system', 'light'],
  ['sepia', 'system', 'light'],
  [null, 'system', 'light'],
])('stored theme %j reads as %s and cycles to %s', (stored, mode, next) => {
  expect(readThemeMode(stored)).toBe(mode);
  expect(nextThemeMode(readThemeMode(stored))).toBe(next);
});

test.each([
  [0, null, 'Downloading update...'],
  [150, 200, 'Downloading update 75%...'],
  [250, 200, 'Downloading update 100%...'],
  [1, 3, 'Downloading update 33%...'],
])('download %d of %j', (done, total, message) => expect(downloadMessage(done, total)).toBe(message));

test.each([
  ['26.5.11-2', '2026.5.11-2'],
  ['26.12.1', '2026.12.1'],
  [' 1.0.0 ', '1.0.0'],
  ['dev', 'dev'],
])('version %j shows as %j', (version, shown) => expect(displayVersion(version)).toBe(shown));

test.each([
  [[], 'Project health looks good.'],
  [['safe', 'needs-confirmation', 'needs-confirmation'], 'Vozododer found 3 project issues. 1 can be repaired automatically. 2 need review.'],
  [['not-repairable'], 'Vozododer found 1 project issue. 0 can be repaired automatically. 0 need review.'],
  [['needs-confirmation'], 'Vozododer found 1 project issue. 0 can be repaired automatically. 1 needs review.'],
])('health summary of %j', (safety, text) => {
  const issues = safety.map((repairSafety, i) => ({ id: `health-${i}`, repairSafety }) as never);
  expect(summarizeHealth({ projectPath: '/b', checkedAt: '', issues })).toBe(text);
});
