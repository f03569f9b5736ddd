import { describe, expect, test } from 'vitest';
import type { ProjectTreeEntry } from '$lib/contract.generated';
import {
  BOOK_NOTES_PATH,
  chapterFocusChanges,
  chapterNotesFolderPath,
  dropLine,
  dropPosition,
  isDraggable,
  isDropTarget,
  manuscriptRows,
  orderedManuscript,
  parentFolders,
  rowWindow,
  rowWordCounts,
  visibleRows,
  type TreeRow,
} from './rows';

function entry(relativePath: string, kind: string, orderIndex: number | null, extra: Partial<ProjectTreeEntry> = {}): ProjectTreeEntry {
  const depth = relativePath.split('/').length - 1;
  return { title: relativePath, relativePath, kind, depth, isDocument: true, orderIndex, wordCount: null, ...extra };
}

const BOOK = [
  entry('manuscript/act-2.md', 'act', 2),
  entry('manuscript/act-2/chapter-10.md', 'chapter', 1, { wordCount: 100 }),
  entry('manuscript/act-1/chapter-2.md', 'chapter', 2, { wordCount: 20 }),
  entry('manuscript/act-1.md', 'act', 1),
  entry('manuscript/act-1/chapter-1.md', 'chapter', 1, { wordCount: 10 }),
  entry('manuscript/prologue.md', 'prologue', 0, { wordCount: 5 }),
  entry('manuscript/act-1/chapter-1/scene-a.md', 'scene', 1, { wordCount: 3 }),
  entry('manuscript/unordered.md', 'page', null),
  entry('manuscript/act-1/chapter-1.beat-sheet.md', 'beat_sheet', null),
  entry('manuscript/loose-text.md', 'note', null),
];

describe('the manuscript in reading order', () => {
  test('owners first, each followed by its contents, by order then natural path', () => {
    expect(orderedManuscript(BOOK).map((e) => e.relativePath)).toEqual([
      'manuscript/prologue.md',
      'manuscript/act-1.md',
      'manuscript/act-1/chapter-1.md',
      'manuscript/act-1/chapter-1/scene-a.md',
      'manuscript/act-1/chapter-2.md',
      'manuscript/act-2.md',
      'manuscript/act-2/chapter-10.md',
      'manuscript/unordered.md',
    ]);
  });

  test('each chapter gets its notes folder and notes; other notes, and loose manuscript files, go to the book folder', () => {
    const notes = [
      entry('notes/linked.md', 'note', null, { linkedChapter: 'manuscript/act-1/chapter-2.md' }),
      entry('manuscript/act-1/chapter-1.notes/stray.md', 'note', null),
      entry('notes/loose.md', 'note', null),
      entry('notes/gone.md', 'note', null, { linkedChapter: 'manuscript/missing.md' }),
    ];
    const rows = manuscriptRows(BOOK, notes);
    expect(rows.map((r) => [r.relativePath, r.depth])).toEqual([
      ['manuscript/prologue.md', 1],
      ['manuscript/act-1.md', 1],
      ['manuscript/act-1/chapter-1.md', 2],
      [chapterNotesFolderPath('manuscript/act-1/chapter-1.md'), 3],
      ['manuscript/act-1/chapter-1.notes/stray.md', 4],
      ['manuscript/act-1/chapter-1/scene-a.md', 3],
      ['manuscript/act-1/chapter-2.md', 2],
      [chapterNotesFolderPath('manuscript/act-1/chapter-2.md'), 3],
      ['notes/linked.md', 4],
      ['manuscript/act-2.md', 1],
      ['manuscript/act-2/chapter-10.md', 2],
      [chapterNotesFolderPath('manuscript/act-2/chapter-10.md'), 3],
      ['manuscript/unordered.md', 1],
      [BOOK_NOTES_PATH, 1],
      ['notes/loose.md', 2],
      ['notes/gone.md', 2],
      ['manuscript/loose-text.md', 2],
    ]);
    expect(chapterNotesFolderPath('manuscript/act 1/ch.md')).toBe('__vozododer__/chapter-notes/manuscript%2Fact%201%2Fch.md');
  });

  test("a beat sheet known to be there is listed under its chapter, before the chapter's notes", () => {
    const beatSheets = new Set(['manuscript/act-1/chapter-1.beat-sheet.md', 'manuscript/act-9/chapter-9.beat-sheet.md']);
    const rows = manuscriptRows(BOOK, [], beatSheets);
    const at = rows.findIndex((r) => r.relativePath === 'manuscript/act-1/chapter-1.md');
    expect(rows.slice(at, at + 3).map((r) => [r.relativePath, r.kind, r.depth, r.title])).toEqual([
      ['manuscript/act-1/chapter-1.md', 'chapter', 2, 'manuscript/act-1/chapter-1.md'],
      ['manuscript/act-1/chapter-1.beat-sheet.md', 'beat_sheet', 3, 'Beat Sheet'],
      [chapterNotesFolderPath('manuscript/act-1/chapter-1.md'), 'notes_folder', 3, 'Notes'],
    ]);
    expect(rows[at + 1].chapter).toBe('manuscript/act-1/chapter-1.md');
    // no row for a chapter the book does not have, nor for a beat sheet not known
    expect(rows.filter((r) => r.kind === 'beat_sheet')).toHaveLength(1);
  });

  test('the same manuscript listing with another notes listing or other beat sheets gives rows of its own', () => {
    const first = manuscriptRows(BOOK, [entry('notes/a.md', 'note', null)], new Set(['manuscript/act-1/chapter-1.beat-sheet.md']));
    const second = manuscriptRows(BOOK, [entry('notes/b.md', 'note', null)]);
    const paths = (rows: TreeRow[]) => rows.map((r) => r.relativePath).filter((p) => p.startsWith('notes/') || p.endsWith('.beat-sheet.md'));
    expect(paths(first)).toEqual(['manuscript/act-1/chapter-1.beat-sheet.md', 'notes/a.md']);
    expect(paths(second)).toEqual(['notes/b.md']);
    expect(paths(manuscriptRows(BOOK, [entry('notes/b.md', 'note', null)], new Set(['manuscript/act-2/chapter-10.beat-sheet.md'])))).toEqual([
      'manuscript/act-2/chapter-10.beat-sheet.md',
      'notes/b.md',
    ]);
  });
});

