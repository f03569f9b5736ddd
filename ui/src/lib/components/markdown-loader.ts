// Loads the Markdown renderer (markdown-it and the sanitiser) once, when it is first needed.
type Renderer = typeof import('./markdown');

let loaded: Renderer | null = null;
let loading: Promise<Renderer> | null = null;

/** The renderer when it has already loaded, else null. */
export function loadedRenderer(): Renderer | null {
  return loaded;
}

export function loadRenderer(): Promise<Renderer> {
  loading ??= import('./markdown').then((module) => (loaded = module));
  return loading;
}
