// The two safety nets around the incremental sync: the initial download of everything the user has, once
// per user and device, and the daily reconcile that removes local memos the server no longer has.

import { MemoRelation_Type, State, type Memo } from "@quorvale/proto";
import type { MessageInitShape } from "@bufbuild/protobuf";
import type { ListMemosRequestSchema } from "@quorvale/proto";
import {
  ensureDeviceId,
  getSyncState,
  isContainerPayload,
  isLocalMirrorEnabled,
  isOnline,
  setLastSyncAt,
  setSyncState,
  syncedTopLevelMemos,
  syncStateKey,
  timestampToSecs,
  upsertServerMemos,
} from "../store";
import { nowMs, syncEnv, userIdOf } from "./env";
import { Code, connectCode } from "./errors";
import { drainTombstones } from "./pull";
import { syncReadingRelations } from "./readingRelations";
import { resolveServerGone } from "./serverGone";

export const INITIAL_PAGE_SIZE = 200;
export const RECONCILE_PAGE_SIZE = 200;
export const RECONCILE_BATCH = 100;
export const RECONCILE_WIDTH = 6;
export const RECONCILE_VERSION = "1";
export const RECONCILE_PERIOD_MS = 86_400_000;

// ---- initial sync ----

let running = 0;
const listeners = new Set<(running: boolean) => void>();
let inFlight: Promise<boolean> | null = null;

function notify(value: boolean): void {
  for (const l of [...listeners]) l(value);
}

export function subscribeInitialSync(listener: (running: boolean) => void): () => void {
  listeners.add(listener);
  listener(running > 0);
  return () => listeners.delete(listener);
}

function hasSelfComment(memo: Memo): boolean {
  return memo.relations.some((r) => r.type === MemoRelation_Type.COMMENT && r.relatedMemo?.name === memo.name);
}

type ListRequest = MessageInitShape<typeof ListMemosRequestSchema>;

interface Download {
  user: string;
  commented: Set<string>;
  /** Every memo the walks listed. */
  listed: Set<string>;
  /** Newest update time among the user's own memos stored. */
  newest: number;
}

async function downloadMemoPages(request: ListRequest, d: Download): Promise<void> {
  let pageToken = "";
  do {
    const page = await syncEnv.memoClient.listMemos({ ...request, pageSize: INITIAL_PAGE_SIZE, pageToken, orderBy: "update_time asc" });
    await upsertServerMemos(page.memos);
    for (const m of page.memos) {
      d.listed.add(m.name);
      if (hasSelfComment(m)) d.commented.add(m.name);
      if (m.creator === d.user) d.newest = Math.max(d.newest, timestampToSecs(m.updateTime));
    }
    if (page.memos.length > 0) syncEnv.invalidate(["memos", "list"]);
    pageToken = page.nextPageToken;
  } while (pageToken);
}

async function downloadComments(parent: string): Promise<void> {
  let pageToken = "";
  do {
    const page = await syncEnv.memoClient.listMemoComments({ name: parent, pageSize: INITIAL_PAGE_SIZE, pageToken });
    await upsertServerMemos(page.memos.map((m): Memo => ({ ...m, parent })));
    pageToken = page.nextPageToken;
  } while (pageToken);
}

/** True when this call downloaded everything and marked the user done on this device. */
export async function initialSync(user: string): Promise<boolean> {
  if (!user) return false;
  if ((await getSyncState(syncStateKey("initial_sync_done", user))) === "1") return false;
  if (!isOnline()) return false;
  running++;
  if (running === 1) notify(true);
  try {
    await ensureDeviceId(user);
    const download: Download = { user, commented: new Set(), listed: new Set(), newest: 0 };
    const walks: ListRequest[] = [
      { state: State.NORMAL },
      { state: State.NORMAL, onlyCollections: true },
      { state: State.NORMAL, filter: "has_article" },
      { state: State.ARCHIVED },
    ];
    for (const w of walks) await downloadMemoPages(w, download);
    for (const name of download.commented) await downloadComments(name);
    await drainTombstones(user, undefined, download.newest);
    // The walks just listed everything the server has: that is the reconcile's list too, so rows left from
    // an earlier download are checked now, and the first cycles do not walk the whole list again.
    if (download.listed.size > 0) await removeConfirmedGone(user, download.listed, memoReconcileAdapter);
    await markReconciled(user);
    try {
      await syncReadingRelations(user);
    } catch (e) {
      syncEnv.warn("[offline] initialSync reading_relation pull failed, will retry on next cycle", e);
    }
    await setSyncState(syncStateKey("initial_sync_done", user), "1");
    await setLastSyncAt(user);
    return true;
  } finally {
    if (running > 0) {
      running--;
      if (running === 0) notify(false);
    }
  }
}

/**
 * Shares one run between concurrent callers. The answer says whether the download completed: a failed one
 * is logged and answered false (it is not done, and runs again at the next start). The lists were already
 * refreshed after every page it stored.
 */
