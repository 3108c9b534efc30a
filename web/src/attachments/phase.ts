// The attachment phase that opens every online sync cycle: staged files go up, marks that did not reach
// the server are sent again, attachments removed from their memos are deleted, markers move from staged
// names to server names, and each touched memo's attachment list is declared to the server.

import { Code, ConnectError } from "@connectrpc/connect";
import { applyRowEvent, dbExecute, dbSelect, getLocalStoreUser, parseVoiceMarks, readMemoRow, type AttachmentRow } from "../store";
import { MARKER_PREFIXES } from "../format/markers";
import { attachmentEnv as env } from "./env";
import { removeLocalAttachment } from "./files";
import { announceMarkersRewritten, resolveMarkerNames, rewriteMarkerNames } from "./markers";
import { clearVoiceMarksPending, markAttachmentUploaded, pendingDeleteAttachments, stagedFileOf } from "./rows";
import { uploadFiles } from "./upload";

export interface AttachmentPhaseResult {
  uploaded: number;
  uploadFailed: number;
  deleted: number;
  deleteFailed: number;
  markersRewrote: number;
  relinked: number;
}

/** Memo name → the attachment set last declared with success (names sorted, joined by "|"). */
const lastLinkedSets = new Map<string, string>();

export function resetLinkedSets(): void {
  lastLinkedSets.clear();
}

export function isNotFoundError(e: unknown): boolean {
  if (e instanceof ConnectError && e.code === Code.NotFound) return true;
  return /not found/i.test(e instanceof Error ? e.message : String(e));
}

/** Every page of the server's list of the memo's attachments. */
async function serverAttachmentNames(memoName: string): Promise<string[]> {
  const names: string[] = [];
  let pageToken = "";
  for (;;) {
    const res = await env.memos.listMemoAttachments({ name: memoName, pageToken });
    names.push(...res.attachments.map((a) => a.name));
    if (!res.nextPageToken || res.nextPageToken === pageToken) return names;
    pageToken = res.nextPageToken;
  }
}

/**
 * Declares the memo's synced attachments to the server, together with those only the server knows. When the
 * server's list cannot be read the declaration is not made (its error goes to the caller): a set built from
 * the local rows alone would unlink attachments added elsewhere.
 */
export async function linkSyncedAttachmentsToMemo(memoName: string, options: { force?: boolean } = {}): Promise<void> {
  const local = await dbSelect<Pick<AttachmentRow, "name" | "remote_name">>(
    "SELECT name, remote_name FROM attachment WHERE memo_name = ? AND sync_status = 'synced' AND remote_name IS NOT NULL ORDER BY rowid",
    [memoName],
  );
  const excluded = new Set(
    (await pendingDeleteAttachments()).filter((r) => r.memo_name === memoName).map((r) => r.remote_name || r.name),
  );
  const server = await serverAttachmentNames(memoName);
  const set: string[] = [];
  for (const n of [...server, ...local.map((r) => r.remote_name || r.name)]) {
    if (!excluded.has(n) && !set.includes(n)) set.push(n);
  }
  const signature = [...set].sort().join("|");
  if (!options.force && lastLinkedSets.get(memoName) === signature) return;
  await env.memos.setMemoAttachments({ name: memoName, attachments: set.map((name) => ({ name })) });
  lastLinkedSets.set(memoName, signature);
}

async function uploadStaged(result: AttachmentPhaseResult, touched: string[]): Promise<void> {
  const user = getLocalStoreUser();
  if (!user) return;
  const rows = await dbSelect<AttachmentRow>(
    "SELECT a.* FROM attachment a JOIN memo m ON m.name = a.memo_name " +
      "WHERE a.sync_status = 'pending_create' AND a.memo_name != '' AND m.creator = ? ORDER BY a.name",
    [user],
  );
  for (const row of rows) {
    try {
      const file = await stagedFileOf(row);
      const marks = parseVoiceMarks(row.voice_marks);
      const [answer] = await uploadFiles(
        [
          {
            file,
            previewUrl: "",
            voiceTranscript: row.voice_transcript || undefined,
            pendingTranscript: Number(row.pending_transcript) === 1,
            voiceMarks: marks.length ? marks : undefined,
            voiceTimeline: row.voice_timeline || undefined,
            voiceDurationSeconds: Number(row.voice_duration_seconds) > 0 ? Number(row.voice_duration_seconds) : undefined,
          },
        ],
        { stagePendingMarks: false, stagePendingTimeline: false },
      );
      if (!answer?.name) throw new Error("upload failed");
      await markAttachmentUploaded(row.name, answer.name);
      if (!touched.includes(row.memo_name)) touched.push(row.memo_name);
      result.uploaded++;
    } catch (e) {
      env.warn("[sync] 附件上传失败，下一轮重试", row.name, e);
      result.uploadFailed++;
    }
  }
}

