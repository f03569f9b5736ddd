// The one question asked before unsaved edits would be dropped: "Save", "Discard" or "Cancel".
export type UnsavedChoice = 'save' | 'discard' | 'cancel';

class UnsavedGuard {
  open = $state(false);
  title = $state('');
  description = $state('');
  #resolve: ((choice: UnsavedChoice) => void) | null = null;

  ask(title: string, description: string): Promise<UnsavedChoice> {
    this.#resolve?.('cancel');
    this.title = title;
    this.description = description;
    this.open = true;
    return new Promise((resolve) => (this.#resolve = resolve));
  }

  answer(choice: UnsavedChoice): void {
    const resolve = this.#resolve;
    this.#resolve = null;
    this.open = false;
    resolve?.(choice);
  }
}

export const unsavedGuard = new UnsavedGuard();

/**
 * Asks before leaving a form with edits. `save` stores them (returning whether that worked);
 * resolves true when the caller may go on.
 */
export async function confirmLeave(what: string, save: () => Promise<boolean>): Promise<boolean> {
  const choice = await unsavedGuard.ask('Unsaved changes', `${what} has changes that are not saved yet.`);
  if (choice === 'cancel') return false;
  if (choice === 'discard') return true;
  return save();
}
