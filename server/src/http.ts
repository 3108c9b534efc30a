import type { IncomingMessage, ServerResponse } from "node:http";
import { createReadStream, existsSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import sharp from "sharp";
import { toJson } from "@bufbuild/protobuf";
import { AttachmentSchema } from "@quorvale/proto";
import type { App } from "./app.js";
import { readAiSettings, SettingsError, testConnection, writeAiSettings } from "./aiSettings.js";
import { opsStats, parseExcludedIds, validTimeZone } from "./opsStats.js";
import { cleanFilename, MIME_RE, type AttachmentRow, type StagedFile } from "./attachments.js";
import { bearerOf, requirePrincipal, type Principal } from "./auth.js";
import { handleAi, isAiPath } from "./ai/index.js";
import { READING_AI_KINDS, readingAiPathOf } from "./ai/readingAi.js";
import { boundaryOf, MultipartStream, type PartHead } from "./multipart.js";
import { relationOfRow, type ReadingRelationRow } from "./relations.js";
import { uploadLimit } from "./services/memo.js";
import { tilePng } from "./tiles.js";
import { ImportError } from "./imports/archive.js";
import { ClipBrowsers, PairingError } from "./integrations.js";
import { ReviewError } from "./review.js";
import { nowMs, nowSec, randomId, RESOURCE_ID_RE } from "./util.js";

class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly code: string,
  ) {
    super(message);
  }
}

function sendJson(res: ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body);
  res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Content-Length": Buffer.byteLength(text) });
  res.end(text);
}

function drainRequest(req: IncomingMessage, maxMs: number): Promise<void> {
  return new Promise((resolve) => {
    if (req.readableEnded || req.destroyed) return resolve();
    const timer = setTimeout(() => {
      req.destroy();
      resolve();
    }, maxMs);
    timer.unref();
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    req.on("end", done);
    req.on("close", done);
    req.resume();
  });
}

// Hands the body's chunks on in order, pausing the request while a chunk is handled. A body that
// sends nothing for idleMs is cut off with 408; one whose client goes away ends with 400. On a
// handler's error the rest of the body is left unread (the caller may drain it before answering).
function readChunks(req: IncomingMessage, onChunk: (chunk: Buffer) => void | Promise<void>, idleMs: number): Promise<void> {
  return new Promise((resolve, reject) => {
    let timer: NodeJS.Timeout | undefined;
    let settled = false;
    const settle = (err?: unknown) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      req.off("data", onData);
      req.off("end", onEnd);
      req.off("error", onError);
      req.off("close", onClose);
      if (err === undefined) resolve();
      else reject(err);
    };
    const arm = () => {
      clearTimeout(timer);
      timer = setTimeout(() => settle(new HttpError(408, "request body stalled", "deadline_exceeded")), idleMs);
    };
    // The end of the body may be reported while the last chunk is still being handled.
    let handled: Promise<void> = Promise.resolve();
    const onData = (chunk: Buffer) => {
      req.pause();
      clearTimeout(timer);
      handled = handled
        .then(() => onChunk(chunk))
        .then(
          () => {
            if (settled) return;
            arm();
            req.resume();
          },
          (e: unknown) => settle(e),
        );
    };
    let ended = false;
    const onEnd = () => {
      ended = true;
      clearTimeout(timer);
      void handled.then(() => settle());
    };
    const onError = (e: Error) => settle(e);
    const onClose = () => {
      if (!ended) settle(new HttpError(400, "request body incomplete", "invalid_argument"));
    };
    req.on("data", onData);
    req.on("end", onEnd);
    req.on("error", onError);
    req.on("close", onClose);
    arm();
  });
}

function readBody(req: IncomingMessage, limit: number, idleMs: number): Promise<Buffer> {
  if (Number(req.headers["content-length"] ?? "0") > limit) return Promise.reject(new HttpError(413, "request body too large", "resource_exhausted"));
  const chunks: Buffer[] = [];
  let total = 0;
  return readChunks(
    req,
    (chunk) => {
      total += chunk.length;
      if (total > limit) throw new HttpError(413, "request body too large", "resource_exhausted");
      chunks.push(chunk);
    },
    idleMs,
  ).then(() => Buffer.concat(chunks));
}

function principalOf(app: App, req: IncomingMessage): Principal {
  try {
    return requirePrincipal(app.sessions, req.headers.authorization);
  } catch (e) {
    throw new HttpError(401, (e as Error).message, "unauthenticated");
  }
}

// The font host of the application's downloadable fonts: every catalog file name ("<key>-<12 hex>.woff2")
// answers the same small test font, made from a free font (tools/fonts/make_fonts.py).
const FONT_FILE = /^\/fonts\/[a-z]+-[0-9a-f]{12}\.woff2$/;
let testFont: Buffer | undefined;