describe('folding and word counts', () => {
  const rows: TreeRow[] = manuscriptRows(BOOK, []);

  test('a folded row hides every deeper row below it', () => {
    const folded = new Set(['manuscript/act-1.md']);
    const shown = visibleRows(rows, (r) => folded.has(r.relativePath)).map((i) => rows[i].relativePath);
    expect(shown).toEqual([
      'manuscript/prologue.md',
      'manuscript/act-1.md',
      'manuscript/act-2.md',
      'manuscript/act-2/chapter-10.md',
      chapterNotesFolderPath('manuscript/act-2/chapter-10.md'),
      'manuscript/unordered.md',
      BOOK_NOTES_PATH,
      'manuscript/loose-text.md',
    ]);
  });

  test('a row counts its own words and those of the rows below it; none when nothing is counted', () => {
    const counts = rowWordCounts(rows);
    const of = (p: string) => counts[rows.findIndex((r) => r.relativePath === p)];
    expect(of('manuscript/act-1.md')).toBe(33);
    expect(of('manuscript/act-1/chapter-1.md')).toBe(13);
    expect(of('manuscript/act-2.md')).toBe(100);
    expect(of('manuscript/unordered.md')).toBeNull();
  });
});

describe('drag and drop', () => {
  const act1 = entry('manuscript/act-1.md', 'act', 1);
  const act2 = entry('manuscript/act-2.md', 'act', 2);
  const ch1 = entry('manuscript/act-1/chapter-1.md', 'chapter', 1);
  const ch2 = entry('manuscript/act-2/chapter-1.md', 'chapter', 1);
  const prologue = entry('manuscript/prologue.md', 'prologue', 0);
  const nested = entry('manuscript/act-1/prologue.md', 'prologue', 0);
  const scene = entry('manuscript/act-1/chapter-1/scene.md', 'scene', 1);
  // a chapter that cannot be read as text: it keeps its place until it can be
  const unreadable = entry('manuscript/act-2/chapter-2.md', 'chapter', null, { unreadable: 'stream did not contain valid UTF-8' });

  test.each([
    [ch1, true],
    [act1, true],
    [prologue, true],
    [nested, false],
    [scene, false],
    [unreadable, false],
  ])('draggable: %o', (row, draggable) => {
    expect(isDraggable(row)).toBe(draggable);
  });

  test.each([
    ['a chapter onto a chapter of another act', ch1, ch2, true],
    ['a chapter onto an act', ch1, act2, true],
    ['an act onto another act', act1, act2, true],
    ['an act onto a chapter inside itself', act1, ch1, false],
    ['an act onto a chapter of another act', act2, ch1, false],
    ['a prologue onto an act', prologue, act1, true],
    ['a unit onto itself', act1, act1, false],
    ['a chapter onto a scene', ch1, scene, false],
    ['a chapter onto a chapter that cannot be read', ch1, unreadable, false],
  ])('%s', (_name, source, target, ok) => {
    expect(isDropTarget(source, target)).toBe(ok);
  });

  test('above the middle drops before, below after; the line starts 8 px in', () => {
    expect(dropPosition(104, 100, 10)).toBe('before');
    expect(dropPosition(105, 100, 10)).toBe('after');
    expect(dropLine({ top: 100, left: 10, width: 200, height: 28 }, 'after')).toEqual({ top: 128, left: 18, width: 160 });
    expect(dropLine({ top: 100, left: 10, width: 50, height: 28 }, 'before')).toEqual({ top: 100, left: 18, width: 24 });
  });

  test('parent folders to unfold leave out the manuscript folder', () => {
    expect(parentFolders('manuscript/act-1/chapter-2/scene.md')).toEqual(['manuscript/act-1/chapter-2', 'manuscript/act-1']);
    expect(parentFolders('manuscript/act-1.md')).toEqual([]);
  });
});

