import { create } from "@bufbuild/protobuf";
import { AttachmentSchema, type Attachment } from "@quorvale/proto";
import { existsSync, mkdirSync, openSync, closeSync, fsyncSync, renameSync, rmSync, writeSync } from "node:fs";
import { open } from "node:fs/promises";
import { join } from "node:path";
import type { Db } from "./db.js";
import { attachmentUidFromName, denied, jsonParse, memoName, notFound, nowSec, randomId, tsFromSec } from "./util.js";

export interface AttachmentRow {
  id: number;
  uid: string;
  creator_id: number;
  memo_id: number | null;
  filename: string;
  type: string;
  size: number;
  external_link: string;
  stored: number;
  create_time: number;
  voice_transcript: string;
  voice_transcript_pending: number;
  voice_transcript_failed: number;
  voice_marks: string;
  voice_timeline: string;
  voice_duration_seconds: number;
}

export const MIME_RE = /^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}\/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}$/;

// A file name as stored and served: no path separators, no control characters, at most 255 bytes.
export function cleanFilename(raw: string): string {
  let name = raw.split(/[\\/]/).pop() ?? "";
  name = name.replace(/[\u0000-\u001f\u007f]/g, "").trim();
  if (name === "." || name === "..") name = "";
  while (Buffer.byteLength(name) > 255) name = Array.from(name).slice(0, -1).join("");
  return name;
}

export interface StagedFile {
  write(data: Buffer): Promise<void>;
  commit(): Promise<void>;
  abort(): Promise<void>;
}

export class AttachmentFiles {
  readonly filesDir: string;
  readonly thumbsDir: string;

  constructor(dataDir: string) {
    this.filesDir = join(dataDir, "files");
    this.thumbsDir = join(dataDir, "thumbs");
    mkdirSync(this.filesDir, { recursive: true, mode: 0o700 });
    mkdirSync(this.thumbsDir, { recursive: true, mode: 0o700 });
  }

  pathOf(uid: string): string {
    return join(this.filesDir, uid);
  }

  // Written to a staging name, flushed and renamed, so an answered upload is on disk whole.
  write(uid: string, data: Buffer): void {
    const staging = join(this.filesDir, `.${uid}.staging`);
    const fd = openSync(staging, "w", 0o600);
    try {
      let off = 0;
      while (off < data.length) off += writeSync(fd, data, off, data.length - off);
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    renameSync(staging, this.pathOf(uid));
    this.syncDir();
  }

  // The streaming form of write(): bytes go to the staging name as they come; commit flushes and
  // renames, abort removes the staging file.
  async stage(uid: string): Promise<StagedFile> {
    const staging = join(this.filesDir, `.${uid}.staging`);
    const file = await open(staging, "w", 0o600);
    let closed = false;
    const close = async () => {
      if (closed) return;
      closed = true;
      await file.close();
    };
    return {
      write: async (data) => {
        let off = 0;
        while (off < data.length) off += (await file.write(data, off, data.length - off)).bytesWritten;
      },
      commit: async () => {
        await file.sync();
        await close();
        renameSync(staging, this.pathOf(uid));
        this.syncDir();
      },
      abort: async () => {
        await close().catch(() => undefined);
        rmSync(staging, { force: true });
      },
    };
  }

  private syncDir(): void {
    const dir = openSync(this.filesDir, "r");
    try {
      fsyncSync(dir);
    } finally {
      closeSync(dir);
    }
  }

  remove(uid: string): void {
    rmSync(this.pathOf(uid), { force: true });
    for (const size of [256, 640, 1280]) rmSync(join(this.thumbsDir, `${uid}-${size}`), { force: true });
  }

  exists(uid: string): boolean {
    return existsSync(this.pathOf(uid));
  }
}

export function attachmentToProto(row: AttachmentRow, memoUid: string | null): Attachment {
  const marks = jsonParse<unknown>(row.voice_marks, []);
  return create(AttachmentSchema, {
    name: `attachments/${row.uid}`,
    createTime: tsFromSec(row.create_time),
    filename: row.filename,
    externalLink: row.external_link,
    type: row.type,
    size: BigInt(row.size),
    memo: memoUid ? memoName(memoUid) : undefined,
    voiceTranscript: row.voice_transcript,
    voiceTranscriptPending: row.voice_transcript_pending === 1,
    voiceTranscriptFailed: row.voice_transcript_failed === 1,
    voiceMarks: Array.isArray(marks) ? marks.filter((m): m is number => typeof m === "number" && Number.isFinite(m)) : [],
    voiceTimeline: row.voice_timeline,
    voiceDurationSeconds: row.voice_duration_seconds,
  });
}

export class AttachmentStore {
  constructor(
    private db: Db,
    readonly files: AttachmentFiles,
  ) {}

  row(uid: string): AttachmentRow | undefined {
    return this.db.prepare("SELECT * FROM attachment WHERE uid = ?").get(uid) as AttachmentRow | undefined;
  }

  memoUidOf(memoId: number | null): string | null {
    if (memoId === null) return null;
    const r = this.db.prepare("SELECT uid FROM memo WHERE id = ?").get(memoId) as { uid: string } | undefined;
    return r?.uid ?? null;
  }

  toProto(row: AttachmentRow): Attachment {
    return attachmentToProto(row, this.memoUidOf(row.memo_id));
  }

  // The caller's own attachment by resource name.
  owned(name: string, userId: number): AttachmentRow {
    const row = this.row(attachmentUidFromName(name));
    if (!row) throw notFound(`attachment not found: ${name}`);
    if (row.creator_id !== userId) throw denied(`attachment belongs to another user: ${name}`);
    return row;
  }

  newUid(requested: string): string {
    return requested || randomId(22);
  }

  insert(fields: {
    uid: string;
    creatorId: number;
    filename: string;
    type: string;
    size: number;
    externalLink?: string;
    stored: boolean;
    memoId?: number | null;
    voiceDurationSeconds?: number;
  }): AttachmentRow {
    this.db
      .prepare(
        `INSERT INTO attachment (uid, creator_id, memo_id, filename, type, size, external_link, stored, create_time, voice_duration_seconds)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      )
      .run(
        fields.uid,
        fields.creatorId,
        fields.memoId ?? null,
        fields.filename,
        fields.type,
        fields.size,
        fields.externalLink ?? "",
        fields.stored ? 1 : 0,
        nowSec(),
        fields.voiceDurationSeconds ?? 0,
      );
    return this.row(fields.uid)!;
  }

  byMemoIds(memoIds: number[]): Map<number, AttachmentRow[]> {
    const out = new Map<number, AttachmentRow[]>();
    for (let i = 0; i < memoIds.length; i += 500) {
      const chunk = memoIds.slice(i, i + 500);
      const rows = this.db
        .prepare(`SELECT * FROM attachment WHERE memo_id IN (${chunk.map(() => "?").join(",")}) ORDER BY id`)
        .all(...chunk) as AttachmentRow[];
      for (const r of rows) {
        const list = out.get(r.memo_id!) ?? [];
        list.push(r);
        out.set(r.memo_id!, list);
      }
    }
    return out;
  }
}
