// The page's copy of the running timer: read from local storage once, written back on every change,
// and replaced by what another window writes (without writing back). Storage that cannot be written
// leaves the timer in this page's memory.

import { installTaskTimer } from "../page/timerSlot";
import { RUN_SESSION_CAP_MS, RUN_SESSION_KEY, parseRunSession, reconcileRunSession, runSessionReducer, sameSession, type RunAction, type RunSession } from "./session";
import type { TodoItem } from "../items";

let session: RunSession | null = null;
let loaded = false;
let capTimer: ReturnType<typeof setTimeout> | undefined;
const listeners = new Set<() => void>();

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

function persist(next: RunSession | null): void {
  try {
    const ls = storage();
    if (!ls) return;
    if (next) ls.setItem(RUN_SESSION_KEY, JSON.stringify(next));
    else ls.removeItem(RUN_SESSION_KEY);
  } catch {
    // full or refused: the timer lives on in this page only
  }
}

function set(next: RunSession | null, write: boolean): void {
  if (sameSession(session, next)) return;
  session = next;
  if (write) persist(next);
  armCap();
  for (const l of [...listeners]) l();
}

// The 8-hour end, even while nobody looks at the page.
function armCap(): void {
  clearTimeout(capTimer);
  capTimer = undefined;
  if (!session) return;
  const startedAt = session.startedAt;
  const wait = startedAt + RUN_SESSION_CAP_MS - Date.now();
  if (wait <= 0) {
    set(null, true);
    return;
  }
  capTimer = setTimeout(() => {
    if (session && session.startedAt === startedAt) set(null, true);
  }, wait);
}

function onStorage(e: StorageEvent): void {
  // key null: another window cleared the whole storage
  if (e.key !== null && e.key !== RUN_SESSION_KEY) return;
  set(parseRunSession(e.key === null ? null : e.newValue), false);
}

function load(): void {
  if (loaded) return;
  loaded = true;
  let text: string | null = null;
  try {
    text = storage()?.getItem(RUN_SESSION_KEY) ?? null;
  } catch {
    text = null;
  }
  const parsed = parseRunSession(text);
  if (text !== null && !parsed) persist(null);
  session = parsed;
  if (typeof window !== "undefined") window.addEventListener("storage", onStorage);
  armCap();
}

export const runSessionStore = {
  get(): RunSession | null {
    load();
    return session;
  },
  subscribe(listener: () => void): () => void {
    load();
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  dispatch(action: RunAction): void {
    load();
    set(runSessionReducer(session, action, Date.now()), true);
  },
  /** Ends the timer when it runs for this task key. */
  endForKey(key: string): void {
    load();
    if (session?.taskKey === key) set(null, true);
  },
  reconcile(items: readonly TodoItem[]): void {
    load();
    set(reconcileRunSession(session, items, Date.now()), true);
  },
};

installTaskTimer({ endForKey: (key) => runSessionStore.endForKey(key) });
