// The editor and its Markdown kit are loaded apart from the rest of the page, so the page starts
// without them; they are fetched as soon as a book is open.
let loading: Promise<typeof import('./prose-editor')> | null = null;

export function loadProseEditor(): Promise<typeof import('./prose-editor')> {
  loading ??= import('./prose-editor');
  return loading;
}