function serveFont(req: IncomingMessage, res: ServerResponse, path: string): void {
  if (req.method !== "GET" && req.method !== "HEAD") throw new HttpError(405, "method not allowed", "unimplemented");
  if (!FONT_FILE.test(path)) throw new HttpError(404, "no such font", "not_found");
  testFont ??= readFileSync(new URL("../fonts/test-font.woff2", import.meta.url));
  res.writeHead(200, { "Content-Type": "font/woff2", "Content-Length": testFont.length, "Cache-Control": "public, max-age=86400" });
  res.end(req.method === "HEAD" ? undefined : testFont);
}

const THUMB_SIZES = new Set([256, 640, 1280]);
/** How long a stream address lasts. */
export const STREAM_TOKEN_TTL_MS = 300_000;
const STREAM_TOKEN_RE = /^[A-Za-z0-9]{40}$/;
const VIDEO_ID_RE = /^(BV[0-9A-Za-z]{10}|av[0-9]{1,12})$/;
const THUMB_INPUT = /^image\/(jpeg|png|webp|gif|avif|tiff|heic|heif|bmp)$/i;

const FEEDBACK_FILE_LIMIT = 10 * 1024 * 1024;
const FEEDBACK_TYPES = new Set([
  "image/png",
  "image/jpeg",
  "image/webp",
  "image/gif",
  "image/heic",
  "video/mp4",
  "video/quicktime",
  "text/plain",
  "application/pdf",
  "application/zip",
  "application/json",
  "application/x-log",
]);

export class PlainRoutes {
  private thumbJobs = new Map<string, Promise<{ path: string; type: string } | null>>();
  /** Stream token → the attachment and the user it was given to; in memory only. */
  private streamTokens = new Map<string, { uid: string; userId: number; expiresMs: number }>();
  private videoThumb: Promise<string> | null = null;

  constructor(private app: App) {}

  // True when the request was handled here.
  async handle(req: IncomingMessage, res: ServerResponse): Promise<boolean> {
    const url = new URL(req.url ?? "/", "http://localhost");
    const path = url.pathname;
    try {
      if (path === "/api/v1/sync/events" && this.app.changeStreamEnabled) {
        if (req.method !== "GET") throw new HttpError(405, "method not allowed", "unimplemented");
        const p = principalOf(this.app, req);
        this.app.hub.open(res, p.userId, p.sessionId, p.expiresMs);
        return true;
      }
      if (path === "/upload/attachment") {
        if (req.method !== "POST") throw new HttpError(405, "method not allowed", "unimplemented");
        await this.upload(req, res);
        return true;
      }
      const streamToken = /^\/file\/attachments\/([^/]+)\/stream-token$/.exec(path);
      if (streamToken) {
        if (req.method !== "POST") throw new HttpError(405, "method not allowed", "unimplemented");
        this.newStreamToken(req, res, streamToken[1]!);
        return true;
      }
      if (path === "/api/v1/video-thumbnail") {
        if (req.method !== "GET") throw new HttpError(405, "method not allowed", "unimplemented");
        await this.videoThumbnail(req, res, url.searchParams);
        return true;
      }
      if (path.startsWith("/file/")) {
        if (req.method !== "GET" && req.method !== "HEAD") throw new HttpError(405, "method not allowed", "unimplemented");
        await this.file(req, res, path, url.searchParams);
        return true;
      }
      if (path.startsWith("/fonts/")) {
        serveFont(req, res, path);
        return true;
      }
      if (path.startsWith("/tiles/")) {
        if (req.method !== "GET" && req.method !== "HEAD") throw new HttpError(405, "method not allowed", "unimplemented");
        const body = await tilePng(path);
        if (!body) throw new HttpError(404, "no such tile", "not_found");
        // Drawn by the map of any origin (the app's own scheme, the dev server).
        res.writeHead(200, { "Content-Type": "image/png", "Content-Length": body.length, "Cache-Control": "public, max-age=86400", "Access-Control-Allow-Origin": "*" });
        res.end(req.method === "HEAD" ? undefined : body);
        return true;
      }
      if (path === "/api/v1/auth/apple/callback") {
        if (req.method !== "POST") throw new HttpError(405, "method not allowed", "unimplemented");
        await this.appleCallback(req, res);
        return true;
      }
      if (path === "/api/v1/activity") {
        if (req.method !== "POST") throw new HttpError(405, "method not allowed", "unimplemented");
        await this.activity(req, res);
        return true;
      }
      if (path === "/api/v1/ai/settings" || path === "/api/v1/ai/test-connection" || path === "/api/v1/admin/ops-stats") {
        await this.adminRoute(req, res, path, url.searchParams);
        return true;
      }
      if (path === "/api/v1/feedback-attachments") {
        if (req.method !== "POST") throw new HttpError(405, "method not allowed", "unimplemented");
        await this.feedbackAttachment(req, res);
        return true;
      }
      if (isAiPath(path)) {
        await handleAi(
          this.app,
          this.app.aiScripts,
          req,
          res,
          url,
          () => {
            const p = principalOf(this.app, req);
            return { userId: p.userId, sessionId: p.sessionId };
          },
          async () => {
            const raw = await readBody(req, uploadLimit(this.app), this.app.opts.bodyIdleMs);
            if (raw.length === 0) return null;
            try {
              return JSON.parse(raw.toString("utf8")) as unknown;
            } catch {
              throw new HttpError(400, "expected a JSON body", "invalid_argument");
            }
          },
          () => readBody(req, uploadLimit(this.app), this.app.opts.bodyIdleMs),
        );
        return true;
      }
      if (path === "/api/v1/import/jobs" || path.startsWith("/api/v1/import/jobs/")) {
        await this.importJobs(req, res, path, url.searchParams);
        return true;
      }
      if (path === "/api/v1/export/memos" || path === "/api/v1/export/full") {
        if (req.method !== "GET") throw new HttpError(405, "method not allowed", "unimplemented");
        const p = principalOf(this.app, req);
        try {
          this.app.exports.send(res, p.userId, path.endsWith("/full") ? "full" : "memos");
        } catch (e) {
          if (e instanceof ImportError) return this.importError(req, res, e);
          throw e;
        }
        return true;
      }
      if (path === "/api/v1/clip-browsers" || path.startsWith("/api/v1/clip-browsers/")) {
        await this.clipBrowsers(req, res, path);
        return true;
      }
      if (path.startsWith("/api/v1/random-review/")) {
        await this.randomReview(req, res, url);
        return true;
      }
      if (path.startsWith("/api/v1/reading-ai/") && path !== "/api/v1/reading-ai/relations-sync") {
        await this.readingAi(req, res, url);
        return true;
      }
      if (path === "/api/v1/reading-ai/relations-sync") {
        if (req.method !== "GET") throw new HttpError(405, "method not allowed", "unimplemented");
        this.relations(req, res, url.searchParams);
        return true;
      }
      return false;
    } catch (e) {
      if (e instanceof HttpError) {
        if (e.status === 408) {
          // A stalled body is not waited for again: answer and close.
          res.setHeader("Connection", "close");
          res.once("finish", () => req.destroy());
        } else if (!req.readableEnded && !req.destroyed) {
          // Read the rest of a refused body before answering: a client still sending when the
          // socket closes sees a reset instead of the answer. A client that never finishes is cut off.
          await drainRequest(req, 30_000);
          res.setHeader("Connection", "close");
        }
        if (!res.headersSent) sendJson(res, e.status, { error: e.message, code: e.code });
        else res.destroy();
      } else {
        this.app.opts.log(`[error] ${req.method} ${path}: ${(e as Error).stack ?? String(e)}`);
        if (!res.headersSent) sendJson(res, 500, { error: "internal error", code: "internal" });
        else res.destroy();
      }
      return true;
    }
  }

