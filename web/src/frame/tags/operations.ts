// Renaming, merging and deleting tags: the server first; only when it agreed, the local mirror, the filters,
// the pins and a refresh (with a sync at once under the mirror). A refused call changes nothing here.

import type { QueryClient } from "@tanstack/react-query";
import { memoServiceClient } from "../../api/services/memo";
import { env, isLocalMirrorEnabled, memoKeys, removeTagLocally, renameTagLocally, USER_STATS_KEY } from "../../store";
import type { MemoFilter } from "../filters/MemoFilterProvider";
import { filtersAfterDelete, filtersAfterRename, pinsAfterDelete, pinsAfterRename } from "./model";

export interface TagOperationDeps {
  server: {
    renameMemoTag(req: { parent: string; oldTag: string; newTag: string }): Promise<unknown>;
    deleteMemoTag(req: { parent: string; tag: string; deleteRelatedMemos: boolean }): Promise<unknown>;
  };
  localMirror: () => boolean;
  renameLocal: (from: string, to: string) => Promise<unknown>;
  stripLocal: (tag: string) => Promise<unknown>;
  /** Filter changes that leave no history entry. */
  updateFilters: (fn: (old: MemoFilter[]) => MemoFilter[]) => void;
  updatePins: (fn: (old: string[]) => string[]) => void;
  refresh: () => void;
}

export function tagOperations(deps: TagOperationDeps) {
  const done = () => {
    deps.refresh();
  };
  return {
    /** With `select`, every tag filter is replaced by the one on the new name. */
    async rename(from: string, to: string, select = false): Promise<boolean> {
      try {
        await deps.server.renameMemoTag({ parent: "memos/-", oldTag: from, newTag: to });
        if (deps.localMirror()) await deps.renameLocal(from, to);
      } catch (e) {
        console.warn("[tags] rename failed", e);
        return false;
      }
      deps.updateFilters((old) =>
        select ? [...old.filter((f) => f.factor !== "tagSearch"), { factor: "tagSearch", value: to }] : filtersAfterRename(old, from, to),
      );
      deps.updatePins((old) => pinsAfterRename(old, from, to));
      done();
      return true;
    },
    async remove(tag: string, withMemos: boolean): Promise<boolean> {
      try {
        await deps.server.deleteMemoTag({ parent: "memos/-", tag, deleteRelatedMemos: withMemos });
        if (!withMemos && deps.localMirror()) await deps.stripLocal(tag);
      } catch (e) {
        console.warn("[tags] delete failed", e);
        return false;
      }
      deps.updateFilters((old) => filtersAfterDelete(old, tag));
      deps.updatePins((old) => pinsAfterDelete(old, tag));
      done();
      return true;
    },
  };
}

/** The app's own services behind the operations. */
export function appTagOperations(qc: QueryClient, updateFilters: TagOperationDeps["updateFilters"], updatePins: TagOperationDeps["updatePins"]) {
  return tagOperations({
    server: memoServiceClient,
    localMirror: isLocalMirrorEnabled,
    renameLocal: renameTagLocally,
    stripLocal: removeTagLocally,
    updateFilters,
    updatePins,
    refresh: () => {
      void qc.invalidateQueries({ queryKey: memoKeys.lists() });
      void qc.invalidateQueries({ queryKey: memoKeys.details() });
      void qc.invalidateQueries({ queryKey: USER_STATS_KEY });
      if (isLocalMirrorEnabled()) env.scheduleSync(0);
    },
  });
}
