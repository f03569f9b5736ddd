// Opens the word assistant; its code loads on the first right-click into a selection.
import type { DocumentKey } from '$lib/annotations/annotations.svelte';
import type { ProseEditor } from '$lib/editor/prose-editor';

/** Whether the word assistant has been asked for (its popover is mounted from then on). */
export const wordAssistantWanted = $state({ value: false });

let loading: Promise<typeof import('./word-assistant.svelte')> | null = null;

export function loadWordAssistant(): Promise<typeof import('./word-assistant.svelte')> {
  loading ??= import('./word-assistant.svelte');
  loading.catch(() => (loading = null));
  return loading;
}

export async function openWordAssistant(editor: ProseEditor, own: DocumentKey, title: string, at: { x: number; y: number }): Promise<void> {
  wordAssistantWanted.value = true;
  const module = await loadWordAssistant();
  module.openWordAssistant(editor, own, title, at);
}
