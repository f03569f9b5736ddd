// What the document header, the toolbar and the insert menu do.
import { commandBridge, errorText, setFullscreen } from '$lib/bridge';
import type { MarkdownDocument } from '$lib/contract.generated';
import { savePendingDocument as savePendingHook } from '$lib/state/hooks';
import { workspace } from '$lib/state/workspace.svelte';
import { mainPane } from '$lib/state/main-pane.svelte';
import { openedBook } from '$lib/state/opened-book.svelte';
import { openedDocument } from '$lib/state/opened-document.svelte';
import { chapterOfPlanningDocument, documentTitle, isBeatSheetPath, readFrontmatter } from '$lib/vocabulary';
import {
  blockMarkdown,
  bodyOffsetOf,
  frontmatterTitle,
  isInsideBookPath,
  joinFrontmatter,
  splitFrontmatter,
  withIncludeInManuscript,
  withTitle,
  withoutTitle,
  type SceneHeading,
} from './document-rules';
import { keepEditorFor, saveDocument, session, takeEditorTyping } from './session.svelte';
import { reloadNotes } from '$lib/notes/notes-gallery.svelte';
import { beatSheetIsThere } from '$lib/tree/tree.svelte';

/** The open document with the editor's latest text. */
function currentDocument(): MarkdownDocument | null {
  takeEditorTyping();
  return openedDocument.activeDocument;
}

