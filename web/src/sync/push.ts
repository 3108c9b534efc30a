// The push: new, edited and deleted memo rows of the local store user go to the server, in that order.
// Updates carry the last agreed update time; every write-back is guarded by the `local_update_time` read
// before the request, so an edit made while a request is under way is never taken for synchronised.

import type { Memo } from "@quorvale/proto";
import { State } from "@quorvale/proto";
import {
  applyRowEvent,
  clearPushInFlight,
  localStoreUserName,
  markPushInFlight,
  memoRowToProto,
  nowSecs,
  num,
  readMemoRow,
  rowsInState,
  secsToTimestamp,
  timestampToSecs,
  type MemoRow,
  type Plan,
} from "../store";
import { syncEnv } from "./env";
import { Code, connectCode, isAlreadyExists, isNotFound } from "./errors";
import { resolveServerGone } from "./serverGone";

export interface PushResult {
  pushed: number;
  failed: number;
  /** Rows this run left waiting for another push (merged, or to be created again). */
  requeued: number;
}

export interface PushAdapter {
  createMemo(row: MemoRow): Promise<{ name: string; updateTime: number; memo?: Memo }>;
  linkAttachments(name: string): Promise<void>;
  updateMemo(row: MemoRow): Promise<{ updateTime: number; conflictResolved?: boolean; answer?: Memo }>;
  /**
   * Makes the version read before a deletion the current one, or fails with FailedPrecondition when another
   * device's edit landed since: an update guarded by that version's time. Answers the new update time.
   */
  claimForDelete(server: Memo): Promise<number>;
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
      // The times it was written at, not the time it reached the server.
      memo: { content, visibility: memo.visibility, template: memo.template, createTime: memo.createTime, displayTime: memo.displayTime },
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
      await applyRowEvent(row.name, { kind: "server-copy", memo: server });
      return { updateTime: secsOr(server.updateTime), conflictResolved: true };
    }
    await relink(row.name, false);
    return { updateTime: secsOr(answer.updateTime), answer };
  },

  async claimForDelete(server) {
    const answer = await syncEnv.memoClient.updateMemo({
      memo: { name: server.name, content: server.content },
      updateMask: { paths: ["content"] },
      expectedUpdateTime: server.updateTime,
    });
    return secsOr(answer.updateTime);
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

const sentVersion = (row: MemoRow) => ({ stamp: num(row.local_update_time), content: row.content ?? "" });

const serverGone = resolveServerGone;

/**
 * The server already holds this memo: an earlier attempt reached it but its answer was lost. When the
 * server's copy has the row's text, the row is synchronised (metadata still differing goes on as an edit).
 * When the texts differ (edited here since, or there), the row has no base to merge against: the local
 * text is kept in a conflict copy and the row takes the server's version.
 */
async function adoptExistingCopy(row: MemoRow, adapter: PushAdapter): Promise<void> {
  const server = await adapter.getMemo(row.name);
  if (server.creator !== row.creator) throw new Error(`memo ${row.name} exists on the server under another creator`);
  const sameFields =
    memoRowToProto(row).visibility === server.visibility &&
    server.pinned === (num(row.pinned) !== 0) &&
    (server.state === State.ARCHIVED) === (row.state === "ARCHIVED");
  await applyRowEvent(row.name, { kind: "already-exists", memo: server, sameFields });
}

// ---- deletions ----

/** A deletion sent; left for the next push (the row changed, or an edit kept landing); or undone, the user told. */
type DeletionOutcome = "deleted" | "left" | NonNullable<Extract<Plan, { kind: "take-server" }>["notice"]>;

/** Deletions this push undid because the server held another device's newer edit: one notice for all of them. */
function tellDeletionsUndone(names: string[]): void {
  syncEnv.warn("[sync] 删除前服务端已有新改动，保留服务端版本", ...names);
  syncEnv.toast("neutral", "offline.deleteKeptNewer", { count: names.length });
}

/**
 * Sends a deletion without removing an edit the server accepted after this device last agreed on the memo.
 * DeleteMemo carries no version, so the client closes the window itself: it reads the server's copy (a newer
 * one is kept and the user told), claims that version with a guarded update, which any other device's push
 * based on an older version now fails, and only then deletes.
 */
async function pushDeletion(row: MemoRow, adapter: PushAdapter): Promise<DeletionOutcome> {
  // A creation that never arrived answers NotFound here, and the caller removes the row.
  for (let attempt = 0; attempt < 2; attempt++) {
    const server = await adapter.getMemo(row.name);
    const before = await applyRowEvent(row.name, { kind: "before-delete", memo: server });
    if (before.plan.kind === "take-server") return before.done && before.plan.notice ? before.plan.notice : "left";
    if (before.plan.kind !== "send-delete") return "left";
    let claimed: number;
    try {
      claimed = await adapter.claimForDelete(server);
    } catch (e) {
      // An edit landed between the read and the claim: read again, and keep it.
      if (connectCode(e) === Code.FailedPrecondition) continue;
      throw e;
    }
    // The claim is a version of ours: a deletion that fails from here must not take it for someone's edit.
    await applyRowEvent(row.name, { kind: "push-accepted", sent: { stamp: num(before.row?.local_update_time), content: server.content }, updateTime: claimed });
    await adapter.deleteMemo(row.name);
    await applyRowEvent(row.name, { kind: "server-gone" });
    return "deleted";
  }
  return "left";
}

async function runPush(adapter: PushAdapter): Promise<PushResult> {
  const result: PushResult = { pushed: 0, failed: 0, requeued: 0 };
  const user = localStoreUserName();
  if (!user) return result;

  for (const selected of await rowsInState(user, "pending_create")) {
    if (isRejectedVersion(selected)) continue;
    // From here the server may hold the memo even if its answer never comes: a local deletion must be sent
    // too. A row deleted since the selection is not created at all.
    const marked = await applyRowEvent(selected.name, { kind: "create-sent" });
    const row = marked.row;
    if (!marked.done || marked.plan.kind !== "set" || !row) continue;
    markPushInFlight(row.name, row.content ?? "");
    try {
      const created = await adapter.createMemo(row);
      try {
        await adapter.linkAttachments(created.name);
      } catch (e) {
        if (!isNotFound(e)) throw e;
        syncEnv.warn("[sync] 附件已不在服务端，跳过重链", created.name, e);
      }
      // Creation sends only content, visibility and the template: a memo pinned or archived before its first
      // push still owes the server those fields, so it goes on as an edit of the created memo.
      const owesFields = num(row.pinned) !== 0 || row.state === "ARCHIVED";
      await applyRowEvent(row.name, { kind: "push-accepted", sent: sentVersion(row), updateTime: created.updateTime, owesFields });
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
    } finally {
      clearPushInFlight(row.name);
    }
  }

  for (const row of await rowsInState(user, "dirty")) {
    if (isRejectedVersion(row)) continue;
    markPushInFlight(row.name, row.content ?? "");
    try {
      const updated = await adapter.updateMemo(row);
      if (updated.conflictResolved) {
        // Either way something waits for the next push: the merged row, or the conflict copy.
        if ((await readMemoRow(row.name))?.sync_status === "synced") result.pushed++;
        result.requeued++;
      } else {
        await applyRowEvent(row.name, { kind: "push-accepted", sent: sentVersion(row), updateTime: updated.updateTime, answer: updated.answer });
        result.pushed++;
      }
    } catch (e) {
      if (isNotFound(e)) {
        // Gone from the server. Local edits are not thrown away: they become a new memo under the same id.
        const outcome = await serverGone(row.name);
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
    } finally {
      clearPushInFlight(row.name);
    }
  }

  const kept: string[] = [];
  for (const row of await rowsInState(user, "deleted")) {
    try {
      if ((await pushDeletion(row, adapter)) === "kept-newer-than-delete") kept.push(row.name);
      result.pushed++;
    } catch (e) {
      if (isNotFound(e)) {
        await serverGone(row.name);
        result.pushed++;
      } else {
        result.failed++;
      }
    }
  }
  if (kept.length > 0) tellDeletionsUndone(kept);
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
