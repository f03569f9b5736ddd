// The rules of a menu whose code loads on first use (LazyMenu.svelte): which gestures on its
// drawn button open it, as the menu kit's own trigger decides, and how each is handed on to the
// real trigger once the menu is mounted.
import type { AnyComponent, ComponentLoader } from './Lazy.svelte';
import { afterFirstScreen } from '$lib/state/first-screen';
import { loadOnce } from './load-once';

export interface OpeningGesture {
  /** The real trigger takes the focus first, as the drawn button had it. */
  focus: boolean;
  /**
   * A pointer gesture: the drawn button keeps the browser's own handling of the press (it takes
   * the focus as a pressed button does), and the real trigger gets it once that is done.
   */
  later?: boolean;
  /** The drawn button's default handling of the event is prevented, as the kit's trigger does. */
  prevent: boolean;
  /** The same gesture, made again for the real trigger. */
  replay: () => Event;
}

const OPENING_KEYS = new Set(['Enter', ' ', 'ArrowDown']);

/**
 * The gesture `event` makes on a closed menu's button, or null when it does not open the menu:
 * a main-button press (not with Ctrl) of a mouse or pen, a touch lifted, Enter, Space or the
 * down arrow, or a click that came from no pointer (assistive technology).
 */
export function openingGesture(event: Event): OpeningGesture | null {
  const pointer = typeof PointerEvent !== 'undefined' && event instanceof PointerEvent ? event : null;
  if (pointer && event.type === 'pointerdown') {
    if (pointer.pointerType === 'touch' || pointer.button !== 0 || pointer.ctrlKey) return null;
    return { focus: true, later: true, prevent: false, replay: () => new PointerEvent('pointerdown', pointerInit(pointer)) };
  }
  if (pointer && event.type === 'pointerup') {
    if (pointer.pointerType !== 'touch') return null;
    return { focus: false, later: true, prevent: true, replay: () => new PointerEvent('pointerup', pointerInit(pointer)) };
  }
  if (event.type === 'keydown') {
    const key = event as KeyboardEvent;
    if (!OPENING_KEYS.has(key.key)) return null;
    return {
      focus: true,
      prevent: true,
      replay: () =>
        new KeyboardEvent('keydown', {
          key: key.key,
          code: key.code,
          bubbles: true,
          cancelable: true,
          composed: true,
        }),
    };
  }
  if (event.type === 'click' && (event as MouseEvent).detail === 0) {
    return { focus: true, prevent: true, replay: () => new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, detail: 0 }) };
  }
  return null;
}

function pointerInit(event: PointerEvent): PointerEventInit {
  return {
    bubbles: true,
    cancelable: true,
    composed: true,
    pointerId: event.pointerId,
    pointerType: event.pointerType,
    isPrimary: event.isPrimary,
    button: event.button,
    buttons: event.buttons,
    clientX: event.clientX,
    clientY: event.clientY,
    screenX: event.screenX,
    screenY: event.screenY,
    ctrlKey: event.ctrlKey,
    shiftKey: event.shiftKey,
    altKey: event.altKey,
    metaKey: event.metaKey,
  };
}

/**
 * Loads a menu's code ahead of its first use once the first screen is drawn and the page is
 * idle, then hands the component to `ready`.
 */
export function preloadWhenIdle(load: ComponentLoader, ready: (component: AnyComponent) => void = () => {}): void {
  afterFirstScreen(() => loadOnce(load).then(ready, () => {}));
}