async function retryMarks(): Promise<void> {
  const user = getLocalStoreUser();
  if (!user) return;
  const rows = await dbSelect<AttachmentRow>(
    "SELECT a.* FROM attachment a LEFT JOIN memo m ON m.name = a.memo_name " +
      "WHERE a.sync_status = 'synced' AND a.voice_marks_pending = 1 AND ((a.memo_name = '' AND a.creator = ?) OR m.creator = ?)",
    [user, user],
  );
  for (const row of rows) {
    const name = row.remote_name || row.name;
    try {
      await env.attachments.updateAttachment({ attachment: { name, voiceMarks: parseVoiceMarks(row.voice_marks) }, updateMask: { paths: ["voice_marks"] } });
      await clearVoiceMarksPending(row.name);
    } catch (e) {
      env.warn("[sync] 打点补传失败，下一轮重试", row.name, e);
    }
  }
}

async function deleteRemoved(result: AttachmentPhaseResult, touched: string[]): Promise<void> {
  for (const row of await pendingDeleteAttachments()) {
    try {
      await env.attachments.deleteAttachment({ name: row.remote_name || row.name });
      await removeLocalAttachment(row.local_path);
      await dbExecute("DELETE FROM attachment WHERE name = ?", [row.name]);
      if (!touched.includes(row.memo_name)) touched.push(row.memo_name);
      result.deleted++;
    } catch (e) {
      env.warn("[sync] 附件删除失败，下一轮重试", row.name, e);
      result.deleteFailed++;
    }
  }
}

/** Memos whose text still names an attachment by the staged name it had before its upload. */
async function staleMarkerMemos(): Promise<string[]> {
  try {
    const holds = MARKER_PREFIXES.map(() => "instr(m.content, ? || a.prev_local_name) > 0").join(" OR ");
    const rows = await dbSelect<{ name: string }>(
      "SELECT DISTINCT m.name AS name FROM memo m JOIN attachment a ON a.memo_name = m.name " +
        `WHERE m.sync_status != 'deleted' AND a.sync_status = 'synced' AND a.prev_local_name IS NOT NULL AND a.prev_local_name != '' AND (${holds}) ` +
        "ORDER BY m.name",
      [...MARKER_PREFIXES],
    );
    return rows.map((r) => r.name);
  } catch (e) {
    env.warn("[sync] 历史行内图标记扫描失败，下一轮重试", e);
    return [];
  }
}

async function rewriteMarkers(candidates: string[]): Promise<number> {
  let rewrote = 0;
  try {
    for (const name of candidates) {
      const row = await readMemoRow(name);
      if (!row || row.sync_status === "deleted" || !MARKER_PREFIXES.some((p) => (row.content ?? "").includes(p))) continue;
      const { pairs, map } = await resolveMarkerNames(row.content);
      if (pairs.length === 0) continue;
      // A local edit of the text alone: a pending creation stays one, anything else becomes dirty.
      const outcome = await applyRowEvent(name, { kind: "local-edit" }, async (current) => {
        if (current.sync_status === "deleted") return null;
        const content = rewriteMarkerNames(current.content ?? "", map).content;
        if (content === current.content) return null;
        return { sets: ["content = ?", "snippet = ?"], values: [content, content.split("\n", 1)[0]!.slice(0, 120)] };
      });
      if (!outcome.done || outcome.plan.kind !== "set") continue;
      announceMarkersRewritten(name, pairs);
      rewrote++;
    }
  } catch (e) {
    env.warn("[sync] 行内图标记改写阶段失败，下一轮重试", e);
    return 0;
  }
  return rewrote;
}

export async function runAttachmentPhase(): Promise<AttachmentPhaseResult> {
  const result: AttachmentPhaseResult = { uploaded: 0, uploadFailed: 0, deleted: 0, deleteFailed: 0, markersRewrote: 0, relinked: 0 };
  const uploadedMemos: string[] = [];
  const deletedMemos: string[] = [];
  await uploadStaged(result, uploadedMemos);
  await retryMarks();
  await deleteRemoved(result, deletedMemos);
  const candidates = [...new Set([...uploadedMemos, ...(await staleMarkerMemos())])];
  result.markersRewrote = await rewriteMarkers(candidates);
  for (const name of new Set([...candidates, ...deletedMemos].filter(Boolean))) {
    try {
      await linkSyncedAttachmentsToMemo(name);
      result.relinked++;
    } catch (e) {
      if (!isNotFoundError(e)) throw e;
      env.warn("[sync] memo 不在服务端，跳过附件重链", name, e);
    }
  }
  return result;
}