async function reloadNotesWhenNote(doc: MarkdownDocument): Promise<void> {
  const type = (readFrontmatter(doc.markdown).flat['type'] ?? '').trim();
  if (type !== 'note' && !/(^|\/)notes\//.test(doc.relativePath)) return;
  try {
    const entries = await commandBridge('list_tree_entries', { projectPath: doc.projectPath, section: 'Notes' });
    openedBook.setTree(doc.projectPath, 'Notes', (entries as never[]) ?? []);
  } catch (error) {
    mainPane.fail(error);
  }
}

/** Replaces the open document's frontmatter and saves at once. */
async function changeFrontmatter(edit: (text: string) => string): Promise<void> {
  const doc = currentDocument();
  if (!doc) return;
  const markdown = edit(doc.markdown);
  if (markdown === doc.markdown) return;
  // the text is drawn anew with the new frontmatter, keeping the caret and the undo history
  keepEditorFor(doc);
  openedDocument.replace({ ...doc, markdown, title: documentTitle(doc.relativePath, markdown) });
  await saveDocument(true);
  await reloadNotesWhenNote(openedDocument.activeDocument ?? doc);
}

export function setDocumentTitle(title: string): Promise<void> {
  return changeFrontmatter((text) => withTitle(text, title));
}

export function clearDocumentTitle(): Promise<void> {
  return changeFrontmatter(withoutTitle);
}

export function setIncludeInBook(include: boolean): Promise<void> {
  return changeFrontmatter((text) => withIncludeInManuscript(text, include));
}

async function openPath(projectPath: string, relativePath: string): Promise<void> {
  await workspace.openDocument(projectPath, relativePath);
}

/** Opens the document a command returns; `made` first does what the returned document needs. */
async function openReturned(
  command: 'open_or_create_beat_sheet_for_manuscript_unit' | 'open_or_create_chapter_notes_for_manuscript_unit',
  doc: MarkdownDocument,
  relativePath: string,
  made: (opened: MarkdownDocument) => Promise<void> = async () => {},
): Promise<void> {
  mainPane.setStatus('');
  // an opening of its own: a document chosen while the file is made stays the one shown
  const ticket = workspace.beginOpening();
  try {
    await savePendingHook();
    const opened = await commandBridge(command, { request: { projectPath: doc.projectPath, relativePath } });
    await made(opened);
    if (!workspace.isLatestOpening(ticket)) return;
    await openPath(doc.projectPath, opened.relativePath);
  } catch (error) {
    mainPane.setStatus(errorText(error));
  }
}

/** The chapter's beat sheet, made when it has none; the tree then lists it under its chapter. */
export async function openBeatSheet(doc: MarkdownDocument): Promise<void> {
  await openReturned('open_or_create_beat_sheet_for_manuscript_unit', doc, doc.relativePath, (sheet) => startBeatSheet(doc, sheet));
  if (openedDocument.activeDocument?.projectPath === doc.projectPath) await reloadNotes(doc.projectPath);
}

/**
 * A beat sheet just made holds only its frontmatter: it begins with a heading that names it and
 * its chapter, so that it opens as itself. Once there, it is listed under its chapter.
 */
async function startBeatSheet(chapter: MarkdownDocument, sheet: MarkdownDocument): Promise<void> {
  const { block, body } = splitFrontmatter(sheet.markdown);
  if (!body.trim() && !frontmatterTitle(sheet.markdown)) {
    const name = frontmatterTitle(chapter.markdown) || (chapter.title ?? '').trim() || 'Chapter';
    await commandBridge('save_markdown_document', {
      request: { projectPath: sheet.projectPath, relativePath: sheet.relativePath, markdown: joinFrontmatter(block, `# Beat Sheet: ${name}\n`) },
    });
  }
  beatSheetIsThere(sheet.projectPath, sheet.relativePath);
}

export async function openChapterNotes(doc: MarkdownDocument): Promise<void> {
  const chapter = (readFrontmatter(doc.markdown).flat['linked_chapter'] ?? '').trim();
  // a path read from a file is followed only while it stays inside the book
  if (!chapter || !isInsideBookPath(chapter)) {
    mainPane.setStatus('This note is not linked to a chapter.');
    return;
  }
  await openReturned('open_or_create_chapter_notes_for_manuscript_unit', doc, chapter);
}

export async function openLinkedChapter(doc: MarkdownDocument): Promise<void> {
  const chapter = isBeatSheetPath(doc.relativePath) ? chapterOfPlanningDocument(doc.relativePath, readFrontmatter(doc.markdown).flat) : '';
  if (!chapter || !isInsideBookPath(chapter)) {
    mainPane.setStatus('This beat sheet is not linked to a manuscript file.');
    return;
  }
  await openPath(doc.projectPath, chapter);
}

export async function openLinkedManuscript(doc: MarkdownDocument): Promise<void> {
  const source = (readFrontmatter(doc.markdown).flat['source_path'] ?? '').trim();
  if (!source || !isInsideBookPath(source)) {
    mainPane.setStatus('This story summary is not linked to a manuscript file.');
    return;
  }
  await openPath(doc.projectPath, source);
}

export function jumpToScene(doc: MarkdownDocument, scene: SceneHeading): void {
  session.editor?.scrollToBodyOffset(bodyOffsetOf(doc.markdown, scene.offset));
}

/** "Scene marker" of the insert menu: a scene heading at the offset, its words selected. */
export function insertSceneMarker(bodyOffset: number): void {
  insertBlockAt(bodyOffset, '## Scene: Untitled scene', 'Untitled scene');
}

/**
 * A Markdown block at a body offset of the open document, set apart by blank lines, with
 * `phrase` selected when given; false when the editor refuses.
 */
export function insertBlockAt(bodyOffset: number, block: string, phrase?: string): boolean {
  const editor = session.editor;
  const doc = currentDocument();
  if (!editor?.mounted || !doc || editor.currentDocumentPath() !== doc.relativePath) return false;
  const body = splitFrontmatter(doc.markdown).body;
  const at = Math.max(0, Math.min(bodyOffset, body.length));
  return editor.insertMarkdown(blockMarkdown(body.slice(0, at), body.slice(at), block), at, phrase);
}

export function setFocusMode(on: boolean): void {
  mainPane.setFocusMode(on);
  if (!on) session.metadataShown = false;
  void setFullscreen(on).catch(() => {});
}
