// The library and the small lists kept in local storage, and the operations that open, close
// and restore books: they change the open book, the open document and the main pane together
// (opened-book, opened-document, main-pane), one opening at a time.
import { commandBridge, environmentKind, errorText, startupCommand } from '$lib/bridge';
import type { LibraryProject, MarkdownDocument } from '$lib/contract.generated';
import { isBookFile } from '$lib/book/book-file';
import {
  cancelPendingDocumentTimer,
  documentOpened,
  documentRewritten,
  filesMoving,
  focusTreeOn,
  forgetLocateReturn,
  loadAnnotationCounts,
  mayLeaveView,
  resetBookCaches,
  saveDocumentPosition,
  savePendingDocument,
  takeEditorTyping,
  type OpenDocumentOptions,
} from './hooks';
import {
  CLOSED_BOOKS_KEY,
  RECENT_BOOKS_KEY,
  WORKSPACE_LOCATION_KEY,
  readClosedBooks,
  readRecentBooks,
  readStored,
  readWorkspaceLocation,
  withRecentBook,
  writeStored,
  type RecentBook,
  type WorkspaceLocation,
} from './stored-lists';
import { checkProjectHealth } from '../frame/health.svelte';
import { mainPane, type ActivePanel } from './main-pane.svelte';
import { openedBook, treeKey } from './opened-book.svelte';
import { openedDocument } from './opened-document.svelte';

export const CODEX_SECTIONS = ['Characters', 'Locations', 'Organizations', 'Items', 'Concepts', 'Events', 'Style'] as const;

/** The selected section that shows the Research Desk. */
export const RESEARCH_SECTION = 'Research Desk';

/** Sections whose trees a freshly inspected book loads, in this order. */
export const TREE_SECTIONS = ['Manuscript', 'Notes', 'Codex', ...CODEX_SECTIONS, 'Editorial Board'] as const;

/** Shown in the editor when the open book has gone to the wastebasket. */
export const HELLO_TEXT = [
  '# Hello Vozododer',
  '',
  'This is the first working surface for a local-first book project.',
  '',
  '- Create a book from the sidebar',
  '- Inspect a local Markdown project',
  '- Rebuild the SQLite sidecar index',
  '- Keep the manuscript and project knowledge in files',
].join('\n');

/** A book kept inside a series folder. */
export function isSeriesBookPath(path: string): boolean {
  return path.includes('/books/');
}

/** The library's books: the top-level books, then the books of each series. */
export function libraryBooks(projects: LibraryProject[]): LibraryProject[] {
  const top = projects.filter((p) => p.kind === 'book');
  const inSeries = projects.filter((p) => p.kind === 'series').flatMap((s) => s.books ?? []);
  return [...top, ...inSeries];
}

/**
 * Books of a list whose names read the same (an imported copy beside its original, say): each
 * one's folder name, or its whole path where the folder names are alike too, to tell them apart.
 * Books with a name of their own are not in the answer.
 */
export function lookalikeFolders(books: ReadonlyArray<{ path: string; title: string }>): Map<string, string> {
  const byName = new Map<string, Set<string>>();
  for (const book of books) {
    const name = book.title.trim().toLocaleLowerCase();
    byName.set(name, (byName.get(name) ?? new Set()).add(book.path));
  }
  const folder = (p: string) => p.replace(/\/+$/, '').split('/').pop() || p;
  const out = new Map<string, string>();
  for (const set of byName.values()) {
    if (set.size < 2) continue;
    const paths = [...set];
    const folders = paths.map(folder);
    for (const [i, p] of paths.entries()) out.set(p, folders.indexOf(folders[i]) === folders.lastIndexOf(folders[i]) ? folders[i] : p);
  }
  return out;
}

/** The series that holds a book path, if any. */
export function seriesOf(projects: LibraryProject[], bookPath: string): LibraryProject | undefined {
  return projects.find((p) => p.kind === 'series' && (p.books ?? []).some((b) => b.path === bookPath));
}

/** Whether `path` is `root` or lies inside it. */
export function isSameOrInside(path: string, root: string): boolean {
  if (!path || !root) return false;
  const r = root.replace(/\/+$/, '');
  return path === r || path.startsWith(`${r}/`);
}

