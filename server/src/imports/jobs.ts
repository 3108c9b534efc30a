// Import jobs: the upload streamed to the job's folder, the precheck that reads the archive once, and
// the run that writes memo by memo. A job's files never leave its folder until an image becomes an
// attachment (moved under a fresh id).
import { create } from "@bufbuild/protobuf";
import { MemoSchema, Visibility } from "@quorvale/proto";
import Busboy from "busboy";
import { mkdirSync, readFileSync, renameSync, rmSync, statSync } from "node:fs";
import type { IncomingMessage } from "node:http";
import { join } from "node:path";
import { pipeline } from "node:stream/promises";
import { Transform } from "node:stream";
import { setTimeout as sleep } from "node:timers/promises";
import type { App } from "../app.js";
import { extractTags } from "../content.js";
import { nowMs, nowSec, randomId } from "../util.js";
import { extractZip, ImportError, imageType, unrecognized, type ArchiveLimits, type ExtractedEntry, type Extraction } from "./archive.js";
import { BlockFileSink } from "./fileio.js";
import { imageRefs, markdownNote, readEnex, splitCards, type SourceNote } from "./notes.js";

export const IMPORT_SOURCES = ["obsidian", "typora", "siyuan", "bear", "flomo", "evernote", "markdown"] as const;
export type ImportSource = (typeof IMPORT_SOURCES)[number];

export interface ImportOptions extends ArchiveLimits {
  maxArchiveBytes: number;
  /** One Markdown file sent on its own. */
  maxMarkdownBytes: number;
  /** An uploaded archive that is not started within this time expires. */
  archiveTtlMs: number;
  /** Longest card, in characters (a shorter instance limit wins). */
  maxCardChars: number;
}

export const DEFAULT_IMPORT_OPTIONS: ImportOptions = {
  maxArchiveBytes: 2 * 1024 ** 3,
  maxMarkdownBytes: 5 * 1024 ** 2,
  maxEntries: 50_000,
  maxInflatedBytes: 8 * 1024 ** 3,
  maxEntryRatio: 200,
  ratioFloorBytes: 1024 ** 2,
  maxNoteBytes: 5 * 1024 ** 2,
  archiveTtlMs: 24 * 3600_000,
  maxCardChars: 20_000,
};

type Status = "PENDING" | "RUNNING" | "DONE" | "CANCELED" | "FAILED";

interface Stats {
  totalNotes: number;
  totalCards: number;
  totalTags: number;
  totalImages: number;
  totalAttachmentBytes: number;
  existingCards: number;
}

interface JobRow {
  id: string;
  user_id: number;
  source: string;
  status: Status;
  started: number;
  filename: string;
  archive_size: number;
  manifest: string;
  stats: string;
  processed_notes: number;
  processed_cards: number;
  skipped_cards: number;
  first_memo_uid: string;
  keep_created: number;
  uploaded_ms: number;
  updated_ts: number;
  finished_ts: number;
}

interface Manifest extends Extraction {
  /** Whether the notes are Evernote files. */
  enex: boolean;
}

interface PlannedNote {
  note: SourceNote;
  cards: string[];
  images: ExtractedEntry[];
  /** The images one card's text names, with the text that names each. */
  imagesOf(text: string): { raw: string; image: ExtractedEntry }[];
}

const NAME_RULES: Record<"zip" | "enex" | "markdown", RegExp> = {
  zip: /\.zip$/,
  enex: /\.(zip|enex)$/,
  markdown: /\.(zip|md|markdown)$/,
};

function formatOf(source: ImportSource): "zip" | "enex" | "markdown" {
  return source === "evernote" ? "enex" : source === "markdown" ? "markdown" : "zip";
}

export class ImportJobs {
  enabled = true;
  /** Test seam: a pause after each memo, so a test can watch a job run. */
  stepDelayMs = 0;
  readonly opts: ImportOptions;
  private readonly root: string;
  private readonly canceled = new Set<string>();
  private readonly running = new Map<string, Promise<void>>();

  constructor(
    private app: App,
    options: Partial<ImportOptions> = {},
  ) {
    this.opts = { ...DEFAULT_IMPORT_OPTIONS, ...options };
    this.root = join(app.opts.dataDir, "imports");
    mkdirSync(this.root, { recursive: true, mode: 0o700 });
    // A job that was running when the server stopped did not finish.
    app.db.prepare("UPDATE import_job SET status = 'FAILED', finished_ts = ? WHERE status IN ('PENDING', 'RUNNING') AND started = 1").run(nowSec());
  }

