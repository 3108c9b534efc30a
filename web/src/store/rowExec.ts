// The executor of row plans: reads the row, asks `transition` for the plan and writes it under a guard on
// the row as read (state, version stamp and text). When the row changed in between, it is read again and
// planned again; after the last try it is left as it is for the next sync, so nothing newer is overwritten.
// The only writer of a memo row's sync state.

import { pushInFlight } from "./inFlight";
import type { Memo } from "@quorvale/proto";
import { dbBatch, dbExecute, dbSelect, type SqlStatement, type SqlValue } from "./db";
import { env } from "./env";
import { buildLocalMemoRow, localSnippet, NEXT_STAMP_SQL } from "./localRow";
import { getSyncState, storeServerAttachments, syncStateKey, keptAttachmentFields, attachmentStatements } from "./localStore";
import { mergeContentTags } from "./merge";
import { protoToMemoRow, timestampToSecs, visibilityFromText } from "./memoMap";
import { transition, type Plan, type RowEvent } from "./rowState";
import { nowSecs, num, type MemoRow } from "./rows";
import { localStoreUserName } from "./storeUser";

export const CONFLICT_COPY_TAG = "#冲突副本";

const MEMO_COLUMNS = [
  "name",
  "state",
  "creator",
  "create_time",
  "update_time",
  "display_time",
  "content",
  "visibility",
  "pinned",
  "tags",
  "parent",
  "snippet",
  "payload",
  "sync_status",
  "base_update_time",
  "local_update_time",
  "deleted_at",
  "base_content",
] as const;

const UPSERT_MEMO_SQL =
  `INSERT INTO memo (${MEMO_COLUMNS.join(", ")}) VALUES (${MEMO_COLUMNS.map(() => "?").join(", ")}) ` +
  "ON CONFLICT(name) DO UPDATE SET state = excluded.state, creator = excluded.creator, create_time = excluded.create_time, " +
  "update_time = excluded.update_time, display_time = excluded.display_time, content = excluded.content, " +
  "visibility = excluded.visibility, pinned = excluded.pinned, tags = excluded.tags, parent = excluded.parent, " +
  "snippet = excluded.snippet, payload = excluded.payload, sync_status = 'synced', " +
  "base_update_time = excluded.update_time, base_content = excluded.content, deleted_at = 0";

/** The row as read, for the guard: only that row is written. */
const GUARD = "memo.sync_status = ? AND memo.local_update_time = ? AND memo.content IS ?";
const guardValues = (row: MemoRow): SqlValue[] => [row.sync_status, row.local_update_time, row.content];

function rowValues(row: MemoRow): SqlValue[] {
  return MEMO_COLUMNS.map((c) => (row as unknown as Record<string, SqlValue>)[c]);
}

function requireCreator(memo: Memo): void {
  if (!memo.creator) throw new Error("Cannot store a memo without a creator");
}

export async function readMemoRow(name: string): Promise<MemoRow | undefined> {
  return (await dbSelect<MemoRow>("SELECT * FROM memo WHERE name = ? LIMIT 1", [name]))[0];
}

/** The server copy as a statement: inserted, or written over the row read (absent: over a synced row only). */
function takeServerStatement(memo: Memo, row: MemoRow | undefined): SqlStatement {
  requireCreator(memo);
  const values = rowValues(protoToMemoRow(memo));
  if (!row) return { query: `${UPSERT_MEMO_SQL} WHERE memo.sync_status = 'synced'`, values };
  return { query: `${UPSERT_MEMO_SQL} WHERE ${GUARD}`, values: [...values, ...guardValues(row)] };
}

type FilePaths = { local_path: string | null; thumb_path: string | null; preview_path: string | null };

export async function removeDataFiles(files: FilePaths[]): Promise<void> {
  for (const f of files) {
    for (const path of [f.local_path, f.thumb_path, f.preview_path]) {
      if (!path) continue;
      try {
        await env.removeDataFile(path);
      } catch {
        // a file that cannot be removed does not keep the rows
      }
    }
  }
}

