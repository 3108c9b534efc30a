// What the frame gets of the app lock. Loaded by the composition root; the components come with a chunk of
// their own, after the first frame.
import { Suspense, createElement, lazy, useSyncExternalStore, type ComponentType, type ReactNode } from "react";
import { appLockStore } from "./instance";

const MainChunk = lazy(() => import("./slots").then((m) => ({ default: m.MainLockScreen })));
const WindowChunk = lazy(() => import("./slots").then((m) => ({ default: m.WindowLockScreen })));

// While the components' chunk loads, a window that is (or may be) locked shows nothing of itself.
function Cover() {
  const status = useSyncExternalStore(appLockStore().subscribe, appLockStore().status, appLockStore().status);
  if (status !== null && status !== "locked") return null;
  return createElement("div", { "aria-hidden": true, className: "fixed inset-0 bg-background", style: { zIndex: 200 } });
}

const suspended = (inner: ComponentType, fallback: ReactNode) =>
  function Slot() {
    return createElement(Suspense, { fallback }, createElement(inner));
  };
const Overlay = suspended(MainChunk, createElement(Cover));
const WindowOverlay = suspended(WindowChunk, createElement(Cover));

/** What the frame's seam gets: the lock's state for menus and shortcuts, and its two lock screens. The lock
 *  itself is made (and its record read) at the first question, not at start-up. */
export function appLockNeighbours() {
  return {
    appLock: {
      status: () => appLockStore().status(),
      subscribe: (fn: () => void) => appLockStore().subscribe(fn),
      lockNow: () => appLockStore().lock(),
      clearStoredRecord: () => appLockStore().clearStoredRecord(),
    },
    slots: { LockScreen: Overlay, WindowLockScreen: WindowOverlay },
  };
}
