// The writing desk's one in-memory state: the draft being written, where its materials came from, the
// material cards (at most 30) and those picked for the assists. Not persisted: a reload starts without a desk.
import { useRef, useSyncExternalStore } from "react";

export const MAX_DESK_MATERIALS = 30;

export interface DeskMaterial {
  uid: string;
  /** How the card joined: "manual" when the user added it, else as the compose service says. */
  via: string;
  label: string;
}

export interface DeskState {
  draftUid: string;
  sourceUid: string;
  sourceTitle: string;
  sourceIsCollection: boolean;
  materials: DeskMaterial[];
  picked: string[];
}

export interface DeskSource {
  sourceUid: string;
  sourceTitle: string;
  sourceIsCollection: boolean;
  materials: DeskMaterial[];
}

type Listener = () => void;

let state: DeskState | null = null;
const listeners = new Set<Listener>();
const notify = () => {
  for (const l of [...listeners]) l();
};

export const deskStore = {
  get: (): DeskState | null => state,
  subscribe(listener: Listener): () => void {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  },
  /** A fresh desk for the draft, unless the desk already is this draft's. */
  start(draftUid: string): void {
    if (state?.draftUid === draftUid) return;
    state = { draftUid, sourceUid: "", sourceTitle: "", sourceIsCollection: false, materials: [], picked: [] };
    notify();
  },
  reset(): void {
    state = null;
    notify();
  },
  update(fn: (s: DeskState) => DeskState): void {
    if (!state) return;
    state = fn(state);
    notify();
  },
};

/** The source and materials of the draft's answer, every material picked; another draft's desk is left alone. */
export function withSource(s: DeskState, draftUid: string, source: DeskSource): DeskState {
  if (s.draftUid !== draftUid) return s;
  const materials = source.materials.slice(0, MAX_DESK_MATERIALS);
  return {
    ...s,
    sourceUid: source.sourceUid,
    sourceTitle: source.sourceTitle,
    sourceIsCollection: source.sourceIsCollection,
    materials,
    picked: materials.map((m) => m.uid),
  };
}

export function togglePicked(s: DeskState, uid: string): DeskState {
  return { ...s, picked: s.picked.includes(uid) ? s.picked.filter((u) => u !== uid) : [...s.picked, uid] };
}

/** A card the user adds by hand: picked; nothing happens at 30 cards or for one already there. */
export function addManual(s: DeskState, uid: string): DeskState {
  if (s.materials.length >= MAX_DESK_MATERIALS || s.materials.some((m) => m.uid === uid)) return s;
  return { ...s, materials: [...s.materials, { uid, via: "manual", label: "" }], picked: [...s.picked, uid] };
}

export function useDesk(): DeskState | null {
  return useSyncExternalStore(deskStore.subscribe, deskStore.get, deskStore.get);
}

/** The draft and its source title as one text: re-renders only when either changes. */
export function useDeskTitle(): string {
  return useSyncExternalStore(deskStore.subscribe, deskTitle, deskTitle);
}

function deskTitle(): string {
  return state ? `${state.draftUid}\n${state.sourceTitle}` : "";
}

// The sidebar reads the desk through the frame's seam; the same object while the title is unchanged.
let summary: { key: string; value: { draftUid: string; sourceTitle: string } | null } = { key: "", value: null };
export function deskSummary(): { draftUid: string; sourceTitle: string } | null {
  const key = deskTitle();
  if (key !== summary.key) summary = { key, value: state ? { draftUid: state.draftUid, sourceTitle: state.sourceTitle } : null };
  return summary.value;
}

/** A stable value for hooks that want the picked uids without re-rendering on other changes. */
export function usePicked(): string[] {
  const last = useRef<string[]>([]);
  const read = () => {
    const p = state?.picked ?? [];
    if (p.length !== last.current.length || p.some((u, i) => u !== last.current[i])) last.current = p;
    return last.current;
  };
  return useSyncExternalStore(deskStore.subscribe, read, read);
}
