import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { keysSettled } from './session.svelte';

/** Whether the promise has settled after the clock moved on by `ms`. */
async function settledAfter(promise: Promise<boolean>, ms: number): Promise<boolean> {
  let done = false;
  void promise.then(() => (done = true));
  await vi.advanceTimersByTimeAsync(ms);
  return done;
}

describe('the save before closing waits for the keys the shell handed over', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('it waits until the page has received as many key presses as the shell sent, however slowly they come', async () => {
    let received = 10;
    const waiting = keysSettled(13, () => received);
    expect(await settledAfter(waiting, 1000)).toBe(false);
    received = 12;
    expect(await settledAfter(waiting, 1000)).toBe(false);
    received = 13;
    expect(await settledAfter(waiting, 50)).toBe(true);
    expect(await waiting).toBe(true);
  });

  test('keys already received, or none sent, do not hold the save', async () => {
    expect(
      await settledAfter(
        keysSettled(4, () => 4),
        0,
      ),
    ).toBe(true);
    expect(
      await settledAfter(
        keysSettled(0, () => 0),
        0,
      ),
    ).toBe(true);
  });

  test('keys that never arrive hold it for three seconds at most', async () => {
    const waiting = keysSettled(5, () => 1);
    expect(await settledAfter(waiting, 2900)).toBe(false);
    expect(await settledAfter(waiting, 200)).toBe(true);
    // told, so the shell's log shows a save made without them
    expect(await waiting).toBe(false);
  });
});