function withoutClosed(projects: LibraryProject[], closed: string[]): LibraryProject[] {
  const shut = new Set(closed);
  return projects
    .filter((p) => !(p.kind === 'book' && shut.has(p.path)))
    .map((p) => (p.kind === 'series' ? { ...p, books: (p.books ?? []).filter((b) => !shut.has(b.path)) } : p));
}

function byTitle(a: LibraryProject, b: LibraryProject): number {
  return a.title.localeCompare(b.title, undefined, { sensitivity: 'base' });
}

class Workspace {
  libraryProjects = $state<LibraryProject[]>([]);
  shelfProjects = $state<LibraryProject[]>([]);
  recentBooks = $state<RecentBook[]>([]);
  closedSidebarBooks = $state<string[]>([]);
  online = $state(true);
  /** Whether the library has been loaded once (the welcome screen waits for it). */
  libraryLoaded = $state(false);
  /** Set once the start-up restore has finished; the workspace location is saved from then on. */
  restored = $state(false);

  /** The library's books, top-level first. */
  books = $derived(libraryBooks(this.libraryProjects));

  welcomeScreen = $derived(
    (mainPane.activePanel === 'editor' || mainPane.activePanel === 'create-series') &&
      this.libraryLoaded &&
      this.books.length === 0 &&
      openedBook.bookPath === '' &&
      openedBook.workspaceProjectPath === '',
  );

  leftPaneShown = $derived(!mainPane.focusMode && mainPane.leftPanelVisible && !this.welcomeScreen);

  /** The open book as the library or the shelf lists it. */
  currentBook = $derived([...this.books, ...this.shelfProjects].find((b) => b.kind === 'book' && b.path === openedBook.bookPath) ?? null);

  #migratedBooks = new Set<string>();
  #opening = 0;

  /**
   * Numbers an opening of something in the main pane (a document, the book overview, a notes
   * folder). Openings await the back end, so a quick second choice can be answered before the
   * first: only the newest opening may still change what is shown.
   */
  beginOpening(): number {
    return ++this.#opening;
  }

  isLatestOpening(ticket: number): boolean {
    return ticket === this.#opening;
  }

  // ---- small state changes --------------------------------------------------------------

  setOnline(online: boolean): void {
    this.online = online;
  }

  /**
   * A settings entry of the left pane: the view it names, in settings mode. Choosing it is an
   * opening of its own, so a book or document still loading does not take the main pane back.
   */
  showSettingsPanel(panel: ActivePanel): void {
    this.beginOpening();
    mainPane.setStatus('');
    mainPane.showSettingsList();
    mainPane.setFocusMode(false);
    mainPane.show(panel);
  }

  readStoredLists(): void {
    this.rereadRecentBooks();
    this.closedSidebarBooks = readClosedBooks(readStored(CLOSED_BOOKS_KEY));
  }

  /** The recent books as local storage holds them now (another window may have added some). */
  rereadRecentBooks(): void {
    this.recentBooks = readRecentBooks(readStored(RECENT_BOOKS_KEY));
  }

