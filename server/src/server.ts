import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { Code, ConnectError, type ConnectRouter, type Interceptor } from "@connectrpc/connect";
import { connectNodeAdapter } from "@connectrpc/connect-node";
import { fromBinary, type DescMessage, type DescService } from "@bufbuild/protobuf";
import * as api from "@quorvale/proto";
import { App } from "./app.js";
import type { AppLockOptions } from "./applock.js";
import type { AiOptions, ScriptedReply } from "./ai/index.js";
import { SttEndpoint, type SttScript } from "./ai/stt.js";
import { stopDeferred, transcriptionLog, type TranscriptionLog } from "./ai/transcribe.js";
import { openDatabase } from "./db.js";
import { notFoundJson, PlainRoutes } from "./http.js";
import { serveUpdates } from "./updates.js";
import { registerAccountServices } from "./services/account.js";
import { registerMemoServices } from "./services/memo.js";
import { registerBoardService } from "./services/board.js";
import { registerTemplateService } from "./services/template.js";
import { registerWechatAssistantService } from "./services/wechatAssistant.js";
import { registerTodoServices } from "./services/todo.js";
import { activityMethods, feedbackMethods } from "./admin.js";
import { registerReadingSyncService, type ReadingSyncTesting } from "./services/readingSync.js";
import type { ReadingAiTesting } from "./ai/readingAi.js";
import { registerLinkClipService, type LinkClipOptions, type LinkClipTesting } from "./services/linkClip.js";
import type { ReadingRelationInput } from "./relations.js";
import { nowMs, userIdFromName } from "./util.js";
import type { SignInOptions } from "./signin.js";
import type { HistoryPolicy } from "./histories.js";
import type { ImportOptions } from "./imports/jobs.js";

export interface ServerOptions {
  dataDir: string;
  /** 0 picks a free port. Default 8081. */
  port?: number;
  /** Loopback only. Default 127.0.0.1. */
  host?: string;
  accessTtlSeconds?: number;
  refreshTtlSeconds?: number;
  /** Interval of the change stream's keep-alive comments. */
  keepAliveSeconds?: number;
  maxUploadBytes?: number;
  /** An upload or plain-route body that sends nothing for this long is answered 408. Default 30. */
  bodyIdleSeconds?: number;
  /** Extra browser origins allowed to call the server (loopback origins always are). */
  allowOrigins?: string[];
  /** Offer the change stream (default true); without it "/api/v1/sync/events" answers 404. */
  changeStream?: boolean;
  log?: (line: string) => void;
  /** The app lock's hashing key and throttles (no key: its methods answer FailedPrecondition). */
  appLock?: AppLockOptions;
  /** A folder served under "/updates/" (the update manifest "latest.json" and its packages). */
  updatesDir?: string;
  /** The fake AI service: text recognition through the tesseract command. Off unless given. */
  ai?: AiOptions;
  /** Outside identity providers and how their answers are checked (tests point them at src/fakes). */
  signIn?: SignInOptions;
  /** Where the WeChat assistant's conversation opens (empty: nowhere). */
  wechatAssistantUrl?: string;
  /** Import limits (archive and note sizes, entry count, inflated bytes and ratio, archive lifetime). */
  imports?: Partial<ImportOptions>;
  /** Shortest time between two exports of one user (default 10 minutes). */
  exportIntervalMs?: number;
  /** The link clip service's page reading (hosts that want the reader's sign-in, limits). */
  linkClip?: LinkClipOptions;
}

