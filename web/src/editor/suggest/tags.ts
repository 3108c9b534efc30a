// The user's tag names for the "#" popup, from the tag counts already in the query cache (the side column
// loads them; nothing is fetched for the popup), most used first, ties by name.

import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useRef, useSyncExternalStore } from "react";

export function rankTagNames(counts: Record<string, number> | undefined): string[] {
  return Object.entries(counts ?? {})
    .sort(([a, x], [b, y]) => y - x || (a < b ? -1 : a > b ? 1 : 0))
    .map(([tag]) => tag);
}

export function useCachedTagNames(): readonly string[] {
  const client = useQueryClient();
  const last = useRef<{ counts: unknown; names: readonly string[] }>({ counts: undefined, names: [] });
  const read = useCallback(() => {
    let counts: Record<string, number> | undefined;
    for (const [key, data] of client.getQueriesData<{ tagCount?: Record<string, number> }>({ queryKey: ["users", "stats"] })) {
      if (key[2] && data?.tagCount) {
        counts = data.tagCount;
        break;
      }
    }
    if (counts !== last.current.counts) last.current = { counts, names: rankTagNames(counts) };
    return last.current.names;
  }, [client]);
  const subscribe = useCallback((cb: () => void) => client.getQueryCache().subscribe(cb), [client]);
  return useSyncExternalStore(subscribe, read, read);
}