  #rememberRecent(path: string, title: string | null | undefined): void {
    this.recentBooks = withRecentBook(readRecentBooks(readStored(RECENT_BOOKS_KEY)), path, title, new Date());
    writeStored(RECENT_BOOKS_KEY, this.recentBooks);
  }

  forgetRecent(path: string): void {
    this.recentBooks = this.recentBooks.filter((b) => b.path !== path);
    writeStored(RECENT_BOOKS_KEY, this.recentBooks);
  }

  #setClosed(paths: string[]): void {
    this.closedSidebarBooks = paths;
    writeStored(CLOSED_BOOKS_KEY, paths);
  }

  #isListed(path: string): boolean {
    return this.libraryProjects.some((p) => p.path === path || (p.books ?? []).some((b) => b.path === path));
  }

  #addToLibrary(project: LibraryProject): void {
    if (this.#isListed(project.path)) return;
    this.libraryProjects = [...this.libraryProjects, project].sort(byTitle);
  }

  // ---- library --------------------------------------------------------------------------

  async loadLibrary(): Promise<void> {
    mainPane.setStatus('');
    try {
      const [library, shelf] = await Promise.all([startupCommand('list_library_projects'), startupCommand('list_shelf_projects')]);
      this.libraryProjects = withoutClosed(library ?? [], this.closedSidebarBooks);
      this.shelfProjects = shelf ?? [];
    } catch (error) {
      mainPane.fail(error);
    } finally {
      this.libraryLoaded = true;
    }
  }

  /** Registers an opened or inspected book: recent books, library list, a fresh tree cache. */
  registerBook(path: string, title: string | null | undefined, kind = 'book'): void {
    this.#rememberBook(path, title, kind);
    openedBook.forgetTrees(path);
  }

  #rememberBook(path: string, title: string | null | undefined, kind = 'book'): void {
    this.#rememberRecent(path, title);
    if (!isSeriesBookPath(path))
      this.#addToLibrary({
        title: title?.trim() || path.split('/').pop() || 'Untitled Book',
        path,
        kind,
        coverImagePath: null,
        shelved: false,
        books: [],
      });
  }

  // ---- opening and closing books --------------------------------------------------------

  async openBookByPath(path: string): Promise<void> {
    mainPane.setStatus('');
    try {
      const book = await commandBridge('validate_vozododer_book_project', { projectPath: path });
      const bookPath = book?.path || path;
      this.#rememberRecent(bookPath, book?.title);
      if (!isSeriesBookPath(bookPath) && book) this.#addToLibrary({ ...book, path: bookPath, books: book.books ?? [] });
      await this.openBook(bookPath);
    } catch (error) {
      mainPane.fail(error);
    }
  }

  async openBook(path: string): Promise<void> {
    mainPane.setStatus('');
    if (!(await mayLeaveView())) return;
    // an opening of its own: a place still being restored does not take the book back, and a
    // document chosen while the book loads is not replaced by its overview
    const ticket = this.beginOpening();
    try {
      if (this.closedSidebarBooks.includes(path)) {
        this.#setClosed(this.closedSidebarBooks.filter((p) => p !== path));
        await this.loadLibrary();
      }
      await savePendingDocument();
      // chosen meanwhile: another book (or document) opened after this one was asked for wins
      if (!this.isLatestOpening(ticket)) return;
      if (path === openedBook.bookPath) {
        openedBook.expandBook(openedBook.expandedBookPath === path ? '' : path);
        await this.showBookOverview(ticket);
        return;
      }
      openedBook.choose(path);
      openedBook.expand({ Manuscript: true });
      await this.inspect(ticket);
    } catch (error) {
      mainPane.fail(error);
    }
  }

  /** Reads the open book afresh and shows its overview, unless something else was opened meanwhile. */
  async inspect(ticket = this.beginOpening()): Promise<void> {
    const projectPath = openedBook.workspaceProjectPath;
    if (!projectPath) {
      mainPane.setStatus('Choose a project folder first.');
      return;
    }
    mainPane.setStatus('');
    // the caches of the book shown before go now: a form begun while the book is read is kept
    resetBookCaches();
    try {
      // The book's tree is read first, afresh, and its overview beside it, both sent at once
      // behind the open document's pending edits (the back end answers in turn, so both read
      // what was saved). The trees listed before are forgotten before the page draws the book:
      // it is never drawn with them, and drawing them does not hold up the reading. Bringing the
      // index up to date and the health check look at every file of the book: they start once
      // the tree is in, and nothing the author sees waits for them.
      const saved = savePendingDocument();
      openedBook.forgetTrees(projectPath);
      const manuscript = this.loadTrees(projectPath, ['Manuscript'], { reload: true });
      const overview = commandBridge('find_section_document', {
        projectPath,
        section: 'Overview',
      });
      overview.catch(() => {});
      await saved;
      await manuscript;
      const inspecting = commandBridge('inspect_project', { projectPath });
      inspecting.catch(() => {});
      const trees = this.loadTrees(
        projectPath,
        TREE_SECTIONS.filter((s) => s !== 'Manuscript'),
        { reload: true },
      );
      const doc = await overview;
      if (this.isLatestOpening(ticket)) {
        mainPane.show('editor');
        this.showOpened(doc);
        mainPane.select(doc?.relativePath || 'book.md');
      }
      try {
        const inspection = await inspecting;
        // an inspection read while another book was chosen is not that book's
        if (openedBook.workspaceProjectPath === projectPath) openedBook.setInspection(inspection);
        const bookFile = inspection?.sampleFiles?.find((f) => f.kind === 'book');
        this.#rememberBook(projectPath, bookFile?.title || projectPath.replace(/\/+$/, '').split('/').pop() || 'Untitled Book');
      } catch (error) {
        if (!this.#leftFolder(projectPath)) mainPane.fail(error);
      }
      // the report the views show is of the book chosen last
      if (openedBook.workspaceProjectPath === projectPath) void checkProjectHealth(projectPath, { silent: true });
      await trees;
    } catch (error) {
      mainPane.fail(error);
    }
  }

  /** Makes `doc` the open document (the book panel's details follow book.md). */
  showDocument(doc: MarkdownDocument | null): void {
    openedDocument.show(doc ?? null);
    if (doc && isBookFile(doc.relativePath)) openedBook.readDetails(doc);
  }

  /**
   * Shows a document just read (or none, for a view that takes the pane) in place of the open
   * one. Text typed into the open one while the other was read is written first, taken from its
   * editor before the editor goes (an editor going away sees the state it was drawn with, so a
   * change it hands over then would bring its document back); the document already open keeps
   * the text its editor holds.
   */
  showOpened<D extends MarkdownDocument | null>(doc: D): D {
    void savePendingDocument();
    const open = openedDocument.activeDocument;
    const shown =
      doc && open && open.projectPath === doc.projectPath && open.relativePath === doc.relativePath ? { ...doc, markdown: open.markdown } : doc;
    this.showDocument(shown);
    return shown;
  }

  async showBookOverview(ticket = this.beginOpening()): Promise<void> {
    const projectPath = openedBook.bookPath || openedBook.workspaceProjectPath;
    if (!projectPath) return;
    if (!(await mayLeaveView())) return;
    // text typed into the open document is written before the book file is read
    cancelPendingDocumentTimer();
    await saveDocumentPosition();
    try {
      await savePendingDocument();
      if (!this.isLatestOpening(ticket)) return;
      const doc = await commandBridge('read_tree_entry', { projectPath, relativePath: 'book.md' });
      if (!this.isLatestOpening(ticket)) return;
      this.showOpened(doc);
      mainPane.show('editor', doc.relativePath);
      void checkProjectHealth(projectPath, { silent: true });
    } catch (error) {
      mainPane.fail(error);
    }
  }

  /**
   * Whether the book opened from `projectPath` has left that folder (moved, or closed) or is
   * moving: what fails there meanwhile is not the author's concern.
   */
  #leftFolder(projectPath: string): boolean {
    return openedBook.workspaceProjectPath !== projectPath || filesMoving();
  }

  /** Loads the trees of the given sections one after another, from the cache unless reloading. */
  async loadTrees(projectPath: string, sections: readonly string[], { reload = false } = {}): Promise<void> {
    const opened = openedBook.workspaceProjectPath === projectPath;
    for (const section of sections) {
      // the open book moved or closed meanwhile: the folder it left is not listed any more
      if (opened && openedBook.workspaceProjectPath !== projectPath) return;
      const key = treeKey(projectPath, section);
      if (!reload && openedBook.treeEntries[key]) continue;
      try {
        const entries = await commandBridge('list_tree_entries', { projectPath, section });
        openedBook.setTree(projectPath, section, entries ?? []);
      } catch (error) {
        if (!opened || !this.#leftFolder(projectPath)) mainPane.fail(error);
      }
    }
    // the manuscript's rows carry their annotation badges
    if (sections.includes('Manuscript')) loadAnnotationCounts(projectPath);
  }

  async openDocument(projectPath: string, relativePath: string, options: OpenDocumentOptions = {}): Promise<void> {
    mainPane.setStatus('');
    const ticket = this.beginOpening();
    if (!(await mayLeaveView())) return;
    cancelPendingDocumentTimer();
    await saveDocumentPosition();
    if (!options.keepLocateReturn) forgetLocateReturn();
    try {
      await savePendingDocument();
      // another book or document chosen while the open one was saved is the author's choice
      if (!this.isLatestOpening(ticket)) return;
      openedBook.choose(projectPath);
      if (!this.#migratedBooks.has(projectPath)) await this.#migrateNoteLinks(projectPath);
      const doc = await commandBridge('read_tree_entry', { projectPath, relativePath });
      if (!this.isLatestOpening(ticket)) return;
      const shown = this.showOpened(doc);
      focusTreeOn(projectPath, shown.relativePath);
      mainPane.show('editor', shown.relativePath);
      await documentOpened(shown, options);
    } catch (error) {
      mainPane.fail(error);
    }
  }

  // Notes written before source links were kept in their own store are moved there once per
  // book while the page is open. A failure is retried on the next document and does not stop
  // the document from opening.
  async #migrateNoteLinks(projectPath: string): Promise<void> {
    try {
      const result = await commandBridge('migrate_note_source_links', {
        request: { projectPath },
      });
      this.#migratedBooks.add(projectPath);
      const count = Number(result?.migratedCount ?? 0);
      if (count > 0) await this.loadTrees(projectPath, ['Manuscript', 'Notes'], { reload: true });
    } catch (error) {
      console.warn('note source links were not migrated:', errorText(error));
    }
  }

  /**
   * No document is open any more, and the open one is not written (it or its book is gone, or
   * its book is closed after being written). The typing its editor has not handed over yet is
   * taken first: an editor going away sees the state it was drawn with, so typing it handed over
   * then would bring the document back.
   */
  putAwayDocument(): void {
    takeEditorTyping();
    cancelPendingDocumentTimer();
    openedDocument.putAway();
  }

  /**
   * Clears the open book; the editor shows `text` (empty by default). The open document is not
   * written here (its book may be gone): a caller that keeps the book writes it first.
   */
  closeBook(text = ''): void {
    this.putAwayDocument();
    openedBook.close();
    mainPane.select('');
    resetBookCaches();
    mainPane.show('editor');
    openedDocument.showText(text);
  }

  /** Closes a book in the library list; its folder stays as it is. */
  async closeLibraryBook(path: string): Promise<void> {
    mainPane.setStatus('');
    await savePendingDocument();
    if (!this.closedSidebarBooks.includes(path)) this.#setClosed([...this.closedSidebarBooks, path]);
    this.libraryProjects = withoutClosed(this.libraryProjects, this.closedSidebarBooks);
    if (path === openedBook.bookPath) {
      const next = this.books[0];
      if (next) await this.openBook(next.path);
      else {
        // typing done while the document was written above is written too
        void savePendingDocument();
        this.closeBook();
      }
    } else if (path === openedBook.expandedBookPath) {
      openedBook.expandBook('');
    }
  }

  /**
   * The back end moved a book's folder: what the page holds of it follows. The open document of
   * it takes along the typing its editor holds and its save baseline, so it is written in the
   * new folder (the old one is gone).
   */
  followBook(oldPath: string, newPath: string): void {
    if (oldPath === newPath) return;
    openedBook.follow(oldPath, newPath);
    const doc = openedDocument.activeDocument;
    if (doc?.projectPath !== oldPath) return;
    // the file moved whole: it is still what the save baseline says
    documentRewritten(doc, { ...doc, projectPath: newPath, revision: null });
    // with no editor in the page, only the document is held
    const held = openedDocument.activeDocument;
    if (held?.projectPath === oldPath) openedDocument.replace({ ...held, projectPath: newPath });
  }

  /** After a project went to the wastebasket: clear whatever lay inside it. */
  forgetTrashedProject(path: string): void {
    if (isSameOrInside(openedBook.bookPath, path) || isSameOrInside(openedBook.workspaceProjectPath, path)) {
      this.closeBook(HELLO_TEXT);
    }
    if (isSameOrInside(openedBook.expandedSeriesPath, path)) openedBook.expandSeries('');
  }

  // ---- workspace location ---------------------------------------------------------------

  /** The location to store, or null when no book is open. */
  location(): WorkspaceLocation | null {
    if (!openedBook.bookPath) return null;
    return {
      bookPath: openedBook.bookPath,
      documentPath: openedDocument.activeDocument?.relativePath ?? '',
      selectedSection: mainPane.selectedSection,
      expandedBookPath: openedBook.expandedBookPath,
      expandedSeriesPath: openedBook.expandedSeriesPath,
      expandedSections: { ...openedBook.expandedSections },
      documentMode: 'preview',
      bookPanelTab: openedBook.bookPanelTab,
    };
  }

  saveLocation(): void {
    const location = this.location();
    if (this.restored && location) writeStored(WORKSPACE_LOCATION_KEY, location);
  }

  #knowsBook(path: string): boolean {
    return this.books.some((b) => b.path === path) || this.shelfProjects.some((b) => b.path === path);
  }

  async restoreWorkspace(): Promise<void> {
    // the place is restored as an opening of its own: whatever the user opens while it loads
    // comes later and wins
    const ticket = this.beginOpening();
    try {
      const stored = readWorkspaceLocation(readStored(WORKSPACE_LOCATION_KEY));
      if (!stored || !this.#knowsBook(stored.bookPath)) return;
      const book = stored.bookPath;
      openedBook.restore(stored);
      openedDocument.showPreview();
      mainPane.show('editor');
      try {
        await this.#restorePlace(book, stored, ticket);
      } catch {
        await this.showBookOverview(ticket);
      }
    } finally {
      this.restored = true;
    }
  }

  async #restorePlace(book: string, stored: WorkspaceLocation, ticket: number): Promise<void> {
    const treeSections = ['Manuscript', 'Codex', ...CODEX_SECTIONS, 'Editorial Board'].filter((s) => openedBook.expandedSections[s]);
    const manuscript = treeSections.includes('Manuscript');
    // the notes are rows of the manuscript, under their chapters and the book's "Notes"
    for (const section of manuscript ? [...treeSections, 'Notes'] : treeSections) {
      if (openedBook.treeEntries[treeKey(book, section)]) continue;
      const entries = await commandBridge('list_tree_entries', { projectPath: book, section });
      openedBook.setTree(book, section, entries ?? []);
    }
    if (manuscript) loadAnnotationCounts(book);
    if (stored.documentPath) {
      // opened as any document is: the book's older notes get their source links first
      if (!this.#migratedBooks.has(book)) await this.#migrateNoteLinks(book);
      const doc = await commandBridge('read_tree_entry', {
        projectPath: book,
        relativePath: stored.documentPath,
      });
      if (!this.isLatestOpening(ticket)) return;
      this.showDocument(doc);
      // the book panel comes back on the tab it was left on
      openedBook.showTab(stored.bookPanelTab);
      mainPane.select(doc.relativePath);
      focusTreeOn(book, doc.relativePath);
      await documentOpened(doc);
      return;
    }
    if (!this.isLatestOpening(ticket)) return;
    const section = stored.selectedSection;
    if (section === 'Manuscript') mainPane.show('manuscript-intelligence');
    else if (section === 'Editorial Board') mainPane.show('editorial-board');
    // the codex overview counts every codex section, expanded or not
    else if (section === 'Codex') await this.loadTrees(book, CODEX_SECTIONS);
    else if ((CODEX_SECTIONS as readonly string[]).includes(section)) {
      const entries = await commandBridge('list_tree_entries', { projectPath: book, section });
      openedBook.setTree(book, section, entries ?? []);
    } else if (section === '') {
      await this.showBookOverview(ticket);
      return;
    }
    if (!this.isLatestOpening(ticket)) return;
    openedDocument.showText('');
    mainPane.select(section);
  }

  /** Start-up: the library, then the workspace where the user left it. */
  async start(): Promise<void> {
    this.readStoredLists();
    await this.loadLibrary();
    await this.restoreWorkspace();
  }

  get browserMode(): boolean {
    return environmentKind().kind === 'browser';
  }
}

export const workspace = new Workspace();
export type { Workspace };
