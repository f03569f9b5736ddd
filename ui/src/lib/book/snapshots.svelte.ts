// The Version Control tab of the book panel: the snapshot status of the open book, creating,
// proposing a message for, restoring and removing its snapshots.
import { commandBridge, errorText } from '$lib/bridge';
import { isClean, snapshotModel, snapshotModelChoices, type BookVersionControlStatus, type SnapshotEntry } from '$lib/book/snapshots';
import { preferences } from '../state/preferences.svelte';
import { bookPanel, saveSummaryIfDirty } from './book-panel.svelte';
import { refreshUsageSoon, requireAiCredentials } from '../ai/ai.svelte';
import { TREE_SECTIONS, workspace } from '../state/workspace.svelte';
import { openedBook } from '../state/opened-book.svelte';

class Snapshots {
  forBook = $state('');
  status = $state<BookVersionControlStatus | null>(null);
  loading = $state(false);
  error = $state('');
  message = $state('');
  summary = $state('');
  creating = $state(false);
  proposing = $state(false);
  restoring = $state(false);
  removing = $state(false);
  restoreTarget = $state<SnapshotEntry | null>(null);
  removeShown = $state(false);
  /** The status at hand was read before the tab was last shown, and is being read again. */
  checking = $state(false);
  /** The model the author chose for the message, remembered while the page is open. */
  chosenModel = $state('');
  tier = $state<'fast' | 'flex'>('flex');

  models = $derived(snapshotModelChoices());
  model = $derived(snapshotModel(this.chosenModel, this.models));
  clean = $derived(!this.checking && isClean(this.status, bookPanel.dirty));
}

export const snapshots = new Snapshots();

/** A new book clears what the tab showed for the last one. */
export function snapshotsFor(bookPath: string): void {
  if (snapshots.forBook === bookPath) return;
  snapshots.forBook = bookPath;
  snapshots.status = null;
  snapshots.error = '';
  snapshots.message = '';
  snapshots.summary = '';
  snapshots.checking = false;
}

let statusReads = 0;

/**
 * Reads the book's status; a read asked for later (of this book or another) overtakes it.
 * `shown`: the tab is being shown, and a status read before then is not taken as current.
 */
export async function loadSnapshotStatus(bookPath: string, { shown = false } = {}): Promise<void> {
  if (!bookPath) return;
  snapshotsFor(bookPath);
  const read = ++statusReads;
  snapshots.loading = true;
  if (shown && snapshots.status) snapshots.checking = true;
  // cleared when asked, so that a failure of another action meanwhile stays in sight
  snapshots.error = '';
  const current = () => read === statusReads && snapshots.forBook === bookPath && openedBook.bookPath === bookPath;
  try {
    const status = await commandBridge('get_book_version_control_status', {
      request: { projectPath: bookPath },
    });
    if (current()) snapshots.status = status;
  } catch (error) {
    if (current()) snapshots.error = errorText(error);
  } finally {
    if (read === statusReads) {
      snapshots.loading = false;
      snapshots.checking = false;
    }
  }
}

export async function createSnapshot(bookPath: string): Promise<void> {
  if (snapshots.creating) return;
  const message = snapshots.message.trim();
  if (!message) {
    snapshots.error = 'Add a snapshot message first.';
    return;
  }
  snapshots.creating = true;
  snapshots.error = '';
  try {
    if (!(await saveSummaryIfDirty())) return;
    const status = await commandBridge('create_book_snapshot', {
      request: { projectPath: bookPath, message },
    });
    // the tab may show another book by now: its status and message stay
    if (snapshots.forBook !== bookPath) return;
    snapshots.status = status;
    snapshots.message = '';
    snapshots.summary = '';
  } catch (error) {
    if (snapshots.forBook === bookPath) snapshots.error = errorText(error);
  } finally {
    snapshots.creating = false;
  }
}

export async function proposeSnapshotMessage(bookPath: string): Promise<void> {
  if (snapshots.proposing) return;
  snapshots.proposing = true;
  snapshots.error = '';
  try {
    if (!(await saveSummaryIfDirty())) return;
    const credentials = await requireAiCredentials();
    const result = await commandBridge('generate_book_snapshot_message', {
      request: {
        projectPath: bookPath,
        provider: 'openai',
        model: snapshots.model,
        ollamaBaseUrl: preferences.value.ollamaBaseUrl,
        reasoningEffort: 'none',
        verbosity: 'low',
        executionTier: snapshots.tier,
        ...credentials,
      },
    });
    refreshUsageSoon(bookPath);
    // a message proposed for a book the tab no longer shows is not put into another's
    if (snapshots.forBook !== bookPath) return;
    snapshots.message = result.message ?? '';
    snapshots.summary = result.summary ?? '';
    await loadSnapshotStatus(bookPath);
  } catch (error) {
    if (snapshots.forBook === bookPath) snapshots.error = errorText(error);
  } finally {
    snapshots.proposing = false;
  }
}

export async function restoreSnapshot(bookPath: string): Promise<void> {
  const target = snapshots.restoreTarget;
  if (!target || snapshots.restoring) return;
  snapshots.restoring = true;
  snapshots.error = '';
  try {
    const status = await commandBridge('restore_book_snapshot', {
      request: { projectPath: bookPath, snapshotId: target.id },
    });
    snapshots.status = status;
    snapshots.restoreTarget = null;
    // every view reads the restored files again, the tree (its rows and word counts) too
    await workspace.showBookOverview();
    openedBook.showTab('version-control');
    if (openedBook.bookPath === bookPath) await workspace.loadTrees(bookPath, TREE_SECTIONS, { reload: true });
  } catch (error) {
    snapshots.error = errorText(error);
  } finally {
    snapshots.restoring = false;
  }
}

export async function removeHistory(bookPath: string): Promise<void> {
  if (snapshots.removing) return;
  snapshots.removing = true;
  snapshots.error = '';
  try {
    const status = await commandBridge('remove_book_version_control', {
      request: { projectPath: bookPath },
    });
    snapshots.status = status;
    snapshots.removeShown = false;
    snapshots.message = '';
    snapshots.summary = '';
  } catch (error) {
    snapshots.error = errorText(error);
  } finally {
    snapshots.removing = false;
  }
}