  jobDir(id: string): string {
    return join(this.root, id);
  }

  private row(id: string, userId: number): JobRow {
    const row = this.app.db.prepare("SELECT * FROM import_job WHERE id = ? AND user_id = ?").get(id, userId) as JobRow | undefined;
    if (!row) throw new ImportError(404, "not_found", "no such import job");
    return row;
  }

  toJson(row: JobRow): Record<string, unknown> {
    const stats = JSON.parse(row.stats) as Stats;
    const manifest = JSON.parse(row.manifest) as Manifest;
    return {
      id: row.id,
      status: row.status,
      source: row.source,
      filename: row.filename,
      archiveSize: row.archive_size,
      ...stats,
      unsupported: manifest.unsupported,
      processedNotes: row.processed_notes,
      processedCards: row.processed_cards,
      skippedCards: row.skipped_cards,
      ...(row.first_memo_uid ? { firstMemoUid: row.first_memo_uid } : {}),
      finishedTs: row.finished_ts,
      updatedTs: row.updated_ts,
    };
  }

  get(id: string, userId: number): Record<string, unknown> {
    return this.toJson(this.row(id, userId));
  }

  /** The user's most recent started job; a job only uploaded and checked is not one the page follows. */
  latest(userId: number): Record<string, unknown> | null {
    const row = this.app.db
      .prepare("SELECT * FROM import_job WHERE user_id = ? AND started = 1 ORDER BY uploaded_ms DESC, rowid DESC LIMIT 1")
      .get(userId) as JobRow | undefined;
    return row ? this.toJson(row) : null;
  }

  // ---- upload and precheck ----

  async upload(req: IncomingMessage, userId: number, sourceText: string | null): Promise<Record<string, unknown>> {
    if (!this.enabled) throw new ImportError(403, "import_disabled", "import is turned off on this server");
    const source = IMPORT_SOURCES.find((s) => s === sourceText);
    if (!source) throw new ImportError(400, "invalid_argument", "unknown import source");
    if (!/^multipart\/form-data\b/i.test(req.headers["content-type"] ?? "")) {
      throw new ImportError(400, "invalid_argument", "expected a multipart/form-data body");
    }
    const declared = Number(req.headers["content-length"] ?? "0");
    if (declared > this.opts.maxArchiveBytes + 1024 * 1024) {
      throw new ImportError(413, "archive_too_large", "the archive is larger than the limit", declared, this.opts.maxArchiveBytes);
    }
    this.sweep();
    const id = randomId(22);
    const dir = this.jobDir(id);
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    try {
      const { filename, size } = await this.receive(req, dir, formatOf(source));
      const manifest = await this.precheck(dir, source, filename);
      const stats = await this.plan(userId, source, dir, manifest);
      const now = nowSec();
      this.app.db
        .prepare(
          `INSERT INTO import_job (id, user_id, source, status, started, filename, archive_size, manifest, stats, uploaded_ms, updated_ts, finished_ts)
           VALUES (?, ?, ?, 'PENDING', 0, ?, ?, ?, ?, ?, ?, 0)`,
        )
        .run(id, userId, source, filename, size, JSON.stringify(manifest), JSON.stringify(stats), nowMs(), now);
      rmSync(join(dir, "archive"), { force: true });
      return this.get(id, userId);
    } catch (e) {
      rmSync(dir, { recursive: true, force: true });
      throw e;
    }
  }