  /**
   * A multipart body of exactly one part "file", written to the staged attachment file `uid` as it arrives
   * (at most `limit` bytes, `checkFile` may refuse its head first), beside short text parts named in
   * `fields`. `finish` runs once the file is committed; when anything fails, nothing stays on disk.
   */
  private async stagedUpload<T>(
    req: IncomingMessage,
    opts: { uid: string; limit: number; fields?: readonly string[]; checkFile?: (head: PartHead) => void },
    finish: (file: { head: PartHead; size: number }, fields: Map<string, string[]>) => T,
  ): Promise<T> {
    const bad = (message: string) => new HttpError(400, message, "invalid_argument");
    const boundary = boundaryOf(req.headers["content-type"]);
    if (!boundary) throw bad("expected a multipart/form-data body");
    if (Number(req.headers["content-length"] ?? "0") > opts.limit + 64 * 1024) throw new HttpError(413, "file too large", "resource_exhausted");
    let file: { head: PartHead; size: number; staged: StagedFile } | null = null;
    // The part being read when it is a text field: its name and bytes.
    let field: { name: string; chunks: Buffer[]; size: number } | null = null;
    const fields = new Map<string, string[]>();
    const parser = new MultipartStream(boundary, {
      start: async (head) => {
        if (head.name === "file") {
          if (file) throw bad("expected exactly one part named file");
          opts.checkFile?.(head);
          file = { head, size: 0, staged: await this.app.files.stage(opts.uid) };
          field = null;
        } else if (opts.fields?.includes(head.name)) {
          field = { name: head.name, chunks: [], size: 0 };
        } else {
          throw bad(`unexpected field: ${head.name}`);
        }
      },
      data: async (chunk) => {
        if (field) {
          field.size += chunk.length;
          if (field.size > 64) throw bad(`${field.name} is too long`);
          field.chunks.push(chunk);
          return;
        }
        file!.size += chunk.length;
        if (file!.size > opts.limit) throw new HttpError(413, "file too large", "resource_exhausted");
        await file!.staged.write(chunk);
      },
      end: () => {
        if (field) fields.set(field.name, [...(fields.get(field.name) ?? []), Buffer.concat(field.chunks).toString("utf8")]);
        field = null;
      },
    });
    let stored = false;
    try {
      try {
        await readChunks(req, (chunk) => parser.push(chunk), this.app.opts.bodyIdleMs);
        parser.finish();
      } catch (e) {
        throw e instanceof HttpError ? e : bad((e as Error).message);
      }
      const f = file as { head: PartHead; size: number; staged: StagedFile } | null;
      if (!f) throw bad("expected exactly one part named file");
      await f.staged.commit();
      stored = true;
      return finish({ head: f.head, size: f.size }, fields);
    } catch (e) {
      const f = file as { staged: StagedFile } | null;
      if (stored) this.app.files.remove(opts.uid);
      else await f?.staged.abort();
      throw e;
    }
  }

