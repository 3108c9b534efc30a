// The version list and single versions of a memo, asked of the server whatever the browser says about
// being online (the calls fail on their own when it is not reachable), and the restore.
import { useInfiniteQuery, useQuery, type QueryClient } from "@tanstack/react-query";
import type { MemoHistory } from "@quorvale/proto";
import { memoServiceClient } from "../../../api/services/memo";
import { draftStore } from "../../../composer/drafts";
import { applyServerCopies, isLocalMirrorEnabled } from "../../../store";
import { historyKeys, type RestoreDeps } from "./restore";

export { historyKeys, restoreVersion } from "./restore";

export const PAGE_SIZE = 40;

export function useMemoHistories(memoName: string) {
  return useInfiniteQuery({
    queryKey: historyKeys.list(memoName),
    queryFn: ({ pageParam }) => memoServiceClient.listMemoHistories({ name: memoName, pageSize: PAGE_SIZE, pageToken: pageParam }),
    initialPageParam: "",
    getNextPageParam: (last) => last.nextPageToken || undefined,
    networkMode: "always",
  });
}

export function useMemoHistory(versionName: string | null) {
  return useQuery({
    queryKey: historyKeys.detail(versionName ?? ""),
    queryFn: () => memoServiceClient.getMemoHistory({ name: versionName! }),
    enabled: !!versionName,
    staleTime: Infinity,
    networkMode: "always",
  });
}

export const saveVersion = (memoName: string, content: string): Promise<MemoHistory> => memoServiceClient.createMemoHistory({ name: memoName, content });

export const restoreDeps = (cache: QueryClient): RestoreDeps => ({
  restore: (name) => memoServiceClient.restoreMemoHistory({ name }),
  dropDrafts: (name) => draftStore.dropMemoDrafts(name),
  localMirror: isLocalMirrorEnabled,
  applyServerCopy: (memo) => applyServerCopies([memo]),
  cache,
});
