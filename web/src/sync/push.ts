// The push: new, edited and deleted memo rows of the local store user go to the server, in that order.
// Updates carry the last agreed update time; every write-back is guarded by the `local_update_time` read
// before the request, so an edit made while a request is under way is never taken for synchronised.

import type { Memo } from "@quorvale/proto";
import { State } from "@quorvale/proto";
import { dbExecute, dbSelect } from "../store/db";
import { localStoreUserName, writeServerMemo } from "../store/local-store";
import { memoRowToProto, secsToTimestamp, timestampToSecs } from "../store/memo-map";
import { mergeIntoRow } from "../store/merge-row";
import { nowSecs, num, type MemoRow } from "../store/rows";
import { CREATE_SENT, hardDeleteLocalMemo } from "../store/writes";
import { syncEnv } from "./env";
import { Code, connectCode, isAlreadyExists, isNotFound } from "./errors";
import { resolveServerGone } from "./server-gone";

export interface PushResult {
  pushed: number;
  failed: number;
  /** Rows this run left waiting for another push (merged, or to be created again). */
  requeued: number;
}

export interface PushAdapter {
  createMemo(row: MemoRow): Promise<{ name: string; updateTime: number; memo?: Memo }>;
  linkAttachments(name: string): Promise<void>;
  updateMemo(row: MemoRow): Promise<{ updateTime: number; conflictResolved?: boolean }>;
  deleteMemo(name: string): Promise<void>;
  /** The server's copy of a memo (used when a creation finds the memo already there). */
  getMemo(name: string): Promise<Memo>;
}

const UPDATE_PATHS = ["content", "visibility", "pinned", "state"];

function secsOr(ts: Parameters<typeof timestampToSecs>[0]): number {
  return timestampToSecs(ts) || nowSecs();
}

/** Attachment relink failures that only mean the memo is gone are not the push's failure. */
async function relink(name: string, force: boolean): Promise<void> {
  try {
    await syncEnv.linkSyncedAttachmentsToMemo(name, force);
  } catch (e) {
    if (!isNotFound(e)) throw e;
    syncEnv.warn("[sync] 附件已不在服务端，跳过重链", name, e);
  }
}

export const memoPushAdapter: PushAdapter = {
  async createMemo(row) {
    const memo = memoRowToProto(row);
    const content = await syncEnv.rewriteAttachmentMarkers(row.content ?? "");
    const created = await syncEnv.memoClient.createMemo({
      memoId: row.name.startsWith("memos/") ? row.name.slice("memos/".length) : row.name,
      memo: { content, visibility: memo.visibility, template: memo.template },
    });
    return { name: created.name, updateTime: secsOr(created.updateTime), memo: created };
  },

  linkAttachments: (name) => syncEnv.linkSyncedAttachmentsToMemo(name, true),

  async updateMemo(row) {
    const memo = memoRowToProto(row);
    const content = await syncEnv.rewriteAttachmentMarkers(row.content ?? "");
    const base = num(row.base_update_time);
    let answer: Memo;
    try {
      answer = await syncEnv.memoClient.updateMemo({
        memo: { name: row.name, content, visibility: memo.visibility, pinned: memo.pinned, state: memo.state },
        updateMask: { paths: UPDATE_PATHS },
        expectedUpdateTime: base > 0 ? secsToTimestamp(base) : undefined,
      });
    } catch (e) {
      if (connectCode(e) !== Code.FailedPrecondition) throw e;
      // The server's copy changed since our base: merge it in; the merged row waits for the next push.
      const server = await syncEnv.memoClient.getMemo({ name: row.name });
      await mergeIntoRow(row, server, localStoreUserName());
      return { updateTime: secsOr(server.updateTime), conflictResolved: true };
    }
    await relink(row.name, false);
    await writeServerMemo(answer, { expectLocalUpdateTime: num(row.local_update_time) });
    return { updateTime: secsOr(answer.updateTime) };
  },

  async deleteMemo(name) {
    await syncEnv.memoClient.deleteMemo({ name });
  },

  getMemo: (name) => syncEnv.memoClient.getMemo({ name }),
};

