// The code of a part of the page that loads apart from it (a dialog, a view, a menu), loaded once
// for the page's life whoever asks for it first: a part shown when wanted (Lazy, LazyDialog) and
// a menu loaded ahead of its first use (lazy-menu) share one load. A failed load is tried again
// at the next ask.
import type { AnyComponent, ComponentLoader } from './Lazy.svelte';

const loading = new Map<ComponentLoader, Promise<AnyComponent>>();
const loaded = new Map<ComponentLoader, AnyComponent>();

/** The loader's component if it has loaded already, so it can be shown at once; else null. */
export function loadedComponent(load: ComponentLoader): AnyComponent | null {
  return loaded.get(load) ?? null;
}

export function loadOnce(load: ComponentLoader): Promise<AnyComponent> {
  let component = loading.get(load);
  if (!component) {
    component = load().then((module) => {
      loaded.set(load, module.default);
      return module.default;
    });
    component.catch(() => loading.delete(load));
    loading.set(load, component);
  }
  return component;
}
