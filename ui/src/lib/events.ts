// The back-end events the page listens to.
export const MENU_EVENTS = [
  'vozododer:new-book',
  'vozododer:open-book',
  'vozododer:open-previous',
  'vozododer:import-book-archive',
  'vozododer:export-book-archive',
  'vozododer:rebuild-index',
] as const;

export const ADVISOR_PROGRESS_EVENT = 'vozododer:advisor-progress';
export const BOOK_EXPORT_PROGRESS_EVENT = 'vozododer:book-export-progress';
export const BOOK_IMPORT_PROGRESS_EVENT = 'vozododer:book-import-progress';

/** The file of the document the page watches changed on disk: {projectPath, relativePath}. */
export const DOCUMENT_CHANGED_ON_DISK_EVENT = 'vozododer:document-changed-on-disk';

/** The shell asks the page to write what the author typed before the window closes. */
export const BEFORE_CLOSE_EVENT = 'vozododer:before-close';
/** The page's answer: the shell may close now. */
export const READY_TO_CLOSE_EVENT = 'vozododer:ready-to-close';

export type MenuEvent = (typeof MENU_EVENTS)[number];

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
export function progressForOperation(
  payload: unknown,
  runningOperationId: string | null | undefined,
): ArchiveProgressEvent | null {
  if (!runningOperationId || !payload || typeof payload !== 'object') return null;
  const id = (payload as { operationId?: unknown }).operationId;
  if (typeof id !== 'string' || id === '' || id !== runningOperationId) return null;
  return payload as ArchiveProgressEvent;
}
