// What a memo row does when something happens to it: one pure function from the row as read and an event
// (a local write, a server answer, a pulled copy, a tombstone) to a plan. The executor (rowExec.ts) turns
// the plan into SQL guarded by the row it was computed from; nothing else writes a row's sync state.

import type { Memo } from "@quorvale/proto";
import { mergeThreeWay } from "./merge";
import { timestampToSecs } from "./memoMap";
import { num, SYNC_STATUSES, type MemoRow, type SyncStatus } from "./rows";

export type { SyncStatus };
export { SYNC_STATUSES };

/** `base_update_time` of a pending creation the sync has sent at least once (its answer not yet seen). */
export const CREATE_SENT = -1;

/** The columns of a row the transition reads. */
export type RowFacts = Pick<MemoRow, "sync_status" | "content" | "base_content" | "base_update_time" | "local_update_time">;

/** The row as a push sent it: its version stamp and text. */
export interface SentVersion {
  stamp: number;
  content: string;
}

export type RowEvent =
  /** The user changed the row here. */
  | { kind: "local-edit" }
  /** The user deleted the memo here. */
  | { kind: "local-delete" }
  /** A push is about to send the creation (from here on the server may hold the memo). */
  | { kind: "create-sent" }
  /**
   * The server accepted a push (a creation, an update, or the claim before a deletion). `answer` is the
   * server's copy when it sent one; `owesFields` marks a creation that could not carry every field.
   */
  | { kind: "push-accepted"; sent: SentVersion; updateTime: number; answer?: Memo; owesFields?: boolean }
  /**
   * A server copy to bring in: pulled, read after a refused (stale) update, or answered to an online write.
   * `inFlight`: the text a push of this row is sending right now, when one is under way.
   */
  | { kind: "server-copy"; memo: Memo; inFlight?: string }
  /** A creation found the memo already on the server (an earlier answer was lost); `memo` is its copy. */
  | { kind: "already-exists"; memo: Memo; sameFields: boolean }
  /** The server no longer has the memo: a tombstone, NotFound on a push, or the reconcile. */
  | { kind: "server-gone" }
  /** The server's copy, read right before sending a deletion. */
  | { kind: "before-delete"; memo: Memo };

export type Plan =
  /** Nothing to write. */
  | { kind: "keep" }
  /** The row becomes the server's copy, synced. `notice` says why the user should hear of it. */
  | { kind: "take-server"; memo: Memo; notice?: "kept-newer-than-delete" }
  /** Unsynced edits and a newer server copy: the merged text, dirty, based on that copy. */
  | { kind: "merge"; content: string; memo: Memo }
  /** Unsynced text with nothing to merge against: it goes into a new memo and the row takes the copy. */
  | { kind: "conflict-copy"; memo: Memo }
  /** A new sync state, with the base moved when `base` is given. */
  | { kind: "set"; status: SyncStatus; base?: { time: number; content: string }; updateTime?: number }
  /** The row, its attachment rows and their files go. */
  | { kind: "remove" }
  /** The deletion may be sent. */
  | { kind: "send-delete" };

const KEEP: Plan = { kind: "keep" };

function status(row: RowFacts): SyncStatus | null {
  return (SYNC_STATUSES as readonly string[]).includes(row.sync_status) ? (row.sync_status as SyncStatus) : null;
}

/** True when the copy is the version the row's edits are already based on (nothing new to merge). */
export function isAlreadyMergeBase(row: Pick<RowFacts, "base_update_time" | "base_content">, memo: Memo): boolean {
  const t = timestampToSecs(memo.updateTime);
  return t > 0 && t <= num(row.base_update_time) && memo.content === (row.base_content ?? "");
}

function hasBase(row: RowFacts): boolean {
  return (row.base_content ?? "").trim() !== "" || num(row.base_update_time) > 0;
}

/** Content edited since the base (metadata-only edits do not count). */
function hasOwnText(row: RowFacts): boolean {
  return (row.content ?? "") !== (row.base_content ?? "");
}

/** A server copy against a row with unsynced edits: merge when there is a base, else a conflict copy. */
function mergePlan(row: RowFacts, memo: Memo): Plan {
  if (isAlreadyMergeBase(row, memo)) return KEEP;
  if (!hasBase(row)) return { kind: "conflict-copy", memo };
  // The stored text as it is, blocks of earlier merges included: both halves are ordinary lines here.
  return { kind: "merge", content: mergeThreeWay(row.base_content ?? "", row.content ?? "", memo.content).content, memo };
}

