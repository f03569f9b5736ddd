// Shared rules of the writing views: slugs, codex words and folders, manuscript paths, planning
// documents, frontmatter, document titles, the text hash, genres and narrative roles. Every view
// uses these instead of rules of its own.
//
// The rules only forms use (codex words, the frontmatter writer, narrative roles) live in
// vocabulary-forms.ts and are offered from here too: the page's first screen then carries only
// the rules it runs, and the forms' code brings the rest when it loads.
export { codexTypeOfWord, frontmatterText, writeFrontmatter, NARRATIVE_ROLES } from './vocabulary-forms';
import { CODEX_TYPES, type CodexType, type FrontmatterValue } from './vocabulary-types';
export { CODEX_TYPES, type CodexType, type FrontmatterValue };

/** Folder-safe name of a title: lower-case letters and digits joined by single hyphens. */
export function slugify(text: string, empty = 'untitled-book'): string {
  const slug = text
    .trim()
    .toLowerCase()
    .replace(/['"]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug || empty;
}

/** The codex type whose folder holds a project-relative path, or null. */
export function codexSectionOfPath(path: string): CodexType | null {
  let p = path.toLowerCase();
  while (p.startsWith('./')) p = p.slice(2);
  if (p.startsWith('codex/')) p = p.slice(6);
  if (p.startsWith('people/')) return 'characters';
  for (const type of CODEX_TYPES) if (p.startsWith(`${type}/`)) return type;
  return null;
}

export function bookTypeOf(value: string): 'fiction' | 'nonfiction' {
  return value === 'nonfiction' ? 'nonfiction' : 'fiction';
}

export function pointOfViewOf(value: string): 'first_person' | 'second_person' | 'third_person' {
  return value === 'first_person' || value === 'second_person' ? value : 'third_person';
}

/** Whether a path is the folder `segment`, lies in it, or passes through it. */
export function hasPathSegment(path: string, segment: 'manuscript' | 'books' | 'scenes'): boolean {
  return path === segment || path.startsWith(`${segment}/`) || path.includes(`/${segment}/`);
}

function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

function folderOf(path: string): string {
  const i = path.lastIndexOf('/');
  return i < 0 ? '' : path.slice(0, i + 1);
}

export function isBeatSheetPath(path: string): boolean {
  const name = baseName(path).toLowerCase();
  return name === 'beat-sheet.md' || name.endsWith('.beat-sheet.md');
}

export function isChapterNotesPath(path: string): boolean {
  const inside = hasPathSegment(path, 'manuscript') || hasPathSegment(path, 'books') || hasPathSegment(path, 'scenes');
  const name = baseName(path).toLowerCase();
  return inside && (name === 'notes.md' || name.endsWith('.notes.md'));
}

/** The chapter a beat sheet or notes file belongs to. */
export function chapterOfPlanningDocument(path: string, frontmatter: Record<string, string> = {}): string {
  for (const key of ['for', 'target', 'target_path']) {
    const value = (frontmatter[key] ?? '').trim();
    if (value) return value;
  }
  const name = baseName(path);
  const lower = name.toLowerCase();
  if (lower === 'beat-sheet.md' || lower === 'notes.md') return `${folderOf(path)}prose.md`;
  for (const suffix of ['.beat-sheet.md', '.notes.md'])
    if (lower.endsWith(suffix)) return `${folderOf(path)}${name.slice(0, name.length - suffix.length)}.md`;
  return path;
}

function planningPathForChapter(chapter: string, kind: 'beat-sheet' | 'notes'): string {
  const name = baseName(chapter);
  const folder = folderOf(chapter);
  if (name === 'prose.md' || name === 'index.md') return `${folder}${kind}.md`;
  if (name.endsWith('.md')) return `${folder}${name.slice(0, -3)}.${kind}.md`;
  return `${chapter}.${kind}.md`;
}

export function beatSheetPathForChapter(chapter: string): string {
  return planningPathForChapter(chapter, 'beat-sheet');
}

export function notesPathForChapter(chapter: string): string {
  return planningPathForChapter(chapter, 'notes');
}

// ---- frontmatter -------------------------------------------------------------------------

export interface Frontmatter {
  /** Whether the text opened with a frontmatter block. */
  present: boolean;
  /** Typed values in file order. */
  values: Record<string, FrontmatterValue>;
  /** The same values as text: lists joined with ", ", booleans as true/false. */
  flat: Record<string, string>;
  body: string;
}

function unquote(value: string): string {
  const first = value[0];
  if (value.length >= 2 && (first === '"' || first === "'") && value.endsWith(first)) {
    const inner = value.slice(1, -1);
    // Double-quoted values are written with escapes; read them back to the same text.
    return first === '"' ? inner.replace(/\\(["\\nrt])/g, (_, c: string) => ESCAPES[c] ?? c) : inner;
  }
  if (first === '"' || first === "'") value = value.slice(1);
  if (value.endsWith('"') || value.endsWith("'")) value = value.slice(0, -1);
  return value;
}

const ESCAPES: Record<string, string> = { n: '\n', r: '\r', t: '\t', '"': '"', '\\': '\\' };

function scalar(raw: string): FrontmatterValue {
  const value = raw.trim();
  if (value === 'true') return true;
  if (value === 'false') return false;
  if (value === '[]') return [];
  if (value.startsWith('[') && value.endsWith(']'))
    return value
      .slice(1, -1)
      .split(',')
      .map((item) => unquote(item.trim()))
      .filter((item) => item !== '');
  return unquote(value);
}

function flatten(value: FrontmatterValue): string {
  if (Array.isArray(value)) return value.join(', ');
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  return value;
}

export function readFrontmatter(text: string): Frontmatter {
  const none: Frontmatter = { present: false, values: {}, flat: {}, body: text };
  if (!text.startsWith('---\n')) return none;
  const end = text.indexOf('\n---', 4);
  if (end < 0) return none;
  const inner = text.slice(4, end).trim();
  let body = text.slice(end + 4);
  if (body.startsWith('\r\n')) body = body.slice(2);
  else if (body.startsWith('\n')) body = body.slice(1);

  const values: Record<string, FrontmatterValue> = {};
  let listKey: string | null = null;
  for (const line of inner.split('\n')) {
    const trimmed = line.trim();
    if (listKey !== null && trimmed.startsWith('- ')) {
      (values[listKey] as string[]).push(unquote(trimmed.slice(2).trim()));
      continue;
    }
    listKey = null;
    const m = /^([A-Za-z0-9_-]+):(.*)$/.exec(line.replace(/\r$/, ''));
    if (!m) continue;
    const [, key, rest] = m;
    if (rest.trim() === '') {
      values[key] = [];
      listKey = key;
    } else {
      values[key] = scalar(rest);
    }
  }
  const flat: Record<string, string> = {};
  for (const [key, value] of Object.entries(values)) flat[key] = flatten(value);
  return { present: true, values, flat, body };
}

/** The title of a document: frontmatter, then its first heading, then its file name. */
export function documentTitle(path: string, text: string): string {
  const { flat, body } = readFrontmatter(text);
  const pick = (...keys: string[]) => keys.map((k) => (flat[k] ?? '').trim()).find((v) => v !== '');
  const fromFrontmatter = codexSectionOfPath(path) ? pick('name', 'title') : pick('title', 'name');
  if (fromFrontmatter) return fromFrontmatter;
  for (const line of body.split('\n')) {
    if (line.startsWith('# ')) {
      const heading = line.slice(2).trim();
      if (heading) return heading;
    }
  }
  return baseName(path).replace(/\.mdx?$/i, '');
}

// ---- text hash ---------------------------------------------------------------------------

const FNV_OFFSET = 0xcbf29ce484222325n;
const FNV_PRIME = 0x100000001b3n;
const MASK_64 = (1n << 64n) - 1n;

/** 64-bit FNV-1a of the UTF-8 bytes, as 16 lower-case hexadecimal digits. */
export function textHash(text: string): string {
  let hash = FNV_OFFSET;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= BigInt(byte);
    hash = (hash * FNV_PRIME) & MASK_64;
  }
  return hash.toString(16).padStart(16, '0');
}

// ---- genres and roles --------------------------------------------------------------------

export const FICTION_GENRES = [
  'Literary Fiction',
  'Commercial Fiction',
  'Contemporary Fiction',
  'Historical Fiction',
  'Romance',
  'Fantasy',
  'Epic Fantasy',
  'Urban Fantasy',
  'Science Fiction',
  'Hard Science Fiction',
  'Space Opera',
  'Speculative Fiction',
  'Dystopian',
  'Mystery',
  'Crime',
  'Thriller',
  'Suspense',
  'Horror',
  'Adventure',
  'Young Adult',
  'Middle Grade',
  'Magical Realism',
  'Western',
] as const;

export const NONFICTION_GENRES = [
  'Memoir',
  'Autobiography',
  'Biography',
  'History',
  'True Crime',
  'Self-Help',
  'Business',
  'Leadership',
  'Psychology',
  'Science',
  'Technology',
  'Philosophy',
  'Religion & Spirituality',
  'Politics & Current Affairs',
  'Health & Wellness',
  'Travel',
  'Food & Cooking',
  'Education',
  'Parenting & Family',
  'Personal Finance',
  'Essays',
  'Reference',
] as const;

export function genresFor(bookType: string): readonly string[] {
  return bookTypeOf(bookType) === 'nonfiction' ? NONFICTION_GENRES : FICTION_GENRES;
}
