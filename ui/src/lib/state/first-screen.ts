// The page says once, on its document, that its first screen is in place (the welcome screen
// or the workspace with its library list); the desktop shell notes the moment when it traces
// the page's start. Work that can wait (code loaded ahead of its first use) waits until that
// screen has been drawn and the page is idle.
import { FIRST_SCREEN_EVENT } from '$lib/events';

let said = false;
let waiting: Array<() => void> = [];

export function firstScreenShown(): void {
  if (said || typeof document === 'undefined') return;
  said = true;
  document.dispatchEvent(new Event(FIRST_SCREEN_EVENT));
  const queued = waiting;
  waiting = [];
  if (queued.length > 0) afterPaint(() => queued.forEach((run) => whenIdle(run)));
}

/** Runs `work` once the first screen has been drawn and the page has nothing else to do. */
export function afterFirstScreen(work: () => void): void {
  if (typeof document === 'undefined') return;
  if (said) whenIdle(work);
  else waiting.push(work);
}

/** Runs `work` once what the page shows now has been painted and the page has nothing else to do. */
export function whenPaintedAndIdle(work: () => void): void {
  if (typeof document === 'undefined') return;
  afterPaint(() => whenIdle(work));
}

/**
 * Runs `work` at the start of the frame after the next one: what the page shows by the end of
 * this task has been painted by then, and nothing `work` changes holds that paint up. A page
 * that draws no frames (hidden) runs it after a moment.
 */
export function afterNextPaint(work: () => void): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    work();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(run));
  setTimeout(run, 250);
}

function afterPaint(work: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(work, 0));
  else setTimeout(work, 0);
}

function whenIdle(work: () => void): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(work, { timeout: 2000 });
  else setTimeout(work, 200);
}
