// Turning local files into server attachments: large photos shrunk, names kept unique among the user's
// attachments, audio and large files by multipart upload (in chunks through the shell's upload sessions
// under the shell), the rest by CreateAttachment; afterwards the voice data of recordings.

import { create } from "@bufbuild/protobuf";
import { AttachmentSchema, type Attachment } from "@quorvale/proto";
import { dbExecute, getLocalStoreUser } from "../store";
import { attachmentEnv as env } from "./env";
import { dataUrlBytes } from "./image";
import { uniqueFileName, splitFileName } from "./names";
import type { LocalFile } from "./types";

export const COMPRESS_FROM_BYTES = 524_288;
const NEVER_REENCODED = new Set(["image/svg+xml", "image/gif", "image/apng"]);
export const MAX_SIDE = 2048;
export const JPEG_QUALITY = 0.82;
export const HTTP_FROM_BYTES = 3_145_728;
export const CHUNK_BYTES = 1_048_576;
const NAME_QUERY_PAGE = 200;
const DEFER_RETRY_WAITS_MS = [1_000, 3_000, 9_000];

export interface UploadOptions {
  stagePendingMarks?: boolean;
  stagePendingTimeline?: boolean;
}

const fileName = (f: Blob) => (f instanceof File ? f.name : "") || "file";

export async function compressImageForUpload(file: File | Blob): Promise<File | Blob> {
  const type = file.type.toLowerCase();
  if (!type.startsWith("image/") || NEVER_REENCODED.has(type) || file.size < COMPRESS_FROM_BYTES || !env.reencode) return file;
  try {
    const { dataUrl } = await env.reencode(file, MAX_SIDE, JPEG_QUALITY);
    const bytes = dataUrlBytes(dataUrl);
    if (bytes.length >= file.size) return file;
    const name = fileName(file);
    const dot = name.lastIndexOf(".");
    const base = dot > 0 ? name.slice(0, dot) : name;
    return new File([bytes as BlobPart], `${base}.jpg`, { type: "image/jpeg", lastModified: file instanceof File ? file.lastModified : Date.now() });
  } catch (e) {
    env.warn("[inline-image] 压缩失败，按原图上传", e);
    return file;
  }
}

export async function serverFilenamesLike(name: string): Promise<Set<string>> {
  try {
    const { base } = splitFileName(name);
    const res = await env.attachments.listAttachments({ filter: `filename.contains(${JSON.stringify(base)})`, pageSize: NAME_QUERY_PAGE });
    return new Set(res.attachments.map((a) => a.filename));
  } catch (e) {
    env.warn("[attachment] 服务端命名去重查询失败，保留原名", e);
    return new Set();
  }
}

interface Reply {
  ok: boolean;
  status: number;
  statusText: string;
  body: string;
}

function attachmentOfReply(body: string, name: string, file: Blob): Attachment {
  const json = JSON.parse(body) as { name?: string; filename?: string; type?: string; size?: string | number };
  return create(AttachmentSchema, {
    name: json.name ?? "",
    filename: json.filename ?? name,
    type: json.type ?? file.type,
    size: BigInt(String(json.size ?? 0)),
  });
}

function replyError(reply: Reply): Error {
  let error: unknown;
  try {
    error = (JSON.parse(reply.body) as { error?: unknown }).error;
  } catch {
    error = reply.statusText;
  }
  return new Error(typeof error === "string" && error ? error : `Upload failed: ${reply.status}`);
}

/** How much of the file one read takes: each read is a round trip through the engine's file loader (its
 * network process), so a few large reads cost far less than many 1 MiB ones; chunks are cut from them. */
export const READ_BYTES = 4 * CHUNK_BYTES;

/** Reads of the file kept on their way while the chunks of the one before travel. */
export const READS_AHEAD = 2;

/** Frees an array's memory now instead of at the engine's next collection (where the engine can). */
function release(buffer: ArrayBuffer): void {
  (buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }).transfer?.(0);
}

