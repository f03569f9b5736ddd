// The editor preferences of the page: loaded once at start, saved whole on every change.
import { commandBridge, startupCommand } from '$lib/bridge';
import { normalizePreferences, fontStack, type EditorPreferences } from '$lib/preferences';
import { mainPane } from './main-pane.svelte';

class PreferencesState {
  value = $state<EditorPreferences>(normalizePreferences({}));
  loaded = $state(false);
  saving = $state(false);
}

export const preferences = new PreferencesState();

export async function loadPreferences(): Promise<void> {
  try {
    preferences.value = normalizePreferences(await startupCommand('get_editor_preferences'));
    preferences.loaded = true;
  } catch (error) {
    mainPane.fail(error);
  }
}

let lastSave = 0;

/**
 * Applies a change in the page at once, then stores all fields; the answer wins, unless a later
 * change was made meanwhile (an earlier answer never undoes a later choice). Resolves whether
 * the back end stored them.
 */
export async function savePreferences(change: Partial<EditorPreferences>): Promise<boolean> {
  const next = normalizePreferences({ ...preferences.value, ...change });
  const save = ++lastSave;
  preferences.value = next;
  preferences.saving = true;
  try {
    const stored = normalizePreferences(await commandBridge('save_editor_preferences', { preferences: next }));
    if (save === lastSave) preferences.value = stored;
    return true;
  } catch (error) {
    mainPane.fail(error);
    return false;
  } finally {
    if (save === lastSave) preferences.saving = false;
  }
}

/** The document font as the page's custom properties. */
export function applyDocumentFont(root: HTMLElement, p: EditorPreferences): void {
  root.style.setProperty('--vozododer-document-font-family', fontStack(p.documentFontFamily));
  root.style.setProperty('--vozododer-document-font-size', `${p.documentFontSizePx}px`);
  root.style.setProperty('--vozododer-document-font-weight', String(p.documentFontWeight));
}
