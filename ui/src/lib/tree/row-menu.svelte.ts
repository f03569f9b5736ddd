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
}

export const rowMenu = new RowMenuState();

export function openRowMenu(anchor: HTMLElement, label: string, items: MenuItem[]): void {
  if (items.length === 0) return;
  rowMenu.anchor = anchor;
  rowMenu.label = label;
  rowMenu.items = items;
  rowMenu.open = true;
}
