// The hidden-bar preference: one value in local storage shared by every composer of every window (the
// window event tells the composers of this page, the storage event those of other windows).

import { useEffect, useState } from "react";

export const TOOLBAR_HIDDEN_KEY = "quorvale-editor-toolbar-hidden";
export const TOOLBAR_VISIBILITY_EVENT = "desktop-toolbar-visibility-changed";

export function readToolbarHidden(): boolean {
  try {
    return globalThis.localStorage?.getItem(TOOLBAR_HIDDEN_KEY) === "1";
  } catch {
    return false;
  }
}

export function setToolbarHidden(hidden: boolean): void {
  try {
    globalThis.localStorage?.setItem(TOOLBAR_HIDDEN_KEY, hidden ? "1" : "0");
  } catch {
    // storage unavailable: this page still follows the event
  }
  window.dispatchEvent(new CustomEvent(TOOLBAR_VISIBILITY_EVENT, { detail: { hidden } }));
}

/** Whether the bar is hidden; only a mouse layout honours the preference. */
export function useToolbarHidden(fine: boolean): boolean {
  const [hidden, setHidden] = useState(readToolbarHidden);
  useEffect(() => {
    const onEvent = (e: Event) => setHidden(!!(e as CustomEvent<{ hidden?: boolean }>).detail?.hidden);
    const onStorage = (e: StorageEvent) => {
      if (e.key === TOOLBAR_HIDDEN_KEY || e.key === null) setHidden(readToolbarHidden());
    };
    window.addEventListener(TOOLBAR_VISIBILITY_EVENT, onEvent);
    window.addEventListener("storage", onStorage);
    return () => {
      window.removeEventListener(TOOLBAR_VISIBILITY_EVENT, onEvent);
      window.removeEventListener("storage", onStorage);
    };
  }, []);
  return fine && hidden;
}

function matches(query: string): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia(query).matches;
}

export const FINE_POINTER_QUERY = "(hover: hover) and (pointer: fine)";

/** The layout inputs of a render: a mouse, and the viewport's width; both followed as they change. */
export function useLayoutInputs(): { fine: boolean; width: number } {
  const [state, setState] = useState(() => ({ fine: matches(FINE_POINTER_QUERY), width: typeof window === "undefined" ? 1024 : window.innerWidth }));
  useEffect(() => {
    const update = () => setState({ fine: matches(FINE_POINTER_QUERY), width: window.innerWidth });
    const media = typeof window.matchMedia === "function" ? window.matchMedia(FINE_POINTER_QUERY) : null;
    media?.addEventListener("change", update);
    window.addEventListener("resize", update);
    return () => {
      media?.removeEventListener("change", update);
      window.removeEventListener("resize", update);
    };
  }, []);
  return state;
}
