// What opening a document brings besides its text: its annotations and source links, the word
// assistant closed, and for a chapter notes file the notes of its gallery.
import type { MarkdownDocument } from '$lib/contract.generated';
import { isChapterNotesPath } from '$lib/vocabulary';
import { forgetExcerpt, reloadNotes } from '$lib/notes/notes-gallery.svelte';
import { loadWordAssistant, wordAssistantWanted } from '$lib/word-assistant/open.svelte';
import { annotationsForDocument } from './annotations.svelte';

let previous: { projectPath: string; relativePath: string } | null = null;

export async function documentOpened(doc: MarkdownDocument, isPdf: boolean): Promise<void> {
  // the note just left may have changed: its card preview is read again
  if (previous) forgetExcerpt(previous.projectPath, previous.relativePath);
  previous = { projectPath: doc.projectPath, relativePath: doc.relativePath };
  if (wordAssistantWanted.value) void loadWordAssistant().then((m) => m.closeWordAssistantUnlessOn(doc));
  await Promise.all([annotationsForDocument(doc, isPdf), isChapterNotesPath(doc.relativePath) ? reloadNotes(doc.projectPath) : Promise.resolve()]);
}
