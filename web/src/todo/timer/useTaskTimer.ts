// The todo page's timer: the shared session, bound to its task whenever the items change, the window
// gains focus or the page becomes visible again.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { TodoItem } from "../items";
import { runSessionStore } from "./store";
import { RUN_TICK_MS, runElapsedMs, type RunSession } from "./session";

export interface TaskTimer {
  session: RunSession | null;
  start(item: TodoItem, listName?: string): void;
  pause(): void;
  resume(): void;
  end(): void;
  endForKey(taskKey: string): void;
}

export function useRunSession(): RunSession | null {
  return useSyncExternalStore(runSessionStore.subscribe, runSessionStore.get, runSessionStore.get);
}

/** ready: the items are loaded without error (an empty list while loading must not end the timer). */
export function useTaskTimer(items: readonly TodoItem[], ready = true): TaskTimer {
  const session = useRunSession();
  const latest = useRef({ items, ready });
  latest.current = { items, ready };

  useEffect(() => {
    if (ready) runSessionStore.reconcile(items);
  }, [items, ready]);

  useEffect(() => {
    const again = () => {
      if (document.visibilityState === "hidden" || !latest.current.ready) return;
      runSessionStore.reconcile(latest.current.items);
    };
    window.addEventListener("focus", again);
    document.addEventListener("visibilitychange", again);
    return () => {
      window.removeEventListener("focus", again);
      document.removeEventListener("visibilitychange", again);
    };
  }, []);

  return useMemo<TaskTimer>(
    () => ({
      session,
      start: (item, listName) => runSessionStore.dispatch({ type: "start", item, listName }),
      pause: () => runSessionStore.dispatch({ type: "pause" }),
      resume: () => runSessionStore.dispatch({ type: "resume" }),
      end: () => runSessionStore.dispatch({ type: "end" }),
      endForKey: (key) => runSessionStore.endForKey(key),
    }),
    [session],
  );
}

/** Elapsed milliseconds, re-rendered once a second while the session runs and still while paused. */
export function useRunElapsed(session: RunSession | null): number {
  const [now, setNow] = useState(() => Date.now());
  const running = !!session && session.resumedAt !== null;
  const tick = useCallback(() => setNow(Date.now()), []);
  useEffect(() => {
    tick();
    if (!running) return;
    const id = window.setInterval(tick, RUN_TICK_MS);
    return () => window.clearInterval(id);
  }, [running, session?.startedAt, session?.resumedAt, tick]);
  return session ? runElapsedMs(session, now) : 0;
}
