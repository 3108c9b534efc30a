import type { HandlerContext } from "@connectrpc/connect";
import { TranscriptionLog } from "./ai/transcribe.js";
import { AppLockCredentials, type AppLockOptions } from "./applock.js";
import { AttachmentFiles, AttachmentStore } from "./attachments.js";
import { requirePrincipal, Sessions, SmsCodes, bearerOf, type Principal } from "./auth.js";
import type { Db } from "./db.js";
import { ChangeHub } from "./events.js";
import { InstanceSettings } from "./instance.js";
import { MemoStore, type Caller } from "./memos.js";
import { MemoHistories } from "./histories.js";
import { RandomReview } from "./review.js";
import { Users, type UserRow } from "./users.js";
import { unauthenticated } from "./util.js";
import { ReplyScripts, type AiOptions } from "./ai/index.js";
import { ThirdPartySignIn, type SignInOptions } from "./signin.js";
import { ImportJobs, type ImportOptions } from "./imports/jobs.js";
import { Exports } from "./imports/exports.js";
import { ClipBrowsers, type Resolver } from "./integrations.js";
import { ReadingSync } from "./services/readingSync.js";
import { ReadingAiJobs } from "./ai/readingAi.js";

export interface AppOptions {
  dataDir: string;
  accessTtlMs: number;
  refreshTtlMs: number;
  keepAliveMs: number;
  maxUploadBytes: number;
  /** A request body that sends nothing for this long is cut off. */
  bodyIdleMs: number;
  log: (line: string) => void;
  appLock?: AppLockOptions;
  /** The fake AI service (none: its routes answer "ai_not_configured"). */
  ai?: AiOptions;
  /** Outside identity providers (none: only password and SMS sign-in). */
  signIn?: SignInOptions;
  wechatAssistantUrl?: string;
  imports?: Partial<ImportOptions>;
  /** Shortest time between two exports of one user. */
  exportIntervalMs?: number;
}

// Everything a request handler needs, built once per server.
export class App {
  readonly sessions: Sessions;
  readonly sms: SmsCodes;
  readonly instance: InstanceSettings;
  readonly users: Users;
  readonly files: AttachmentFiles;
  readonly attachments: AttachmentStore;
  readonly memos: MemoStore;
  readonly histories: MemoHistories;
  readonly review: RandomReview;
  readonly hub: ChangeHub;
  readonly appLock: AppLockCredentials;
  /** Answers tests scripted for the fake AI's paths. */
  readonly aiScripts = new ReplyScripts();
  readonly transcription = new TranscriptionLog();
  readonly thirdParty: ThirdPartySignIn;
  readonly imports: ImportJobs;
  readonly exports: Exports;
  readonly clipBrowsers: ClipBrowsers;
  readonly readingSync: ReadingSync;
  readonly readingAi: ReadingAiJobs;
  /** How webhook hosts are resolved (tests replace it). */
  webhookResolver: Resolver | undefined;
  baseUrl = "";
  /** Off: the change stream is not offered (404), as on servers without it. */
  changeStreamEnabled = true;

  constructor(
    readonly db: Db,
    readonly opts: AppOptions,
  ) {
    this.sessions = new Sessions(db, { accessTtlMs: opts.accessTtlMs, refreshTtlMs: opts.refreshTtlMs });
    this.sms = new SmsCodes(db, opts.log);
    this.instance = new InstanceSettings(db);
    this.users = new Users(db);
    this.files = new AttachmentFiles(opts.dataDir);
    this.attachments = new AttachmentStore(db, this.files);
    this.hub = new ChangeHub(opts.keepAliveMs);
    this.appLock = new AppLockCredentials(db, opts.appLock ?? {});
    this.thirdParty = new ThirdPartySignIn(db, this.users, opts.signIn ?? {});
    this.memos = new MemoStore(db, this.attachments, this.instance, (users, origin) => this.hub.notify(users, origin));
    this.histories = new MemoHistories(db);
    this.review = new RandomReview(db);
    this.memos.histories = this.histories;
    this.imports = new ImportJobs(this, opts.imports);
    this.exports = new Exports(this, opts.exportIntervalMs ?? 600_000);
    this.clipBrowsers = new ClipBrowsers(db);
    this.readingSync = new ReadingSync(this);
    this.readingAi = new ReadingAiJobs(this);
  }

  principal(ctx: HandlerContext): Principal {
    return requirePrincipal(this.sessions, ctx.requestHeader.get("authorization"));
  }

  // A valid bearer token when one is sent; a missing or stale one counts as none.
  optionalPrincipal(ctx: HandlerContext): Principal | null {
    const token = bearerOf(ctx.requestHeader.get("authorization"));
    return token ? this.sessions.resolve(token) : null;
  }

  caller(ctx: HandlerContext): Caller & { user: UserRow } {
    const p = this.principal(ctx);
    const user = this.users.byId(p.userId);
    if (!user) throw unauthenticated("user no longer exists");
    return { userId: p.userId, sessionId: p.sessionId, user };
  }

  changed(userIds: number[], originSession: string | null): void {
    this.hub.notify(userIds, originSession);
  }
}
