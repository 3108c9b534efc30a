// What the root layout reports to the builder of the native menu model.
export interface LayoutMenuState {
  sidebarCollapsed: boolean;
  canToggleSidebar: boolean;
  canLockScreen: boolean;
  canManualSync: boolean;
  appearance: "light" | "dark" | "system";
}

let state: LayoutMenuState = {
  sidebarCollapsed: false,
  canToggleSidebar: true,
  canLockScreen: false,
  canManualSync: false,
  appearance: "system",
};
const listeners = new Set<() => void>();

export function reportLayoutMenuState(next: LayoutMenuState): void {
  const same = (Object.keys(next) as (keyof LayoutMenuState)[]).every((k) => next[k] === state[k]);
  if (same) return;
  state = next;
  listeners.forEach((l) => l());
}

export function layoutMenuState(): LayoutMenuState {
  return state;
}

export function subscribeLayoutMenuState(l: () => void): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}
