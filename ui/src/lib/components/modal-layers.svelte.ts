// Dialogs open over the page. While one is, the text behind it takes no input: the editor reads
// `modalLayers.open` and stops being editable, whatever keys the engine would hand it.
import { untrack } from 'svelte';

class ModalLayers {
  open = $state(0);
}

export const modalLayers = new ModalLayers();

/**
 * Counts a dialog as open until the returned function is called (once). The count is not read
 * for the caller: an effect that holds a layer does not run again when another dialog opens.
 */
export function holdModalLayer(): () => void {
  untrack(() => modalLayers.open++);
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    untrack(() => modalLayers.open--);
  };
}
