// Every event name the page and the desktop shell exchange, in one place. The shell spells the
// same names (app/shell/): a name changed here is changed there too.

/** The application menu's items, each by what it asks the page to do. */
export const MENU_EVENTS = {
  newBook: 'vozododer:new-book',
  openBook: 'vozododer:open-book',
  openPrevious: 'vozododer:open-previous',
  importBookArchive: 'vozododer:import-book-archive',
  exportBookArchive: 'vozododer:export-book-archive',
  rebuildIndex: 'vozododer:rebuild-index',
  /** Edit ▸ Undo and Redo: the page undoes in the text or field that has the focus. */
  undo: 'vozododer:undo',
  redo: 'vozododer:redo',
} as const;

export type MenuEvent = (typeof MENU_EVENTS)[keyof typeof MENU_EVENTS];

export const ADVISOR_PROGRESS_EVENT = 'vozododer:advisor-progress';
export const BOOK_EXPORT_PROGRESS_EVENT = 'vozododer:book-export-progress';
export const BOOK_IMPORT_PROGRESS_EVENT = 'vozododer:book-import-progress';
/** The download of an update reports its progress. */
export const UPDATE_PROGRESS_EVENT = 'vozododer:update-download-progress';
/** Addresses the application was asked to open (sign-in confirmation links). */
export const DEEP_LINK_EVENT = 'vozododer:deep-link';

/** The file of the document the page watches changed on disk: {projectPath, relativePath}. */
export const DOCUMENT_CHANGED_ON_DISK_EVENT = 'vozododer:document-changed-on-disk';

/** The shell asks the page to write what the author typed before the window closes. */
export const BEFORE_CLOSE_EVENT = 'vozododer:before-close';
/** The page's answer: the shell may close now. */
export const READY_TO_CLOSE_EVENT = 'vozododer:ready-to-close';

/** Dispatched once on the page's document when its first screen is in place; the shell's
 * bridge script passes the moment on. */
export const FIRST_SCREEN_EVENT = 'vozododer:first-screen';

export interface ArchiveProgressEvent {
  operationId: string;
  stage: string;
  message: string;
  filesDone: number;
  totalFiles: number;
  bytesDone: number;
  totalBytes: number;
}

/** A progress payload belongs to the running operation only when both ids are set and equal. */
export function progressForOperation(payload: unknown, runningOperationId: string | null | undefined): ArchiveProgressEvent | null {
  if (!runningOperationId || !payload || typeof payload !== 'object') return null;
  const id = (payload as { operationId?: unknown }).operationId;
  if (typeof id !== 'string' || id === '' || id !== runningOperationId) return null;
  return payload as ArchiveProgressEvent;
}
