// The main pane's views by `activePanel`. A view that joins later replaces its entry here.
import type { Component } from 'svelte';
import type { ActivePanel } from '$lib/state/workspace.svelte';
import AccountView from './AccountView.svelte';
import AppearanceView from './AppearanceView.svelte';
import EditorHost from '$lib/editor/EditorHost.svelte';
import '$lib/editor/install';
import NewSeriesForm from './NewSeriesForm.svelte';
import ShelfView from './ShelfView.svelte';
import WastebasketView from './WastebasketView.svelte';

export const VIEWS: Partial<Record<ActivePanel, Component>> = {
  editor: EditorHost,
  shelf: ShelfView,
  wastebasket: WastebasketView,
  'create-series': NewSeriesForm,
  'appearance-settings': AppearanceView,
  'account-settings': AccountView,
};

/** Header texts of the views this build does not carry yet. */
export const PENDING_VIEWS: Record<string, { eyebrow: string; title: string }> = {
  'editorial-board': { eyebrow: 'Book', title: 'Editorial Board' },
  'manuscript-intelligence': { eyebrow: 'Book', title: 'Manuscript Intelligence' },
  'token-usage': { eyebrow: 'Book', title: 'Token usage' },
  'ai-settings': { eyebrow: 'Settings', title: 'AI' },
  'annotation-settings': { eyebrow: 'Settings', title: 'Annotations' },
  'browser-storage-settings': { eyebrow: 'Settings', title: 'Browser Storage' },
};
