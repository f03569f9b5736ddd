// The rules of books kept in the browser: paths, titles, order, the texts of new files, the
// entries of a section and the search. Pure functions over a book's map of files, so the
// browser store and its tests share them.
import { documentTitle, isBeatSheetPath, readFrontmatter, slugify, writeFrontmatter, type FrontmatterValue } from '$lib/vocabulary';
import type { ProjectInspection, ProjectTreeEntry } from '$lib/contract.generated';
import { countedBody, markdownWordCount } from '$lib/editor/word-count';
import type { SearchResult } from '$lib/search/search.svelte';

export { isBeatSheetPath };

/** A book's files: relative path ("/" separators) to text. */
export type BookFiles = Record<string, string>;

export const BOOK_ID_PREFIX = 'browser://books/';
export const SETTINGS_PATH = '.vozododer/settings.json';

/** Leading "/" removed, "\" as "/", empty and "." segments dropped. */
export function normalizePath(path: string): string {
  return String(path ?? '')
    .replace(/\\/g, '/')
    .split('/')
    .filter((segment) => segment !== '' && segment !== '.')
    .join('/');
}

/** Whether a normalised path leaves the book (a ".." segment). */
export function leavesBook(path: string): boolean {
  return path.split('/').includes('..');
}

export function isMarkdownPath(path: string): boolean {
  return /\.(md|mdx|markdown|mdown)$/i.test(path);
}

const SECTION_FOLDERS: Record<string, string[]> = {
  Manuscript: ['manuscript'],
  Notes: ['notes'],
  Characters: ['codex/characters', 'characters'],
  Locations: ['codex/locations', 'locations'],
  Organizations: ['codex/organizations', 'organizations'],
  Items: ['codex/items', 'items'],
  Concepts: ['codex/concepts', 'concepts'],
  Events: ['codex/events', 'events'],
  Style: ['codex/style', 'style'],
  Exports: ['.vozododer/exports'],
};

export function sectionFolders(section: string): string[] {
  return SECTION_FOLDERS[section] ?? [];
}

function isInside(path: string, folder: string): boolean {
  return path.toLowerCase().startsWith(`${folder.toLowerCase()}/`);
}

const NUMBERED_WORDS = 'act|chapter|section|note|character|location|organization|item|concept|event';
const NUMBER_IN_SEGMENT = new RegExp(`^(?:${NUMBERED_WORDS})-(\\d+)`, 'i');

/** The number after a numbered word and "-" at the start of a segment (the last such). */
export function pathNumber(path: string): number | null {
  let found: number | null = null;
  for (const segment of path.split('/')) {
    const m = NUMBER_IN_SEGMENT.exec(segment);
    if (m) found = Number(m[1]);
  }
  return found;
}

function wholeNumber(value: FrontmatterValue | undefined): number | null {
  if (typeof value !== 'string' || !/^\s*-?\d+\s*$/.test(value)) return null;
  return Number(value.trim());
}

