// The rows of a book's sections in the sidebar: the manuscript in reading order with the
// "Notes" folders of each chapter and of the book, folding, word counts, and which rows may be
// dragged where.
import type { ProjectTreeEntry } from '$lib/contract.generated';
import { afterFirstScreen } from '$lib/state/first-screen';
import { beatSheetPathForChapter, notesPathForChapter } from '$lib/vocabulary';

// ICU's formatter and collator take some milliseconds to make: not while the page's code loads,
// but once the first screen is up and the page is idle (or at first use, if that comes sooner),
// so that neither the first screen nor the first book's tree waits for them.
let grouping: Intl.NumberFormat | null = null;
let collator: Intl.Collator | null = null;
const formatter = () => (grouping ??= new Intl.NumberFormat('en-US'));
const collation = () => (collator ??= new Intl.Collator('en', { numeric: true, sensitivity: 'base' }));
afterFirstScreen(() => {
  formatter();
  collation();
});

/** A count with digit grouping ("12,345"), from one shared formatter. */
export function groupedNumber(n: number): string {
  return formatter().format(n);
}

export const BOOK_NOTES_PATH = '__vozododer__/manuscript-notes';
export const CHAPTER_NOTES_PREFIX = '__vozododer__/chapter-notes/';

/** A row as the sidebar draws it: a tree entry or a virtual notes folder. */
export interface TreeRow extends ProjectTreeEntry {
  /** For a chapter's notes folder and a chapter's note: the chapter. */
  chapter?: string;
}

export const MANUSCRIPT_UNIT_KINDS = new Set([
  'act',
  'part',
  'chapter',
  'scene',
  'section',
  'essay',
  'appendix',
  'front_matter',
  'back_matter',
  'prologue',
  'preface',
  'epigraph',
  'quotation',
  'dedication',
  'copyright_page',
  'page',
  'manuscript_unit',
]);

/** The units that can be moved by dragging. */
export const MAJOR_UNIT_KINDS = new Set([
  'chapter',
  'act',
  'prologue',
  'preface',
  'epigraph',
  'quotation',
  'dedication',
  'copyright_page',
  'page',
  'appendix',
]);

export function naturalCompare(a: string, b: string): number {
  return collation().compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

export function withoutMarkdownExtension(path: string): string {
  return path.replace(/\.(md|mdx|markdown|mdown)$/i, '');
}

/** A unit's folder: its path without extension, and "/". */
export function unitFolder(path: string): string {
  return `${withoutMarkdownExtension(path)}/`;
}

export function isDirectlyInManuscript(path: string): boolean {
  return /^manuscript\/[^/]+$/.test(path);
}

export function chapterNotesFolderPath(chapter: string): string {
  return `${CHAPTER_NOTES_PREFIX}${encodeURIComponent(chapter)}`;
}

/** The chapter whose notes folder `path` is; null for any other path. */
export function chapterOfNotesFolder(path: string): string | null {
  if (!path.startsWith(CHAPTER_NOTES_PREFIX)) return null;
  try {
    return decodeURIComponent(path.slice(CHAPTER_NOTES_PREFIX.length)) || null;
  } catch {
    return null;
  }
}

export function isNotesFolder(row: ProjectTreeEntry): boolean {
  return row.kind === 'notes_folder';
}

/**
 * The manuscript units in reading order. Each unit belongs to the deepest other document whose
 * folder holds it; units are sorted along their chain of owners, each owner before its
 * contents, by order index (missing last), then by natural path order.
 */
export function orderedManuscript(entries: readonly ProjectTreeEntry[]): ProjectTreeEntry[] {
  const units = entries.filter((e) => MANUSCRIPT_UNIT_KINDS.has(e.kind));
  const byFolder = new Map<string, ProjectTreeEntry>();
  for (const e of units) if (e.isDocument) byFolder.set(unitFolder(e.relativePath), e);
  const chains = new Map<ProjectTreeEntry, ProjectTreeEntry[]>();
  const chainOf = (e: ProjectTreeEntry, depth = 0): ProjectTreeEntry[] => {
    const known = chains.get(e);
    if (known) return known;
    let owner: ProjectTreeEntry | null = null;
    const parts = e.relativePath.split('/');
    for (let i = parts.length - 1; i > 0 && !owner; i--) {
      const candidate = byFolder.get(`${parts.slice(0, i).join('/')}/`);
      if (candidate && candidate !== e) owner = candidate;
    }
    const chain = owner && depth < 64 ? [...chainOf(owner, depth + 1), e] : [e];
    chains.set(e, chain);
    return chain;
  };
  const order = (e: ProjectTreeEntry) => (e.orderIndex === null || e.orderIndex === undefined ? Number.MAX_SAFE_INTEGER : e.orderIndex);
  const compareUnits = (a: ProjectTreeEntry, b: ProjectTreeEntry) =>
    order(a) - order(b) || a.depth - b.depth || naturalCompare(a.relativePath, b.relativePath);
  for (const e of units) chainOf(e);
  return [...units].sort((a, b) => {
    const ca = chains.get(a)!;
    const cb = chains.get(b)!;
    for (let i = 0; i < Math.min(ca.length, cb.length); i++) {
      if (ca[i] === cb[i]) continue;
      return compareUnits(ca[i], cb[i]);
    }
    return ca.length - cb.length;
  });
}

/** The chapter a note belongs to, among `chapters`, or null; `collections` maps each chapter's notes folder (ending in "/") to the chapter. */
export function chapterOfNote(note: ProjectTreeEntry, chapters: ReadonlySet<string>, collections: ReadonlyMap<string, string>): string | null {
  const linked = note.linkedChapter?.trim();
  if (linked && chapters.has(linked)) return linked;
  // the folders holding the note, looked up (a book has thousands of chapters and notes)
  const path = note.relativePath;
  for (let slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1)) {
    const chapter = collections.get(path.slice(0, slash + 1));
    if (chapter !== undefined) return chapter;
  }
  return null;
}

