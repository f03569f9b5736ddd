// The Research Desk's state: the listed items and their filters, the item being edited with its
// links, attachments and notes, imports, and the sidebar's list of the book's items. Loaded
// with the desk or its sidebar list.
import { commandBridge, errorText, openDialog, shellOperation } from '$lib/bridge';
import { confirmLeave } from '$lib/components/unsaved-guard.svelte';
import {
  attachmentPath,
  formFromDetail,
  linkRequest,
  listRequest,
  newResearchForm,
  saveRequest,
  scopeId,
  sidebarAddRequest,
  type ImportResult,
  type ResearchAttachment,
  type ResearchForm,
  type ResearchItemDetail,
  type ResearchItemSummary,
  type ResearchScope,
} from '$lib/research/desk';
import { addLeaveGuard, mayLeaveView, onBookCacheReset, savePendingDocument } from '../state/hooks';
import { RESEARCH_SECTION, workspace } from '../state/workspace.svelte';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook } from '../state/opened-book.svelte';
import { openedDocument } from '../state/opened-document.svelte';

export { RESEARCH_SECTION };

interface LinkRow {
  targetType: string;
  targetId: string;
  targetPath: string;
  relationshipType: string;
}

const emptyLinkRow = (): LinkRow => ({ targetType: 'chapter', targetId: '', targetPath: '', relationshipType: 'related' });

class DeskState {
  projectPath = $state('');
  scope = $state<ResearchScope>('book');
  query = $state('');
  kind = $state('');
  status = $state('active');
  tag = $state('');
  items = $state<ResearchItemSummary[]>([]);
  selectedId = $state<string | null>(null);
  detail = $state<ResearchItemDetail | null>(null);
  loading = $state(false);
  saving = $state(false);
  busy = $state('');
  notice = $state('');
  error = $state('');
  newNote = $state('');
  linkRow = $state<LinkRow>(emptyLinkRow());
  lastImport = $state<ImportResult | null>(null);
  form = $state<ResearchForm>(newResearchForm());
  /** The form as loaded or last saved, to tell unsaved edits. */
  baseline = $state(JSON.stringify(newResearchForm()));
  /** The document open when the desk opened ("Current document" links to it). */
  sourceDocument = $state<{ relativePath: string; title: string | null } | null>(null);
  /** A new item was asked for: the list does not select its first row. */
  creating = $state(false);
  /** The book's active items, for the sidebar. */
  sidebarItems = $state<ResearchItemSummary[]>([]);
  sidebarFor = $state('');
}

export const desk = new DeskState();

let listSequence = 0;
let detailSequence = 0;

export function formChanged(): boolean {
  return JSON.stringify(desk.form) !== desk.baseline;
}

function setForm(form: ResearchForm): void {
  desk.form = form;
  desk.baseline = JSON.stringify(form);
}

function clearMessages(): void {
  desk.notice = '';
  desk.error = '';
}

/** Asks before the form's unsaved edits would be replaced; true when the desk may go on. */
async function mayReplaceForm(): Promise<boolean> {
  if (!formChanged()) return true;
  const go = await confirmLeave('The research item', () => saveItem());
  if (go && formChanged()) revertForm();
  return go;
}

function revertForm(): void {
  setForm(desk.detail ? formFromDetail(desk.detail) : newResearchForm(desk.form.kind));
}

// ---- opening ---------------------------------------------------------------------------------

export interface DeskRequest {
  itemId?: string;
  newKind?: string;
  collectionId?: string;
}

/** Shows the desk for a book; with an item to select, or a new item of a kind to start. */
export async function openResearchDesk(bookPath: string, request: DeskRequest = {}): Promise<void> {
  mainPane.setStatus('');
  await savePendingDocument();
  if (!(await mayLeaveView())) return;
  const open = openedDocument.activeDocument;
  if (open && open.projectPath === bookPath && open.relativePath) desk.sourceDocument = { relativePath: open.relativePath, title: open.title };
  else if (desk.projectPath !== bookPath) desk.sourceDocument = null;
  openedBook.setBookPath(bookPath);
  workspace.showOpened(null);
  mainPane.show('editor', RESEARCH_SECTION);
  await showDesk(bookPath, request);
}