export interface RunningServer {
  url: string;
  port: number;
  close(): Promise<void>;
  /** Test seams for data that only server-side jobs produce. */
  testing: {
    addReadingRelation(user: string, relation: ReadingRelationInput): void;
    /** Turns the change stream on or off; turning it off ends the open streams. */
    setChangeStream(enabled: boolean): void;
    /** The fake AI's next answers: `next(path, reply)` queues one answer for the path. */
    ai: { next(path: string, reply: ScriptedReply): void; clear(): void };
    /** The live speech-to-text socket: `next` scripts the next connection; `sessions` lists what each heard. */
    stt: { next(script: SttScript): void; clear(): void; sessions: SttEndpoint["sessions"]; arrivals: SttEndpoint["arrivals"] };
    /** Transcription requests and deferred transcriptions the fake AI received. */
    transcription: Pick<TranscriptionLog, "requests" | "deferred">;
    /** Replaces the identity providers and the Apple and WeChat settings given. */
    configureSignIn(options: SignInOptions): void;
    /** When a content change keeps the old text as an AUTO version (default: 600 s after the newest one). */
    setHistoryPolicy(policy: HistoryPolicy): void;
    imports: {
      /** Off: new imports answer "import_disabled". */
      setEnabled(enabled: boolean): void;
      /** Every uploaded, unstarted archive is past its time. */
      expireArchives(): void;
      /** A pause after each memo a job writes. */
      setStepDelay(ms: number): void;
      /** Settles when no job runs. */
      idle(): Promise<void>;
      /** Where a job's files live. */
      jobDir(id: string): string;
    };
    exports: { resetLimits(): void };
    /** A pairing code for the user, as a browser extension would show it. */
    issueClipPairingCode(user: string, browserName: string): string;
    /** How webhook hosts resolve (default: the system's resolver). */
    setWebhookResolver(resolve: ((host: string) => Promise<string[]>) | undefined): void;
    /** The link clip stream's controls. */
    linkClip: LinkClipTesting;
    /** The daily review's routes: `failNext("GET /next", 500)` answers that route's next call with the status. */
    review: { failNext(route: string, status: number, message?: string): void; forgetAnswers(): void };
    /** The fake reading provider's rounds. */
    reading: ReadingSyncTesting;
    /** The reading AI's jobs. */
    readingAi: ReadingAiTesting;
  };
}

const RPC_BODY_LIMIT = 16 * 1024 * 1024;
// "/package.Service/Method", the path of a Connect call.
const PROCEDURE_PATH = /^\/[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)+\/[^/]+$/;
const CORS_HEADERS =
  "Content-Type, Connect-Protocol-Version, Connect-Timeout-Ms, Authorization, X-Refresh-Token, X-Client-Platform, " +
  "X-Client-Version, X-Signup-Referrer, X-Retry, X-User-Agent";

function isLoopbackHost(host: string): boolean {
  return host === "localhost" || host === "::1" || /^127(?:\.[0-9]{1,3}){3}$/.test(host);
}

function originAllowed(origin: string, extra: string[]): boolean {
  if (extra.includes(origin)) return true;
  try {
    const u = new URL(origin);
    return (u.protocol === "http:" || u.protocol === "https:") && isLoopbackHost(u.hostname.replace(/^\[|\]$/g, ""));
  } catch {
    return false;
  }
}

function connectError(res: ServerResponse, status: number, code: string, message: string): void {
  const body = JSON.stringify({ code, message });
  res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) });
  res.end(body);
}

// A binary body that does not decode is the caller's fault: answer invalid_argument before the
// RPC layer reports it as an internal error. The checked body is then handed on unchanged.
async function checkBinaryBody(req: IncomingMessage, res: ServerResponse, input: DescMessage): Promise<boolean> {
  const chunks: Buffer[] = [];
  let total = 0;
  for await (const chunk of req as AsyncIterable<Buffer>) {
    total += chunk.length;
    if (total > RPC_BODY_LIMIT) {
      res.setHeader("Connection", "close");
      connectError(res, 429, "resource_exhausted", `message larger than ${RPC_BODY_LIMIT} bytes`);
      req.destroy();
      return false;
    }
    chunks.push(chunk);
  }
  const body = Buffer.concat(chunks);
  try {
    fromBinary(input, body);
  } catch (e) {
    connectError(res, 400, "invalid_argument", `parse binary: ${(e as Error).message}`);
    return false;
  }
  Object.defineProperty(req, Symbol.asyncIterator, {
    value: async function* () {
      yield body;
    },
  });
  return true;
}

