// The pull: pages of changed memos and tombstones after the user's cursor, applied to the local rows,
// then a re-check of the newest memos so a change the cursor missed still arrives.

import type { Memo, MemoTombstone, SyncMemosResponse } from "@quorvale/proto";
import {
  applyServerCopies,
  countRelationsInPayload,
  getSyncState,
  isOnline,
  newestKnownServerTime,
  readMemoRows,
  setSyncState,
  syncStateKey,
  timestampToSecs,
  upsertServerMemo,
  unfinishedReadingImport,
  hasSyncState,
  num,
} from "../store";
import { syncEnv, userIdOf } from "./env";
import { Code, connectCode } from "./errors";
import { resolveServerGone } from "./serverGone";

export const PULL_PAGE_SIZE = 100;
export const DRAIN_PAGE_SIZE = 200;
export const RECONCILE_RECENT_LIMIT = 80;

export interface PullResult {
  applied: number;
  conflicts: number;
}

export interface SyncAdapter {
  syncMemos(cursor: string, pageSize: number): Promise<SyncMemosResponse>;
}

export const memoSyncAdapter: SyncAdapter = {
  syncMemos: (cursor, pageSize) => syncEnv.memoClient.syncMemos({ cursor, pageSize }),
};

// ---- the cursor ----

export interface SyncCursorFields {
  uts: number;
  mid: number;
  dts: number;
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

function field(obj: Record<string, unknown>, key: string): number {
  const v = obj[key];
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

export function decodeSyncCursor(text: string): SyncCursorFields {
  const zero = { uts: 0, mid: 0, dts: 0 };
  if (!text || !BASE64.test(text) || text.length % 4 !== 0) return zero;
  try {
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const obj: unknown = JSON.parse(new TextDecoder().decode(bytes));
    if (typeof obj !== "object" || obj === null || Array.isArray(obj)) return zero;
    const o = obj as Record<string, unknown>;
    return { uts: field(o, "uts"), mid: field(o, "mid"), dts: field(o, "dts") };
  } catch {
    return zero;
  }
}

export function encodeSyncCursor(c: SyncCursorFields): string {
  return btoa(JSON.stringify({ uts: c.uts, mid: c.mid, dts: c.dts }));
}

export async function readPullCursor(user: string): Promise<string> {
  return getSyncState(syncStateKey("last_pull_cursor", user));
}

export async function writePullCursor(user: string, cursor: string): Promise<void> {
  await setSyncState(syncStateKey("last_pull_cursor", user), cursor);
}

// ---- applying items ----

export async function applyTombstone(tombstone: Pick<MemoTombstone, "name">, onConflict: () => void): Promise<void> {
  if ((await resolveServerGone(tombstone.name)) === "revived") onConflict();
}

// ---- the page loop ----

export async function pullCursorPages(user: string, storeUser: string, adapter: SyncAdapter): Promise<PullResult> {
  let cursor = await readPullCursor(user);
  let applied = 0;
  let conflicts = 0;
  const onConflict = () => conflicts++;
  for (;;) {
    let page: SyncMemosResponse;
    try {
      page = await adapter.syncMemos(cursor, PULL_PAGE_SIZE);
    } catch (e) {
      // A stored cursor the server cannot read would fail every pull from now on: start over once.
      if (cursor !== "" && connectCode(e) === Code.InvalidArgument) {
        syncEnv.warn("[sync] 服务端不认游标，从头拉取", e);
        cursor = "";
        await writePullCursor(user, cursor);
        continue;
      }
      throw e;
    }
    conflicts += (await applyServerCopies(page.memos)).length;
    applied += page.memos.length;
    for (const t of page.tombstones) {
      await applyTombstone(t, onConflict);
      applied++;
    }
    if (!page.nextCursor) break;
    cursor = page.nextCursor;
    await writePullCursor(user, cursor);
  }
  return { applied, conflicts };
}

// ---- repairs ----

async function listNewest(user: string, pageSize: number): Promise<Memo[]> {
  const id = userIdOf(user);
  const res = await syncEnv.memoClient.listMemos({
    pageSize,
    orderBy: "update_time desc",
    filter: id ? `creator_id == ${id}` : "",
  });
  return res.memos;
}

export async function repairPullCursor(user: string): Promise<boolean> {
  const maxUt = await newestKnownServerTime(user);
  const cur = decodeSyncCursor(await readPullCursor(user));
  if (maxUt > 0 && cur.uts > maxUt) {
    await writePullCursor(user, encodeSyncCursor({ uts: maxUt, mid: 0, dts: cur.dts }));
    return true;
  }
  try {
    const newestMemo = (await listNewest(user, 1))[0];
    if (!newestMemo) return false;
    const newest = timestampToSecs(newestMemo.updateTime);
    if (newest > maxUt) {
      await writePullCursor(user, encodeSyncCursor({ uts: maxUt, mid: 0, dts: cur.dts }));
      return true;
    }
    if (newest > cur.uts) {
      const t = maxUt > 0 ? Math.max(0, maxUt - 1) : Math.max(0, cur.uts - 1);
      if (t !== cur.uts) {
        await writePullCursor(user, encodeSyncCursor({ uts: t, mid: 0, dts: cur.dts }));
        return true;
      }
    }
    return false;
  } catch {
    return false;
  }
}

const BACKFILL_KEY = "reading_backfill_repull_done" as const;

/** Undefined when the check already ran for this user; else whether the cursor was reset. */
export async function resetCursorForReadingBackfill(user: string): Promise<boolean | undefined> {
  if (await hasSyncState(syncStateKey(BACKFILL_KEY, user))) return undefined;
  if (!(await unfinishedReadingImport(user))) return false;
  await writePullCursor(user, "");
  return true;
}

export async function topUpRecentMemos(storeUser: string): Promise<number> {
  if (!isOnline() || !storeUser || !userIdOf(storeUser)) return 0;
  const memos = await listNewest(storeUser, RECONCILE_RECENT_LIMIT);
  if (memos.length === 0) return 0;
  const rows = await readMemoRows(memos.map((m) => m.name));
  let written = 0;
  for (const memo of memos) {
    const row = rows.get(memo.name);
    if (row && row.sync_status !== "synced") continue;
    const stale =
      !row ||
      timestampToSecs(memo.updateTime) > num(row.update_time) ||
      memo.content !== row.content ||
      (memo.relations.length > 0 && countRelationsInPayload(row.payload) < memo.relations.length);
    if (!stale) continue;
    await upsertServerMemo(memo);
    written++;
  }
  return written;
}

export async function pullServerChanges(user: string, storeUser: string, adapter: SyncAdapter = memoSyncAdapter): Promise<PullResult> {
  const repaired = await repairPullCursor(user);
  const backfill = await resetCursorForReadingBackfill(user);
  let result = await pullCursorPages(user, storeUser, adapter);
  if (result.applied === 0 && (repaired || backfill === true)) result = await pullCursorPages(user, storeUser, adapter);
  if (backfill !== undefined) await setSyncState(syncStateKey(BACKFILL_KEY, user), "1");
  const topped = await topUpRecentMemos(storeUser);
  if (topped > 0) result = { ...result, applied: result.applied + topped };
  return result;
}

/**
 * After the initial download: walk the feed applying only tombstones, leaving the cursor after it all.
 * `fromUpdateTime` (the newest of the user's memos the download stored) lets the walk skip the memo feed
 * up to there: those memos would be passed over unread anyway, and the walk ends at the same place.
 */
export async function drainTombstones(user: string, adapter: SyncAdapter = memoSyncAdapter, fromUpdateTime = 0): Promise<void> {
  let cursor = fromUpdateTime > 0 ? encodeSyncCursor({ uts: fromUpdateTime, mid: 0, dts: 0 }) : "";
  for (;;) {
    const page = await adapter.syncMemos(cursor, DRAIN_PAGE_SIZE);
    for (const t of page.tombstones) await applyTombstone(t, () => {});
    if (!page.nextCursor) return;
    cursor = page.nextCursor;
    await writePullCursor(user, cursor);
  }
}
