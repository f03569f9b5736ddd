// The book actions menu's code, loaded once for every book's menu.
export const bookActionsDropdown = () => import('./BookActionsDropdown.svelte');
