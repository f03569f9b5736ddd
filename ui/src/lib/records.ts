// Shapes of the back-end answers that the interface reads.

export interface LibraryProject {
  title: string;
  path: string;
  kind: 'book' | 'series' | string;
  coverImagePath: string | null;
  shelved: boolean;
  books: LibraryProject[];
}

export interface TrashedProject {
  title: string;
  kind: string;
  path: string;
  originalPath: string;
  trashedAt: string;
}

export interface IndexedFile {
  path: string;
  kind: string;
  title: string | null;
  bytes: number;
  modifiedMs: number;
}

export interface ProjectInspection {
  projectPath: string;
  databasePath: string;
  projectKind: string;
  markdownFiles: number;
  indexedFiles: number;
  frontmatterBlocks: number;
  sampleFiles: IndexedFile[];
  /** Markdown files that could not be indexed because they cannot be read as text. */
  unreadableFiles?: UnreadableFile[];
}

/** A Markdown file of the book that cannot be read as text, and why. */
export interface UnreadableFile {
  relativePath: string;
  reason: string;
}

export interface MarkdownDocument {
  projectPath: string;
  relativePath: string;
  title: string;
  markdown: string;
  /** Names the file's bytes as the back end read or wrote them; a save sends it back to be compared. */
  revision?: string | null;
}

export interface ProjectTreeEntry {
  title: string;
  relativePath: string;
  kind: string;
  depth: number;
  isDocument: boolean;
  orderIndex?: number | null;
  wordCount?: number | null;
  shortDescription?: string | null;
  image?: string | null;
  linkedChapter?: string | null;
  boardMemberId?: string | null;
  boardMemberName?: string | null;
  /** Why the row's file cannot be read as text (too large, not UTF-8); its title is then its file name. */
  unreadable?: string | null;
}

export interface CreateBookResult {
  projectPath: string;
  databasePath: string;
  createdFiles: string[];
  createdFolders: string[];
  inspection: ProjectInspection;
}

export interface CreateSeriesResult {
  projectPath: string;
  createdFiles: string[];
  createdFolders: string[];
}

export interface ProjectHealthIssue {
  id: string;
  severity: string;
  category: string;
  code: string;
  message: string;
  path: string | null;
  documentId: string | null;
  repairSafety: string;
  repairAction: string | null;
  details: unknown;
}

export interface ProjectHealthReport {
  projectPath: string;
  checkedAt: string;
  issues: ProjectHealthIssue[];
}