/** The desk as shown for a book (also when the page restores it): the list, then the request. */
export async function showDesk(bookPath: string, request: DeskRequest = {}): Promise<void> {
  if (desk.projectPath !== bookPath) resetDesk(bookPath);
  if (request.newKind) startNewItem(request.newKind, request.collectionId ?? '');
  else if (request.itemId) desk.creating = false;
  await loadList(request.itemId);
  if (request.itemId) await loadItem(request.itemId);
}

function resetDesk(projectPath: string): void {
  detailSequence++;
  desk.projectPath = projectPath;
  desk.scope = 'book';
  desk.query = '';
  desk.kind = '';
  desk.status = 'active';
  desk.tag = '';
  desk.items = [];
  desk.selectedId = null;
  desk.detail = null;
  desk.lastImport = null;
  desk.newNote = '';
  desk.linkRow = emptyLinkRow();
  desk.creating = false;
  clearMessages();
  setForm(newResearchForm());
}

onBookCacheReset(() => {
  desk.sourceDocument = null;
  desk.projectPath = '';
  desk.sidebarItems = [];
  desk.sidebarFor = '';
});

// ---- the list --------------------------------------------------------------------------------

/** Lists the items of the scope with the filters; keeps or picks the selection. */
export async function loadList(select?: string): Promise<void> {
  const projectPath = desk.projectPath;
  if (!projectPath) return;
  const sequence = ++listSequence;
  desk.loading = true;
  desk.error = '';
  try {
    const items = await commandBridge('list_research_items', {
      request: listRequest(projectPath, { scope: desk.scope, kind: desk.kind, status: desk.status, tag: desk.tag, query: desk.query }),
    });
    if (sequence !== listSequence || desk.projectPath !== projectPath) return;
    desk.items = items ?? [];
    if (select) return;
    const listed = desk.items.some((i) => i.id === desk.selectedId);
    if (desk.selectedId && !listed && !formChanged()) {
      desk.selectedId = null;
      desk.detail = null;
    }
    if (!desk.selectedId && !desk.creating && !formChanged() && desk.items.length > 0) await loadItem(desk.items[0].id);
  } catch (error) {
    if (sequence === listSequence) desk.error = errorText(error);
  } finally {
    if (sequence === listSequence) desk.loading = false;
  }
}

/** A filter, the scope or the search changed. */
export function filtersChanged(): void {
  void loadList();
}

async function loadItem(id: string): Promise<void> {
  const sequence = ++detailSequence;
  desk.selectedId = id;
  desk.creating = false;
  try {
    const detail = await commandBridge('get_research_item', { request: { projectPath: desk.projectPath, id } });
    if (sequence !== detailSequence) return;
    showDetail(detail);
  } catch (error) {
    if (sequence === detailSequence) desk.error = errorText(error);
  }
}

/** The saved item; the form keeps what was typed since `sent` was written, still unsaved. */
function showSaved(detail: ResearchItemDetail, sent: string): void {
  desk.detail = detail;
  desk.selectedId = detail.item.id;
  const saved = formFromDetail(detail);
  if (JSON.stringify(desk.form) === sent) setForm(saved);
  else desk.baseline = JSON.stringify(saved);
}

function showDetail(detail: ResearchItemDetail): void {
  desk.detail = detail;
  desk.selectedId = detail.item.id;
  setForm(formFromDetail(detail));
  desk.linkRow = emptyLinkRow();
  desk.newNote = '';
}

/** A row of the list was clicked. */
export async function selectItem(id: string): Promise<void> {
  if (id === desk.selectedId && desk.detail) return;
  clearMessages();
  if (!(await mayReplaceForm())) return;
  await loadItem(id);
}

function startNewItem(kind: string, collectionId: string): void {
  // an item still being read no longer replaces the form
  detailSequence++;
  desk.selectedId = null;
  desk.detail = null;
  desk.creating = true;
  desk.notice = '';
  desk.linkRow = emptyLinkRow();
  desk.newNote = '';
  setForm(newResearchForm(kind, collectionId));
}

/** "New": an empty item of a kind (a research note unless told). */
export async function newItem(kind = 'research_note', collectionId = ''): Promise<void> {
  if (!(await mayReplaceForm())) return;
  startNewItem(kind, collectionId);
}