  private async upload(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const p = principalOf(this.app, req);
    const uid = this.app.attachments.newUid("");
    const bad = (message: string) => new HttpError(400, message, "invalid_argument");
    // The one other field is a few digits.
    const row = await this.stagedUpload(req, { uid, limit: uploadLimit(this.app), fields: ["voice_duration_seconds"] }, (file, fields) => {
      const durations = fields.get("voice_duration_seconds") ?? [];
      if (durations.length > 1) throw bad("voice_duration_seconds given twice");
      const filename = cleanFilename(file.head.filename ?? "");
      if (!filename) throw bad("the file part needs a file name");
      const type = (file.head.contentType ?? "application/octet-stream").split(";")[0]!.trim().toLowerCase();
      if (!MIME_RE.test(type)) throw bad("invalid content type of the file part");
      let duration = 0;
      if (durations.length === 1) {
        const text = durations[0]!.trim();
        if (!/^[0-9]{1,9}$/.test(text)) throw bad("voice_duration_seconds must be a whole number");
        duration = Number(text);
      }
      return this.app.attachments.insert({ uid, creatorId: p.userId, filename, type, size: file.size, stored: true, voiceDurationSeconds: duration });
    });
    this.app.changed([p.userId], p.sessionId);
    sendJson(res, 200, toJson(AttachmentSchema, this.app.attachments.toProto(row)));
  }

  private canRead(row: AttachmentRow, viewer: Pick<Principal, "userId"> | null): boolean {
    if (viewer && row.creator_id === viewer.userId) return true;
    const memoUid = this.app.attachments.memoUidOf(row.memo_id);
    const memo = memoUid ? this.app.memos.row(memoUid) : undefined;
    if (!memo) return false;
    if (!viewer) return memo.state === "NORMAL" && memo.visibility === "PUBLIC";
    return this.app.memos.canSee(memo, viewer.userId);
  }

  // A random address for a video element, which cannot send the bearer: bound to the caller and the attachment.
  private newStreamToken(req: IncomingMessage, res: ServerResponse, rawUid: string): void {
    const p = principalOf(this.app, req);
    let uid: string;
    try {
      uid = decodeURIComponent(rawUid);
    } catch {
      throw new HttpError(404, "file not found", "not_found");
    }
    const row = RESOURCE_ID_RE.test(uid) ? this.app.attachments.row(uid) : undefined;
    if (!row || !row.stored || !this.canRead(row, p)) throw new HttpError(404, "file not found", "not_found");
    const now = nowMs();
    for (const [t, e] of this.streamTokens) if (e.expiresMs <= now) this.streamTokens.delete(t);
    const token = randomId(40);
    const expiresMs = now + STREAM_TOKEN_TTL_MS;
    this.streamTokens.set(token, { uid, userId: p.userId, expiresMs });
    sendJson(res, 200, {
      url: `/file/attachments/${uid}/stream?token=${token}`,
      expiresAt: new Date(expiresMs).toISOString(),
    });
  }

  /** The user a stream token was given to, when it is live and names this attachment. */
  private streamViewer(uid: string, token: string | null): Pick<Principal, "userId"> | null {
    if (!token || !STREAM_TOKEN_RE.test(token)) return null;
    const entry = this.streamTokens.get(token);
    if (!entry || entry.uid !== uid) return null;
    if (entry.expiresMs <= nowMs()) {
      this.streamTokens.delete(token);
      return null;
    }
    return { userId: entry.userId };
  }

  // The platform thumbnail of an embedded video: the stand-in answers every known id with one local picture.
  private async videoThumbnail(req: IncomingMessage, res: ServerResponse, query: URLSearchParams): Promise<void> {
    principalOf(this.app, req);
    const provider = query.get("provider") ?? "";
    const id = query.get("id") ?? "";
    if (provider !== "bilibili" || !VIDEO_ID_RE.test(id)) throw new HttpError(400, "unknown video", "invalid_argument");
    this.videoThumb ??= sharp({ create: { width: 320, height: 180, channels: 3, background: { r: 0, g: 161, b: 214 } } })
      .png()
      .toBuffer()
      .then((b) => `data:image/png;base64,${b.toString("base64")}`);
    sendJson(res, 200, { url: await this.videoThumb });
  }

