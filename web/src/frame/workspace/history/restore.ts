// Restoring a version: the server's answer replaces the memo everywhere the page keeps it.
import type { QueryClient } from "@tanstack/react-query";
import type { Memo } from "@quorvale/proto";
import { memoKeys } from "../../../store";

export const historyKeys = {
  list: (memoName: string) => ["memo-histories", "list", memoName] as const,
  detail: (versionName: string) => ["memo-histories", "detail", versionName] as const,
};

export interface RestoreDeps {
  restore(versionName: string): Promise<Memo>;
  dropDrafts(memoName: string): void;
  localMirror(): boolean;
  /** Takes the server's copy into the local store as a pull does: unsynced local edits merge with it. */
  applyServerCopy(memo: Memo): Promise<unknown>;
  cache: Pick<QueryClient, "setQueryData" | "invalidateQueries">;
}

/**
 * Restores a version. The returned memo goes into the local store before anything reads it again, so
 * neither the list nor the next push brings the replaced text back.
 */
export async function restoreVersion(versionName: string, memoName: string, deps: RestoreDeps): Promise<Memo> {
  const memo = await deps.restore(versionName);
  deps.dropDrafts(memoName);
  if (deps.localMirror()) {
    await deps.applyServerCopy(memo);
    await deps.cache.invalidateQueries({ queryKey: memoKeys.detail(memoName) });
  } else {
    deps.cache.setQueryData(memoKeys.detail(memoName), memo);
  }
  void deps.cache.invalidateQueries({ queryKey: memoKeys.lists() });
  void deps.cache.invalidateQueries({ queryKey: historyKeys.list(memoName) });
  return memo;
}