// ---- rejected versions ----

const rejectedVersions = new Map<string, number>();

export function isRejectedVersion(row: Pick<MemoRow, "name" | "local_update_time">): boolean {
  return rejectedVersions.get(row.name) === num(row.local_update_time);
}

export function rememberRejection(row: Pick<MemoRow, "name" | "local_update_time">, error: unknown): void {
  if (connectCode(error) !== Code.InvalidArgument) return;
  rejectedVersions.set(row.name, num(row.local_update_time));
  syncEnv.warn("[sync] 服务端拒绝这份内容，改过之前不再重推", row.name, error);
}

/** Forgets every refused version (a reload does the same). */
export function clearRejectedVersions(): void {
  rejectedVersions.clear();
}

// ---- write-backs ----

export async function markPushed(row: MemoRow, updateTime: number): Promise<void> {
  const content = row.content ?? "";
  const done = await dbExecute(
    "UPDATE memo SET sync_status='synced', base_update_time=?, update_time=?, base_content=? WHERE name=? AND local_update_time=?",
    [updateTime, updateTime, content, row.name, num(row.local_update_time)],
  );
  if (done.rowsAffected > 0) return;
  // Edited (or deleted) while the request was under way: the base moves to what the server now holds and
  // the newer local version stays unsynchronised.
  await dbExecute("UPDATE memo SET sync_status='dirty', base_update_time=?, base_content=? WHERE name=? AND sync_status=?", [
    updateTime,
    content,
    row.name,
    row.sync_status,
  ]);
}

/**
 * Creation sends only content, visibility and the template: a new memo pinned or archived before its first
 * push still owes the server those fields, so it goes on as an edit of the created memo.
 */
async function owesUpdateAfterCreate(row: MemoRow): Promise<void> {
  if (num(row.pinned) === 0 && row.state !== "ARCHIVED") return;
  await dbExecute("UPDATE memo SET sync_status='dirty' WHERE name=? AND sync_status='synced' AND local_update_time=?", [
    row.name,
    num(row.local_update_time),
  ]);
}

/**
 * The server already holds this memo: an earlier attempt reached it but its answer was lost. When the
 * server's copy has the row's text, the row is synchronised (metadata still differing goes on as an edit).
 * When the texts differ (edited here since, or there), the row has no base to merge against: the local
 * text is kept in a conflict copy and the row takes the server's version.
 */
async function adoptExistingCopy(row: MemoRow, adapter: PushAdapter): Promise<void> {
  const server = await adapter.getMemo(row.name);
  if (server.creator !== row.creator) throw new Error(`memo ${row.name} exists on the server under another creator`);
  if (server.content !== (row.content ?? "")) {
    await mergeIntoRow(row, server, localStoreUserName());
    return;
  }
  const serverTime = secsOr(server.updateTime);
  const sameMetadata =
    memoRowToProto(row).visibility === server.visibility &&
    server.pinned === (num(row.pinned) !== 0) &&
    (server.state === State.ARCHIVED) === (row.state === "ARCHIVED");
  if (sameMetadata) {
    await markPushed(row, serverTime);
    return;
  }
  await dbExecute("UPDATE memo SET sync_status='dirty', base_update_time=?, base_content=? WHERE name=? AND sync_status='pending_create'", [
    serverTime,
    server.content,
    row.name,
  ]);
}

/**
 * A deletion removes the version this device last agreed on. When the server's copy changed since (an edit
 * made elsewhere that this device never saw), the edit is kept: the row takes the server's version instead
 * of deleting it. Returns whether it did.
 */
async function keepNewerServerCopy(row: MemoRow, adapter: PushAdapter): Promise<boolean> {
  const base = num(row.base_update_time);
  if (base <= 0) return false;
  const server = await adapter.getMemo(row.name);
  const baseContent = row.base_content ?? "";
  const changed = secsOr(server.updateTime) > base || (baseContent !== "" && server.content !== baseContent);
  if (!changed) return false;
  if (await writeServerMemo(server, { expectLocalUpdateTime: num(row.local_update_time) })) {
    syncEnv.warn("[sync] 删除前服务端已有新改动，保留服务端版本", row.name);
  }
  return true;
}