  private async file(req: IncomingMessage, res: ServerResponse, path: string, query: URLSearchParams): Promise<void> {
    const m = /^\/file\/attachments\/([^/]+)\/([^/]+)$/.exec(path);
    const notFound = () => new HttpError(404, "file not found", "not_found");
    if (!m) throw notFound();
    let uid: string;
    let filename: string;
    try {
      uid = decodeURIComponent(m[1]!);
      filename = decodeURIComponent(m[2]!);
    } catch {
      throw notFound();
    }
    if (!RESOURCE_ID_RE.test(uid)) throw notFound();
    // "/image" names an attachment's picture without its file name; "/stream" is read with a stream token.
    const byId = m[2] === "image";
    const byToken = m[2] === "stream";
    let viewer: Pick<Principal, "userId"> | null;
    if (byToken) {
      viewer = this.streamViewer(uid, query.get("token"));
      if (!viewer) throw notFound();
    } else {
      // A stale token is answered 401 so the client refreshes; no token at all reads as anonymous.
      viewer = bearerOf(req.headers.authorization) ? principalOf(this.app, req) : null;
    }
    const row = this.app.attachments.row(uid);
    if (!row || (!byId && !byToken && row.filename !== filename) || !row.stored || !this.canRead(row, viewer)) throw notFound();
    if (!this.app.files.exists(uid)) throw notFound();
    filename = row.filename;
    if (byToken) query = new URLSearchParams();

    const thumbParam = query.get("thumbnail");
    let filePath = this.app.files.pathOf(uid);
    let type = row.type;
    let etag = `"${uid}"`;
    if (thumbParam !== null) {
      const size = /^[0-9]{1,5}$/.test(thumbParam) ? Number(thumbParam) : NaN;
      if (!THUMB_SIZES.has(size)) throw new HttpError(400, "thumbnail must be 256, 640 or 1280", "invalid_argument");
      const thumb = THUMB_INPUT.test(row.type) ? await this.thumbnail(uid, size) : null;
      if (thumb) {
        filePath = thumb.path;
        type = thumb.type;
        etag = `"${uid}-${size}"`;
      }
    }
    const total = statSync(filePath).size;
    const headers: Record<string, string | number> = {
      "Content-Type": type,
      "X-Content-Type-Options": "nosniff",
      "Content-Security-Policy": "default-src 'none'; sandbox",
      "Content-Disposition": `inline; filename*=UTF-8''${encodeURIComponent(filename)}`,
      "Cache-Control": "private, max-age=3600",
      "Accept-Ranges": "bytes",
      ETag: etag,
    };
    if (req.headers["if-none-match"] === etag) {
      res.writeHead(304, headers);
      res.end();
      return;
    }
    let start = 0;
    let end = total - 1;
    let status = 200;
    const range = req.headers.range;
    if (range && thumbParam === null) {
      const r = /^bytes=([0-9]*)-([0-9]*)$/.exec(range.trim());
      if (r && (r[1] !== "" || r[2] !== "")) {
        if (r[1] === "") {
          start = Math.max(0, total - Number(r[2]));
        } else {
          start = Number(r[1]);
          if (r[2] !== "") end = Math.min(end, Number(r[2]));
        }
        if (start > end || start >= total) {
          res.writeHead(416, { "Content-Range": `bytes */${total}` });
          res.end();
          return;
        }
        status = 206;
        headers["Content-Range"] = `bytes ${start}-${end}/${total}`;
      }
    }
    headers["Content-Length"] = total === 0 ? 0 : end - start + 1;
    res.writeHead(status, headers);
    if (req.method === "HEAD" || total === 0) {
      res.end();
      return;
    }
    const stream = createReadStream(filePath, { start, end });
    stream.on("error", () => res.destroy());
    stream.pipe(res);
  }

  private thumbnail(uid: string, size: number): Promise<{ path: string; type: string } | null> {
    const key = `${uid}-${size}`;
    const dir = this.app.files.thumbsDir;
    for (const [ext, type] of [
      ["jpg", "image/jpeg"],
      ["png", "image/png"],
    ] as const) {
      const path = join(dir, `${key}.${ext}`);
      if (existsSync(path)) return Promise.resolve({ path, type });
    }
    let job = this.thumbJobs.get(key);
    if (!job) {
      job = (async () => {
        try {
          const image = sharp(this.app.files.pathOf(uid), { limitInputPixels: 100_000_000 }).rotate();
          const meta = await image.metadata();
          const alpha = meta.hasAlpha === true;
          const resized = image.resize({ width: size, height: size, fit: "inside", withoutEnlargement: true });
          const path = join(dir, `${key}.${alpha ? "png" : "jpg"}`);
          await (alpha ? resized.png({ compressionLevel: 9 }) : resized.jpeg({ quality: 80, mozjpeg: true })).toFile(path);
          return { path, type: alpha ? "image/png" : "image/jpeg" };
        } catch (e) {
          this.app.opts.log(`[thumb] ${uid} at ${size}: ${(e as Error).message}`);
          return null;
        } finally {
          this.thumbJobs.delete(key);
        }
      })();
      this.thumbJobs.set(key, job);
    }
    return job;
  }

