import { describe, expect, test } from 'vitest';
import { TOOLTIP_GAP, TOOLTIP_MARGIN, tooltipPlace } from './tooltips';

const view = { width: 1280, height: 820 };
const size = { width: 100, height: 24 };

describe('where a tooltip goes', () => {
  test.each([
    ['below its trigger, centred', { left: 600, top: 100, width: 40, height: 30 }, { left: 570, top: 100 + 30 + TOOLTIP_GAP }],
    ['above a trigger at the bottom of the view', { left: 600, top: 790, width: 40, height: 24 }, { left: 570, top: 790 - TOOLTIP_GAP - 24 }],
    ['inside the left edge', { left: 0, top: 10, width: 20, height: 20 }, { left: TOOLTIP_MARGIN, top: 10 + 20 + TOOLTIP_GAP }],
    ['inside the right edge', { left: 1270, top: 10, width: 10, height: 20 }, { left: 1280 - 100 - TOOLTIP_MARGIN, top: 10 + 20 + TOOLTIP_GAP }],
    ['below when there is no room above either', { left: 600, top: 10, width: 40, height: 800 }, { left: 570, top: 10 + 800 + TOOLTIP_GAP }],
  ])('%s', (_what, trigger, place) => {
    expect(tooltipPlace(trigger, size, view)).toEqual(place);
  });
});