async function selectRows(user: string, status: string): Promise<MemoRow[]> {
  return dbSelect<MemoRow>(`SELECT * FROM memo WHERE creator = ? AND sync_status = '${status}' ORDER BY local_update_time ASC`, [user]);
}

async function runPush(adapter: PushAdapter): Promise<PushResult> {
  const result: PushResult = { pushed: 0, failed: 0, requeued: 0 };
  const user = localStoreUserName();
  if (!user) return result;

  for (const row of await selectRows(user, "pending_create")) {
    if (isRejectedVersion(row)) continue;
    try {
      // From here the server may hold the memo even if its answer never comes: a local deletion must be
      // sent too. A row deleted since the selection is not created at all.
      const marked = await dbExecute(
        "UPDATE memo SET base_update_time = CASE WHEN base_update_time = 0 THEN ? ELSE base_update_time END " +
          "WHERE name = ? AND sync_status = 'pending_create'",
        [CREATE_SENT, row.name],
      );
      if (marked.rowsAffected === 0) continue;
      const created = await adapter.createMemo(row);
      try {
        await adapter.linkAttachments(created.name);
      } catch (e) {
        if (!isNotFound(e)) throw e;
        syncEnv.warn("[sync] 附件已不在服务端，跳过重链", created.name, e);
      }
      await markPushed(row, created.updateTime);
      await owesUpdateAfterCreate(row);
      result.pushed++;
    } catch (e) {
      if (isAlreadyExists(e)) {
        try {
          await adoptExistingCopy(row, adapter);
          result.pushed++;
          // A conflict copy made here is created by the next push.
          result.requeued++;
        } catch (again) {
          result.failed++;
          syncEnv.warn("[sync] 服务端已有此笔记，但读不到它的副本，下轮重试", row.name, again);
        }
      } else {
        rememberRejection(row, e);
        result.failed++;
      }
    }
  }

  for (const row of await selectRows(user, "dirty")) {
    if (isRejectedVersion(row)) continue;
    try {
      const updated = await adapter.updateMemo(row);
      if (updated.conflictResolved) {
        const now = (await dbSelect<{ sync_status: string }>("SELECT sync_status FROM memo WHERE name = ? LIMIT 1", [row.name]))[0];
        // Either way something waits for the next push: the merged row, or the conflict copy.
        if (now?.sync_status === "synced") result.pushed++;
        result.requeued++;
      } else {
        await markPushed(row, updated.updateTime);
        result.pushed++;
      }
    } catch (e) {
      if (isNotFound(e)) {
        // Gone from the server. Local edits are not thrown away: they become a new memo under the same id.
        const outcome = await resolveServerGone(row.name);
        if (outcome === "revived") {
          syncEnv.warn("[sync] 服务端已无此笔记，本地改动作为新笔记重新创建", row.name);
          result.requeued++;
        } else if (outcome === "removed") {
          syncEnv.warn("[sync] 服务端已无此笔记，清掉本地残留", row.name);
        }
        result.pushed++;
      } else {
        rememberRejection(row, e);
        result.failed++;
      }
    }
  }

  for (const row of await selectRows(user, "deleted")) {
    try {
      if (await keepNewerServerCopy(row, adapter)) {
        result.pushed++;
        continue;
      }
      await adapter.deleteMemo(row.name);
      await hardDeleteLocalMemo(row.name);
      result.pushed++;
    } catch (e) {
      if (isNotFound(e)) {
        await hardDeleteLocalMemo(row.name);
        result.pushed++;
      } else {
        result.failed++;
      }
    }
  }
  return result;
}

let inFlight: Promise<PushResult> | null = null;

/** Single flight: a call while a run is under way gets that run's result. */
export function pushLocalChanges(adapter: PushAdapter = memoPushAdapter): Promise<PushResult> {
  if (!inFlight) {
    const run = runPush(adapter).finally(() => {
      if (inFlight === run) inFlight = null;
    });
    inFlight = run;
  }
  return inFlight;
}
