// One actions menu shared by every row and section header of the tree: a row only carries a
// plain button, and the menu opens beside the button that was pressed.

export interface MenuItem {
  label: string;
  icon: string;
  danger?: boolean;
  separatorBefore?: boolean;
  run: () => void | Promise<void>;
}

class RowMenuState {
  open = $state(false);
  anchor = $state<HTMLElement | null>(null);
  label = $state('');
  items = $state<MenuItem[]>([]);
  /** The menu was opened from the keyboard (its first item takes the focus). */
  byKeyboard = false;
}

export const rowMenu = new RowMenuState();

/** Opens the menu beside `anchor`; `byKeyboard` when the button was pressed from the keyboard. */
export function openRowMenu(anchor: HTMLElement, label: string, items: MenuItem[], byKeyboard = false): void {
  if (items.length === 0) return;
  rowMenu.byKeyboard = byKeyboard;
  rowMenu.anchor = anchor;
  rowMenu.label = label;
  rowMenu.items = items;
  rowMenu.open = true;
}