export function runInitialSyncOnce(user: string): Promise<boolean> {
  if (!isLocalMirrorEnabled()) return Promise.resolve(false);
  if (!inFlight) {
    const run = initialSync(user)
      .catch((e: unknown) => {
        syncEnv.warn("[offline] initialSync failed, will retry on next launch", e);
        return false;
      })
      .finally(() => {
        if (inFlight === run) inFlight = null;
      });
    inFlight = run;
  }
  return inFlight;
}

// ---- reconcile ----

export interface ReconcileAdapter {
  listMemoNames(user: string, pageToken: string, pageSize: number): Promise<{ names: string[]; nextPageToken: string }>;
  filterStillPresent(user: string, names: string[]): Promise<string[]>;
}

export const memoReconcileAdapter: ReconcileAdapter = {
  async listMemoNames(user, pageToken, pageSize) {
    const res = await syncEnv.memoClient.listMemos({ pageSize, pageToken, filter: `creator_id == ${userIdOf(user)}` });
    return { names: res.memos.map((m) => m.name), nextPageToken: res.nextPageToken ?? "" };
  },

  async filterStillPresent(user, names) {
    if (names.length === 0) return [];
    if (!userIdOf(user)) throw new Error("Cannot confirm memo existence without a creator");
    const present: string[] = [];
    for (let i = 0; i < names.length; i += RECONCILE_WIDTH) {
      const group = names.slice(i, i + RECONCILE_WIDTH);
      const answers = await Promise.all(
        group.map((name) =>
          syncEnv.memoClient.getMemo({ name }).then(
            () => true,
            (e: unknown) => {
              if (connectCode(e) === Code.NotFound) return false;
              throw e;
            },
          ),
        ),
      );
      group.forEach((name, j) => answers[j] && present.push(name));
    }
    return present;
  },
};

const reconciledUsers = new Set<string>();

export async function isReconcileDue(user: string): Promise<boolean> {
  if (reconciledUsers.has(user)) return false;
  const at = Number(await getSyncState(syncStateKey("reconciled_at", user)));
  const version = await getSyncState(syncStateKey("reconcile_version", user));
  return version !== RECONCILE_VERSION || nowMs() - (Number.isFinite(at) ? at : 0) >= RECONCILE_PERIOD_MS;
}

export async function reconcileMemos(
  user: string,
  storeUser: string,
  adapter: ReconcileAdapter = memoReconcileAdapter,
): Promise<number> {
  if (!isOnline() || !user || !storeUser) return 0;
  if (!(await isReconcileDue(user))) return 0;
  reconciledUsers.add(user);

  const onServer = new Set<string>();
  let pageToken = "";
  do {
    const page = await adapter.listMemoNames(storeUser, pageToken, RECONCILE_PAGE_SIZE);
    for (const n of page.names) onServer.add(n);
    pageToken = page.nextPageToken;
  } while (pageToken);

  let removed = 0;
  if (onServer.size === 0) {
    syncEnv.warn("[sync] 对账拿到空的服务端集合，跳过（不删任何本地行）");
  } else {
    removed = await removeConfirmedGone(storeUser, onServer, adapter);
  }
  await markReconciled(user);
  return removed;
}

/** Removes the synced top-level rows missing from `listed` for which the server answers NotFound, one by one. */
async function removeConfirmedGone(storeUser: string, listed: Set<string>, adapter: ReconcileAdapter): Promise<number> {
  const rows = await syncedTopLevelMemos(storeUser);
  const candidates = rows.filter((r) => !listed.has(r.name) && !isContainerPayload(r.payload)).map((r) => r.name);
  let removed = 0;
  for (let i = 0; i < candidates.length; i += RECONCILE_BATCH) {
    const batch = candidates.slice(i, i + RECONCILE_BATCH);
    let present: Set<string>;
    try {
      present = new Set(await adapter.filterStillPresent(storeUser, batch));
    } catch (e) {
      syncEnv.warn("[sync] 对账批量确认失败，这一批先不删", batch.length, e);
      continue;
    }
    for (const name of batch) {
      if (present.has(name)) continue;
      // An edit made since the candidates were read is kept (as a memo to create again), not removed.
      if ((await resolveServerGone(name)) === "removed") removed++;
    }
  }
  if (removed > 0) syncEnv.warn(`[sync] 对账清理了 ${removed} 条服务端已不存在的本地笔记`);
  return removed;
}

async function markReconciled(user: string): Promise<void> {
  await setSyncState(syncStateKey("reconciled_at", user), String(nowMs()));
  await setSyncState(syncStateKey("reconcile_version", user), RECONCILE_VERSION);
}

/** Back to a fresh page (tests). */
export function resetInitialSyncState(): void {
  running = 0;
  listeners.clear();
  inFlight = null;
  reconciledUsers.clear();
}
