// The local attachment rows: staging offline, the small row operations other modules use, and the moves
// between "pending_create", "synced" and "pending_delete".

import { create } from "@bufbuild/protobuf";
import { AttachmentSchema, type Attachment } from "@quorvale/proto";
import { dbExecute, dbSelect, getLocalStoreUser, newLocalId, parseVoiceMarks, type AttachmentRow } from "../store";
import { attachmentEnv as env } from "./env";
import { readLocalAttachment, removeLocalAttachment, saveAttachmentBytes } from "./files";
import { numberedFileName, splitFileName } from "./names";
import type { LocalFile } from "./types";

export type PathColumn = "local_path" | "thumb_path" | "preview_path";

const ROW_COLUMNS =
  "a.name, a.memo_name, a.filename, a.type, a.size, a.local_path, a.remote_name, a.sync_status, a.thumb_path, a.preview_path, " +
  "a.voice_transcript, a.pending_transcript, a.prev_local_name, a.voice_marks, a.voice_marks_pending, a.creator, a.voice_timeline, a.voice_duration_seconds";

async function fileBytes(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

const nameOf = (file: Blob) => (file instanceof File ? file.name : "") || "file";

export async function stageAttachmentsOffline(memoName: string, items: LocalFile[]): Promise<Attachment[]> {
  const out: Attachment[] = [];
  const given = new Set<string>();
  for (const item of items) {
    const original = nameOf(item.file);
    const localPath = await saveAttachmentBytes(original, await fileBytes(item.file));
    const name = `attachments/${newLocalId()}`;
    let filename: string;
    try {
      filename = await localUniqueFilename(original);
    } catch (e) {
      env.warn("[attachment] 本地命名去重查询失败，保留原名", e);
      filename = original;
    }
    if (given.has(filename)) {
      const { base, ext } = splitFileName(original);
      filename = numberedFileName(base, ext, given);
    }
    given.add(filename);
    const marks = item.voiceMarks ?? [];
    await dbExecute(
      "INSERT INTO attachment (name, memo_name, filename, type, size, local_path, remote_name, sync_status, voice_transcript, " +
        "pending_transcript, voice_marks, voice_marks_pending, voice_timeline, voice_duration_seconds, creator) " +
        "VALUES (?, ?, ?, ?, ?, ?, NULL, 'pending_create', ?, ?, ?, ?, ?, ?, ?)",
      [
        name,
        memoName,
        filename,
        item.file.type,
        item.file.size,
        localPath,
        item.voiceTranscript ?? "",
        item.pendingTranscript ? 1 : 0,
        marks.length ? JSON.stringify(marks) : "",
        marks.length ? 1 : 0,
        item.voiceTimeline ?? "",
        item.voiceDurationSeconds ?? 0,
        getLocalStoreUser() ?? "",
      ],
    );
    out.push(
      create(AttachmentSchema, {
        name,
        memo: memoName,
        filename,
        type: item.file.type,
        size: BigInt(item.file.size),
        voiceTranscript: item.voiceTranscript ?? "",
        voiceTranscriptPending: !!item.pendingTranscript,
        voiceMarks: marks,
        voiceTimeline: item.voiceTimeline ?? "",
      }),
    );
  }
  return out;
}

/** The name itself, else "base (2)ext" … "base (50)ext", the first no row uses; the name when all are taken. */
export async function localUniqueFilename(name: string): Promise<string> {
  const { base, ext } = splitFileName(name);
  const candidates = [name];
  for (let n = 2; n <= 50; n++) candidates.push(`${base} (${n})${ext}`);
  const rows = await dbSelect<{ filename: string }>(
    `SELECT DISTINCT filename FROM attachment WHERE filename IN (${candidates.map(() => "?").join(", ")})`,
    candidates,
  );
  const taken = new Set(rows.map((r) => r.filename));
  return candidates.find((c) => !taken.has(c)) ?? name;
}

/** Moves the memo's rows by the names its text and list still keep. */
export async function applyMemoAttachmentSet(memoName: string, names: Iterable<string>): Promise<void> {
  const keep = new Set(names);
  const rows = await dbSelect<AttachmentRow>(`SELECT ${ROW_COLUMNS} FROM attachment a WHERE a.memo_name = ?`, [memoName]);
  for (const row of rows) {
    const kept = keep.has(row.name) || (!!row.remote_name && keep.has(row.remote_name)) || (!!row.prev_local_name && keep.has(row.prev_local_name));
    if (row.sync_status === "pending_delete") {
      if (kept) await dbExecute("UPDATE attachment SET sync_status = 'synced' WHERE name = ?", [row.name]);
    } else if (!kept && row.sync_status === "pending_create") {
      await dropStagedAttachment(row);
    } else if (!kept && row.sync_status === "synced") {
      await dbExecute("UPDATE attachment SET sync_status = 'pending_delete' WHERE name = ?", [row.name]);
    }
  }
}

export async function assignAttachmentsToMemo(names: string[], memoName: string): Promise<void> {
  if (names.length === 0) return;
  await dbExecute(
    `UPDATE attachment SET memo_name = ? WHERE sync_status != 'pending_delete' AND name IN (${names.map(() => "?").join(", ")})`,
    [memoName, ...names],
  );
}

export async function findAttachmentRow(name: string): Promise<AttachmentRow | null> {
  const rows = await dbSelect<AttachmentRow>(
    `SELECT ${ROW_COLUMNS} FROM attachment a WHERE a.remote_name = ? OR a.name = ? OR a.prev_local_name = ? LIMIT 1`,
    [name, name, name],
  );
  return rows[0] ?? null;
}

async function setPath(column: PathColumn, name: string, path: string | null): Promise<boolean> {
  const r = await dbExecute(`UPDATE attachment SET ${column} = ? WHERE name = ? OR remote_name = ?`, [path, name, name]);
  return r.rowsAffected > 0;
}

export const setAttachmentLocalPath = (name: string, path: string) => setPath("local_path", name, path);
export const setAttachmentThumbPath = (name: string, path: string) => setPath("thumb_path", name, path);
export const setAttachmentPreviewPath = (name: string, path: string) => setPath("preview_path", name, path);

export async function clearAttachmentPath(name: string, column: PathColumn): Promise<void> {
  await setPath(column, name, null);
}

export async function markAttachmentUploaded(stagedName: string, serverName: string): Promise<void> {
  await dbExecute("UPDATE attachment SET name = ?, remote_name = ?, prev_local_name = ?, sync_status = 'synced' WHERE name = ?", [
    serverName,
    serverName,
    stagedName,
    stagedName,
  ]);
}

export async function setVoiceMarksLocally(name: string, marks: number[]): Promise<boolean> {
  const r = await dbExecute("UPDATE attachment SET voice_marks = ?, voice_marks_pending = 1 WHERE name = ? OR remote_name = ?", [
    marks.length ? JSON.stringify(marks) : "",
    name,
    name,
  ]);
  return r.rowsAffected > 0;
}

export async function clearVoiceMarksPending(name: string): Promise<void> {
  await dbExecute("UPDATE attachment SET voice_marks_pending = 0 WHERE name = ? OR remote_name = ?", [name, name]);
}

function rowToAttachment(row: AttachmentRow): Attachment {
  return create(AttachmentSchema, {
    name: row.remote_name || row.name,
    memo: row.memo_name,
    filename: row.filename ?? "",
    type: row.type ?? "",
    size: BigInt(Math.trunc(Number(row.size) || 0)),
    voiceTranscript: row.voice_transcript ?? "",
    voiceTranscriptPending: Number(row.pending_transcript) === 1,
    voiceMarks: parseVoiceMarks(row.voice_marks),
    voiceTimeline: row.voice_timeline ?? "",
  });
}

async function userRows(state: "live" | "pending_delete"): Promise<AttachmentRow[]> {
  const user = getLocalStoreUser();
  if (!user) return [];
  const cond = state === "live" ? "a.sync_status != 'pending_delete'" : "a.sync_status = 'pending_delete'";
  return dbSelect<AttachmentRow>(
    `SELECT ${ROW_COLUMNS} FROM attachment a JOIN memo m ON m.name = a.memo_name WHERE m.creator = ? AND ${cond} ORDER BY a.name`,
    [user],
  );
}

export async function listLocalAttachments(): Promise<Attachment[]> {
  return (await userRows("live")).map(rowToAttachment);
}

export function pendingDeleteAttachments(): Promise<AttachmentRow[]> {
  return userRows("pending_delete");
}

export async function dropStagedAttachment(row: Pick<AttachmentRow, "name" | "local_path" | "thumb_path" | "preview_path">): Promise<void> {
  for (const path of [row.local_path, row.thumb_path, row.preview_path]) await removeLocalAttachment(path);
  await dbExecute("DELETE FROM attachment WHERE name = ?", [row.name]);
}

/** The staged file of a row as a file object for the upload. */
export async function stagedFileOf(row: AttachmentRow): Promise<File> {
  if (!row.local_path) throw new Error("missing local_path");
  const bytes = await readLocalAttachment(row.local_path);
  return new File([bytes as BlobPart], row.filename, { type: row.type });
}