/** What the manuscript's rows are made of, apart from its beat sheets. */
interface ManuscriptLayout {
  units: ProjectTreeEntry[];
  notesOf: Map<string, TreeRow[]>;
  bookNotes: TreeRow[];
  base: number;
}

// The layout by the listings it came from (a listing is replaced whole, never changed in place):
// a beat sheet found when a chapter unfolds lays out a long book's thousands of units again
// only with the listings.
const layouts = new WeakMap<readonly ProjectTreeEntry[], { treeNotes: readonly ProjectTreeEntry[]; layout: ManuscriptLayout }>();

function manuscriptLayout(entries: readonly ProjectTreeEntry[], treeNotes: readonly ProjectTreeEntry[]): ManuscriptLayout {
  const known = layouts.get(entries);
  if (known?.treeNotes === treeNotes) return known.layout;
  const units = orderedManuscript(entries);
  const listed = new Set(treeNotes.map((n) => n.relativePath));
  const notes = [...treeNotes, ...entries.filter((e) => e.kind === 'note' && e.isDocument && !listed.has(e.relativePath))];
  const base = units.reduce((min, e) => Math.min(min, e.depth), units.length ? Number.MAX_SAFE_INTEGER : 0);
  const chapters = units.filter((e) => e.kind === 'chapter' && e.isDocument);
  const chapterPaths = new Set(chapters.map((c) => c.relativePath));
  const collections = new Map<string, string>();
  for (const c of chapters) collections.set(`${withoutMarkdownExtension(notesPathForChapter(c.relativePath))}/`, c.relativePath);
  const notesOf = new Map<string, TreeRow[]>();
  const bookNotes: TreeRow[] = [];
  for (const note of notes) {
    if (note.kind !== 'note') continue;
    const chapter = chapterOfNote(note, chapterPaths, collections);
    if (chapter) {
      const list = notesOf.get(chapter) ?? [];
      list.push({ ...note, chapter });
      notesOf.set(chapter, list);
    } else bookNotes.push({ ...note });
  }
  const layout = { units, notesOf, bookNotes, base };
  layouts.set(entries, { treeNotes, layout });
  return layout;
}

/**
 * Manuscript rows: units in order, each chapter followed by its beat sheet (those of
 * `beatSheets`, the beat sheets known to be there) and its notes folder, then the book's notes.
 * A manuscript file that is neither a unit nor listed among the book's notes (a plain Markdown
 * file without frontmatter, for one) is shown among the notes, so it can be opened.
 */
