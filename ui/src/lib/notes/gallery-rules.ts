// Pure rules of the notes gallery: which notes a gallery lists, its texts, and the short plain
// preview of a note shown on its card.
import type { MarkdownDocument, ProjectTreeEntry } from '$lib/contract.generated';
import { splitFrontmatter } from '$lib/editor/document-rules';
import { BOOK_NOTES_PATH, chapterOfNotesFolder, manuscriptRows, withoutMarkdownExtension } from '$lib/tree/rows';
import { chapterOfPlanningDocument, isChapterNotesPath, readFrontmatter } from '$lib/vocabulary';

const EXCERPT_LENGTH = 220;

/** The text without its fenced code blocks (an unclosed fence runs to the end). */
function withoutFences(text: string): string {
  const out: string[] = [];
  let fence: string | null = null;
  for (const line of text.split('\n')) {
    const m = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (fence !== null) {
      if (m && m[1][0] === fence[0] && m[1].length >= fence.length) fence = null;
    } else if (m) fence = m[1];
    else out.push(line);
  }
  return out.join('\n');
}

/** A note's card text: its body as plain words, at most 220 characters and "...". */
export function noteExcerpt(markdown: string): string {
  const text = withoutFences(splitFrontmatter(markdown).body)
    .replace(/!\[\[[^\]]*\]\]/g, ' ')
    .replace(/!\[[^\]]*\]\([^)]*\)/g, ' ')
    .replace(/\[\[locate(?:-inferred)?:[^\]]*\]\]/g, '')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^[ \t]*#{1,6}[ \t]+/gm, '')
    .replace(/[*_`>#-]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
  if (text.length <= EXCERPT_LENGTH) return text;
  return `${text.slice(0, EXCERPT_LENGTH).trim()}...`;
}

export type GalleryScope =
  | { kind: 'book'; bookPath: string }
  | { kind: 'chapter'; bookPath: string; chapterPath: string }
  | { kind: 'file'; bookPath: string; chapterPath: string; notesPath: string };

export const CHAPTER_DESCRIPTION = 'Notes captured for this chapter, including your notes and saved Editorial Board responses.';

/**
 * The gallery the writing workspace shows: a chapter notes file that is open, or a selected
 * "Notes" folder of a chapter or of the book when no document is open; null otherwise.
 */
export function galleryScope(bookPath: string, selectedSection: string, doc: MarkdownDocument | null): GalleryScope | null {
  if (doc) {
    if (!isChapterNotesPath(doc.relativePath)) return null;
    return {
      kind: 'file',
      bookPath: doc.projectPath,
      notesPath: doc.relativePath,
      chapterPath: chapterOfPlanningDocument(doc.relativePath, readFrontmatter(doc.markdown).flat),
    };
  }
  if (!bookPath) return null;
  if (selectedSection === BOOK_NOTES_PATH) return { kind: 'book', bookPath };
  const chapterPath = chapterOfNotesFolder(selectedSection);
  return chapterPath ? { kind: 'chapter', bookPath, chapterPath } : null;
}

export interface GalleryTexts {
  eyebrow: string;
  title: string;
  description: string;
  addLabel: string;
}

export function galleryTexts(scope: GalleryScope, manuscript: readonly ProjectTreeEntry[]): GalleryTexts {
  if (scope.kind === 'book')
    return {
      eyebrow: 'Manuscript Notes',
      title: 'Manuscript Notes',
      description: 'Book-level and manuscript notes that are not tied to a specific chapter.',
      addLabel: 'Add note',
    };
  const chapter = manuscript.find((e) => e.relativePath === scope.chapterPath);
  return { eyebrow: 'Chapter Notes', title: chapter?.title || 'Chapter Notes', description: CHAPTER_DESCRIPTION, addLabel: 'Add chapter note' };
}

/** The notes a gallery lists, in the order of the manuscript tree. */
export function galleryEntries(scope: GalleryScope, manuscript: readonly ProjectTreeEntry[], notes: readonly ProjectTreeEntry[]): ProjectTreeEntry[] {
  if (scope.kind === 'file') {
    const folder = `${withoutMarkdownExtension(scope.notesPath)}/`;
    return notes.filter((n) => n.isDocument && n.relativePath.startsWith(folder));
  }
  const rows = manuscriptRows(manuscript, notes);
  if (scope.kind === 'chapter') return rows.filter((r) => r.kind === 'note' && r.chapter === scope.chapterPath);
  const at = rows.findIndex((r) => r.relativePath === BOOK_NOTES_PATH);
  return at < 0 ? [] : rows.slice(at + 1).filter((r) => r.kind === 'note');
}

/** What "Add note" of a gallery asks the back end for. */
export function galleryNoteRequest(scope: GalleryScope): { section: string; parentPath?: string } {
  if (scope.kind === 'book') return { section: 'Notes' };
  return { section: 'Manuscript', parentPath: scope.kind === 'file' ? scope.notesPath : scope.chapterPath };
}

/** A portrait's address without its query, to remember one that failed to load. */
export function addressWithoutQuery(url: string): string {
  const at = url.search(/[?#]/);
  return at < 0 ? url : url.slice(0, at);
}
