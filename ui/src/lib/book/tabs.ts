// The tabs of the book panel, in the order they show. Each tab's view loads when it is first
// shown; a tab joins the panel by an entry here.
import type { ComponentLoader } from '$lib/components/Lazy.svelte';

export interface BookPanelTab {
  /** The value of the page's `bookPanelTab` that shows it. */
  id: string;
  label: string;
  icon: string;
  load: ComponentLoader;
}

export const BOOK_PANEL_TABS: readonly BookPanelTab[] = [
  { id: 'summary', label: 'Summary', icon: 'file-text', load: () => import('./SummaryTab.svelte') },
  { id: 'preview', label: 'Print Preview', icon: 'book-open-text', load: () => import('./PrintPreviewTab.svelte') },
  { id: 'covers', label: 'Book Covers', icon: 'images', load: () => import('./CoversTab.svelte') },
  { id: 'version-control', label: 'Version Control', icon: 'git-branch', load: () => import('./VersionControlTab.svelte') },
];

/** The tab to show for a stored or chosen id: the summary when the panel has no such tab. */
export function shownTab(id: string, tabs: readonly BookPanelTab[] = BOOK_PANEL_TABS): BookPanelTab {
  return tabs.find((t) => t.id === id) ?? tabs[0];
}