// ---- saving ----------------------------------------------------------------------------------

function pageTold(): void {
  void loadSidebarItems(desk.projectPath);
}

/** "Save": true when the item was written. */
export async function saveItem(): Promise<boolean> {
  if (desk.saving) return false;
  clearMessages();
  if (!desk.form.title.trim()) {
    desk.error = 'Title is required.';
    return false;
  }
  desk.saving = true;
  const projectPath = desk.projectPath;
  const shown = detailSequence;
  const sent = JSON.stringify(desk.form);
  try {
    const detail = await commandBridge('save_research_item', {
      request: saveRequest(projectPath, desk.scope, desk.form, desk.detail?.item.id ?? null),
    });
    // another book or item shown meanwhile stays; so does what was typed while the item was written
    if (desk.projectPath !== projectPath) return true;
    if (shown === detailSequence) showSaved(detail, sent);
    desk.notice = 'Saved Research Desk item.';
    await loadList(detail.item.id);
    pageTold();
    return true;
  } catch (error) {
    desk.error = errorText(error);
    return false;
  } finally {
    desk.saving = false;
  }
}

export async function archiveItem(): Promise<void> {
  const id = desk.detail?.item.id;
  if (!id || desk.busy) return;
  clearMessages();
  desk.busy = 'archive';
  try {
    const detail = await commandBridge('archive_research_item', { request: { projectPath: desk.projectPath, id } });
    showDetail(detail);
    await loadList(detail.item.id);
    pageTold();
    desk.notice = 'Archived Research Desk item.';
  } catch (error) {
    desk.error = errorText(error);
  } finally {
    desk.busy = '';
  }
}

// ---- imports -------------------------------------------------------------------------------

export async function importSources(): Promise<void> {
  if (desk.busy) return;
  clearMessages();
  try {
    const picked = await openDialog({ multiple: false, filters: [{ name: 'Research sources', extensions: ['bib', 'json', 'ris'] }] });
    const sourcePath = Array.isArray(picked) ? picked[0] : picked;
    if (!sourcePath) return;
    if (!(await mayReplaceForm())) return;
    desk.busy = 'import';
    const projectPath = desk.projectPath;
    const shown = detailSequence;
    const result = await commandBridge('import_research_sources', {
      request: { projectPath, sourcePath, scopeType: desk.scope, scopeId: scopeId(projectPath, desk.scope) },
    });
    if (desk.projectPath !== projectPath) return;
    desk.lastImport = result;
    desk.notice = `Imported ${result.imported}; skipped ${result.skipped}.`;
    const first = result.items[0]?.id;
    await loadList(first);
    pageTold();
    // the first imported item is shown unless the author went on with another meanwhile
    if (first && shown === detailSequence && !formChanged()) await loadItem(first);
  } catch (error) {
    desk.error = errorText(error);
  } finally {
    desk.busy = '';
  }
}

// ---- links, attachments, notes ---------------------------------------------------------------

async function reloadDetail(): Promise<void> {
  const id = desk.detail?.item.id;
  if (!id) return;
  const detail = await commandBridge('get_research_item', { request: { projectPath: desk.projectPath, id } });
  if (desk.detail?.item.id !== id) return;
  // the form keeps what the author typed; the panels follow the item
  desk.detail = detail;
}

/** Runs a change of the item's links, attachments or notes; a failure shows its text. */
async function change(what: string, work: (id: string) => Promise<void>): Promise<boolean> {
  const id = desk.detail?.item.id;
  if (!id || desk.busy) return false;
  clearMessages();
  desk.busy = what;
  try {
    await work(id);
    await reloadDetail();
    void loadList(id);
    return true;
  } catch (error) {
    desk.error = errorText(error);
    return false;
  } finally {
    desk.busy = '';
  }
}

export function linkCurrentDocument(): Promise<boolean> {
  const source = desk.sourceDocument;
  if (!source) return Promise.resolve(false);
  return change('link', async (id) => {
    await commandBridge('add_research_link', {
      request: {
        projectPath: desk.projectPath,
        researchItemId: id,
        targetType: 'chapter',
        targetId: source.relativePath,
        targetPath: source.relativePath,
        targetLabel: source.title || source.relativePath,
        relationshipType: 'related',
      },
    });
  });
}

