// The selection mode's one state for the signed-in page: the home list, its cards and the dock all read it.
// The unfinished merge comes back from local storage when the page starts.
import { useSyncExternalStore } from "react";
import { MERGE_SESSION_KEY, readMergeSession, type MergeSession } from "./merge";
import { initialSelection, selectionReducer, type SelectionAction, type SelectionState } from "./selection";

function storedSession(): MergeSession | null {
  try {
    return readMergeSession(localStorage.getItem(MERGE_SESSION_KEY));
  } catch {
    return null;
  }
}

let state: SelectionState | null = null;
const listeners = new Set<() => void>();

export function selectionState(): SelectionState {
  return (state ??= initialSelection(storedSession()));
}

export function dispatchSelection(action: SelectionAction): void {
  const next = selectionReducer(selectionState(), action);
  if (next === state) return;
  state = next;
  for (const l of listeners) l();
}

/** Writes the merge session (none: removes it) and hands it to the selection state. */
export function storeMergeSession(session: MergeSession | null): void {
  try {
    if (session) localStorage.setItem(MERGE_SESSION_KEY, JSON.stringify(session));
    else localStorage.removeItem(MERGE_SESSION_KEY);
  } catch {
    // the session then lasts for this page only
  }
  dispatchSelection({ type: "merge-session", session });
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};

export function useSelection(): SelectionState {
  return useSyncExternalStore(subscribe, selectionState);
}

/** Whether one memo is picked; re-renders only when that changes. */
export function useSelected(name: string): { selecting: boolean; selected: boolean } {
  const selecting = useSyncExternalStore(subscribe, () => selectionState().active);
  const selected = useSyncExternalStore(subscribe, () => selectionState().selected.includes(name));
  return { selecting, selected };
}