describe('the rows drawn for the view', () => {
  // 3,000 rows of 29 px in a view of 580 px (20 rows), 10 rows either side
  const cases: Array<[string, number, number, number, number, { start: number; end: number }]> = [
    ['the top of the list', 3000, 0, 580, -1, { start: 0, end: 30 }],
    ["the list starting below the view's top", 3000, -290, 580, -1, { start: 0, end: 20 }],
    ['the list wholly below the view', 3000, -2000, 580, -1, { start: 0, end: 10 }],
    ["the middle, a row cut by the view's top", 3000, 29 * 1000 + 5, 580, -1, { start: 990, end: 1031 }],
    ['the end', 3000, 29 * 2980, 580, -1, { start: 2970, end: 3000 }],
    ['scrolled past the end', 3000, 29 * 4000, 580, -1, { start: 3000, end: 3000 }],
    ['fewer rows than the view holds', 12, 0, 580, -1, { start: 0, end: 12 }],
    ['no rows', 0, 0, 580, -1, { start: 0, end: 0 }],
    ['a focused row just below the margin keeps its next row', 3000, 0, 580, 35, { start: 0, end: 37 }],
    ['a focused row just above the margin keeps its row before', 3000, 29 * 1000, 580, 985, { start: 984, end: 1030 }],
    ['a focused row far away is left out', 3000, 0, 580, 2000, { start: 0, end: 30 }],
    ['a focused last row near the view', 3000, 29 * 2960, 580, 2999, { start: 2950, end: 3000 }],
  ];
  test.each(cases)('%s', (_, count, viewTop, viewHeight, focused, expected) => {
    expect(rowWindow(count, viewTop, viewHeight, 29, 10, focused)).toEqual(expected);
  });

  test('a pitch of nothing yet measured draws no endless list', () => {
    const { start, end } = rowWindow(3000, 0, 580, 0, 10);
    expect(start).toBe(0);
    expect(end).toBeLessThanOrEqual(3000);
  });
});

describe('focusing a chapter', () => {
  const ONE = 'manuscript/act-1/chapter-1.md';
  const TWO = 'manuscript/act-1/chapter-2.md';
  const NESTED = 'manuscript/act-1/chapter-1/chapter-1a.md';
  const CHAPTERS = new Set([ONE, TWO, NESTED, 'manuscript/act-2/chapter-3.md']);
  const notes = chapterNotesFolderPath;
  // [case, folds so far, chapter, open its notes, changes]
  const cases: Array<[string, Array<[string, boolean]>, string, boolean, Array<[string, boolean]>]> = [
    ['nothing unfolded yet: only the chapter opens', [], TWO, false, [[TWO, false]]],
    [
      'with its notes',
      [],
      TWO,
      true,
      [
        [TWO, false],
        [notes(TWO), false],
      ],
    ],
    [
      'the chapter and notes open before fold again',
      [
        [ONE, false],
        [notes(ONE), false],
        [TWO, true],
      ],
      TWO,
      false,
      [
        [ONE, true],
        [notes(ONE), true],
        [TWO, false],
      ],
    ],
    ['already focused: nothing changes', [[TWO, false]], TWO, false, []],
    [
      'its notes open and wanted closed',
      [
        [TWO, false],
        [notes(TWO), false],
      ],
      TWO,
      false,
      [[notes(TWO), true]],
    ],
    [
      'a folded act holding it opens; another act is left as it is',
      [
        ['manuscript/act-1.md', true],
        ['manuscript/act-2.md', true],
      ],
      TWO,
      false,
      [
        ['manuscript/act-1.md', false],
        [TWO, false],
      ],
    ],
    ['a chapter holding it opens, not folded as another chapter', [[ONE, false]], NESTED, false, [[NESTED, false]]],
    [
      'a folded chapter holding it opens',
      [],
      NESTED,
      false,
      [
        [ONE, false],
        [NESTED, false],
      ],
    ],
    [
      'rows no longer listed, and a book notes folder, are left alone',
      [
        ['manuscript/gone.md', false],
        [notes('manuscript/gone.md'), false],
        [BOOK_NOTES_PATH, false],
      ],
      TWO,
      false,
      [[TWO, false]],
    ],
  ];
  test.each(cases)('%s', (_, folds, chapter, openNotes, expected) => {
    const changes = chapterFocusChanges(new Map(folds), CHAPTERS, chapter, { openNotes });
    expect(Object.fromEntries(changes)).toEqual(Object.fromEntries(expected));
  });
});