export async function addLink(): Promise<void> {
  const id = desk.detail?.item.id;
  if (!id) return;
  const request = linkRequest(desk.projectPath, id, desk.linkRow);
  if (!request) return;
  const row = JSON.stringify(desk.linkRow);
  // a row typed while the link was added stays for the next one
  if ((await change('link', async () => void (await commandBridge('add_research_link', { request })))) && JSON.stringify(desk.linkRow) === row)
    desk.linkRow = emptyLinkRow();
}

export function deleteLink(linkId: string): Promise<boolean> {
  return change('link', async () => void (await commandBridge('delete_research_link', { request: { projectPath: desk.projectPath, id: linkId } })));
}

export async function addAttachment(): Promise<void> {
  if (!desk.detail || desk.busy) return;
  clearMessages();
  let sourcePath: string | null;
  try {
    const picked = await openDialog({ multiple: false });
    sourcePath = Array.isArray(picked) ? (picked[0] ?? null) : picked;
  } catch (error) {
    desk.error = errorText(error);
    return;
  }
  if (!sourcePath) return;
  const ok = await change('attachment', async (id) => {
    await commandBridge('import_research_attachment', { request: { projectPath: desk.projectPath, researchItemId: id, sourcePath } });
  });
  if (ok) desk.notice = 'Copied attachment into this book.';
}

/**
 * Opens an attachment with the system's own application, never inside the page: its stored
 * path must be relative and stay inside the book, also once links are resolved.
 */
export async function openAttachment(attachment: ResearchAttachment): Promise<void> {
  clearMessages();
  const outside = 'This attachment is not inside the book, so it is not opened.';
  try {
    const joined = attachmentPath(desk.projectPath, attachment.filePath);
    if (!joined) throw new Error(outside);
    const relative = joined.slice(desk.projectPath.replace(/\/+$/, '').length + 1);
    const resolved = await commandBridge('resolve_asset', {
      projectPath: desk.projectPath,
      documentPath: '',
      assetRef: relative,
    });
    const real = resolved?.resolvedPath ?? '';
    if (!real || !real.endsWith(`/${relative}`)) throw new Error(outside);
    await shellOperation('opener.open_path', { path: real });
  } catch (error) {
    desk.error = errorText(error);
  }
}

export async function addNote(): Promise<void> {
  const body = desk.newNote;
  if (!body.trim()) return;
  const ok = await change('note', async (id) => {
    await commandBridge('add_research_note', { request: { projectPath: desk.projectPath, researchItemId: id, noteType: 'general', body } });
  });
  // a note typed while this one was added stays in the box
  if (ok && desk.newNote === body) desk.newNote = '';
}

export function deleteNote(noteId: string): Promise<boolean> {
  return change('note', async () => void (await commandBridge('delete_research_note', { request: { projectPath: desk.projectPath, id: noteId } })));
}

// ---- the sidebar -------------------------------------------------------------------------------

/** The book's active items for the sidebar list. */
export async function loadSidebarItems(bookPath: string): Promise<void> {
  if (!bookPath || workspace.browserMode) return;
  try {
    const items = await commandBridge('list_research_items', {
      request: { projectPath: bookPath, scopeType: 'book', status: 'active', limit: 300 },
    });
    desk.sidebarItems = items ?? [];
    desk.sidebarFor = bookPath;
  } catch (error) {
    mainPane.fail(error);
  }
}

/** "Add <kind>" of the sidebar: an untitled item, then the desk on it. */
export async function addFromSidebar(bookPath: string, kind: string, collectionId: string | null = null): Promise<void> {
  mainPane.setStatus('');
  try {
    const detail = await commandBridge('save_research_item', { request: sidebarAddRequest(bookPath, kind, collectionId) });
    // the new item is shown in the sidebar as well as in the desk
    openedBook.expand({ [RESEARCH_SECTION]: true });
    await loadSidebarItems(bookPath);
    await openResearchDesk(bookPath, { itemId: detail.item.id });
  } catch (error) {
    mainPane.fail(error);
  }
}

// Before the page replaces the desk: its unsaved item is asked about once.
addLeaveGuard(mayReplaceForm);