/** The frontmatter order of a file (`order`, `order_index`, `sort_order`), else its path's number. */
export function fileOrder(path: string, text: string): number | null {
  const { values } = readFrontmatter(text);
  for (const key of ['order', 'order_index', 'sort_order']) {
    const n = wholeNumber(values[key]);
    if (n !== null) return n;
  }
  return pathNumber(path);
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** One more than the highest "<folder>/<prefix><digits>" among the paths, at least 1. */
export function nextNumber(paths: Iterable<string>, folder: string, prefix: string): number {
  const pattern = new RegExp(`^${escapeRegExp(folder)}/${escapeRegExp(prefix)}(\\d+)(?=[./]|$)`, 'i');
  let highest = 0;
  for (const path of paths) {
    const m = pattern.exec(path);
    if (m) highest = Math.max(highest, Number(m[1]));
  }
  return highest + 1;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** Text order that reads runs of digits as numbers and ignores case and accents. */
export function naturalCompare(a: string, b: string): number {
  return collator.compare(a, b);
}

/** The title a file is listed under. */
export function fileTitle(path: string, text: string): string {
  return documentTitle(path, text);
}

function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

function folderOf(path: string): string {
  const i = path.lastIndexOf('/');
  return i < 0 ? '' : path.slice(0, i);
}

/** "chapter_one-draft" -> "Chapter one draft". */
export function humanize(name: string): string {
  const spaced = name.replace(/[-_]/g, ' ');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

// ---- texts of new files --------------------------------------------------------------------

export interface BookFields {
  title: string;
  projectFlavor: string;
  description: string;
  authorName: string;
  bookNumber: string;
  seriesName: string;
  bookType: string;
  genre: string;
  audienceAgeGroup: string;
  audienceSexGender: string;
  pointOfView: string;
  createdAtSeconds: number;
}

const DEFAULT_OVERVIEW = "Write the book's working premise, audience, promise, and revision goals here.";

export function bookMarkdown(f: BookFields): string {
  const frontmatter = writeFrontmatter([
    ['type', 'book'],
    ['title', f.title],
    ['project_flavor', f.projectFlavor],
    ['description', f.description],
    ['author_name', f.authorName],
    ['book_number_optional', f.bookNumber],
    ['series_name_optional', f.seriesName],
    ['book_type', f.bookType],
    ['genre', f.genre],
    ['audience_age_group', f.audienceAgeGroup],
    ['audience_sex_gender', f.audienceSexGender],
    ['point_of_view', f.pointOfView],
    ['created_at', `unix:${f.createdAtSeconds}`],
  ]);
  const overview = f.description.trim() === '' ? DEFAULT_OVERVIEW : f.description;
  return `${frontmatter}\n\n# ${f.title}\n\n## Overview\n\n${overview}\n`;
}

/** book.md of a fiction book with only a title (and the values given) filled in. */
function plainFictionBook(title: string, nowSeconds: number, given: Partial<BookFields> = {}): string {
  return bookMarkdown({
    title,
    projectFlavor: 'fiction',
    description: '',
    authorName: '',
    bookNumber: '',
    seriesName: '',
    bookType: 'fiction',
    genre: '',
    audienceAgeGroup: '',
    audienceSexGender: '',
    pointOfView: '',
    createdAtSeconds: nowSeconds,
    ...given,
  });
}

/** book.md of a book made without one: "Untitled Book", fiction. */
export function defaultBookMarkdown(nowSeconds: number): string {
  return plainFictionBook('Untitled Book', nowSeconds);
}

/** A unit of a new book's starting structure. */
export function starterUnitMarkdown(unitType: string, order: number, title: string, heading: boolean): string {
  const entries: Array<[string, FrontmatterValue]> = [
    ['type', 'manuscript_unit'],
    ['unit_type', unitType],
    ['order', String(order)],
  ];
  if (title.trim() !== '') entries.push(['title', title]);
  if (unitType === 'chapter') entries.push(['include_in_manuscript', true]);
  const headingLine = heading && title.trim() !== '' ? `# ${title}\n` : '';
  return `${writeFrontmatter(entries)}\n\n${headingLine}`;
}

/** A title in double quotes, as the new-file texts write it. */
function quoted(title: string): string {
  return `"${title
    .replace(/\\/g, '\\\\')
    .replace(/"/g, '\\"')
    .replace(/\r?\n|\r/g, ' ')}"`;
}

function headingOf(title: string): string {
  return title.replace(/\r?\n|\r/g, ' ');
}

export function newUnitMarkdown(unitType: string, title: string, n: number): string {
  return `---\ntype: manuscript_unit\nunit_type: ${unitType}\ntitle: ${quoted(title)}\norder: ${n}\n---\n\n# ${headingOf(title)}\n\n`;
}

export function newNoteMarkdown(title: string, n: number): string {
  return `---\ntype: note\ntitle: ${quoted(title)}\norder: ${n}\n---\n\n# ${headingOf(title)}\n\n`;
}

export function newSectionItemMarkdown(kind: string, title: string, n: number): string {
  return `---\ntype: ${kind}\nname: ${quoted(title)}\ntitle: ${quoted(title)}\norder: ${n}\n---\n\n# ${headingOf(title)}\n\n`;
}

export function newBeatSheetMarkdown(documentPath: string): string {
  return `---\ntype: beat_sheet\nfor: ${documentPath}\n---\n\n`;
}

// ---- books ---------------------------------------------------------------------------------

/** A new book's id: the prefix and the slug of its title, with "-2", "-3"... while taken. */
export function bookIdFor(title: string, taken: (id: string) => boolean): string {
  const base = `${BOOK_ID_PREFIX}${slugify(title)}`;
  if (!taken(base)) return base;
  for (let n = 2; ; n++) {
    const id = `${base}-${n}`;
    if (!taken(id)) return id;
  }
}

/** The files every stored book has, under the caller's own. */
export function withRequiredFiles(files: BookFiles, nowSeconds: number): BookFiles {
  return {
    'book.md': defaultBookMarkdown(nowSeconds),
    [SETTINGS_PATH]: '{}\n',
    ...files,
  };
}

const FLAVORS = ['fiction', 'nonfiction', 'short_story', 'worldbuilding'];
const STRUCTURES = ['novel', 'three_act', 'short_story', 'nonfiction'];

export interface NewBookRequest {
  title?: string;
  bookType?: string;
  projectFlavor?: string;
  genre?: string;
  authorName?: string;
  seriesName?: string;
  bookNumber?: string;
  description?: string;
  audienceAgeGroup?: string;
  audienceSexGender?: string;
  pointOfView?: string;
  structure?: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The title and files of a new book made from the new-book request. */
export function newBook(request: NewBookRequest, nowSeconds: number): { title: string; files: BookFiles } {
  const requested = text(request.projectFlavor);
  const flavor = FLAVORS.includes(requested) ? requested : text(request.bookType) === 'nonfiction' ? 'nonfiction' : 'fiction';
  const untitled: Record<string, string> = {
    nonfiction: 'Untitled Nonfiction Book',
    short_story: 'Untitled Story',
    worldbuilding: 'Untitled Worldbuilding Project',
  };
  const title = text(request.title).trim() || untitled[flavor] || 'Untitled Novel';
  const structure = STRUCTURES.includes(text(request.structure)) ? text(request.structure) : 'blank';
  const files: BookFiles = {
    'book.md': bookMarkdown({
      title,
      projectFlavor: flavor,
      description: text(request.description),
      authorName: text(request.authorName),
      bookNumber: text(request.bookNumber),
      seriesName: text(request.seriesName),
      bookType: text(request.bookType),
      genre: text(request.genre),
      audienceAgeGroup: text(request.audienceAgeGroup),
      audienceSexGender: text(request.audienceSexGender),
      pointOfView: text(request.pointOfView),
      createdAtSeconds: nowSeconds,
    }),
  };
  const acts = structure === 'novel' ? [1] : structure === 'three_act' ? [1, 2, 3] : [];
  for (const n of acts) {
    files[`manuscript/act-${n}.md`] = starterUnitMarkdown('act', n * 1000, `Act ${n}`, true);
    files[`manuscript/act-${n}/chapter-1.md`] = starterUnitMarkdown('chapter', n * 1000 + 100, '', false);
  }
  if (structure === 'short_story') files['manuscript/story-draft.md'] = starterUnitMarkdown('chapter', 1000, 'Story Draft', true);
  return { title, files: withRequiredFiles(files, nowSeconds) };
}

export const DEMO_BOOK_ID = `${BOOK_ID_PREFIX}the-long-silence-demo`;
export const DEMO_BOOK_TITLE = 'The Long Silence Demo';

export function demoBookFiles(nowSeconds: number): BookFiles {
  return withRequiredFiles(
    {
      'book.md': plainFictionBook(DEMO_BOOK_TITLE, nowSeconds, { audienceSexGender: 'any', pointOfView: 'third_person' }),
      'manuscript/chapter-1.md': newUnitMarkdown('chapter', 'Chapter 1', 1),
      'notes/note-1.md': newNoteMarkdown('Demo note', 1),
      'codex/characters/adrian.md':
        '---\ntype: character\nname: Adrian\nshort_description: A student preparing for a difficult academy threshold.\n---\n\n# Adrian\n\nA compact sample dossier for browser testing.\n',
    },
    nowSeconds,
  );
}

/** The title of a book from its book.md, or `fallback`. */
export function bookTitleOf(files: BookFiles, fallback: string): string {
  const book = files['book.md'];
  if (book === undefined) return fallback;
  const { flat, body } = readFrontmatter(book);
  const title = (flat.title ?? '').trim();
  if (title) return title;
  const heading = body.split('\n').find((line) => line.startsWith('# '));
  return heading?.slice(2).trim() || fallback;
}

// ---- tree entries ----------------------------------------------------------------------------

/** A row of a section's tree, as `list_tree_entries` answers it. */
export type StoreTreeEntry = ProjectTreeEntry;

function unitKindByName(path: string): string {
  const name = baseName(path).toLowerCase();
  if (/^act-\d+/.test(name)) return 'act';
  if (/^chapter-\d+/.test(name)) return 'chapter';
  if (/^section-\d+/.test(name)) return 'section';
  if (name.startsWith('copyright')) return 'copyright_page';
  return 'note';
}

/** Words of a manuscript file, as its row in the tree and the count under its text give them. */
export function wordCount(path: string, text: string, kind: string, orderIndex: number | null): number {
  return markdownWordCount(countedBody({ relativePath: path, markdown: text }, { kind, orderIndex }));
}

/** The kind of entry a section's files make when their frontmatter names none. */
export function sectionKind(section: string): string {
  if (section === 'Manuscript' || section === 'Notes') return 'note';
  return section.toLowerCase().replace(/s$/, '');
}

function stringValue(value: FrontmatterValue | undefined): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

/** A file's own title (frontmatter or first heading); '' when it has none but its name. */
function ownTitle(path: string, text: string): string {
  const title = fileTitle(path, text);
  return title === baseName(path).replace(/\.mdx?$/i, '') ? '' : title;
}

/** The title a file is shown by: its own, else its name as words ("chapter-1" is "Chapter 1"). */
export function shownTitle(path: string, text: string): string {
  return ownTitle(path, text) || humanize(baseName(path).replace(/\.[^.]+$/, ''));
}

/** One file's entry in a section's list. */
export function fileEntry(section: string, path: string, text: string): StoreTreeEntry {
  const { values } = readFrontmatter(text);
  const manuscript = section === 'Manuscript';
  let kind: string;
  if (manuscript) kind = isBeatSheetPath(path) ? 'beat_sheet' : (stringValue(values.unit_type) ?? unitKindByName(path));
  else if (section === 'Notes') kind = 'note';
  else kind = stringValue(values.type) ?? sectionKind(section);
  const orderIndex = manuscript ? fileOrder(path, text) : pathNumber(path);
  return {
    title: shownTitle(path, text),
    relativePath: path,
    kind,
    depth: path.split('/').length - 1,
    isDocument: true,
    orderIndex,
    wordCount: manuscript ? wordCount(path, text, kind, orderIndex) : null,
    shortDescription: stringValue(values.short_description),
    image: null,
  };
}

/** The entries of a section: its Markdown files and, in the manuscript, their folders. */
export function sectionEntries(files: BookFiles, section: string): StoreTreeEntry[] {
  const folders = sectionFolders(section);
  const manuscript = section === 'Manuscript';
  const entries: StoreTreeEntry[] = [];
  const folderEntries = new Map<string, StoreTreeEntry>();
  for (const [path, text] of Object.entries(files)) {
    if (path === 'book.md' || !isMarkdownPath(path)) continue;
    if (!folders.some((folder) => isInside(path, folder))) continue;
    if (manuscript && isBeatSheetPath(path)) continue;
    entries.push(fileEntry(section, path, text));
    if (!manuscript) continue;
    const segments = path.split('/');
    for (let end = 2; end < segments.length; end++) {
      const folder = segments.slice(0, end).join('/');
      // a unit's own folder (its file beside it, "act-1.md" for "act-1") is shown as that unit
      if (folderEntries.has(folder) || files[`${folder}.md`] !== undefined) continue;
      const page = files[`${folder}/index.md`] ?? files[`${folder}/prose.md`];
      const pagePath = files[`${folder}/index.md`] !== undefined ? `${folder}/index.md` : `${folder}/prose.md`;
      const name = baseName(folder);
      folderEntries.set(folder, {
        title: (page !== undefined ? ownTitle(pagePath, page) : '') || humanize(name),
        relativePath: folder,
        kind: unitKindByName(`${name}.md`),
        depth: end - 1,
        isDocument: false,
        orderIndex: pathNumber(folder),
        wordCount: null,
        shortDescription: null,
        image: null,
      });
    }
  }
  return [...entries, ...folderEntries.values()].sort((a, b) => naturalCompare(a.relativePath, b.relativePath));
}

// ---- creating units, notes and codex items -------------------------------------------------

/** The folder a new manuscript unit goes to, its path, title and text. */
export function newUnit(files: BookFiles, unitType: string, parentPath: string): { path: string; title: string; markdown: string } {
  const type = unitType.trim() || 'chapter';
  let folder = normalizePath(parentPath) || 'manuscript';
  if (isMarkdownPath(folder)) folder = folderOf(folder) || 'manuscript';
  const prefix = type === 'act' ? 'act-' : type === 'chapter' ? 'chapter-' : type === 'section' ? 'section-' : 'note-';
  if (type === 'chapter' && !folder.includes('act-')) folder = 'manuscript';
  const paths = Object.keys(files);
  const n = type === 'section' ? nextNumber(paths, `${folder}/sections`, prefix) : nextNumber(paths, folder, prefix);
  const title = `${humanize(type)} ${n}`;
  const path = type === 'section' ? `${folder}/sections/section-${n}/index.md` : `${folder}/${prefix}${n}.md`;
  return { path, title, markdown: newUnitMarkdown(type, title, n) };
}

/** The folder of a new note or codex item: the parent's, else the section's first. */
export function itemFolder(section: string, parentPath: string | undefined | null): string {
  const parent = normalizePath(parentPath ?? '');
  if (parentPath !== undefined && parentPath !== null) {
    if (parent === '') return 'notes';
    if (!parent.includes('/')) return parent;
    return isMarkdownPath(parent) ? folderOf(parent) : parent;
  }
  return sectionFolders(section)[0] ?? 'notes';
}

export function newNote(files: BookFiles, section: string, parentPath: string | undefined | null) {
  const folder = itemFolder(section, parentPath);
  const n = nextNumber(Object.keys(files), folder, 'note-');
  const title = `Note ${n}`;
  return { path: `${folder}/note-${n}.md`, title, markdown: newNoteMarkdown(title, n) };
}

export function newSectionItem(files: BookFiles, section: string, parentPath: string | undefined | null) {
  const folder = itemFolder(section, parentPath);
  const kind = section.toLowerCase().replace(/s$/, '') || 'item';
  const n = nextNumber(Object.keys(files), folder, `${kind}-`);
  const title = `${humanize(kind)} ${n}`;
  return { path: `${folder}/${kind}-${n}.md`, title, markdown: newSectionItemMarkdown(kind, title, n) };
}

/** The beat sheet beside a manuscript unit. */
export function beatSheetPathFor(path: string): string {
  const name = baseName(path).toLowerCase();
  const folder = folderOf(path);
  if (name === 'prose.md' || name === 'index.md') return folder ? `${folder}/beat-sheet.md` : 'beat-sheet.md';
  return path.replace(/\.md$/i, '') + '.beat-sheet.md';
}

// ---- search --------------------------------------------------------------------------------

const SNIPPET_WORDS = 50;

function bodyStart(text: string): number {
  const { present, body } = readFrontmatter(text);
  return present ? text.length - body.length : 0;
}

/** The first match of the query in each manuscript file, in reading order, up to the limit. */
export function searchFiles(projectPath: string, files: BookFiles, query: unknown, limit: unknown): SearchResult[] {
  const needle = text(query).trim().toLowerCase();
  if (needle === '') return [];
  const asked = typeof limit === 'number' && Number.isFinite(limit) ? Math.floor(limit) : 100;
  const max = Math.max(1, Math.min(100, asked));
  const candidates = Object.keys(files)
    .filter((p) => isInside(p, 'manuscript') && isMarkdownPath(p) && !isBeatSheetPath(p))
    .map((p) => ({ path: p, order: fileOrder(p, files[p]) }))
    .sort((a, b) => {
      if (a.order !== b.order) {
        if (a.order === null) return 1;
        if (b.order === null) return -1;
        return a.order - b.order;
      }
      return naturalCompare(a.path, b.path);
    });
  const results: SearchResult[] = [];
  for (const { path } of candidates) {
    if (results.length >= max) break;
    const whole = files[path];
    const start = bodyStart(whole);
    const body = whole.slice(start);
    const at = body.toLowerCase().indexOf(needle);
    if (at < 0) continue;
    const matched = body.slice(at, at + needle.length);
    const before = body.slice(0, at).split(/\s+/).filter(Boolean).slice(-SNIPPET_WORDS);
    const after = body
      .slice(at + needle.length)
      .split(/\s+/)
      .filter(Boolean)
      .slice(0, SNIPPET_WORDS);
    const lead = before.length ? `${before.join(' ')} ` : '';
    results.push({
      projectPath,
      relativePath: path,
      title: fileTitle(path, whole),
      matchStart: start + at,
      matchEnd: start + at + matched.length,
      snippet: `${lead}${matched}${after.length ? ` ${after.join(' ')}` : ''}`,
      snippetMatchStart: lead.length,
      snippetMatchEnd: lead.length + matched.length,
    });
  }
  return results;
}

// ---- inspection ----------------------------------------------------------------------------

export function inspectFiles(id: string, files: BookFiles, nowMs: number): ProjectInspection {
  const markdown = Object.keys(files)
    .filter(isMarkdownPath)
    .sort((a, b) => (a === 'book.md' ? -1 : b === 'book.md' ? 1 : naturalCompare(a, b)));
  const encoder = new TextEncoder();
  return {
    projectPath: id,
    databasePath: `${id}/.vozododer/index.sqlite`,
    projectKind: 'book',
    markdownFiles: markdown.length,
    indexedFiles: markdown.length,
    frontmatterBlocks: markdown.filter((p) => Object.keys(readFrontmatter(files[p]).values).length > 0).length,
    sampleFiles: markdown.slice(0, 8).map((path) => ({
      path,
      kind: path === 'book.md' ? 'book' : isInside(path, 'manuscript') ? 'manuscript' : 'note',
      title: fileTitle(path, files[path]),
      bytes: encoder.encode(files[path]).length,
      modifiedMs: nowMs,
    })),
    // every file of a browser book is text
    unreadableFiles: [],
  };
}