export function manuscriptRows(
  entries: readonly ProjectTreeEntry[],
  treeNotes: readonly ProjectTreeEntry[],
  beatSheets: ReadonlySet<string> = new Set(),
): TreeRow[] {
  const { units, notesOf, bookNotes, base } = manuscriptLayout(entries, treeNotes);
  const rows: TreeRow[] = [];
  for (const unit of units) {
    rows.push(unit);
    if (unit.kind !== 'chapter' || !unit.isDocument) continue;
    const beatSheet = beatSheetPathForChapter(unit.relativePath);
    if (beatSheets.has(beatSheet))
      rows.push({
        title: 'Beat Sheet',
        relativePath: beatSheet,
        kind: 'beat_sheet',
        depth: unit.depth + 1,
        isDocument: true,
        orderIndex: null,
        wordCount: null,
        chapter: unit.relativePath,
      });
    rows.push({
      title: 'Notes',
      relativePath: chapterNotesFolderPath(unit.relativePath),
      kind: 'notes_folder',
      depth: unit.depth + 1,
      isDocument: true,
      orderIndex: null,
      wordCount: null,
      linkedChapter: unit.relativePath,
      chapter: unit.relativePath,
    });
    for (const note of notesOf.get(unit.relativePath) ?? []) rows.push({ ...note, depth: unit.depth + 2 });
  }
  rows.push({
    title: 'Notes',
    relativePath: BOOK_NOTES_PATH,
    kind: 'notes_folder',
    depth: base,
    isDocument: true,
    orderIndex: null,
    wordCount: null,
  });
  for (const note of bookNotes) rows.push({ ...note, depth: base + 1 });
  return rows;
}

/** The rows of a section other than the manuscript. */
export function sectionRows(entries: readonly ProjectTreeEntry[]): TreeRow[] {
  return entries.filter((e) => e.kind !== 'note');
}

/** Whether a row's own fold state says folded; chapters and notes folders start folded. */
export function startsFolded(row: TreeRow, section: string): boolean {
  return (section === 'Manuscript' && row.kind === 'chapter') || row.kind === 'notes_folder';
}

export function hasChildren(rows: readonly TreeRow[], index: number, section: string): boolean {
  if (section !== 'Manuscript') return false;
  if (rows[index].kind === 'act') return true;
  return index + 1 < rows.length && rows[index + 1].depth > rows[index].depth;
}

/**
 * What focusing `chapter` changes in a manuscript's folds (row path -> folded, the rows folded or
 * unfolded so far): the chapter, the folders holding it and, with `openNotes`, its notes folder
 * unfold, and every other chapter and chapter notes folder folds. Chapters and notes folders
 * start folded, so only the few unfolded since are looked at, never the whole book.
 */
export function chapterFocusChanges(
  folds: ReadonlyMap<string, boolean>,
  chapters: ReadonlySet<string>,
  chapter: string,
  { openNotes = false } = {},
): Map<string, boolean> {
  const notes = chapterNotesFolderPath(chapter);
  const changes = new Map<string, boolean>();
  for (const [path, folded] of folds) {
    if (folded || path === chapter || path === notes) continue;
    if (chapters.has(path) || chapters.has(chapterOfNotesFolder(path) ?? '')) changes.set(path, true);
  }
  if (folds.get(chapter) ?? true) changes.set(chapter, false);
  if ((folds.get(notes) ?? true) === openNotes) changes.set(notes, !openNotes);
  for (const folder of parentFolders(chapter)) {
    const path = `${folder}.md`;
    if (folds.get(path) ?? chapters.has(path)) changes.set(path, false);
    else changes.delete(path);
  }
  return changes;
}

/** The rows left showing when folded rows hide everything deeper below them. */
export function visibleRows(rows: readonly TreeRow[], folded: (row: TreeRow) => boolean): number[] {
  const out: number[] = [];
  let hideDeeperThan = Number.POSITIVE_INFINITY;
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    if (row.depth > hideDeeperThan) continue;
    hideDeeperThan = Number.POSITIVE_INFINITY;
    out.push(i);
    if (folded(row)) hideDeeperThan = row.depth;
  }
  return out;
}

