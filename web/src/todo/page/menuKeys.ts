// Keys of the page's small menus: the first entry takes the focus when a menu opens, the arrows move
// with wrap-around, Home and End jump, Escape and Tab close it, and the focus goes back to the element
// that opened it.

import { useEffect, useRef, type RefObject } from "react";

/** The entry the key moves to from index (-1: none focused), or null for a key that does not move. */
export function nextMenuIndex(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return index < 0 ? 0 : (index + 1) % count;
    case "ArrowUp":
      return index < 0 ? count - 1 : (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

const ENTRIES = "[role=menuitem]:not([disabled]), [role=menuitemradio]:not([disabled]), [role=menuitemcheckbox]:not([disabled])";

export function useMenuKeys(menu: RefObject<HTMLElement | null>, onClose: () => void): void {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const root = menu.current;
    if (!root) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const entries = () => [...root.querySelectorAll<HTMLElement>(ENTRIES)];
    entries()[0]?.focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" || e.key === "Tab") {
        e.preventDefault();
        e.stopPropagation();
        close.current();
        return;
      }
      const list = entries();
      const next = nextMenuIndex(e.key, list.indexOf(document.activeElement as HTMLElement), list.length);
      if (next === null) return;
      e.preventDefault();
      list[next]?.focus({ preventScroll: true });
    };
    // Escape with the focus outside the menu closes it too
    const onWindowKey = (e: KeyboardEvent) => e.key === "Escape" && !root.contains(e.target as Node) && close.current();
    root.addEventListener("keydown", onKey);
    window.addEventListener("keydown", onWindowKey);
    return () => {
      root.removeEventListener("keydown", onKey);
      window.removeEventListener("keydown", onWindowKey);
      if (opener?.isConnected) opener.focus({ preventScroll: true });
    };
  }, [menu]);
}
