// The empty slots the editor draws for players, cards and embeds, found in the host element so that the
// host can fill each through a portal. A scan runs again after DOM changes outside the slots (the
// portals' own changes are inside them), and the list changes only when a slot's key, element or data did.

import { useEffect, useState, type RefObject } from "react";

export interface Slot {
  key: string;
  el: HTMLElement;
  data: Record<string, string>;
}

export function scanSlots(root: ParentNode, selector: string, keyOf: (el: HTMLElement) => string): Slot[] {
  const out: Slot[] = [];
  const seen = new Set<string>();
  for (const el of root.querySelectorAll<HTMLElement>(selector)) {
    const key = keyOf(el);
    // Two elements with one key (a widget being replaced): the first holds the portal.
    if (!key || seen.has(key)) continue;
    seen.add(key);
    out.push({ key, el, data: { ...el.dataset } as Record<string, string> });
  }
  return out;
}

export function sameSlots(a: readonly Slot[], b: readonly Slot[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((s, i) => {
    const t = b[i]!;
    if (s.key !== t.key || s.el !== t.el) return false;
    const ka = Object.keys(s.data);
    return ka.length === Object.keys(t.data).length && ka.every((k) => s.data[k] === t.data[k]);
  });
}

// The editor's module is here by the time a slot changes size (the slots are inside an editor); it is asked
// for on that first change, so the hosts of the list's cards do not carry it into the page's first script.
let measureIn: ((root: HTMLElement) => void) | undefined;
function remeasure(root: HTMLElement): void {
  if (measureIn) measureIn(root);
  else
    void import("./view").then(({ viewIn }) => {
      measureIn = (r) => viewIn(r)?.requestMeasure();
      measureIn(root);
    });
}

/** The slots of `selector` inside the host, kept current; the view re-measures when a slot changes size. */
export function useEditorSlots(host: RefObject<HTMLElement | null>, selector: string, keyOf: (el: HTMLElement) => string): Slot[] {
  const [slots, setSlots] = useState<Slot[]>([]);
  useEffect(() => {
    const root = host.current;
    if (!root) return;
    let current: Slot[] = [];
    let stopped = false;
    const sizes = new ResizeObserver(() => remeasure(root));
    const scan = (): Slot[] => {
      if (stopped) return current;
      const next = scanSlots(root, selector, keyOf);
      if (!sameSlots(current, next)) {
        for (const s of current) if (!next.some((n) => n.el === s.el)) sizes.unobserve(s.el);
        for (const s of next) if (!current.some((c) => c.el === s.el)) sizes.observe(s.el);
        current = next;
        setSlots(next);
      }
      return current;
    };
    if (scan().length === 0) queueMicrotask(scan);
    const inSlot = (n: Node) => !!(n instanceof Element ? n : n.parentElement)?.closest(selector);
    const mo = new MutationObserver((records) => {
      if (records.every((r) => inSlot(r.target))) return;
      scan();
    });
    mo.observe(root, { childList: true, subtree: true });
    return () => {
      stopped = true;
      mo.disconnect();
      sizes.disconnect();
    };
    // keyOf is a module-level function of each caller
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [host, selector]);
  return slots;
}