  // The one file part goes to <dir>/archive.part as it arrives, counted; never held whole.
  private receive(req: IncomingMessage, dir: string, format: "zip" | "enex" | "markdown"): Promise<{ filename: string; size: number }> {
    return new Promise((resolve, reject) => {
      let bb: Busboy.Busboy;
      try {
        bb = Busboy({ headers: req.headers, limits: { files: 1, fields: 4, fieldSize: 1024, parts: 8, fileSize: this.opts.maxArchiveBytes + 1 } });
      } catch {
        reject(new ImportError(400, "invalid_argument", "expected a multipart/form-data body"));
        return;
      }
      let settled = false;
      const fail = (e: unknown) => {
        if (settled) return;
        settled = true;
        req.unpipe(bb);
        reject(e);
      };
      let written: Promise<{ filename: string; size: number }> | null = null;
      bb.on("file", (name, stream, info) => {
        if (name !== "file" || written) {
          stream.resume();
          return fail(new ImportError(400, "invalid_argument", "expected exactly one part named file"));
        }
        const filename = info.filename ?? "";
        const lower = filename.toLowerCase();
        if (!NAME_RULES[format].test(lower)) {
          stream.resume();
          return fail(unrecognized("this source does not take files of this kind"));
        }
        const limit = /\.(md|markdown)$/.test(lower) ? this.opts.maxMarkdownBytes : this.opts.maxArchiveBytes;
        let size = 0;
        const count = new Transform({
          transform(chunk: Buffer, _enc, done) {
            size += chunk.length;
            if (size > limit) done(new ImportError(413, "archive_too_large", "the file is larger than the limit", size, limit));
            else done(null, chunk);
          },
        });
        written = pipeline(stream, count, new BlockFileSink(join(dir, "archive.part"))).then(() => ({ filename, size }));
        written.catch(fail);
      });
      bb.on("error", (e) => fail(new ImportError(400, "invalid_argument", `bad multipart body: ${(e as Error).message}`)));
      bb.on("partsLimit", () => fail(new ImportError(400, "invalid_argument", "too many parts")));
      bb.on("close", () => {
        if (!written) return fail(new ImportError(400, "invalid_argument", "expected exactly one part named file"));
        written.then((r) => {
          if (settled) return;
          settled = true;
          renameSync(join(dir, "archive.part"), join(dir, "archive"));
          resolve(r);
        }, fail);
      });
      req.on("aborted", () => fail(new ImportError(400, "invalid_argument", "request body incomplete")));
      req.pipe(bb);
    });
  }

  private async precheck(dir: string, source: ImportSource, filename: string): Promise<Manifest> {
    const archive = join(dir, "archive");
    const files = join(dir, "x");
    const lower = filename.toLowerCase();
    const enex = source === "evernote";
    if (lower.endsWith(".zip")) {
      const extraction = await extractZip(archive, { notes: enex ? "enex" : "markdown", limits: this.opts, dir: files });
      if (!extraction.entries.some((e) => e.kind !== "image")) throw unrecognized("the archive holds no notes");
      return { ...extraction, enex };
    }
    // A single .enex or Markdown file.
    mkdirSync(files, { recursive: true, mode: 0o700 });
    const size = statSync(archive).size;
    if (!enex && size > this.opts.maxNoteBytes) {
      throw new ImportError(413, "note_too_large", "the note is larger than the limit", size, this.opts.maxNoteBytes);
    }
    renameSync(archive, join(files, "0"));
    const name = filename.replace(/[\\/]/g, "_");
    return { enex, unsupported: [], entries: [{ kind: enex ? "enex" : "note", path: name, file: "0", size, mtimeSec: 0 }] };
  }

  private maxCardChars(): number {
    const limit = this.app.instance.memoRelated().contentLengthLimit;
    return limit > 0 ? Math.min(limit, this.opts.maxCardChars) : this.opts.maxCardChars;
  }

  // Every note of the extraction with its cards and the images it names, in archive order.
  private async *notes(dir: string, manifest: Manifest): AsyncGenerator<PlannedNote> {
    const files = join(dir, "x");
    const byPath = new Map<string, ExtractedEntry>();
    const byName = new Map<string, ExtractedEntry>();
    for (const e of manifest.entries) {
      if (e.kind !== "image") continue;
      byPath.set(e.path, e);
      const base = e.path.slice(e.path.lastIndexOf("/") + 1);
      if (!byName.has(base)) byName.set(base, e);
    }
    const maxChars = this.maxCardChars();
    for (const entry of manifest.entries) {
      if (entry.kind === "image") continue;
      if (entry.kind === "enex") {
        for await (const note of readEnex(join(files, entry.file), entry.path, this.opts.maxNoteBytes)) {
          yield { note, cards: splitCards(note.text, maxChars), images: [], imagesOf: () => [] };
        }
        continue;
      }
      const note = markdownNote(readFileSync(join(files, entry.file), "utf8"), entry.path, entry.mtimeSec);
      const imagesOf = (text: string) =>
        imageRefs(text, entry.path).flatMap((ref) => {
          const image = byPath.get(ref.path) ?? byName.get(ref.name);
          return image ? [{ raw: ref.raw, image }] : [];
        });
      const images = [...new Set(imagesOf(note.text).map((r) => r.image))];
      yield { note, cards: splitCards(note.text, maxChars), images, imagesOf };
    }
  }

