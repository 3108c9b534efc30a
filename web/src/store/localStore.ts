// The local store's user, the sync-state table, and the synced attachment rows of server memos.

import type { Attachment } from "@quorvale/proto";
import { dbBatch, dbExecute, dbSelect, type SqlStatement } from "./db";
import { attachmentRowToProto } from "./memoMap";
import { nowSecs } from "./rows";

// ---- local store user ----

// Kept on its own so the page can set the user without loading the store.
export { getLocalStoreUser, localStoreUserName, setLocalStoreUser, takeEarlyReadFlag } from "./storeUser";

// ---- sync state ----

export const SYNC_STATE_KEYS = [
  "last_pull_cursor",
  "device_id",
  "initial_sync_done",
  "last_sync_at",
  "reconciled_at",
  "reconcile_version",
  "reading_backfill_repull_done",
  "reading_relation_cursor",
  "templates_cache",
  "templates_pending",
] as const;
export type SyncStateKeyName = (typeof SYNC_STATE_KEYS)[number];

export function syncStateKey(keyName: SyncStateKeyName, user: string): string {
  return `${keyName}:${user}`;
}

export async function getSyncState(key: string): Promise<string> {
  const rows = await dbSelect<{ value: unknown }>("SELECT value FROM sync_state WHERE key = ? LIMIT 1", [key]);
  const v = rows[0]?.value;
  return typeof v === "string" ? v : v === null || v === undefined ? "" : String(v);
}

export async function hasSyncState(key: string): Promise<boolean> {
  return (await dbSelect("SELECT 1 AS x FROM sync_state WHERE key = ? LIMIT 1", [key])).length > 0;
}

export async function setSyncState(key: string, value: string): Promise<void> {
  await dbExecute(
    "INSERT INTO sync_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [key, value],
  );
}

/** Gives this device an id for the user once (it marks the conflict copies made here). */
export async function ensureDeviceId(user: string): Promise<void> {
  if (!user) return;
  const key = syncStateKey("device_id", user);
  if (await getSyncState(key)) return;
  await setSyncState(key, crypto.randomUUID());
}

export async function setLastSyncAt(user: string, secs: number = nowSecs()): Promise<void> {
  if (!user) return;
  await setSyncState(syncStateKey("last_sync_at", user), String(Math.floor(secs)));
}

// ---- synced attachment rows ----

interface KeptAttachmentFields {
  voice_marks: string;
  voice_timeline: string;
  voice_duration_seconds: number;
  local_path: string | null;
  thumb_path: string | null;
  preview_path: string | null;
}

/** Replaces the memo's synced attachment rows by the server's list, in one transaction. */
export async function storeServerAttachments(memoName: string, attachments: Attachment[]): Promise<void> {
  const kept = await keptAttachmentFields([memoName]);
  await dbBatch(attachmentStatements(memoName, attachments, kept));
}

export async function keptAttachmentFields(memoNames: string[]): Promise<Map<string, KeptAttachmentFields>> {
  const kept = new Map<string, KeptAttachmentFields>();
  for (let i = 0; i < memoNames.length; i += 500) {
    const chunk = memoNames.slice(i, i + 500);
    const rows = await dbSelect<KeptAttachmentFields & { name: string }>(
      "SELECT name, voice_marks, voice_timeline, voice_duration_seconds, local_path, thumb_path, preview_path FROM attachment " +
        `WHERE sync_status = 'synced' AND (memo_name IN (${chunk.map(() => "?").join(", ")}) OR memo_name = '')`,
      chunk,
    );
    for (const r of rows) kept.set(r.name, r);
  }
  return kept;
}

export function attachmentStatements(memoName: string, attachments: Attachment[], kept: Map<string, KeptAttachmentFields>): SqlStatement[] {
  const statements: SqlStatement[] = [
    { query: "DELETE FROM attachment WHERE memo_name = ? AND sync_status = 'synced'", values: [memoName] },
  ];
  for (const a of attachments) {
    const old = kept.get(a.name);
    let marks = "";
    let marksPending = 0;
    if (a.voiceMarks.length) marks = JSON.stringify(a.voiceMarks);
    else if (old?.voice_marks) {
      marks = old.voice_marks;
      marksPending = 1;
    }
    const timeline = a.voiceTimeline || old?.voice_timeline || "";
    const duration = old && Number(old.voice_duration_seconds) > 0 ? Number(old.voice_duration_seconds) : 0;
    // The media cache's files stay valid for the same server attachment: keep their paths.
    statements.push({
      query:
        "INSERT INTO attachment (name, remote_name, memo_name, filename, type, size, local_path, thumb_path, preview_path, sync_status, " +
        "voice_transcript, pending_transcript, voice_marks, voice_marks_pending, voice_timeline, voice_duration_seconds) " +
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'synced', ?, ?, ?, ?, ?, ?) ON CONFLICT(name) DO UPDATE SET " +
        "remote_name = excluded.remote_name, memo_name = excluded.memo_name, filename = excluded.filename, type = excluded.type, " +
        "size = excluded.size, sync_status = 'synced', voice_transcript = excluded.voice_transcript, " +
        "pending_transcript = excluded.pending_transcript, voice_marks = excluded.voice_marks, " +
        "voice_marks_pending = excluded.voice_marks_pending, voice_timeline = excluded.voice_timeline, " +
        "voice_duration_seconds = excluded.voice_duration_seconds",
      values: [
        a.name,
        a.name,
        memoName,
        a.filename,
        a.type,
        Number(a.size ?? 0n),
        old?.local_path ?? null,
        old?.thumb_path ?? null,
        old?.preview_path ?? null,
        a.voiceTranscript ?? "",
        a.voiceTranscriptPending ? 1 : 0,
        marks,
        marksPending,
        timeline,
        duration,
      ],
    });
  }
  return statements;
}

export async function loadAttachmentsByMemo(memoNames: string[]): Promise<Map<string, Attachment[]>> {
  const out = new Map<string, Attachment[]>();
  if (memoNames.length === 0) return out;
  // Stay well under SQLite's bound-parameter limit.
  for (let i = 0; i < memoNames.length; i += 500) {
    const chunk = memoNames.slice(i, i + 500);
    const rows = await dbSelect<Parameters<typeof attachmentRowToProto>[0]>(
      "SELECT name, memo_name, filename, type, size, voice_transcript, pending_transcript, voice_marks, voice_timeline, voice_duration_seconds " +
        `FROM attachment WHERE sync_status NOT IN ('pending_delete') AND memo_name IN (${chunk.map(() => "?").join(", ")})`,
      chunk,
    );
    for (const r of rows) {
      let list = out.get(r.memo_name);
      if (!list) out.set(r.memo_name, (list = []));
      list.push(attachmentRowToProto(r));
    }
  }
  return out;
}

export async function loadAttachmentTypesByMemo(): Promise<Map<string, string[]>> {
  const rows = await dbSelect<{ memo_name: string; type: string }>(
    "SELECT memo_name, type FROM attachment WHERE sync_status NOT IN ('pending_delete') AND memo_name != ''",
  );
  const out = new Map<string, string[]>();
  for (const r of rows) {
    let list = out.get(r.memo_name);
    if (!list) out.set(r.memo_name, (list = []));
    list.push(typeof r.type === "string" ? r.type : "");
  }
  return out;
}