async function attachmentFiles(name: string): Promise<FilePaths[]> {
  return dbSelect<FilePaths>("SELECT local_path, thumb_path, preview_path FROM attachment WHERE memo_name = ?", [name]);
}

/** The text kept in a conflict copy: the local text, the tag, a link to the server's memo and this device. */
async function conflictCopyText(row: MemoRow, memo: Memo): Promise<string> {
  let text = row.content ?? "";
  if (!text.includes(CONFLICT_COPY_TAG)) text += `\n\n${CONFLICT_COPY_TAG}`;
  const serverId = memo.name.startsWith("memos/") ? memo.name.slice("memos/".length) : memo.name;
  text += `\n\n[[memo:${serverId}]]`;
  const user = localStoreUserName() || row.creator;
  const device = user ? await getSyncState(syncStateKey("device_id", user)) : "";
  if (device) text += `\n<!-- device:${device} -->`;
  return text;
}

/** Columns a local write sets besides the sync state (built from the row as read). */
export interface LocalChange {
  sets: string[];
  values: SqlValue[];
}

/** Writes one plan against the row it was computed from; false when the row changed meanwhile. */
async function execute(row: MemoRow | undefined, plan: Plan, event: RowEvent, change: LocalChange | null): Promise<boolean> {
  switch (plan.kind) {
    case "keep":
    case "send-delete":
      return true;

    case "take-server": {
      const [res] = await dbBatch([takeServerStatement(plan.memo, row)]);
      if (res.rowsAffected === 0) return false;
      await storeServerAttachments(plan.memo.name, plan.memo.attachments);
      return true;
    }

    case "merge": {
      const t = nowSecs();
      const res = await dbExecute(
        "UPDATE memo SET content = ?, tags = ?, snippet = ?, update_time = ?, display_time = ?, " +
          `local_update_time = ${NEXT_STAMP_SQL}, sync_status = 'dirty', base_update_time = ?, base_content = ? WHERE name = ? AND ${GUARD}`,
        [plan.content, mergeContentTags(plan.content), localSnippet(plan.content), t, t, t, timestampToSecs(plan.memo.updateTime), plan.memo.content, row!.name, ...guardValues(row!)],
      );
      return res.rowsAffected > 0;
    }

    case "conflict-copy": {
      const r = row!;
      const copy = await buildLocalMemoRow({
        content: await conflictCopyText(r, plan.memo),
        visibility: visibilityFromText(r.visibility),
        creator: localStoreUserName() || r.creator,
      });
      // The copy and the row's new text in one transaction, both only while the row is as read.
      const [inserted, taken] = await dbBatch([
        {
          query:
            `INSERT INTO memo (${MEMO_COLUMNS.join(", ")}) SELECT ${MEMO_COLUMNS.map(() => "?").join(", ")} ` +
            `WHERE EXISTS (SELECT 1 FROM memo WHERE name = ? AND ${GUARD})`,
          values: [...rowValues(copy), r.name, ...guardValues(r)],
        },
        takeServerStatement(plan.memo, r),
      ]);
      if (inserted.rowsAffected === 0 || taken.rowsAffected === 0) return false;
      await storeServerAttachments(plan.memo.name, plan.memo.attachments);
      return true;
    }

    case "set": {
      const sets: string[] = [];
      const values: SqlValue[] = [];
      const local = event.kind === "local-edit" || event.kind === "local-delete";
      if (local && change) {
        sets.push(...change.sets);
        values.push(...change.values);
      }
      sets.push("sync_status = ?");
      values.push(plan.status);
      if (plan.base) {
        sets.push("base_update_time = ?", "base_content = ?");
        values.push(plan.base.time, plan.base.content);
      }
      if (plan.updateTime !== undefined) {
        sets.push("update_time = ?");
        values.push(plan.updateTime);
      }
      if (local) {
        // Every local write advances the version stamp strictly: guarded write-backs compare it.
        const t = nowSecs();
        if (event.kind === "local-delete") {
          sets.push("deleted_at = ?");
          values.push(t);
        }
        sets.push(`local_update_time = ${NEXT_STAMP_SQL}`);
        values.push(t);
      }
      const res = await dbExecute(`UPDATE memo SET ${sets.join(", ")} WHERE name = ? AND ${GUARD}`, [...values, row!.name, ...guardValues(row!)]);
      return res.rowsAffected > 0;
    }

    case "remove": {
      const files = await attachmentFiles(row!.name);
      const [removed] = await dbBatch([
        { query: `DELETE FROM memo WHERE name = ? AND ${GUARD}`, values: [row!.name, ...guardValues(row!)] },
        { query: "DELETE FROM attachment WHERE memo_name = ? AND NOT EXISTS (SELECT 1 FROM memo WHERE name = ?)", values: [row!.name, row!.name] },
      ]);
      if (removed.rowsAffected === 0) return false;
      await removeDataFiles(files);
      return true;
    }
  }
}