/**
 * The server's copy holds an edit this device never saw. Its text decides when the base text is known: a
 * newer time with the same text is this device's own claim before a deletion (its answer lost) or a
 * change of fields only, and a deletion removes nothing anyone wrote then.
 */
function newerThanBase(row: RowFacts, memo: Memo): boolean {
  const baseContent = row.base_content ?? "";
  if (baseContent !== "") return memo.content !== baseContent;
  const t = timestampToSecs(memo.updateTime);
  return t > 0 && t > num(row.base_update_time);
}

/** The plan for one event on a row as read (`undefined`: no row). Pure. */
export function transition(row: RowFacts | undefined, event: RowEvent): Plan {
  if (!row) return event.kind === "server-copy" ? { kind: "take-server", memo: event.memo } : KEEP;
  const s = status(row);
  if (s === null) return KEEP;

  switch (event.kind) {
    case "local-edit":
      // A pending creation stays one; anything else now holds unsynced edits (an edit after a local
      // delete brings the memo back).
      return { kind: "set", status: s === "pending_create" ? "pending_create" : "dirty" };

    case "local-delete":
      if (s === "deleted") return KEEP;
      // A creation never sent just goes; one sent may have reached the server, so its deletion goes there too.
      if (s === "pending_create" && num(row.base_update_time) !== CREATE_SENT) return { kind: "remove" };
      return { kind: "set", status: "deleted" };

    case "create-sent":
      if (s !== "pending_create") return KEEP;
      return num(row.base_update_time) === 0 ? { kind: "set", status: "pending_create", base: { time: CREATE_SENT, content: row.base_content ?? "" } } : { kind: "set", status: "pending_create" };

    case "push-accepted": {
      if (s === "synced") return KEEP;
      const base = { time: event.updateTime, content: event.sent.content };
      // Edited or deleted while the request was under way: the base moves to what the server now holds and
      // the newer local version stays unsynced (a deletion still goes, against the version it now knows).
      if (s === "deleted" || num(row.local_update_time) !== event.sent.stamp) {
        return { kind: "set", status: s === "deleted" ? "deleted" : "dirty", base };
      }
      if (event.owesFields) return { kind: "set", status: "dirty", base, updateTime: event.updateTime };
      if (event.answer) return { kind: "take-server", memo: event.answer };
      return { kind: "set", status: "synced", base, updateTime: event.updateTime };
    }

    case "server-copy":
      if (s === "synced") return { kind: "take-server", memo: event.memo };
      // A pending deletion is pushed later; the push checks for a newer copy first.
      if (s === "deleted") return KEEP;
      // This device's own push, seen before its answer: the server's copy is the text being sent, so it
      // becomes the base and the row stays unsynced until the answer. Merged against the older base, an
      // edit made meanwhile that went back to that base (an undo) would read as no edit and be lost.
      if (event.inFlight !== undefined && event.memo.content === event.inFlight) {
        // (A creation seen this way exists on the server now: the row is an edit of it from here on.)
        return { kind: "set", status: "dirty", base: { time: timestampToSecs(event.memo.updateTime), content: event.memo.content } };
      }
      return mergePlan(row, event.memo);

    case "already-exists": {
      if (s !== "pending_create") return KEEP;
      if (event.memo.content !== (row.content ?? "")) return mergePlan(row, event.memo);
      const time = timestampToSecs(event.memo.updateTime);
      const base = { time, content: event.memo.content };
      return event.sameFields ? { kind: "set", status: "synced", base, updateTime: time } : { kind: "set", status: "dirty", base };
    }

    case "server-gone":
      // Text of its own (or a creation) is kept and created again under its id; anything else goes.
      if (s === "pending_create" || (s === "dirty" && hasOwnText(row))) {
        return { kind: "set", status: "pending_create", base: { time: 0, content: row.base_content ?? "" } };
      }
      return { kind: "remove" };

    case "before-delete": {
      if (s !== "deleted") return KEEP;
      // Never agreed on a version (a creation sent, its answer lost, or a memo brought back here): the
      // server's copy is this device's own only when it holds this text. Another device may have brought
      // the same id back, or edited the created memo, first.
      const foreign = num(row.base_update_time) > 0 ? newerThanBase(row, event.memo) : event.memo.content !== (row.content ?? "");
      if (foreign) return { kind: "take-server", memo: event.memo, notice: "kept-newer-than-delete" };
      return { kind: "send-delete" };
    }
  }
}