export async function uploadFileInChunks(req: {
  url: string;
  headers: Record<string, string>;
  file: Blob;
  filename: string;
  contentType: string;
  voiceDurationSeconds: number | null;
}): Promise<{ status: number; body: string }> {
  const { file } = req;
  const uploadId = await env.invoke<string>("attachment_upload_begin");
  // The file is read ahead in large pieces; each 1 MiB chunk of a piece is copied into the one frame array
  // the byte route always gets, and the piece is freed once copied. An array handed to the route stays
  // until the engine collects it: chunks cut straight from the pieces made the page grow by 100-200 MiB.
  const reads: Promise<ArrayBuffer>[] = [];
  let readFrom = 0;
  const readAhead = () => {
    while (reads.length < READS_AHEAD && readFrom < file.size) {
      const read = file.slice(readFrom, readFrom + READ_BYTES).arrayBuffer();
      read.catch(() => undefined); // a read still pending when the upload fails is not waited for
      reads.push(read);
      readFrom += READ_BYTES;
    }
  };
  try {
    readAhead();
    const frame = new Uint8Array(Math.min(CHUNK_BYTES, file.size));
    while (reads.length > 0) {
      const piece = await reads.shift()!;
      readAhead();
      const bytes = new Uint8Array(piece);
      for (let at = 0; at < bytes.length; at += CHUNK_BYTES) {
        const chunk = bytes.subarray(at, at + CHUNK_BYTES);
        frame.set(chunk);
        await env.uploadChunk(uploadId, frame.subarray(0, chunk.length));
      }
      release(piece);
    }
    return await env.invoke<{ status: number; body: string }>("attachment_upload_finish", {
      uploadId,
      url: req.url,
      filename: req.filename,
      contentType: req.contentType,
      voiceDurationSeconds: req.voiceDurationSeconds,
      headers: req.headers,
    });
  } catch (e) {
    await env.invoke("attachment_upload_abort", { uploadId }).catch(() => undefined);
    throw e;
  }
}

async function uploadViaHttp(file: Blob, name: string, durationSeconds: number | undefined): Promise<Attachment> {
  const url = `${env.apiBaseUrl()}/upload/attachment`;
  let reply: Reply;
  if (env.isShell()) {
    const r = await uploadFileInChunks({
      url,
      headers: { ...env.authHeaders(), "X-Client-Platform": env.clientPlatform(), "X-Client-Version": env.clientVersion() },
      file,
      filename: name,
      contentType: file.type || "application/octet-stream",
      voiceDurationSeconds: durationSeconds ?? null,
    });
    reply = { ok: r.status >= 200 && r.status <= 299, status: r.status, statusText: `HTTP ${r.status}`, body: r.body };
  } else {
    const form = new FormData();
    form.append("file", file, name);
    if (durationSeconds !== undefined && durationSeconds > 0) form.append("voice_duration_seconds", String(Math.round(durationSeconds)));
    const res = await env.fetch(url, { method: "POST", headers: env.authHeaders(), body: form });
    reply = { ok: res.ok, status: res.status, statusText: res.statusText || `HTTP ${res.status}`, body: await res.text() };
  }
  if (!reply.ok) throw replyError(reply);
  return attachmentOfReply(reply.body, name, file);
}

async function uploadViaRpc(file: Blob, name: string): Promise<Attachment> {
  const content = new Uint8Array(await file.arrayBuffer());
  return env.attachments.createAttachment({ attachment: { filename: name, size: BigInt(file.size), type: file.type, content } });
}

async function uploadOne(item: LocalFile): Promise<Attachment> {
  const f = await compressImageForUpload(item.file);
  const original = fileName(f);
  const name = uniqueFileName(original, await serverFilenamesLike(original));
  if (f.type.startsWith("audio/") || f.size >= HTTP_FROM_BYTES) return uploadViaHttp(f, name, item.voiceDurationSeconds);
  return uploadViaRpc(f, name);
}

/**
 * Uploads the files one after the other. When one fails, the attachments this call already made are
 * deleted again before the error is passed on: the caller keeps its files and tries again, and the
 * server is not left with copies nothing refers to.
 */