/** A row's words with those of every row below it; null when none of them is counted. */
export function rowWordCounts(rows: readonly TreeRow[]): Array<number | null> {
  const out: Array<number | null> = new Array(rows.length).fill(null);
  // walking backwards, a stack holds the running totals of the open deeper rows
  const stack: Array<{ depth: number; total: number | null }> = [];
  for (let i = rows.length - 1; i >= 0; i--) {
    const row = rows[i];
    let total: number | null = typeof row.wordCount === 'number' ? row.wordCount : null;
    while (stack.length && stack[stack.length - 1].depth > row.depth) {
      const child = stack.pop()!;
      if (child.total !== null) total = (total ?? 0) + child.total;
    }
    out[i] = total;
    stack.push({ depth: row.depth, total });
  }
  return out;
}

export function sectionWordCount(entries: readonly ProjectTreeEntry[]): number {
  return entries.reduce((sum, e) => sum + (typeof e.wordCount === 'number' ? e.wordCount : 0), 0);
}

export function annotationBadge(count: number): string {
  return `${count} ${count === 1 ? 'annotation' : 'annotations'}`;
}

export function normalizedDocumentPath(path: string): string {
  return path.trim().replace(/\\/g, '/').replace(/^\/+/, '');
}

// ---- drag and drop -------------------------------------------------------------------------------

export const DRAG_THRESHOLD_PX = 5;

export function isDraggable(row: TreeRow): boolean {
  // a file that cannot be read keeps its place until it can be (moving it rewrites it)
  if (!row.isDocument || row.unreadable) return false;
  if (row.kind === 'chapter') return true;
  return MAJOR_UNIT_KINDS.has(row.kind) && (row.kind === 'act' || isDirectlyInManuscript(row.relativePath));
}

export function isDropTarget(source: TreeRow, target: TreeRow): boolean {
  if (!target.isDocument || target.unreadable || target.relativePath === source.relativePath || !MAJOR_UNIT_KINDS.has(target.kind)) return false;
  if (!(source.kind === 'chapter' || target.kind === 'act' || isDirectlyInManuscript(target.relativePath))) return false;
  if (source.kind === 'act' && target.relativePath.startsWith(unitFolder(source.relativePath))) return false;
  return true;
}

export function dropPosition(pointerY: number, rowTop: number, rowHeight: number): 'before' | 'after' {
  return pointerY < rowTop + rowHeight / 2 ? 'before' : 'after';
}

/** The drop line over a target row, in the coordinates of the row's list. */
export function dropLine(row: { top: number; left: number; width: number; height: number }, position: 'before' | 'after') {
  return { top: position === 'before' ? row.top : row.top + row.height, left: row.left + 8, width: Math.max(24, row.width - 40) };
}

/** The parent folders to unfold after a move: none for "manuscript" or the root. */
export function parentFolders(path: string): string[] {
  const parts = path.split('/');
  const out: string[] = [];
  for (let i = parts.length - 1; i > 0; i--) {
    const folder = parts.slice(0, i).join('/');
    if (folder === 'manuscript' || folder === '') continue;
    out.push(folder);
  }
  return out;
}

// ---- drawing only the rows in view ---------------------------------------------------------------

/** The rows drawn beyond each edge of the view, so a short scroll or Tab finds its row drawn. */
export const ROWS_BEYOND_VIEW = 30;

/**
 * The slice [start, end) of `count` rows of `pitch` pixels drawn for a view showing the list
 * from `viewTop` (pixels from the list's top; negative while the list starts below the view's
 * top) for `viewHeight` pixels, with `beyond` rows either side. A focused row near the view
 * stays drawn with its neighbours (a Tab from it then lands on the next row), a focused row far
 * from it does not stretch the slice over the rows between.
 */
export function rowWindow(
  count: number,
  viewTop: number,
  viewHeight: number,
  pitch: number,
  beyond = ROWS_BEYOND_VIEW,
  focused = -1,
): { start: number; end: number } {
  if (count <= 0) return { start: 0, end: 0 };
  const step = pitch > 0 ? pitch : 1;
  const height = Math.max(0, viewHeight);
  let start = Math.floor(Math.max(0, viewTop) / step) - beyond;
  let end = Math.ceil(Math.max(0, viewTop + height) / step) + beyond;
  if (focused >= 0 && focused < count && focused >= start - 2 * beyond && focused < end + 2 * beyond) {
    start = Math.min(start, focused - 1);
    end = Math.max(end, focused + 2);
  }
  start = Math.min(Math.max(0, start), count);
  end = Math.min(Math.max(start, end), count);
  return { start, end };
}
