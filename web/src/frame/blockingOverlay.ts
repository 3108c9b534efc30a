// Overlays that block the whole window (the app lock's screen). While one is up, the layout's touch and
// pen gestures are suspended: their pointer and touch events are stopped before any handler of the page
// hears them. That includes a swipe that began before the overlay came up, whose events the browser keeps
// sending to the element it started on, under the overlay. Taps still work on the overlay's own controls:
// focus and clicks are the browser's default actions, which stopping the events leaves alone.
import { useLayoutEffect } from "react";

const SUSPENDED = [
  "pointerdown",
  "pointermove",
  "pointerup",
  "pointercancel",
  "touchstart",
  "touchmove",
  "touchend",
  "touchcancel",
] as const;

let open = 0;

function suspend(e: Event): void {
  // the mouse never swipes; its drags (text selection, resize handles) stay as they are
  if ("pointerType" in e && (e as PointerEvent).pointerType === "mouse") return;
  e.stopImmediatePropagation();
}

function setGuard(on: boolean): void {
  for (const type of SUSPENDED) {
    if (on) window.addEventListener(type, suspend, { capture: true });
    else window.removeEventListener(type, suspend, { capture: true });
  }
}

/** Registers one blocking overlay; the answer takes it away again (once). */
export function registerBlockingOverlay(): () => void {
  if (open++ === 0) setGuard(true);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    if (--open === 0) setGuard(false);
  };
}

/** Keeps a blocking overlay registered while `active`; from the commit on, so no gesture slips in before. */
export function useBlockingOverlay(active: boolean): void {
  useLayoutEffect(() => (active ? registerBlockingOverlay() : undefined), [active]);
}
