// The small records the page keeps in the web view's local storage, with the rules that read
// them back. Everything stored is read defensively: text that is not what we wrote reads as empty.

export const WORKSPACE_LOCATION_KEY = 'vozododer-last-workspace-location';
export const RECENT_BOOKS_KEY = 'vozododer-recent-books';
export const CLOSED_BOOKS_KEY = 'vozododer-closed-sidebar-books';
export const THEME_MODE_KEY = 'vozododer-theme-mode';

export const RECENT_BOOKS_LIMIT = 12;

export const INITIAL_EXPANDED_SECTIONS: Readonly<Record<string, boolean>> = {
  Manuscript: true,
  Codex: true,
  'Editorial Board': true,
};

export interface RecentBook {
  title: string;
  path: string;
  openedAt: string;
}

export interface WorkspaceLocation {
  bookPath: string;
  documentPath: string;
  selectedSection: string;
  expandedBookPath: string;
  expandedSeriesPath: string;
  expandedSections: Record<string, boolean>;
  documentMode: 'preview';
  bookPanelTab: string;
}

function parse(raw: string | null | undefined): unknown {
  if (raw === null || raw === undefined) return undefined;
  try {
    return JSON.parse(raw);
  } catch {
    return undefined;
  }
}

const isText = (v: unknown): v is string => typeof v === 'string';

/** The stored recent books: entries with a path and a title, first of each path, at most 12. */
export function readRecentBooks(raw: string | null | undefined): RecentBook[] {
  const list = parse(raw);
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const out: RecentBook[] = [];
  for (const item of list) {
    if (!item || typeof item !== 'object') continue;
    const { title, path, openedAt } = item as Record<string, unknown>;
    if (!isText(path) || !isText(title) || path === '' || title === '') continue;
    if (seen.has(path)) continue;
    seen.add(path);
    out.push({ title, path, openedAt: isText(openedAt) ? openedAt : new Date(0).toISOString() });
    if (out.length === RECENT_BOOKS_LIMIT) break;
  }
  return out;
}

/** The title a book is remembered by: the given one, else its folder name in words. */
export function bookTitleFor(path: string, title?: string | null): string {
  const given = (title ?? '').trim();
  if (given) return given;
  const segment = path.replace(/\/+$/, '').split('/').pop() ?? '';
  const words = segment.replace(/[-_]+/g, ' ').trim();
  return words || 'Untitled Book';
}

/** The list with the book first, opened now, and no other entry of its path. */
export function withRecentBook(list: RecentBook[], path: string, title: string | null | undefined, now: Date): RecentBook[] {
  const entry: RecentBook = { title: bookTitleFor(path, title), path, openedAt: now.toISOString() };
  return [entry, ...list.filter((b) => b.path !== path)].slice(0, RECENT_BOOKS_LIMIT);
}

/** Distinct, non-empty paths; anything but a list of texts reads as empty. */
export function readClosedBooks(raw: string | null | undefined): string[] {
  const list = parse(raw);
  if (!Array.isArray(list)) return [];
  const out: string[] = [];
  for (const item of list) if (isText(item) && item !== '' && !out.includes(item)) out.push(item);
  return out;
}

export function readWorkspaceLocation(raw: string | null | undefined): WorkspaceLocation | null {
  const value = parse(raw);
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (!isText(v.bookPath) || v.bookPath === '') return null;
  const text = (x: unknown) => (isText(x) ? x : '');
  const sections: Record<string, boolean> = { ...INITIAL_EXPANDED_SECTIONS };
  if (v.expandedSections && typeof v.expandedSections === 'object' && !Array.isArray(v.expandedSections))
    for (const [name, open] of Object.entries(v.expandedSections as Record<string, unknown>)) if (typeof open === 'boolean') sections[name] = open;
  return {
    bookPath: v.bookPath,
    documentPath: text(v.documentPath),
    selectedSection: text(v.selectedSection),
    expandedBookPath: isText(v.expandedBookPath) ? v.expandedBookPath : v.bookPath,
    expandedSeriesPath: text(v.expandedSeriesPath),
    expandedSections: sections,
    documentMode: 'preview',
    bookPanelTab: text(v.bookPanelTab) || 'summary',
  };
}

/** Local storage, or nothing where the web view offers none (reads then give empty lists). */
export function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readStored(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: unknown): void {
  try {
    storage()?.setItem(key, typeof value === 'string' ? value : JSON.stringify(value));
  } catch {
    // A full or refused storage loses only this convenience record.
  }
}
