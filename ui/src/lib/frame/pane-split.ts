// The rules of the workspace's split between the left pane and the main pane: the left pane's
// share of the window in percent, kept between its smallest and largest share, changed by
// dragging the divider or from the keyboard on it.

export const LEFT_PANE_DEFAULT = 26;
export const LEFT_PANE_MAX = 38;
/** The main pane keeps at least this share. */
export const MAIN_PANE_MIN = 24;

/** The left pane's smallest share: 220 px, between 16 % and 38 % of the window. */
export function leftPaneMin(windowWidth: number): number {
  return Math.min(LEFT_PANE_MAX, Math.max(16, (220 / Math.max(windowWidth, 1)) * 100));
}

export function leftPaneMax(): number {
  return Math.min(LEFT_PANE_MAX, 100 - MAIN_PANE_MIN);
}

export function clampShare(share: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, share));
}

/**
 * The share after a key on the divider, or null for a key that does not resize: the left and
 * right arrows move it by 10 points (Shift: all the way), Home and End to the smallest and the
 * largest share.
 */
export function shareAfterKey(
  share: number,
  key: { key: string; shiftKey?: boolean },
  min: number,
  max: number,
): number | null {
  const step = key.shiftKey ? 100 : 10;
  switch (key.key) {
    case 'ArrowLeft':
      return clampShare(share - step, min, max);
    case 'ArrowRight':
      return clampShare(share + step, min, max);
    case 'Home':
      return min;
    case 'End':
      return max;
    default:
      return null;
  }
}

/** A pane's flex style for its share, written as the layout has always written it. */
export function paneFlex(share: number): string {
  return `flex: ${share.toPrecision(3)} 1 0px; overflow: hidden;`;
}