  private originExists(userId: number, source: string, origin: string): boolean {
    const row = this.app.db
      .prepare(
        `SELECT 1 FROM import_origin o JOIN memo m ON m.uid = o.memo_uid
         WHERE o.user_id = ? AND o.source = ? AND o.origin = ?`,
      )
      .get(userId, source, origin);
    return row !== undefined;
  }

  private async plan(userId: number, source: ImportSource, dir: string, manifest: Manifest): Promise<Stats> {
    const stats: Stats = { totalNotes: 0, totalCards: 0, totalTags: 0, totalImages: 0, totalAttachmentBytes: 0, existingCards: 0 };
    const tags = new Set<string>();
    const images = new Set<string>();
    for await (const planned of this.notes(dir, manifest)) {
      stats.totalNotes++;
      stats.totalCards += planned.cards.length;
      for (const t of extractTags(planned.note.text)) tags.add(t);
      planned.cards.forEach((_, i) => {
        if (this.originExists(userId, source, `${planned.note.originKey}#${i}`)) stats.existingCards++;
      });
      for (const image of planned.images) {
        if (images.has(image.file)) continue;
        images.add(image.file);
        stats.totalAttachmentBytes += image.size;
      }
    }
    stats.totalTags = tags.size;
    stats.totalImages = images.size;
    return stats;
  }

  // ---- start, run, cancel ----

  start(id: string, userId: number, keepCreatedTs: boolean): Record<string, unknown> {
    const row = this.row(id, userId);
    if (row.started) return this.toJson(row);
    if (nowMs() - row.uploaded_ms > this.opts.archiveTtlMs) {
      rmSync(this.jobDir(id), { recursive: true, force: true });
      throw new ImportError(410, "archive_expired", "the uploaded archive has expired; upload it again");
    }
    this.app.db
      .prepare("UPDATE import_job SET started = 1, status = 'RUNNING', keep_created = ?, updated_ts = ? WHERE id = ?")
      .run(keepCreatedTs ? 1 : 0, nowSec(), id);
    const run = this.run(id, userId)
      .catch((e: unknown) => {
        this.app.opts.log(`[import] job ${id} failed: ${(e as Error).message}`);
        this.finish(id, "FAILED");
      })
      .finally(() => {
        this.running.delete(id);
        this.canceled.delete(id);
        rmSync(this.jobDir(id), { recursive: true, force: true });
      });
    this.running.set(id, run);
    return this.get(id, userId);
  }

  cancel(id: string, userId: number): Record<string, unknown> {
    const row = this.row(id, userId);
    if (row.status === "PENDING" || row.status === "RUNNING") {
      // The runner stops before its next memo; what it wrote stays.
      this.canceled.add(id);
      this.finish(id, "CANCELED");
      if (!row.started) rmSync(this.jobDir(id), { recursive: true, force: true });
    }
    return this.get(id, userId);
  }

  private finish(id: string, status: Status): void {
    const now = nowSec();
    this.app.db
      .prepare("UPDATE import_job SET status = ?, finished_ts = ?, updated_ts = ? WHERE id = ? AND status IN ('PENDING', 'RUNNING')")
      .run(status, now, now, id);
  }

  /** Stops every runner before its next memo, the job's status left as it is (a restart marks it failed). */
  stopAll(): void {
    for (const id of this.running.keys()) this.canceled.add(id);
  }

  /** Settles when every running job has stopped (tests, shutdown). */
  async idle(): Promise<void> {
    while (this.running.size > 0) await Promise.allSettled([...this.running.values()]);
  }

