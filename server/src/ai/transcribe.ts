// Whole-file and per-segment transcription, and deferred transcription of an uploaded recording: once
// the attachment belongs to a memo, its text is appended to the memo and the change stream rings.
import { readFileSync } from "node:fs";
import { create } from "@bufbuild/protobuf";
import { MemoSchema } from "@quorvale/proto";
import type { App } from "../app.js";
import { boundaryOf, MultipartStream } from "../multipart.js";
import { AiError } from "./reply.js";
import { transcribeBytes } from "./stt.js";
import type { AiAnswer, AiRequest } from "./index.js";

export interface TranscribeRequestLog {
  filename: string;
  mode: string;
  session: string;
  seq: string;
  context: string;
  bytes: number;
}

/** What the fake heard: every transcription request, and every deferred one. */
export class TranscriptionLog {
  readonly requests: TranscribeRequestLog[] = [];
  readonly deferred: string[] = [];
  queue = new Set<string>();
  timer: ReturnType<typeof setInterval> | null = null;
}

export function transcriptionLog(app: App): TranscriptionLog {
  return app.transcription;
}

async function readForm(r: AiRequest): Promise<{ fields: Map<string, string>; file: Buffer; filename: string }> {
  const boundary = boundaryOf(r.contentType);
  if (!boundary) throw new AiError(400, "invalid_argument", "expected a multipart/form-data body");
  const fields = new Map<string, string>();
  let current: { name: string; filename: string | null; chunks: Buffer[] } | null = null;
  let file: Buffer | null = null;
  let filename = "";
  const parser = new MultipartStream(boundary, {
    start: (head) => {
      current = { name: head.name, filename: head.filename, chunks: [] };
    },
    data: (chunk) => {
      current!.chunks.push(chunk);
    },
    end: () => {
      const c = current!;
      if (c.name === "file") {
        file = Buffer.concat(c.chunks);
        filename = c.filename ?? "";
      } else fields.set(c.name, Buffer.concat(c.chunks).toString("utf8"));
      current = null;
    },
  });
  try {
    await parser.push(await r.readRaw());
    parser.finish();
  } catch (e) {
    if (e instanceof AiError) throw e;
    throw new AiError(400, "invalid_argument", (e as Error).message);
  }
  if (!file) throw new AiError(400, "invalid_argument", "a part named file is required");
  return { fields, file, filename };
}

async function transcribe(app: App, r: AiRequest): Promise<AiAnswer> {
  const { fields, file, filename } = await readForm(r);
  transcriptionLog(app).requests.push({
    filename,
    mode: fields.get("mode") ?? "",
    session: fields.get("session") ?? "",
    seq: fields.get("seq") ?? "",
    context: fields.get("context") ?? "",
    bytes: file.length,
  });
  return { json: { text: transcribeBytes(new Uint8Array(file.buffer, file.byteOffset, file.length)) } };
}

// Transcribes what is queued and attached to a memo; the rest waits for the next round.
function runDeferred(app: App): void {
  const log = transcriptionLog(app);
  for (const uid of [...log.queue]) {
    const row = app.attachments.row(uid);
    if (!row) {
      log.queue.delete(uid);
      continue;
    }
    const memoUid = app.attachments.memoUidOf(row.memo_id);
    if (!memoUid || !row.stored) continue;
    log.queue.delete(uid);
    try {
      const bytes = readFileSync(app.files.pathOf(uid));
      const text = transcribeBytes(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.length));
      app.db.prepare("UPDATE attachment SET voice_transcript = ?, voice_transcript_pending = 0 WHERE uid = ?").run(text, uid);
      const memo = app.memos.row(memoUid);
      if (!memo) continue;
      const content = memo.content.trim() ? `${memo.content.replace(/\s+$/, "")}\n\n${text}` : text;
      app.memos.updateMemo({ userId: row.creator_id, sessionId: null }, create(MemoSchema, { name: `memos/${memoUid}`, content }), ["content"], null);
    } catch (e) {
      app.opts.log(`[ai] deferred transcription of attachments/${uid} failed: ${(e as Error).message}`);
    }
  }
  if (log.queue.size === 0 && log.timer) {
    clearInterval(log.timer);
    log.timer = null;
  }
}

function defer(app: App, r: AiRequest): AiAnswer {
  const name = (r.body as { attachment?: unknown } | null)?.attachment;
  if (typeof name !== "string" || !name.startsWith("attachments/")) throw new AiError(400, "invalid_argument", "attachment is required");
  let row;
  try {
    row = app.attachments.owned(name, r.userId);
  } catch {
    throw new AiError(404, "not_found", `attachment not found: ${name}`);
  }
  const log = transcriptionLog(app);
  log.deferred.push(name);
  log.queue.add(row.uid);
  app.db.prepare("UPDATE attachment SET voice_transcript_pending = 1 WHERE uid = ?").run(row.uid);
  runDeferred(app);
  if (log.queue.size > 0 && !log.timer) {
    log.timer = setInterval(() => runDeferred(app), 250);
    log.timer.unref();
  }
  return { json: { queued: true } };
}

export const transcribeRoutes: [string, (app: App, r: AiRequest) => AiAnswer | Promise<AiAnswer>][] = [
  ["POST /api/v1/ai/transcribe", transcribe],
  ["POST /api/v1/ai/transcribe/defer", defer],
];

export function stopDeferred(app: App): void {
  const log = app.transcription;
  if (log.timer) clearInterval(log.timer);
  log.timer = null;
}
