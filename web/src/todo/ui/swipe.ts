// The arithmetic of a swipe row: when a drag starts, how far the row follows, and where it rests.

export const SWIPE_START_PX = 10;
export const SWIPE_VERTICAL_PX = 8;
export const SWIPE_EDGE_PX = 24;
export const COMPLETE_MAX_PX = 96;
export const COMPLETE_ARM_PX = 64;
export const OPEN_MIN_PX = 64;
export const PARTIAL_STOP_PX = 92;

export type DragIntent = "pending" | "horizontal" | "scroll";

/** How a touch move of (dx, dy) from its start is read. */
export function dragIntent(dx: number, dy: number): DragIntent {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  if (ay > SWIPE_VERTICAL_PX && ay > 1.2 * ax) return "scroll";
  if (ax > SWIPE_START_PX) return "horizontal";
  return "pending";
}

export interface SwipeAction {
  key: string;
  iconOnly?: boolean;
}

/** Width of the revealed actions: 36 px per icon, 88 px per labelled action, 6 px between, plus 16 px. */
export function openWidth(actions: readonly SwipeAction[]): number {
  if (actions.length === 0) return 0;
  const widths = actions.reduce((s, a) => s + (a.iconOnly ? 36 : 88), 0);
  return widths + 6 * (actions.length - 1) + 16;
}

/** The row's offset while dragging (positive: to the right, toward completing). */
export function followOffset(dx: number, canComplete: boolean, width: number, startOffset = 0): number {
  const x = startOffset + dx;
  if (x > 0) return canComplete && startOffset === 0 ? Math.min(x, COMPLETE_MAX_PX) : 0;
  return Math.max(x, -width);
}

/**
 * Where the row rests after release, and whether it completes. travelled is how far the finger went (the
 * row stops at its open width, which can be less than the 64 px a swipe needs to open it).
 */
export function releaseAt(offset: number, width: number, hasStart: boolean, travelled = offset): { offset: number; complete: boolean } {
  if (offset >= COMPLETE_ARM_PX) return { offset: 0, complete: true };
  if (offset >= 0 || -travelled < OPEN_MIN_PX || width === 0) return { offset: 0, complete: false };
  const stops = hasStart ? [Math.min(PARTIAL_STOP_PX, width), width] : [width];
  const distance = -offset;
  const best = stops.reduce((a, b) => (Math.abs(b - distance) < Math.abs(a - distance) ? b : a));
  return { offset: -best, complete: false };
}
