import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { Debounce } from './debounce';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test('runs once, the delay after the last request, however many came before', () => {
  const fire = vi.fn();
  const timer = new Debounce(700, fire);
  for (let i = 0; i < 10; i++) {
    timer.schedule();
    vi.advanceTimersByTime(100);
  }
  // 100 ms after the last request: not yet
  expect(fire).not.toHaveBeenCalled();
  expect(timer.pending).toBe(true);
  vi.advanceTimersByTime(599);
  expect(fire).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(fire).toHaveBeenCalledTimes(1);
  expect(timer.pending).toBe(false);
  vi.advanceTimersByTime(5000);
  expect(fire).toHaveBeenCalledTimes(1);
});

test('a cancelled timer never runs, and can be scheduled again', () => {
  const fire = vi.fn();
  const timer = new Debounce(400, fire);
  timer.schedule();
  vi.advanceTimersByTime(300);
  timer.cancel();
  vi.advanceTimersByTime(1000);
  expect(fire).not.toHaveBeenCalled();
  timer.schedule();
  vi.advanceTimersByTime(400);
  expect(fire).toHaveBeenCalledTimes(1);
});

test('with a longest wait, steady requests run it that long after the first, then start afresh', () => {
  const fire = vi.fn();
  const timer = new Debounce(700, fire, 2000);
  // a request every 100 ms never leaves the 700 ms pause
  for (let i = 0; i < 19; i++) {
    timer.schedule();
    vi.advanceTimersByTime(100);
  }
  expect(fire).not.toHaveBeenCalled();
  timer.schedule();
  vi.advanceTimersByTime(100);
  expect(fire).toHaveBeenCalledTimes(1);
  expect(timer.pending).toBe(false);
  // the next request starts a new wait: the pause, or the longest wait from it
  timer.schedule();
  vi.advanceTimersByTime(699);
  expect(fire).toHaveBeenCalledTimes(1);
  vi.advanceTimersByTime(1);
  expect(fire).toHaveBeenCalledTimes(2);
  // a cancel ends the longest wait too
  timer.schedule();
  timer.cancel();
  vi.advanceTimersByTime(5000);
  expect(fire).toHaveBeenCalledTimes(2);
});