  // Apple posts its answer here as a form; the browser or window goes on to the front end's callback
  // route: an error in the query, the token, state and user in the fragment (never sent to a server).
  private async appleCallback(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const form = new URLSearchParams((await readBody(req, 64 * 1024, this.app.opts.bodyIdleMs)).toString("utf8"));
    const error = form.get("error");
    let location: string;
    if (error) location = `/auth/apple-callback?${new URLSearchParams({ error })}`;
    else {
      const fragment = new URLSearchParams();
      for (const k of ["id_token", "state", "user"]) {
        const v = form.get(k);
        if (v !== null) fragment.set(k, v);
      }
      location = `/auth/apple-callback#${fragment}`;
    }
    res.writeHead(303, { location, "cache-control": "no-store" });
    res.end();
  }

  /** The reading AI's results, jobs and actions; failures are answered as {code, message}. */
  private async readingAi(req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
    const p = principalOf(this.app, req);
    const jobs = this.app.readingAi;
    const q = url.searchParams;
    const rest = url.pathname.slice("/api/v1/reading-ai/".length);
    const [first, second] = rest.split("/");
    const bookId = q.get("bookId") ?? "";
    if (req.method === "GET" && rest === "job-status") {
      const kind = q.get("kind") ?? "";
      if (!Object.values(READING_AI_KINDS).includes(kind as never)) throw new HttpError(400, "unknown kind", "invalid_argument");
      return sendJson(res, 200, jobs.status(p.userId, kind, q.get("subject") ?? ""));
    }
    if (first === "book-relations" && req.method === "POST" && second && ["adopt", "ignore", "revoke", "unignore"].includes(second)) {
      const memo = q.get("memo") ?? "";
      const related = q.get("related") ?? "";
      if (!memo || !related) throw new HttpError(400, "memo and related are required", "invalid_argument");
      jobs.relationAction(p.userId, second, memo, related);
      return sendJson(res, 200, {});
    }
    if (first === "cognitive-changes" && second === "suggestion" && req.method === "POST") {
      if (!bookId) throw new HttpError(400, "bookId is required", "invalid_argument");
      return sendJson(res, 200, jobs.swapSuggestion(p.userId, bookId, q.get("change") ?? ""));
    }
    const kindPath = readingAiPathOf(first ?? "");
    if (!kindPath) throw new HttpError(404, "no such reading-ai route", "not_found");
    if (!bookId) throw new HttpError(400, "bookId is required", "invalid_argument");
    if (req.method === "GET" && second === undefined) return sendJson(res, 200, jobs.read(p.userId, kindPath, bookId));
    if (req.method === "POST" && second === "generate") {
      const answer = jobs.generate(p.userId, kindPath, bookId, q.get("async") === "1");
      return sendJson(res, answer.status, answer.body);
    }
    throw new HttpError(405, "method not allowed", "unimplemented");
  }

  /** The review's routes; failures are answered as {code, message}, which the review client reads. */
  private async randomReview(req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
    const p = principalOf(this.app, req);
    const now = Math.floor(nowMs() / 1000);
    const review = this.app.review;
    const route = `${req.method} ${url.pathname.slice("/api/v1/random-review".length)}`;
    const json = async () => {
      const raw = await readBody(req, 4096, this.app.opts.bodyIdleMs);
      try {
        return JSON.parse(raw.toString("utf8")) as unknown;
      } catch {
        throw new ReviewError(400, "expected a JSON body", "invalid_argument");
      }
    };
    try {
      review.takeFailure(route);
      switch (route) {
        case "GET /next":
          return sendJson(res, 200, review.next(p.userId, url.searchParams, now));
        case "POST /feedback":
          review.feedback(p.userId, await json(), now);
          return sendJson(res, 200, {});
        case "GET /stats":
          return sendJson(res, 200, review.stats(p.userId, url.searchParams, now));
        case "GET /streak":
          return sendJson(res, 200, review.streak(p.userId));
        case "POST /streak/mark":
          return sendJson(res, 200, review.mark(p.userId, await json()));
        case "GET /history":
          return sendJson(res, 200, review.history(p.userId, url.searchParams, now));
        default:
          throw new ReviewError(404, `no review route ${route}`, "not_found");
      }
    } catch (e) {
      if (!(e instanceof ReviewError)) throw e;
      sendJson(res, e.status, { code: e.code, message: e.message });
    }
  }

