// The page's one Escape order: the popovers and menus of the writing views register here, in
// order of precedence, and Escape closes only the first one that is open.
interface EscapeLayer {
  isOpen: () => boolean;
  close: () => void;
}

const layers: EscapeLayer[] = [];

/** Adds a layer at its place in the order; returns the function that removes it. */
export function registerEscapeLayer(layer: EscapeLayer, precedence = layers.length): () => void {
  layers.splice(Math.min(precedence, layers.length), 0, layer);
  return () => {
    const i = layers.indexOf(layer);
    if (i >= 0) layers.splice(i, 1);
  };
}

/** Closes the first open layer; false when none was open. */
export function closeTopEscapeLayer(): boolean {
  const open = layers.find((l) => l.isOpen());
  if (!open) return false;
  open.close();
  return true;
}
