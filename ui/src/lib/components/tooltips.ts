// The page's tooltips are its own, drawn in the page: the engine's tooltips (from `title`) are
// drawn by the window over everything and stay after their button is gone. An element names
// its tooltip with `data-tooltip`.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const TOOLTIP_GAP = 6;
export const TOOLTIP_MARGIN = 8;

/** Where a tooltip of `size` goes for a trigger at `trigger`: below it, else above, in view. */
export function tooltipPlace(
  trigger: Box,
  size: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  const centre = trigger.left + trigger.width / 2;
  const left = Math.max(TOOLTIP_MARGIN, Math.min(centre - size.width / 2, view.width - size.width - TOOLTIP_MARGIN));
  const below = trigger.top + trigger.height + TOOLTIP_GAP;
  const above = trigger.top - TOOLTIP_GAP - size.height;
  const top = below + size.height + TOOLTIP_MARGIN <= view.height || above < TOOLTIP_MARGIN ? below : above;
  return { left: Math.round(left), top: Math.round(Math.max(TOOLTIP_MARGIN, top)) };
}

/** The element whose tooltip an event at `target` is about, if any. */
export function tooltipTrigger(target: EventTarget | null): HTMLElement | null {
  const el = target instanceof Element ? target.closest<HTMLElement>('[data-tooltip]') : null;
  return el && (el.getAttribute('data-tooltip') ?? '').trim() ? el : null;
}

/** Whether a menu or dialog other than the one holding `trigger` is open: no tooltip then. */
export function coveredByLayer(trigger: HTMLElement): boolean {
  for (const layer of document.querySelectorAll('[role="menu"], [role="dialog"], [role="alertdialog"], [role="listbox"]')) {
    if (!layer.contains(trigger)) return true;
  }
  return false;
}
