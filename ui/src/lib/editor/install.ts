// Joins the editor and the tree to the page's book operations: loaded once with the views.
import {
  setAnnotationCountsLoader,
  setDocumentFollower,
  setDocumentOpenedHook,
  setEditorTypingTaker,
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
  documentRewritten,
  documentOpened,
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
