// The selection mode of the home list: which memos are picked, the batch running over them, and a merge
// that has not finished (kept when the mode ends).
import type { MergeSession } from "./merge";

export interface SelectionState {
  active: boolean;
  /** In the order they were picked. */
  selected: string[];
  loaded: string[];
  progress: { done: number; total: number } | null;
  mergeSession: MergeSession | null;
}

export type SelectionAction =
  | { type: "loaded"; names: string[] }
  | { type: "enter" }
  | { type: "exit" }
  | { type: "toggle"; name: string }
  | { type: "select-all"; names?: string[] }
  | { type: "clear" }
  | { type: "replace"; names: string[] }
  | { type: "progress"; progress: SelectionState["progress"] }
  | { type: "merge-session"; session: MergeSession | null };

export const initialSelection = (mergeSession: MergeSession | null = null): SelectionState => ({
  active: false,
  selected: [],
  loaded: [],
  progress: null,
  mergeSession,
});

export function selectionReducer(s: SelectionState, a: SelectionAction): SelectionState {
  const busy = s.progress !== null;
  switch (a.type) {
    case "loaded": {
      const keep = new Set(a.names);
      return { ...s, loaded: [...a.names], selected: s.selected.filter((n) => keep.has(n)) };
    }
    case "enter":
      return s.loaded.length === 0 ? s : { ...s, active: true, selected: [], progress: null };
    case "exit":
      return { ...s, active: false, selected: [], progress: null };
    case "toggle":
      if (busy) return s;
      return { ...s, selected: s.selected.includes(a.name) ? s.selected.filter((n) => n !== a.name) : [...s.selected, a.name] };
    case "select-all":
      return busy ? s : { ...s, selected: [...(a.names ?? s.loaded)] };
    case "clear":
      return busy ? s : { ...s, selected: [] };
    case "replace":
      return { ...s, selected: [...a.names] };
    case "progress":
      return { ...s, progress: a.progress };
    case "merge-session":
      return { ...s, mergeSession: a.session };
  }
}

export type MergeEntry =
  | { kind: "resume"; count: number; enabled: boolean }
  | { kind: "merge"; hint: "too-many" | "needs-two" | "count"; count: number; enabled: boolean };

/** The merge entry of the dock's menu: continue an open session, else merge 2 to 20 selected. */
export function mergeEntry(s: SelectionState, limit = 20): MergeEntry {
  if (s.mergeSession) {
    const count = s.mergeSession.pendingNames.length + (s.mergeSession.attachmentNames.length > 0 ? 1 : 0);
    return { kind: "resume", count, enabled: count > 0 };
  }
  const n = s.selected.length;
  const hint = n > limit ? "too-many" : n < 2 ? "needs-two" : "count";
  return { kind: "merge", hint, count: n, enabled: hint === "count" };
}
