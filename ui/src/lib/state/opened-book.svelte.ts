// The book open in the window: its paths, what its inspection found, the details of its
// book.md, the tab of the book panel, and its trees as the left pane lists and expands them.
// Views read the fields and change them only through the methods, which name what changes.
import type { MarkdownDocument, ProjectInspection, ProjectTreeEntry } from '$lib/contract.generated';
import { bookSummaryKey, readBookFile, type BookDetails } from '$lib/book/book-file';
import { INITIAL_EXPANDED_SECTIONS, type WorkspaceLocation } from './stored-lists';

/** The key of a book's section in `treeEntries`. */
export function treeKey(bookPath: string, section: string): string {
  return `${bookPath}::${section}`;
}

class OpenedBook {
  bookPath = $state('');
  /** The project the open book was inspected as; follows `bookPath` when a book is opened. */
  workspaceProjectPath = $state('');
  projectInspection = $state<ProjectInspection | null>(null);
  bookDetails = $state<BookDetails | null>(null);
  /** What the book details wrote when they were last read from book.md (bookSummaryKey). */
  bookBaseline = $state('');
  bookPanelTab = $state('summary');
  /** Replaced whole, never changed in place: the rows stay plain objects, so a tree of hundreds
   * of entries is read without a reactive proxy per entry. */
  treeEntries = $state.raw<Record<string, ProjectTreeEntry[]>>({});
  expandedBookPath = $state('');
  expandedSeriesPath = $state('');
  expandedSections = $state<Record<string, boolean>>({ ...INITIAL_EXPANDED_SECTIONS });

  /** Makes `path` the open, inspected and expanded book. */
  choose(path: string): void {
    this.bookPath = path;
    this.workspaceProjectPath = path;
    this.expandedBookPath = path;
  }

  /** The book the views show, leaving the inspected project as it is. */
  setBookPath(path: string): void {
    this.bookPath = path;
  }

  setProjectPath(path: string): void {
    this.workspaceProjectPath = path;
  }

  setInspection(inspection: ProjectInspection | null): void {
    this.projectInspection = inspection;
  }

  /** The book's details as its book.md `doc` holds them, shown on the summary tab. */
  readDetails(doc: MarkdownDocument): void {
    this.bookDetails = readBookFile(doc.markdown, doc.title);
    this.bookBaseline = bookSummaryKey(doc.projectPath, doc.relativePath, this.bookDetails);
    this.bookPanelTab = 'summary';
  }

  /** The details as the author has them in the form now. */
  setDetails(details: BookDetails): void {
    this.bookDetails = details;
  }

  /** What the details wrote when book.md was last read or written. */
  setBaseline(baseline: string): void {
    this.bookBaseline = baseline;
  }

  showTab(tab: string): void {
    this.bookPanelTab = tab;
  }

  setTree(bookPath: string, section: string, entries: ProjectTreeEntry[]): void {
    this.treeEntries = { ...this.treeEntries, [treeKey(bookPath, section)]: entries };
  }

  /** Drops every tree of the book at `bookPath`; they are read again when shown. */
  forgetTrees(bookPath: string): void {
    const prefix = `${bookPath}::`;
    this.treeEntries = Object.fromEntries(Object.entries(this.treeEntries).filter(([k]) => !k.startsWith(prefix)));
  }

  /** Opens (true) or closes (false) the named sections of the tree; the others stay as they are. */
  expand(sections: Record<string, boolean>): void {
    this.expandedSections = { ...this.expandedSections, ...sections };
  }

  expandBook(path: string): void {
    this.expandedBookPath = path;
  }

  expandSeries(path: string): void {
    this.expandedSeriesPath = path;
  }

  /** No book is open any more; the trees read stay cached. */
  close(): void {
    this.workspaceProjectPath = '';
    this.bookPath = '';
    this.expandedBookPath = '';
    this.projectInspection = null;
    this.bookDetails = null;
    this.bookBaseline = '';
  }

  /** The back end moved a book's folder from `oldPath` to `newPath`. */
  follow(oldPath: string, newPath: string): void {
    if (this.bookPath === oldPath) this.bookPath = newPath;
    if (this.expandedBookPath === oldPath) this.expandedBookPath = newPath;
    if (this.workspaceProjectPath === oldPath) this.workspaceProjectPath = newPath;
  }

  /** The book and its tree as a stored workspace location left them. */
  restore(stored: WorkspaceLocation): void {
    this.workspaceProjectPath = stored.bookPath;
    this.bookPath = stored.bookPath;
    this.expandedBookPath = stored.expandedBookPath;
    this.expandedSeriesPath = stored.expandedSeriesPath;
    this.expandedSections = { ...INITIAL_EXPANDED_SECTIONS, ...stored.expandedSections };
    this.bookPanelTab = stored.bookPanelTab;
  }
}

export const openedBook = new OpenedBook();
export type { OpenedBook };