  private async activity(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const p = principalOf(this.app, req);
    const body = await readBody(req, 4096, this.app.opts.bodyIdleMs);
    let module: unknown;
    try {
      module = (JSON.parse(body.toString("utf8")) as { module?: unknown }).module;
    } catch {
      throw new HttpError(400, "expected a JSON body", "invalid_argument");
    }
    if (typeof module !== "string" || !/^[a-z][a-z0-9-]{0,31}$/.test(module)) {
      throw new HttpError(400, "module must be a short lower-case name", "invalid_argument");
    }
    // Days are counted at UTC+8, as the client counts them.
    const day = new Date(nowMs() + 8 * 3600_000).toISOString().slice(0, 10);
    this.app.db
      .prepare(
        `INSERT INTO activity (user_id, day, module, count, last_time) VALUES (?, ?, ?, 1, ?)
         ON CONFLICT(user_id, day, module) DO UPDATE SET count = count + 1, last_time = excluded.last_time`,
      )
      .run(p.userId, day, module, nowMs());
    sendJson(res, 200, {});
  }

  // Administrators only, checked before anything is read or changed.
  private async adminRoute(req: IncomingMessage, res: ServerResponse, path: string, query: URLSearchParams): Promise<void> {
    const p = principalOf(this.app, req);
    if (this.app.users.byId(p.userId)?.role !== "ADMIN") throw new HttpError(403, "administrators only", "permission_denied");
    const route = `${req.method} ${path}`;
    const json = async (): Promise<unknown> => {
      const raw = await readBody(req, 64 * 1024, this.app.opts.bodyIdleMs);
      try {
        return JSON.parse(raw.toString("utf8")) as unknown;
      } catch {
        throw new HttpError(400, "expected a JSON body", "invalid_argument");
      }
    };
    try {
      if (route === "GET /api/v1/ai/settings") return sendJson(res, 200, readAiSettings(this.app.db));
      if (route === "PATCH /api/v1/ai/settings") return sendJson(res, 200, writeAiSettings(this.app.db, await json()));
      if (route === "POST /api/v1/ai/test-connection") return sendJson(res, 200, await testConnection(this.app.db, await json()));
      if (route === "GET /api/v1/admin/ops-stats") {
        const excluded = parseExcludedIds(query.get("exclude") ?? "");
        return sendJson(res, 200, opsStats(this.app.db, validTimeZone(query.get("tz")), excluded));
      }
    } catch (e) {
      if (e instanceof SettingsError) throw new HttpError(400, e.message, "invalid_argument");
      throw e;
    }
    throw new HttpError(405, "method not allowed", "unimplemented");
  }

  // A feedback attachment: one part "file" of an allowed type, at most 10 MiB, written as it arrives.
  private async feedbackAttachment(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const p = principalOf(this.app, req);
    const id = randomId(24);
    const typeOf = (head: PartHead) => (head.contentType || "application/octet-stream").split(";")[0]!.trim().toLowerCase();
    const checkFile = (head: PartHead) => {
      if (!FEEDBACK_TYPES.has(typeOf(head))) throw new HttpError(415, "this file type is not allowed", "invalid_argument");
    };
    const answer = await this.stagedUpload(req, { uid: `feedback-${id}`, limit: FEEDBACK_FILE_LIMIT, checkFile }, (file) => {
      const filename = cleanFilename(file.head.filename ?? "") || "file";
      this.app.db
        .prepare("INSERT INTO feedback_attachment (id, user_id, filename, type, size, create_time) VALUES (?, ?, ?, ?, ?, ?)")
        .run(id, p.userId, filename, typeOf(file.head), file.size, nowSec());
      return { name: `feedback-attachments/${id}`, filename, size: file.size };
    });
    sendJson(res, 200, answer);
  }

  // Errors answer {message}, which the page shows as it is.
  private async clipBrowsers(req: IncomingMessage, res: ServerResponse, path: string): Promise<void> {
    const p = principalOf(this.app, req);
    const store = this.app.clipBrowsers;
    if (path === "/api/v1/clip-browsers") {
      if (req.method === "GET") {
        sendJson(res, 200, { browsers: store.list(p.userId).map(ClipBrowsers.toJson) });
        return;
      }
      if (req.method !== "POST") throw new HttpError(405, "method not allowed", "unimplemented");
      let body: { code?: unknown } | null = null;
      try {
        body = JSON.parse((await readBody(req, 4096, this.app.opts.bodyIdleMs)).toString("utf8")) as { code?: unknown } | null;
      } catch {
        sendJson(res, 400, { message: "请求格式不正确" });
        return;
      }
      try {
        sendJson(res, 200, { browser: ClipBrowsers.toJson(store.pair(p.userId, body?.code)) });
      } catch (e) {
        if (!(e instanceof PairingError)) throw e;
        sendJson(res, 400, { message: e.message });
      }
      return;
    }
    if (req.method !== "DELETE") throw new HttpError(405, "method not allowed", "unimplemented");
    let id = "";
    try {
      id = decodeURIComponent(path.slice("/api/v1/clip-browsers/".length));
    } catch {
      // not found below
    }
    if (!store.remove(p.userId, id)) {
      sendJson(res, 404, { message: "没有这个浏览器" });
      return;
    }
    res.writeHead(204).end();
  }