export interface RowOutcome {
  /** The plan last computed. */
  plan: Plan;
  /** Whether it was written (false: the row kept changing; it waits for the next sync). */
  done: boolean;
  /** The row it was computed from. */
  row: MemoRow | undefined;
}

const ATTEMPTS = 2;

/**
 * Raises an event on a row: read, plan, guarded write, and again from a fresh read when the row changed.
 * `change` adds the columns of a local write, built from the row as read (null: nothing to write).
 */
export async function applyRowEvent(
  name: string,
  event: RowEvent,
  change?: (row: MemoRow) => Promise<LocalChange | null>,
): Promise<RowOutcome> {
  let outcome: RowOutcome = { plan: { kind: "keep" }, done: false, row: undefined };
  if (event.kind === "server-copy" && event.inFlight === undefined) {
    const inFlight = pushInFlight(name);
    if (inFlight !== undefined) event = { ...event, inFlight };
  }
  for (let attempt = 0; attempt < ATTEMPTS; attempt++) {
    const row = await readMemoRow(name);
    const plan = transition(row, event);
    let extra: LocalChange | null = null;
    if (change && row && plan.kind === "set") {
      extra = await change(row);
      if (!extra) return { plan: { kind: "keep" }, done: true, row };
    }
    outcome = { plan, done: await execute(row, plan, event, extra), row };
    if (outcome.done) return outcome;
    if (attempt === 0 && plan.kind === "merge") env.warn("[sync] 冲突写回撞上本地新改动，用最新内容重合并一次", name);
  }
  return outcome;
}

/**
 * Server copies of many memos: rows absent or synced take them in one transaction (each only while still
 * synced when written). With `merge`, rows with unsynced work are then planned one by one (a pulled page);
 * without it they keep their text and only their synced attachment rows follow the server (a download).
 * Returns the names whose rows were planned a merge or conflict copy.
 */
export async function applyServerCopies(memos: Memo[], options: { merge: boolean } = { merge: true }): Promise<string[]> {
  if (memos.length === 0) return [];
  for (const memo of memos) requireCreator(memo);
  const rows = options.merge ? await readMemoRows(memos.map((m) => m.name)) : new Map<string, MemoRow>();
  const plain: Memo[] = [];
  const unsynced: Memo[] = [];
  for (const m of memos) {
    const row = rows.get(m.name);
    if (!row || row.sync_status === "synced") plain.push(m);
    else unsynced.push(m);
  }
  if (plain.length > 0) {
    const kept = await keptAttachmentFields(plain.map((m) => m.name));
    const statements: SqlStatement[] = [];
    for (const memo of plain) {
      statements.push(takeServerStatement(memo, undefined));
      statements.push(...attachmentStatements(memo.name, memo.attachments, kept));
    }
    await dbBatch(statements);
  }
  const conflicts: string[] = [];
  for (const m of unsynced) {
    const { plan } = await applyRowEvent(m.name, { kind: "server-copy", memo: m });
    if (plan.kind === "merge" || plan.kind === "conflict-copy") conflicts.push(m.name);
  }
  return conflicts;
}

