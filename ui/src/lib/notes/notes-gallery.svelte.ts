// The notes gallery's data: the short previews of a book's notes (read once and kept until the
// note is opened and left again) and adding a note from a gallery.
import { commandBridge, errorText } from '$lib/bridge';
import type { ProjectTreeEntry } from '$lib/contract.generated';
import { savePendingDocument } from '$lib/state/hooks';
import { workspace } from '$lib/state/workspace.svelte';
import { mainPane } from '$lib/state/main-pane.svelte';
import { openedBook, treeKey } from '$lib/state/opened-book.svelte';
import { loadSectionTree } from '$lib/tree/tree.svelte';
import { artwork } from '$lib/artwork';
import { addressWithoutQuery, galleryNoteRequest, noteExcerpt, type GalleryScope } from './gallery-rules';

class NotesGalleryState {
  /** "<book folder>::<relative path>" -> the note's preview. */
  excerpts = $state.raw<Record<string, string>>({});
  /** Portrait addresses (without query) that failed to load. */
  failedPortraits = $state.raw<ReadonlySet<string>>(new Set());
  adding = $state(false);
}

export const notesGallery = new NotesGalleryState();

const excerptKey = (bookPath: string, path: string) => `${bookPath}::${path}`;

export function excerptOf(bookPath: string, entry: ProjectTreeEntry): string {
  return notesGallery.excerpts[excerptKey(bookPath, entry.relativePath)] || entry.shortDescription?.trim() || '';
}

let filling: Promise<void> | null = null;
/** The books whose previews are to be read (again): a book asked for meanwhile is read after. */
const wanted = new Set<string>();

/** Reads the preview of every note of the book that has none yet; a failed read uses the entry's description. */
export async function refreshExcerpts(bookPath: string): Promise<void> {
  wanted.add(bookPath);
  if (filling) return filling;
  filling = (async () => {
    for (let book = first(wanted); book !== undefined; book = first(wanted)) {
      wanted.delete(book);
      const notes = (openedBook.treeEntries[treeKey(book, 'Notes')] ?? []).filter((n) => n.isDocument);
      const missing = notes.filter((n) => !(excerptKey(book, n.relativePath) in notesGallery.excerpts));
      for (const note of missing) {
        let excerpt = note.shortDescription?.trim() ?? '';
        try {
          const doc = await commandBridge('read_tree_entry', { projectPath: book, relativePath: note.relativePath });
          excerpt = noteExcerpt(doc?.markdown ?? '');
        } catch {
          // the card shows the entry's description instead
        }
        notesGallery.excerpts = { ...notesGallery.excerpts, [excerptKey(book, note.relativePath)]: excerpt };
      }
    }
  })().finally(() => (filling = null));
  return filling;
}

const first = (set: Set<string>): string | undefined => set.values().next().value;

/** A note that was open may have changed: its preview is read again next time. */
export function forgetExcerpt(bookPath: string, path: string): void {
  const key = excerptKey(bookPath, path);
  if (!(key in notesGallery.excerpts)) return;
  const next = { ...notesGallery.excerpts };
  delete next[key];
  notesGallery.excerpts = next;
}

/** Reloads the Manuscript and Notes trees and then the missing previews. */
export async function reloadNotes(bookPath: string): Promise<void> {
  await loadSectionTree(bookPath, 'Manuscript', { reload: true });
  await refreshExcerpts(bookPath);
}

/** "Add note" of a gallery: the note is made where the gallery gathers notes, then opened. */
export async function addGalleryNote(scope: GalleryScope): Promise<void> {
  if (notesGallery.adding) return;
  mainPane.setStatus('');
  notesGallery.adding = true;
  try {
    await savePendingDocument();
    const { entry } = await commandBridge('create_project_note', {
      request: { projectPath: scope.bookPath, ...galleryNoteRequest(scope) },
    });
    await reloadNotes(scope.bookPath);
    // opened as any document is, so the tree unfolds to it
    await workspace.openDocument(scope.bookPath, entry.relativePath);
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    notesGallery.adding = false;
  }
}

export function portraitFailed(url: string): void {
  notesGallery.failedPortraits = new Set([...notesGallery.failedPortraits, addressWithoutQuery(url)]);
}

/**
 * The portrait of the Editorial Board member a note was captured from; empty for other notes,
 * and once the portrait has failed to load.
 */
export function capturedPortrait(entry: ProjectTreeEntry): string {
  const id = entry.boardMemberId?.trim();
  const portraits = artwork.personas as Record<string, string>;
  const portrait = id && Object.hasOwn(portraits, id) ? portraits[id] : undefined;
  return portrait && !notesGallery.failedPortraits.has(addressWithoutQuery(portrait)) ? portrait : '';
}

/** "Captured from <member>" for a note captured from a board member, else empty. */
export function capturedLabel(entry: ProjectTreeEntry): string {
  const name = entry.boardMemberName?.trim();
  return name ? `Captured from ${name}` : '';
}
