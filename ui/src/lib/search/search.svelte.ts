// The book search of the left pane: searches while the author types (180 ms after the last
// key), keeps only the latest answer, and opens a hit with its words selected.
import { commandBridge, errorText } from '$lib/bridge';
import type { ProjectSearchResult } from '$lib/contract.generated';
import { savePendingDocument } from '$lib/state/hooks';
import { workspace } from '$lib/state/workspace.svelte';
import { mainPane } from '$lib/state/main-pane.svelte';
import { openedDocument } from '$lib/state/opened-document.svelte';
import { bodyOffsetOf } from '$lib/editor/document-rules';
import { waitForEditor } from '$lib/editor/session.svelte';

export const SEARCH_DELAY_MS = 180;
export const SEARCH_LIMIT = 100;

/** One hit of the book search, as `search_project_documents` answers it. */
export type SearchResult = ProjectSearchResult;

class SearchState {
  query = $state('');
  results = $state<SearchResult[]>([]);
  searching = $state(false);
  message = $state('');
  counter = 0;
  timer: ReturnType<typeof setTimeout> | null = null;
}

export const search = new SearchState();

/** The title a result is listed under. */
export function resultTitle(result: SearchResult): string {
  const title = (result.title ?? '').trim();
  if (title) return title;
  const name = result.relativePath.split('/').pop() ?? '';
  const stem = name.replace(/\.mdx?$/i, '');
  return stem || result.relativePath;
}

export function countLine(query: string, searching: boolean, count: number): string {
  if (query.trim() === '') return 'Type to search';
  if (searching) return 'Searching...';
  return `${count} ${count === 1 ? 'match' : 'matches'}`;
}

function cancelPending(): void {
  if (search.timer) clearTimeout(search.timer);
  search.timer = null;
}

/** Runs whenever the dialog opens or closes, the query changes or the book changes. */
export function searchInputsChanged(open: boolean, query: string, bookPath: string): void {
  cancelPending();
  const trimmed = query.trim();
  if (!open || trimmed === '' || !bookPath) {
    search.counter++;
    search.results = [];
    search.searching = false;
    search.message = '';
    return;
  }
  search.timer = setTimeout(() => {
    search.timer = null;
    void runSearch(bookPath, trimmed);
  }, SEARCH_DELAY_MS);
}

async function runSearch(projectPath: string, query: string): Promise<void> {
  const mine = ++search.counter;
  search.searching = true;
  search.message = '';
  try {
    const answer = await commandBridge('search_project_documents', {
      request: { projectPath, query, limit: SEARCH_LIMIT },
    });
    if (mine !== search.counter) return;
    search.results = answer?.results ?? [];
    search.message = search.results.length >= SEARCH_LIMIT ? `Showing the first ${SEARCH_LIMIT} matches` : '';
  } catch (error) {
    if (mine !== search.counter) return;
    search.results = [];
    search.message = errorText(error);
  } finally {
    if (mine === search.counter) search.searching = false;
  }
}

/** The left pane's "Search" button. */
export async function openSearch(): Promise<void> {
  mainPane.setStatus('');
  search.message = '';
  mainPane.setSearchShown(true);
  await savePendingDocument();
}

/** Opens a hit: its document, with the matched words selected. */
export async function openResult(result: SearchResult): Promise<void> {
  mainPane.setStatus('');
  await savePendingDocument();
  mainPane.setSearchShown(false);
  cancelPending();
  await workspace.openDocument(result.projectPath, result.relativePath);
  const doc = openedDocument.activeDocument;
  if (!doc || doc.projectPath !== result.projectPath || doc.relativePath !== result.relativePath) return;
  openedDocument.showPreview();
  const editor = await waitForEditor(doc.relativePath);
  if (!editor) return;
  editor.selectBodyRange(bodyOffsetOf(doc.markdown, result.matchStart), bodyOffsetOf(doc.markdown, result.matchEnd));
}
