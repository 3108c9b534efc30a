// Whether the narrow layout's focus screen is open (one per page).

import { useSyncExternalStore } from "react";

let open = false;
const listeners = new Set<() => void>();
const set = (v: boolean) => {
  if (open === v) return;
  open = v;
  for (const l of [...listeners]) l();
};

export const focusScreen = {
  get: () => open,
  subscribe(l: () => void) {
    listeners.add(l);
    return () => listeners.delete(l);
  },
  open: () => set(true),
  close: () => set(false),
};

export function useFocusScreenOpen(): boolean {
  return useSyncExternalStore(focusScreen.subscribe, focusScreen.get, focusScreen.get);
}
