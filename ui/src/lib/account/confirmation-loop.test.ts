import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { ConfirmationLoop } from './confirmation-loop';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** Times (ms after the start) at which attempts ran. */
function run(outcomes: boolean[]) {
  const attempts: number[] = [];
  let gaveUp = -1;
  const start = Date.now();
  const loop = new ConfirmationLoop(
    async () => {
      attempts.push(Date.now() - start);
      return outcomes.shift() ?? false;
    },
    () => (gaveUp = Date.now() - start),
  );
  loop.start();
  return { loop, attempts, gaveUp: () => gaveUp };
}

test('attempts at 3 s and then every 5 s until one succeeds', async () => {
  const { loop, attempts, gaveUp } = run([false, false, true]);
  await vi.advanceTimersByTimeAsync(70_000);
  expect(attempts).toEqual([3_000, 8_000, 13_000]);
  expect(gaveUp()).toBe(-1);
  loop.stop();
});

test('a sign-up never confirmed gives up after 60 s', async () => {
  const { attempts, gaveUp, loop } = run([]);
  await vi.advanceTimersByTimeAsync(90_000);
  expect(gaveUp()).toBe(60_000);
  expect(attempts.at(-1)).toBeLessThan(60_000);
  expect(attempts).toHaveLength(12);
  expect(loop.running).toBe(false);
});

test('a stopped loop attempts nothing and never gives up', async () => {
  const { attempts, gaveUp, loop } = run([]);
  await vi.advanceTimersByTimeAsync(4_000);
  loop.stop();
  await vi.advanceTimersByTimeAsync(90_000);
  expect(attempts).toEqual([3_000]);
  expect(gaveUp()).toBe(-1);
});

test('an attempt that throws counts as failed', async () => {
  const attempts: number[] = [];
  const loop = new ConfirmationLoop(
    async () => {
      attempts.push(Date.now());
      throw new Error('offline');
    },
    () => {},
  );
  loop.start();
  await vi.advanceTimersByTimeAsync(8_500);
  expect(attempts).toHaveLength(2);
  loop.stop();
});
