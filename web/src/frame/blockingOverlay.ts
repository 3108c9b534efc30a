// Overlays that block the whole window (the app lock's screen). While one is up, the layout's touch and
// pen gestures are suspended: a gesture under way when it comes up is cancelled (its element hears a
// "pointercancel", as when the browser takes a touch over), and later pointer and touch events are stopped
// before any handler of the page hears them. Taps still work on the overlay's own controls: focus and
// clicks are the browser's default actions, which stopping the events leaves alone.
import { useLayoutEffect } from "react";

const POINTER = ["pointerdown", "pointermove", "pointerup", "pointercancel"] as const;
const SUSPENDED = [...POINTER, "touchstart", "touchmove", "touchend", "touchcancel"] as const;

let open = 0;
/** Touch and pen pointers that are down: where their events last went. */
const down = new Map<number, { target: EventTarget; pointerType: string }>();

function track(e: Event): void {
  const p = e as PointerEvent;
  if (p.pointerType === "mouse" || !p.target) return;
  if (p.type === "pointerup" || p.type === "pointercancel") down.delete(p.pointerId);
  else if (p.type === "pointerdown" || down.has(p.pointerId)) down.set(p.pointerId, { target: p.target, pointerType: p.pointerType });
}

if (typeof window !== "undefined") for (const type of POINTER) window.addEventListener(type, track, { capture: true });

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

function cancelGestures(): void {
  const pointers = [...down];
  down.clear();
  for (const [pointerId, { target, pointerType }] of pointers)
    target.dispatchEvent(new PointerEvent("pointercancel", { pointerId, pointerType, bubbles: true }));
}

/** Registers one blocking overlay; the answer takes it away again (once). */
export function registerBlockingOverlay(): () => void {
  if (open++ === 0) {
    cancelGestures();
    setGuard(true);
  }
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
