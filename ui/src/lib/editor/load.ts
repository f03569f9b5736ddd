// The editor and its Markdown kit are loaded apart from the rest of the page, so the page starts
// without them; they are fetched as soon as a book is open. The editor's view (header, toolbar,
// menus) comes with them.
let loading: Promise<typeof import('./prose-editor')> | null = null;
let view: Promise<typeof import('./DocumentEditor.svelte')> | null = null;

export function loadProseEditor(): Promise<typeof import('./prose-editor')> {
  loading ??= import('./prose-editor');
  void loadDocumentEditor().catch(() => {});
  return loading;
}

export function loadDocumentEditor(): Promise<typeof import('./DocumentEditor.svelte')> {
  view ??= import('./DocumentEditor.svelte');
  view.catch(() => (view = null));
  return view;
}
