// The rules of the workspace's splits: the left pane's share of the window and the chat
// panel's share of the main pane, in percent, each kept between its smallest and largest share
// and changed by dragging its divider or from the keyboard on it.

export const LEFT_PANE_DEFAULT = 26;
export const LEFT_PANE_MAX = 38;
/** The main pane keeps at least this share. */
export const MAIN_PANE_MIN = 24;

/** The chat panel's share of the main pane. */
export const CHAT_PANE_DEFAULT = 28;
export const CHAT_PANE_MIN = 18;
export const CHAT_PANE_MAX = 60;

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
 * The share after a key on the divider, or null for a key that does not resize: the arrows
 * move the divider by 10 points (Shift: all the way) the way they point, which widens a pane
 * that `grows` that way and narrows it otherwise; Home and End go to the smallest and the
 * largest share.
 */
export function shareAfterKey(
  share: number,
  key: { key: string; shiftKey?: boolean },
  min: number,
  max: number,
  grows: 'right' | 'left' = 'right',
): number | null {
  const step = key.shiftKey ? 100 : 10;
  const wider = grows === 'right' ? 'ArrowRight' : 'ArrowLeft';
  const narrower = grows === 'right' ? 'ArrowLeft' : 'ArrowRight';
  switch (key.key) {
    case narrower:
      return clampShare(share - step, min, max);
    case wider:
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