export async function startServer(options: ServerOptions): Promise<RunningServer> {
  const host = options.host ?? "127.0.0.1";
  if (!isLoopbackHost(host)) throw new Error(`the stand-in server listens on loopback addresses only, not ${host}`);
  const log = options.log ?? ((line: string) => console.log(line));
  const db = openDatabase(options.dataDir);
  const app = new App(db, {
    dataDir: options.dataDir,
    accessTtlMs: (options.accessTtlSeconds ?? 3600) * 1000,
    refreshTtlMs: (options.refreshTtlSeconds ?? 30 * 24 * 3600) * 1000,
    keepAliveMs: (options.keepAliveSeconds ?? 25) * 1000,
    maxUploadBytes: options.maxUploadBytes ?? 64 * 1024 * 1024,
    bodyIdleMs: (options.bodyIdleSeconds ?? 30) * 1000,
    log,
    appLock: options.appLock,
    ai: options.ai,
    signIn: options.signIn,
    wechatAssistantUrl: options.wechatAssistantUrl,
    imports: options.imports,
    exportIntervalMs: options.exportIntervalMs,
  });

  // Failures that are not deliberate Connect errors are logged here and answered without details.
  const hideInternals: Interceptor = (next) => async (req) => {
    try {
      return await next(req);
    } catch (e) {
      if (e instanceof ConnectError) throw e;
      log(`[error] ${req.service.typeName}/${req.method.name}: ${(e as Error).stack ?? String(e)}`);
      throw new ConnectError("internal error", Code.Internal);
    }
  };

  let linkClip: LinkClipTesting | undefined;
  const plain = new PlainRoutes(app);
  const services = (Object.values(api) as unknown[]).filter(
    (v): v is DescService => typeof v === "object" && v !== null && (v as { kind?: string }).kind === "service",
  );
  const inputs = new Map<string, DescMessage>();
  for (const s of services) for (const m of s.methods) inputs.set(`/${s.typeName}/${m.name}`, m.input);
  const rpc = connectNodeAdapter({
    routes: (router: ConnectRouter) => {
      registerAccountServices(router, app);
      registerMemoServices(router, app);
      registerTemplateService(router, app);
      registerBoardService(router, app);
      registerWechatAssistantService(router, app);
      registerTodoServices(router, app);
      router.service(api.FeedbackService, feedbackMethods(app));
      router.service(api.ActivityService, activityMethods(app));
      registerReadingSyncService(router, app, app.readingSync);
      linkClip = registerLinkClipService(router, app, options.linkClip);
      // Every other service of the API exists, its methods answering unimplemented until built.
      const served = new Set(router.handlers.map((h) => h.service.typeName));
      for (const s of services) if (!served.has(s.typeName)) router.service(s, {});
    },
    interceptors: [hideInternals],
    jsonOptions: { ignoreUnknownFields: false },
    readMaxBytes: RPC_BODY_LIMIT,
    fallback: (req, res) => {
      // A procedure this server does not know is unimplemented, never "not found": a client reads
      // not_found from a memo method as "the memo is gone".
      const path = new URL(req.url ?? "/", "http://x").pathname;
      if (PROCEDURE_PATH.test(path)) connectError(res as ServerResponse, 501, "unimplemented", `unknown procedure ${path.slice(0, 200)}`);
      else notFoundJson(res as ServerResponse);
    },
  });

  const extraOrigins = options.allowOrigins ?? [];
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const origin = req.headers.origin;
    if (origin && originAllowed(origin, extraOrigins)) {
      res.setHeader("Access-Control-Allow-Origin", origin);
      res.setHeader("Access-Control-Allow-Credentials", "true");
      res.setHeader("Access-Control-Expose-Headers", "Connect-Protocol-Version, Grpc-Status, Grpc-Message, Retry-After-Seconds, Retry-After, X-RateLimit-Limit, X-RateLimit-Remaining, X-RateLimit-Reset");
      res.setHeader("Vary", "Origin");
      if (req.method === "OPTIONS") {
        res.writeHead(204, {
          "Access-Control-Allow-Methods": "GET, POST, PATCH, OPTIONS",
          "Access-Control-Allow-Headers": CORS_HEADERS,
          "Access-Control-Max-Age": "7200",
        });
        res.end();
        return;
      }
    }
    if (options.updatesDir && serveUpdates(options.updatesDir, req, res)) return;
    plain
      .handle(req, res)
      .then(async (handled) => {
        if (handled) return;
        const input = req.method === "POST" ? inputs.get(new URL(req.url ?? "/", "http://x").pathname) : undefined;
        if (input && /^application\/proto\s*(;|$)/i.test(req.headers["content-type"] ?? "")) {
          if (!(await checkBinaryBody(req, res, input))) return;
        }
        rpc(req, res);
      })
      .catch((e: unknown) => {
        // The path only: a query may carry a stream token.
        log(`[error] ${req.method} ${(req.url ?? "").split("?")[0]}: ${(e as Error).stack ?? String(e)}`);
        if (!res.headersSent) res.writeHead(500).end();
        else res.destroy();
      });
  });
  const stt = new SttEndpoint({
    authenticate: (token) => app.sessions.resolve(token)?.userId ?? null,
    log,
  });
  server.on("upgrade", (req, socket, head: Buffer) => {
    if (!stt.upgrade(req, socket, head)) socket.end("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  });
  // Any request, RPC bodies included, must arrive whole within this time (the change stream's
  // request has no body, so its long answer is not affected).
  server.requestTimeout = 300_000;
  server.headersTimeout = 60_000;

  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port ?? 8081, host, () => {
      server.off("error", reject);
      resolve();
    });
  });
  const port = (server.address() as AddressInfo).port;
  const url = `http://${host.includes(":") ? `[${host}]` : host}:${port}`;
  app.baseUrl = url;
  app.changeStreamEnabled = options.changeStream ?? true;

  return {
    url,
    port,
    close: async () => {
      app.hub.closeAll();
      app.imports.stopAll();
      await app.imports.idle();
      stt.closeAll();
      stopDeferred(app);
      app.readingSync.stop();
      app.readingAi.stop();
      await new Promise<void>((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
      db.close();
    },
    testing: {
      imports: {
        setEnabled: (enabled) => void (app.imports.enabled = enabled),
        expireArchives: () => app.imports.expireArchives(),
        setStepDelay: (ms) => void (app.imports.stepDelayMs = ms),
        idle: () => app.imports.idle(),
        jobDir: (id) => app.imports.jobDir(id),
      },
      exports: { resetLimits: () => app.exports.resetLimits() },
      issueClipPairingCode: (user, browserName) => app.clipBrowsers.issueCode(userIdFromName(user), browserName),
      setWebhookResolver: (resolve) => void (app.webhookResolver = resolve),
      stt: { next: (script) => stt.next(script), clear: () => stt.clear(), sessions: stt.sessions, arrivals: stt.arrivals },
      transcription: transcriptionLog(app),
      linkClip: { endNextStreamEarly: () => linkClip?.endNextStreamEarly() },
      review: { failNext: (route, status, message) => app.review.failNext(route, status, message), forgetAnswers: () => app.review.forgetAnswers() },
      reading: {
        tick: (user) => app.readingSync.tickAll(user === undefined ? undefined : userIdFromName(user)),
        setOptions: (o) => app.readingSync.setOptions(o),
        expireKey: (user) => app.readingSync.expire(userIdFromName(user)),
      },
      readingAi: {
        advance: (user) => app.readingAi.advance(user === undefined ? undefined : userIdFromName(user)),
        failNext: (kind, code) => app.readingAi.failNext(kind, code),
        setTickMs: (ms) => app.readingAi.setTickMs(ms),
      },
      ai: {
        next: (path, reply) => app.aiScripts.next(path, reply),
        clear: () => app.aiScripts.clear(),
      },
      configureSignIn(opts) {
        app.thirdParty.configure(opts);
      },
      setHistoryPolicy(policy) {
        app.histories.policy = { ...policy };
      },
      setChangeStream(enabled) {
        app.changeStreamEnabled = enabled;
        if (!enabled) app.hub.closeAll();
      },
      addReadingRelation(user, r) {
        const userId = userIdFromName(user);
        db.prepare(
          `INSERT INTO reading_relation (user_id, memo, related, kind, cross_book, reason, source, status, line_hash, updated_ts)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
           ON CONFLICT(user_id, memo, related) DO UPDATE SET kind = excluded.kind, cross_book = excluded.cross_book,
             reason = excluded.reason, source = excluded.source, status = excluded.status, line_hash = excluded.line_hash,
             updated_ts = excluded.updated_ts`,
        ).run(
          userId,
          r.memo,
          r.related,
          r.kind ?? "support",
          r.crossBook ? 1 : 0,
          r.reason ?? "",
          r.source ?? "ai",
          r.status ?? "pending",
          r.lineHash ?? "",
          r.updatedTs ?? nowMs(),
        );
        app.changed([userId], null);
      },
    },
  };
}
