// Joins the editor and the tree to the page's book operations: loaded once with the views.
import { eventSubscription } from '$lib/bridge';
import { DOCUMENT_CHANGED_ON_DISK_EVENT } from '$lib/events';
import {
  type DocumentPlace,
  setAnnotationCountsLoader,
  setDocumentFollower,
  setDocumentOpenedHook,
  setEditorTypingTaker,
  setFilesMovedHook,
  setLocateReturnForgetter,
  setPendingDocumentSaver,
  setPendingTimerCanceller,
  setPositionSaver,
  setTreeFocuser,
} from '$lib/state/hooks';
import { workspace } from '$lib/state/workspace.svelte';
import { focusTreeOnDocument, refreshAnnotationCounts, reloadManuscript } from '$lib/tree/tree.svelte';
import {
  cancelAutosave,
  documentChangedOnDisk,
  documentRewritten,
  documentOpened,
  filesMoved,
  forgetLocateReturn,
  onManuscriptSaved,
  saveDocumentPositionNow,
  savePendingDocument,
  setDocumentOpener,
  takeEditorTyping,
} from './session.svelte';

setPendingDocumentSaver(savePendingDocument);
setPendingTimerCanceller(cancelAutosave);
setEditorTypingTaker(takeEditorTyping);
setDocumentFollower(documentRewritten);
setPositionSaver(saveDocumentPositionNow);
setDocumentOpenedHook(documentOpened);
setLocateReturnForgetter(forgetLocateReturn);
setTreeFocuser(focusTreeOnDocument);
setAnnotationCountsLoader(refreshAnnotationCounts);
setDocumentOpener((projectPath, relativePath, options) => workspace.openDocument(projectPath, relativePath, options));
onManuscriptSaved((projectPath) => void reloadManuscript(projectPath));
setFilesMovedHook(filesMoved);
// the open document's file changed on disk; or the author comes back to the window, maybe from
// another program that changed it where no notice reaches (a network folder)
void eventSubscription<DocumentPlace>(DOCUMENT_CHANGED_ON_DISK_EVENT, (e) => void documentChangedOnDisk(e.payload));
if (typeof window !== 'undefined') window.addEventListener('focus', () => void documentChangedOnDisk());
