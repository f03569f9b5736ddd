// The main pane's views by `activePanel`. A view that joins later replaces its entry here.
import type { Component } from 'svelte';
import type { ComponentLoader } from '$lib/components/Lazy.svelte';
import type { ActivePanel } from '$lib/state/main-pane.svelte';
import EditorHost from '$lib/editor/EditorHost.svelte';

/** The views that come with the page: a book's workspace is what an author returns to. */
export const VIEWS: Partial<Record<ActivePanel, Component>> = {
  editor: EditorHost,
};

/** The views whose code loads when they are first shown. */
export const LAZY_VIEWS: Partial<Record<ActivePanel, ComponentLoader>> = {
  shelf: () => import('./ShelfView.svelte'),
  wastebasket: () => import('./WastebasketView.svelte'),
  'create-series': () => import('./NewSeriesForm.svelte'),
  'appearance-settings': () => import('./AppearanceView.svelte'),
  'account-settings': () => import('./AccountView.svelte'),
  'browser-storage-settings': () => import('./BrowserStorageView.svelte'),
  'annotation-settings': () => import('$lib/annotations/AnnotationSettingsView.svelte'),
  'token-usage': () => import('$lib/ai/TokenUsageView.svelte'),
  'ai-settings': () => import('$lib/ai/AiSettingsView.svelte'),
  'editorial-board': () => import('$lib/ai/EditorialBoardView.svelte'),
  'manuscript-intelligence': () => import('$lib/ai/ManuscriptIntelligenceView.svelte'),
};

/** Header texts of the views this build does not carry yet. */
export const PENDING_VIEWS: Record<string, { eyebrow: string; title: string }> = {};