/** Writes a new local memo's row (a pending creation). */
export async function insertLocalMemoRow(row: MemoRow): Promise<void> {
  await dbExecute(`INSERT INTO memo (${MEMO_COLUMNS.join(", ")}) VALUES (${MEMO_COLUMNS.map(() => "?").join(", ")})`, rowValues({ ...row, sync_status: "pending_create" }));
}

/** The rows of these names, by name (names without a row are missing). */
export async function readMemoRows(names: string[]): Promise<Map<string, MemoRow>> {
  const out = new Map<string, MemoRow>();
  for (let i = 0; i < names.length; i += 500) {
    const chunk = names.slice(i, i + 500);
    for (const r of await dbSelect<MemoRow>(`SELECT * FROM memo WHERE name IN (${chunk.map(() => "?").join(", ")})`, chunk)) out.set(r.name, r);
  }
  return out;
}

/** The user has a reading-app memo stored before the reading field existed (its pull must be redone). */
export async function unfinishedReadingImport(user: string): Promise<boolean> {
  const found = await dbSelect(
    "SELECT 1 AS x FROM memo WHERE creator = ? AND instr(payload, '\"source\":\"weread\"') > 0 AND instr(payload, '\"reading\":') = 0 LIMIT 1",
    [user],
  );
  return found.length > 0;
}

/** Every row of the user (deleted ones waiting for their push too), oldest local version first. */
export async function memoRowsOf(user: string): Promise<MemoRow[]> {
  return dbSelect<MemoRow>("SELECT * FROM memo WHERE creator = ? ORDER BY local_update_time, name", [user]);
}

/** The rows of the user in one sync state, oldest local version first (what a push sends, in order). */
export async function rowsInState(user: string, status: "pending_create" | "dirty" | "deleted"): Promise<MemoRow[]> {
  return dbSelect<MemoRow>("SELECT * FROM memo WHERE creator = ? AND sync_status = ? ORDER BY local_update_time ASC", [user, status]);
}

/** Names of the user's synced top-level memos in the normal state (what the reconcile checks). */
export async function syncedTopLevelMemos(user: string): Promise<{ name: string; payload: string }[]> {
  return dbSelect<{ name: string; payload: string }>(
    "SELECT name, payload FROM memo WHERE creator = ? AND sync_status = 'synced' AND state = 'NORMAL' AND (parent IS NULL OR parent = '')",
    [user],
  );
}

/**
 * The newest server version this device knows of: a synced row's update time, and for a row with unsynced
 * work the server version it is based on. (Counting synced rows alone made a row the server keeps refusing
 * rewind the cursor on every cycle.)
 */
export async function newestKnownServerTime(user: string): Promise<number> {
  const rows = await dbSelect<{ max_ut: number }>(
    "SELECT COALESCE(MAX(CASE WHEN sync_status = 'synced' THEN update_time WHEN sync_status IN ('dirty', 'deleted') THEN base_update_time ELSE 0 END), 0) AS max_ut " +
      "FROM memo WHERE creator = ?",
    [user],
  );
  return num(rows[0]?.max_ut);
}

/** Rows of this user that hold work not yet on the server. */
export async function unsyncedRowCount(user: string): Promise<number> {
  const rows = await dbSelect<{ n: number }>("SELECT COUNT(*) AS n FROM memo WHERE creator = ? AND sync_status != 'synced'", [user]);
  return num(rows[0]?.n);
}

/** Server copies that replace only rows without unsynced work (a download, a created memo, a comment). */
export async function upsertServerMemos(memos: Memo[]): Promise<void> {
  await applyServerCopies(memos, { merge: false });
}

export async function upsertServerMemo(memo: Memo): Promise<void> {
  await applyServerCopies([memo], { merge: false });
}

export type GoneOutcome = "revived" | "removed" | "kept";

/** What a "server-gone" event did to the row. */
export function goneOutcome(outcome: RowOutcome): GoneOutcome {
  if (!outcome.done) return "kept";
  if (outcome.plan.kind === "remove") return "removed";
  if (outcome.plan.kind === "set" && outcome.plan.status === "pending_create") return "revived";
  return "kept";
}
