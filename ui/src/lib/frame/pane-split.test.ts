import { describe, expect, test } from 'vitest';
import { CHAT_PANE_MAX, CHAT_PANE_MIN, leftPaneMin, shareAfterKey } from './pane-split';

describe('shareAfterKey', () => {
  // [share, key, shift, grows, expected]
  const cases: [number, string, boolean, 'right' | 'left', number | null][] = [
    [26, 'ArrowRight', false, 'right', 36],
    [26, 'ArrowLeft', false, 'right', 17],
    [26, 'ArrowRight', true, 'right', 38],
    [28, 'ArrowLeft', false, 'left', 38],
    [28, 'ArrowRight', false, 'left', 18],
    [55, 'ArrowLeft', false, 'left', 60],
    [28, 'ArrowLeft', true, 'left', 60],
    [28, 'ArrowRight', true, 'left', 18],
    [40, 'Home', false, 'left', 18],
    [40, 'End', false, 'left', 60],
    [40, 'ArrowUp', false, 'left', null],
    [40, 'Enter', false, 'right', null],
  ];
  test.each(cases)('%d %s shift=%s grows %s -> %s', (share, key, shiftKey, grows, expected) => {
    const [min, max] = grows === 'right' ? [17, 38] : [CHAT_PANE_MIN, CHAT_PANE_MAX];
    expect(shareAfterKey(share, { key, shiftKey }, min, max, grows)).toBe(expected);
  });
});

describe('leftPaneMin', () => {
  test.each([
    [1280, 220 / 12.8],
    [800, 27.5],
    [2000, 16],
    [400, 38],
  ])('%d px wide -> %d %%', (width, expected) => {
    expect(leftPaneMin(width)).toBeCloseTo(expected, 5);
  });
});
