// Dragging a popover by its header with the primary pointer (a press on one of its buttons is
// a press on the button).
import type { Point } from './annotation-rules';

export function headerDrag(at: () => Point | null, move: (to: Point) => void) {
  let drag: { pointer: number; dx: number; dy: number } | null = null;
  const end = (event: PointerEvent) => {
    if (drag && event.pointerId === drag.pointer) drag = null;
  };
  return {
    onpointerdown(event: PointerEvent) {
      const from = at();
      if (event.button !== 0 || !from || (event.target as HTMLElement).closest('button')) return;
      event.preventDefault();
      (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
      drag = { pointer: event.pointerId, dx: event.clientX - from.x, dy: event.clientY - from.y };
    },
    onpointermove(event: PointerEvent) {
      if (drag && event.pointerId === drag.pointer) move({ x: event.clientX - drag.dx, y: event.clientY - drag.dy });
    },
    onpointerup: end,
    onpointercancel: end,
  };
}