export async function uploadFiles(items: LocalFile[], options: UploadOptions = {}): Promise<Attachment[]> {
  if (items.length === 0) return [];
  const out: Attachment[] = [];
  try {
    for (const item of items) out.push(await uploadOne(item));
  } catch (e) {
    for (const made of out) {
      await env.attachments.deleteAttachment({ name: made.name }).catch((err: unknown) => env.warn("[attachment] 失败批次的附件删除失败", made.name, err));
    }
    throw e;
  }
  const stageMarks = options.stagePendingMarks ?? true;
  const stageTimeline = options.stagePendingTimeline ?? true;
  try {
    await Promise.allSettled(
      items.flatMap((item, i) => {
        const name = out[i]!.name;
        const steps: Promise<void>[] = [];
        if (item.voiceTranscript) steps.push(attachVoiceTranscript(name, item.voiceTranscript));
        if (item.pendingTranscript) steps.push(requestDeferredTranscription(name));
        if (item.voiceMarks?.length) steps.push(attachVoiceMarks(name, item.voiceMarks, stageMarks));
        if (item.voiceTimeline) steps.push(attachVoiceTimeline(name, item.voiceTimeline, stageTimeline));
        return steps;
      }),
    );
  } catch (e) {
    env.warn("[Voice] post-upload voice steps batch failed:", e);
  }
  return out;
}

export async function attachVoiceTranscript(name: string, text: string): Promise<void> {
  if (!text.trim()) return;
  try {
    await env.attachments.updateAttachment({ attachment: { name, voiceTranscript: text }, updateMask: { paths: ["voice_transcript"] } });
  } catch (e) {
    env.warn("[Voice] failed to attach transcript:", e);
  }
}

export async function deferTranscription(name: string): Promise<void> {
  const res = await env.fetch(`${env.apiBaseUrl()}/api/v1/ai/transcribe/defer`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...env.authHeaders() },
    body: JSON.stringify({ attachment: name }),
  });
  if (!res.ok) throw new Error(`defer transcription failed: ${res.status}`);
}

async function requestDeferredTranscription(name: string): Promise<void> {
  try {
    await deferTranscription(name);
  } catch (e) {
    env.warn("[Voice] failed to defer transcription, retrying in background:", e);
    void (async () => {
      for (const wait of DEFER_RETRY_WAITS_MS) {
        await env.sleep(wait);
        try {
          await deferTranscription(name);
          return;
        } catch (err) {
          env.warn("[Voice] defer transcription retry failed:", err);
        }
      }
    })();
  }
}

async function stagePlaceholder(name: string, column: "voice_marks" | "voice_timeline", value: string, noUserWarning: string, failWarning: string): Promise<void> {
  if (!env.isShell()) return;
  const user = getLocalStoreUser();
  if (!user) {
    env.warn(noUserWarning, name);
    return;
  }
  const pending = column === "voice_marks" ? 1 : 0;
  try {
    await dbExecute(
      `INSERT INTO attachment (name, memo_name, filename, type, size, local_path, remote_name, sync_status, ${column}, voice_marks_pending, creator) ` +
        `VALUES (?, '', '', '', 0, NULL, ?, 'synced', ?, ?, ?) ` +
        `ON CONFLICT(name) DO UPDATE SET remote_name = excluded.remote_name, ${column} = excluded.${column}` +
        (pending ? ", voice_marks_pending = 1" : ""),
      [name, name, value, pending, user],
    );
  } catch (e) {
    env.warn(failWarning, e);
  }
}

async function attachVoiceMarks(name: string, marks: number[], stage: boolean): Promise<void> {
  if (stage) await stagePlaceholder(name, "voice_marks", JSON.stringify(marks), "[attachment] 无账号归属，打点待补传未落库", "[Voice] failed to stage marks locally:");
  try {
    await env.attachments.updateAttachment({ attachment: { name, voiceMarks: marks }, updateMask: { paths: ["voice_marks"] } });
  } catch (e) {
    env.warn("[Voice] failed to attach marks:", e);
  }
}

async function attachVoiceTimeline(name: string, timeline: string, stage: boolean): Promise<void> {
  if (stage) await stagePlaceholder(name, "voice_timeline", timeline, "[attachment] 无账号归属，句锚待补传未落库", "[Voice] failed to stage timeline locally:");
  try {
    await env.attachments.updateAttachment({ attachment: { name, voiceTimeline: timeline }, updateMask: { paths: ["voice_timeline"] } });
  } catch (e) {
    env.warn("[Voice] failed to attach timeline:", e);
  }
}

export const uploadService = { uploadFiles, attachVoiceTranscript };