  private async importError(req: IncomingMessage, res: ServerResponse, e: ImportError): Promise<true> {
    if (!req.readableEnded && !req.destroyed) {
      await drainRequest(req, 30_000);
      res.setHeader("Connection", "close");
    }
    const body: Record<string, unknown> = { code: e.code, message: e.message };
    if (e.usedBytes !== undefined) body.usedBytes = e.usedBytes;
    if (e.limitBytes !== undefined) body.limitBytes = e.limitBytes;
    if (!res.headersSent) sendJson(res, e.status, body);
    else res.destroy();
    return true;
  }

  // The import routes answer their errors as {code, message, usedBytes, limitBytes}.
  private async importJobs(req: IncomingMessage, res: ServerResponse, path: string, query: URLSearchParams): Promise<void> {
    const p = principalOf(this.app, req);
    const jobs = this.app.imports;
    try {
      if (path === "/api/v1/import/jobs") {
        if (req.method !== "POST") throw new ImportError(405, "method_not_allowed", "method not allowed");
        sendJson(res, 200, await jobs.upload(req, p.userId, query.get("source")));
        return;
      }
      const rest = path.slice("/api/v1/import/jobs/".length).split("/");
      if (rest.length === 1 && rest[0] === "latest") {
        if (req.method !== "GET") throw new ImportError(405, "method_not_allowed", "method not allowed");
        sendJson(res, 200, jobs.latest(p.userId));
        return;
      }
      const id = rest[0] ?? "";
      if (!RESOURCE_ID_RE.test(id) || rest.length > 2) throw new ImportError(404, "not_found", "no such import job");
      if (rest.length === 1) {
        if (req.method !== "GET") throw new ImportError(405, "method_not_allowed", "method not allowed");
        sendJson(res, 200, jobs.get(id, p.userId));
        return;
      }
      if (req.method !== "POST") throw new ImportError(405, "method_not_allowed", "method not allowed");
      if (rest[1] === "start") {
        let keep = true;
        const raw = await readBody(req, 4096, this.app.opts.bodyIdleMs);
        if (raw.length > 0) {
          let body: unknown;
          try {
            body = JSON.parse(raw.toString("utf8"));
          } catch {
            throw new ImportError(400, "invalid_argument", "expected a JSON body");
          }
          const k = (body as { keepCreatedTs?: unknown } | null)?.keepCreatedTs;
          if (k !== undefined && typeof k !== "boolean") throw new ImportError(400, "invalid_argument", "keepCreatedTs must be true or false");
          keep = k !== false;
        }
        sendJson(res, 200, jobs.start(id, p.userId, keep));
        return;
      }
      if (rest[1] === "cancel") {
        sendJson(res, 200, jobs.cancel(id, p.userId));
        return;
      }
      throw new ImportError(404, "not_found", "no such import route");
    } catch (e) {
      if (e instanceof ImportError) {
        await this.importError(req, res, e);
        return;
      }
      throw e;
    }
  }

  private relations(req: IncomingMessage, res: ServerResponse, query: URLSearchParams): void {
    const p = principalOf(this.app, req);
    const sinceText = query.get("since") ?? "0";
    if (!/^[0-9]{1,15}$/.test(sinceText)) throw new HttpError(400, "since must be a whole number", "invalid_argument");
    const since = Number(sinceText);
    const rows = this.app.db
      .prepare("SELECT * FROM reading_relation WHERE user_id = ? AND updated_ts > ? ORDER BY updated_ts LIMIT 1000")
      .all(p.userId, since) as ReadingRelationRow[];
    // A page never ends inside a run of equal times, or the next call would skip the rest of the run.
    if (rows.length === 1000) {
      const last = rows[rows.length - 1]!.updated_ts;
      const rest = this.app.db
        .prepare("SELECT * FROM reading_relation WHERE user_id = ? AND updated_ts = ? ORDER BY memo, related")
        .all(p.userId, last) as ReadingRelationRow[];
      while (rows.length > 0 && rows[rows.length - 1]!.updated_ts === last) rows.pop();
      rows.push(...rest);
    }
    sendJson(res, 200, {
      relations: rows.map(relationOfRow),
      maxTs: rows.length > 0 ? rows[rows.length - 1]!.updated_ts : since,
    });
  }
}

export function notFoundJson(res: ServerResponse): void {
  sendJson(res, 404, { error: "not found", code: "not_found" });
}