  private async run(id: string, userId: number): Promise<void> {
    const row = this.app.db.prepare("SELECT * FROM import_job WHERE id = ?").get(id) as JobRow;
    const manifest = JSON.parse(row.manifest) as Manifest;
    const dir = this.jobDir(id);
    const source = row.source;
    const keepCreated = row.keep_created === 1;
    const caller = { userId, sessionId: null };
    const progress = this.app.db.prepare(
      `UPDATE import_job SET processed_notes = ?, processed_cards = ?, skipped_cards = ?, updated_ts = ?,
         first_memo_uid = CASE WHEN first_memo_uid = '' THEN ? ELSE first_memo_uid END
       WHERE id = ? AND status = 'RUNNING'`,
    );
    const remember = this.app.db.prepare(
      "INSERT INTO import_origin (user_id, source, origin, memo_uid) VALUES (?, ?, ?, ?) ON CONFLICT(user_id, source, origin) DO UPDATE SET memo_uid = excluded.memo_uid",
    );
    let notes = 0;
    let cards = 0;
    let skipped = 0;
    const moved = new Map<string, string>();
    const writeCard = (planned: PlannedNote, i: number): string => {
      const origin = `${planned.note.originKey}#${i}`;
      if (this.originExists(userId, source, origin)) {
        skipped++;
        return "";
      }
      // Each image the card names becomes an attachment of that card, its reference an inline picture.
      const attachments: { name: string }[] = [];
      let content = planned.cards[i]!;
      for (const { raw, image } of planned.imagesOf(content)) {
        let attUid = moved.get(image.file);
        if (attUid === undefined) {
          attUid = this.app.attachments.newUid("");
          renameSync(join(dir, "x", image.file), this.app.files.pathOf(attUid));
          const filename = image.path.slice(image.path.lastIndexOf("/") + 1).slice(0, 255) || "image";
          this.app.attachments.insert({ uid: attUid, creatorId: userId, filename, type: imageType(image.path), size: image.size, stored: true });
          moved.set(image.file, attUid);
          attachments.push({ name: `attachments/${attUid}` });
        }
        // An image already given to an earlier card stays there; this card keeps its text as written.
        if (attachments.some((a) => a.name === `attachments/${attUid}`)) content = content.split(raw).join(`<!--img:attachments/${attUid}-->`);
      }
      const created = planned.note.createdSec > 0 && keepCreated ? { seconds: BigInt(planned.note.createdSec), nanos: 0 } : undefined;
      const memo = this.app.memos.createMemo(
        caller,
        create(MemoSchema, { content, visibility: Visibility.PRIVATE, ...(created ? { createTime: created } : {}), attachments }),
        "",
      );
      const uid = memo.name.slice("memos/".length);
      remember.run(userId, source, origin, uid);
      cards++;
      return uid;
    };
    if (this.stepDelayMs > 0) {
      // The test seam's pause: card by card, each its own write.
      for await (const planned of this.notes(dir, manifest)) {
        for (let i = 0; i < planned.cards.length; i++) {
          if (this.canceled.has(id)) return;
          this.app.db.transaction(() => {
            const uid = writeCard(planned, i);
            progress.run(notes, cards, skipped, nowSec(), uid, id);
          })();
          await sleep(this.stepDelayMs);
        }
        notes++;
        progress.run(notes, cards, skipped, nowSec(), "", id);
      }
    } else {
      // Notes in batches of about 64 cards, one transaction (one flush to disk) each.
      let batch: PlannedNote[] = [];
      let size = 0;
      const flush = () => {
        this.app.db.transaction(() => {
          let first = "";
          for (const planned of batch) {
            for (let i = 0; i < planned.cards.length; i++) {
              const uid = writeCard(planned, i);
              first ||= uid;
            }
            notes++;
          }
          progress.run(notes, cards, skipped, nowSec(), first, id);
        })();
        batch = [];
        size = 0;
      };
      for await (const planned of this.notes(dir, manifest)) {
        if (this.canceled.has(id)) return;
        batch.push(planned);
        size += planned.cards.length;
        if (size >= 64) {
          flush();
          await new Promise((r) => setImmediate(r));
        }
      }
      if (this.canceled.has(id)) return;
      if (batch.length > 0) flush();
    }
    if (!this.canceled.has(id)) this.finish(id, "DONE");
  }

  /** Test seam: every uploaded archive not yet started is past its time. */
  expireArchives(): void {
    this.app.db.prepare("UPDATE import_job SET uploaded_ms = 0 WHERE started = 0").run();
  }

  // Folders of archives that expired unstarted.
  private sweep(): void {
    const stale = this.app.db
      .prepare("SELECT id FROM import_job WHERE started = 0 AND status = 'PENDING' AND uploaded_ms < ?")
      .all(nowMs() - this.opts.archiveTtlMs) as { id: string }[];
    for (const { id } of stale) rmSync(this.jobDir(id), { recursive: true, force: true });
  }
}
