// The page-side entry of the walk index: loads the corpus, builds or reuses its index, and reloads when
// the memo lists refresh.
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import type { Memo } from "@quorvale/proto";
import { neighbours } from "../../frame/neighbours";
import { getMemoSource } from "../../store";
import type { WalkCaches } from "./caches";
import { walkCaches, walkUserKey } from "./services";
import type { WalkNote } from "./types";
import type { WalkIndex } from "./walkIndex";

export type WalkIndexState = "loading" | "empty" | "ready" | "failed";

export interface UseWalkIndex {
  state: WalkIndexState;
  index: WalkIndex | null;
  corpus: WalkNote[];
  loadMemo(id: string): Promise<Memo>;
  retry(): void;
}

export const REFRESH_DELAY_MS = 1500;
export const CORPUS_MAX_AGE_MS = 60_000;

/** The newest refresh time among the memo list queries. */
export function newestListUpdate(client: QueryClient): number {
  let newest = 0;
  for (const query of client.getQueryCache().findAll({ queryKey: ["memos", "list"] })) {
    if (query.state.dataUpdatedAt > newest) newest = query.state.dataUpdatedAt;
  }
  return newest;
}

export function useWalkIndex(caches: WalkCaches = walkCaches, userKey: () => string = walkUserKey): UseWalkIndex {
  const client = useQueryClient();
  const [view, setView] = useState<{ state: WalkIndexState; index: WalkIndex | null; corpus: WalkNote[] }>({
    state: "loading",
    index: null,
    corpus: [],
  });
  const indexRef = useRef<WalkIndex | null>(null);
  const seq = useRef(0);
  const mounted = useRef(true);
  const seenAtMount = useRef(0);
  // The sources are read through a ref, so a caller's fresh function never restarts the hook.
  const sources = useRef({ caches, userKey });
  sources.current = { caches, userKey };

  const load = useCallback(
    async (force: boolean): Promise<void> => {
      const mine = ++seq.current;
      const live = () => mounted.current && seq.current === mine;
      if (!indexRef.current) setView((v) => (v.state === "loading" ? v : { ...v, state: "loading" }));
      const { caches, userKey } = sources.current;
      try {
        const user = userKey();
        const corpus = await caches.loadCorpus(user, force);
        if (!live()) return;
        if (corpus.notes.length === 0) {
          indexRef.current = null;
          setView({ state: "empty", index: null, corpus: [] });
        } else {
          const snapshot = await caches.snapshot(user, corpus.notes);
          if (!live()) return;
          const index = await caches.index(snapshot);
          if (!live()) return;
          indexRef.current = index;
          setView({ state: "ready", index, corpus: corpus.notes });
        }
        if (corpus.fromCache && (Date.now() - corpus.loadedAt > CORPUS_MAX_AGE_MS || corpus.loadedAt < seenAtMount.current)) {
          void load(true);
        }
      } catch (e) {
        if (!live()) return;
        console.warn("[walk] index load failed", e);
        if (!indexRef.current) setView({ state: "failed", index: null, corpus: [] });
      }
    },
    [],
  );

  useEffect(() => {
    mounted.current = true;
    seenAtMount.current = newestListUpdate(client);
    let lastSeen = seenAtMount.current;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let waitingForVisible = false;
    void load(false);
    const unsubscribe = client.getQueryCache().subscribe(() => {
      const newest = newestListUpdate(client);
      if (newest === lastSeen) return;
      lastSeen = newest;
      clearTimeout(timer);
      timer = setTimeout(() => {
        if (document.visibilityState === "visible") void load(true);
        else waitingForVisible = true;
      }, REFRESH_DELAY_MS);
    });
    const onVisible = () => {
      if (waitingForVisible && document.visibilityState === "visible") {
        waitingForVisible = false;
        void load(true);
      }
    };
    document.addEventListener("visibilitychange", onVisible);
    // A corpus read while the first download into the local mirror runs is partial (often empty): read
    // it again once that download ends.
    let downloading = neighbours.sync.initialSyncRunning();
    const unsubscribeSync = neighbours.sync.subscribeInitialSync(() => {
      const now = neighbours.sync.initialSyncRunning();
      if (downloading && !now) void load(true);
      downloading = now;
    });
    return () => {
      mounted.current = false;
      clearTimeout(timer);
      unsubscribe();
      unsubscribeSync();
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [client, load]);

  const retry = useCallback(() => void load(true), [load]);
  const loadMemo = useCallback((id: string) => getMemoSource(`memos/${id}`), []);
  return { ...view, loadMemo, retry };
}
