// The row side of the three-way merge: merge a server version into a row with unsynced edits, or keep the
// local text in a conflict copy when the row has no base; and the per-user device id.

import type { Memo } from "@quorvale/proto";
import { dbExecute, dbSelect } from "./db";
import { env } from "./env";
import { getSyncState, setSyncState, syncStateKey, writeServerMemo } from "./local-store";
import { mergeContentTags, mergeThreeWay, stripConflictMarkers } from "./merge";
import { timestampToSecs, visibilityFromText } from "./memo-map";
import { nowSecs, num, type MemoRow } from "./rows";
import { createLocalMemo, localSnippet, NEXT_STAMP_SQL } from "./writes";

export const CONFLICT_COPY_TAG = "#冲突副本";

export function isAlreadyMergeBase(row: Pick<MemoRow, "base_update_time" | "base_content">, memo: Memo): boolean {
  const t = timestampToSecs(memo.updateTime);
  return t > 0 && t <= num(row.base_update_time) && memo.content === (row.base_content ?? "");
}

export async function writeMergedRow(name: string, merged: string, memo: Memo, guard?: number): Promise<boolean> {
  const t = nowSecs();
  const values = [merged, mergeContentTags(merged), localSnippet(merged), t, t, t, timestampToSecs(memo.updateTime), memo.content, name];
  let sql =
    "UPDATE memo SET content = ?, tags = ?, snippet = ?, update_time = ?, display_time = ?, " +
    `local_update_time = ${NEXT_STAMP_SQL}, sync_status = 'dirty', base_update_time = ?, base_content = ? WHERE name = ?`;
  if (guard !== undefined) {
    sql += " AND local_update_time = ?";
    values.push(guard);
  }
  return (await dbExecute(sql, values)).rowsAffected > 0;
}

export async function ensureDeviceId(user: string): Promise<void> {
  if (!user) return;
  const key = syncStateKey("device_id", user);
  if (await getSyncState(key)) return;
  await setSyncState(key, crypto.randomUUID());
}

export async function createConflictCopy(row: MemoRow, memo: Memo, user: string): Promise<boolean> {
  let text = row.content ?? "";
  if (!text.includes(CONFLICT_COPY_TAG)) text += `\n\n${CONFLICT_COPY_TAG}`;
  const serverId = memo.name.startsWith("memos/") ? memo.name.slice("memos/".length) : memo.name;
  text += `\n\n[[memo:${serverId}]]`;
  const device = user ? await getSyncState(syncStateKey("device_id", user)) : "";
  if (device) text += `\n<!-- device:${device} -->`;
  await createLocalMemo({ content: text, visibility: visibilityFromText(row.visibility), creator: user });
  return writeServerMemo(memo, { expectLocalUpdateTime: num(row.local_update_time) });
}

/**
 * Merges the server version into a row that holds unsynced edits. Every write is guarded by the stamp the
 * merge was computed from; when the row changed meanwhile it is read again and merged once more, still
 * guarded. A second miss leaves the row dirty for the next sync to merge, so no edit is overwritten.
 */
export async function mergeIntoRow(row: MemoRow, memo: Memo, user: string, attempt: 0 | 1 = 0): Promise<void> {
  const base = row.base_content ?? "";
  const hasBase = base.trim() !== "" || num(row.base_update_time) > 0;
  let written: boolean;
  if (hasBase) {
    const content = row.content ?? "";
    const local = stripConflictMarkers(content) ?? content;
    const merged = mergeThreeWay(base, local, memo.content).content;
    written = await writeMergedRow(row.name, merged, memo, num(row.local_update_time));
  } else {
    written = await createConflictCopy(row, memo, user);
  }
  if (written || attempt === 1) return;
  const again = (await dbSelect<MemoRow>("SELECT * FROM memo WHERE name = ? LIMIT 1", [row.name]))[0];
  if (!again) return;
  env.warn("[sync] 冲突写回撞上本地新改动，用最新内容重合并一次", row.name);
  await mergeIntoRow(again, memo, user, 1);
}
