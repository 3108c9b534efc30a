// A simulated application profile under Node: its own copy of the store and sync modules (as each page
// runs its own), its own SQLite file, a session of its own on the stand-in server, and switches for the
// network, the page's online flag and faults. `restart` drops the whole in-memory state at once, as a
// killed process would, and loads the modules again over the same file.

import { vi } from "vitest";
import { Code, ConnectError, createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { AuthService, MemoService, TemplateService, UserService } from "@quorvale/proto";
import type { SqlDriver } from "../../../src/store/db";
import type { SyncMemoClient, SyncTemplateClient } from "../../../src/sync/env";

export type Entry = typeof import("./profileEntry");

export interface Account {
  user: string;
  username: string;
  password: string;
}

const anon = (url: string) => createConnectTransport({ baseUrl: url, httpVersion: "1.1" });

let accounts = 0;

export async function createAccount(url: string): Promise<Account> {
  const username = `u${Date.now() % 1_000_000}n${++accounts}`;
  const password = "sync test password";
  const user = await createClient(UserService, anon(url)).createUser({ user: { username, password } });
  return { user: user.name, username, password };
}

export async function signIn(url: string, account: Account): Promise<string> {
  const res = await createClient(AuthService, anon(url)).signIn({
    credentials: { case: "passwordCredentials", value: { username: account.username, password: account.password } },
  });
  return res.accessToken;
}

/** A memo client for checks made from outside any profile. */
export function directClient(url: string, token: string) {
  const bearer: Interceptor = (next) => (req) => {
    req.header.set("Authorization", `Bearer ${token}`);
    return next(req);
  };
  return createClient(MemoService, createConnectTransport({ baseUrl: url, httpVersion: "1.1", interceptors: [bearer] }));
}

// ---- faults ----

/** Small seeded generator (mulberry32). */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const hang = <T>(): Promise<T> => new Promise<T>(() => {});

/**
 * Where the process dies and which requests fail. Every database statement and server call is one step;
 * at step `killAt` the process dies, either before the step takes effect or right after (its answer lost).
 */
export class Faults {
  steps = 0;
  killed = false;
  killAt = Infinity;
  /** Probability that a server call fails (before it is sent, or after the server acted on it). */
  failRate = 0;
  /** Server calls fail as if the network were down. */
  offline = false;
  /** Methods whose next call reaches the server but whose answer is lost. */
  loseAnswerOf = new Set<string>();
  onKill: () => void = () => {};

  constructor(public random: () => number = Math.random) {}

  private die(): void {
    if (this.killed) return;
    this.killed = true;
    this.onKill();
  }

  async run<T>(fn: () => Promise<T>, network: boolean): Promise<T> {
    if (this.killed) return hang();
    this.steps++;
    const fatal = this.steps >= this.killAt;
    const after = this.random() < 0.5;
    if (fatal && !after) {
      this.die();
      return hang();
    }
    if (network && this.offline) throw new ConnectError("connect ECONNREFUSED (simulated)", Code.Unavailable);
    let lostAnswer = false;
    if (network && this.failRate > 0 && this.random() < this.failRate) {
      if (this.random() < 0.5) throw new ConnectError("network error before sending (simulated)", Code.Unavailable);
      lostAnswer = true;
    }
    const result = await fn();
    if (fatal || this.killed) {
      this.die();
      return hang();
    }
    if (lostAnswer) throw new ConnectError("network error, answer lost (simulated)", Code.Unavailable);
    return result;
  }
}

function faultyTemplateClient(inner: SyncTemplateClient, faults: Faults): SyncTemplateClient {
  const out = {} as Record<string, unknown>;
  for (const method of ["listTemplates", "upsertTemplate", "deleteTemplate", "updateTemplateSettings"] as const) {
    out[method] = (req: never) =>
      faults.run(async () => {
        const answer = await (inner[method] as (r: never) => Promise<unknown>)(req);
        if (faults.loseAnswerOf.delete(method)) throw new ConnectError("network error, answer lost (simulated)", Code.Unavailable);
        return answer;
      }, true);
  }
  return out as unknown as SyncTemplateClient;
}

function faultyDriver(inner: SqlDriver, faults: Faults): SqlDriver {
  return {
    select: (q, v) => faults.run(() => inner.select(q, v), false),
    execute: (q, v) => faults.run(() => inner.execute(q, v), false),
    batch: (s) => faults.run(() => inner.batch(s), false),
    close: () => inner.close(),
  };
}

function faultyClient(inner: SyncMemoClient, faults: Faults): SyncMemoClient {
  const out = {} as Record<string, unknown>;
  for (const method of ["createMemo", "updateMemo", "getMemo", "deleteMemo", "syncMemos", "listMemos", "listMemoComments"] as const) {
    out[method] = (req: never) => faults.run(() => (inner[method] as (r: never) => Promise<unknown>)(req), true);
  }
  return out as unknown as SyncMemoClient;
}

// ---- the profile ----

let moduleLock: Promise<void> = Promise.resolve();

export interface ProfileOptions {
  serverUrl: string;
  account: Account;
  dbPath: string;
  /** Page online flag at start (default true). */
  online?: boolean;
  /** An access token of a session already signed in (else the profile signs in). */
  token?: string;
  /** Another way to the database file than better-sqlite3 on `dbPath` (the shell's SQL service). */
  openDriver?: (m: Entry) => Promise<SqlDriver>;
  /** Empty the tables at the first start (a database that other tests used before). */
  wipe?: boolean;
}

export class Profile {
  m!: Entry;
  faults = new Faults();
  token = "";
  online: boolean;
  visible = true;
  warnings: unknown[][] = [];
  errors: unknown[][] = [];
  invalidations: string[] = [];
  /** Times of the change-stream pings this page heard. */
  pings: number[] = [];
  toasts: string[] = [];
  /** The buttons of the toasts shown, by the toast's message key. */
  toastActions: { key: string; label: string; run(): void }[] = [];
  private foreground = new Set<() => void>();
  private onlineListeners = new Set<(online: boolean) => void>();
  private closers: (() => void)[] = [];
  private wiped = false;

  constructor(readonly opts: ProfileOptions) {
    this.online = opts.online ?? true;
    this.token = opts.token ?? "";
  }

  get user(): string {
    return this.opts.account.user;
  }

  async start(): Promise<void> {
    if (!this.token) this.token = await signIn(this.opts.serverUrl, this.opts.account);
    // One fresh module graph at a time: a reset in the middle of another profile's import would mix them.
    const loaded = moduleLock.then(async () => {
      vi.resetModules();
      return import("./profileEntry");
    });
    moduleLock = loaded.then(
      () => undefined,
      () => undefined,
    );
    const m = (this.m = await loaded);
    let raw: SqlDriver;
    if (this.opts.openDriver) {
      raw = await this.opts.openDriver(m);
    } else {
      const file = m.openNodeDriver(this.opts.dbPath);
      this.closers.push(() => file.raw.open && file.raw.close());
      raw = file;
    }
    if (this.opts.wipe && !this.wiped) {
      this.wiped = true;
      await raw.batch(["memo", "attachment", "sync_state", "reading_relation"].map((t) => ({ query: `DELETE FROM ${t}` })));
    }
    const faults = this.faults;
    const driver = faultyDriver(raw, faults);
    m.setLocalDbFactory(async () => driver);

    const bearer: Interceptor = (next) => (req) => {
      req.header.set("Authorization", `Bearer ${this.token}`);
      return next(req);
    };
    const transport = createConnectTransport({ baseUrl: this.opts.serverUrl, httpVersion: "1.1", interceptors: [bearer] });
    const client = createClient(MemoService, transport);
    const templates = createClient(TemplateService, transport);
    faults.onKill = () => {
      m.resetSyncCycleState();
      m.cancelOnlineRefresh();
    };

    m.resetStoreEnv();
    m.configureStore({
      isShellWindow: () => true,
      isOnline: () => this.online,
      removeDataFile: async () => {},
      warn: (...a) => this.warnings.push(a),
    });
    m.resetSyncEnv();
    m.configureSync({
      memoClient: faultyClient(client, faults),
      templateClient: faultyTemplateClient(templates, faults),
      syncTemplates: (user) => m.syncTemplates(user),
      showTemplateConflictToast: (user) => m.showTemplateConflictToast(user),
      fetch: (input, init) => faults.run(() => fetch(input, init), false),
      apiBaseUrl: () => this.opts.serverUrl,
      getAccessToken: () => this.token,
      forceRefreshAccessToken: async () => {
        this.token = await signIn(this.opts.serverUrl, this.opts.account);
      },
      isVisible: () => this.visible,
      subscribeOnline: (l) => (this.onlineListeners.add(l), () => this.onlineListeners.delete(l)),
      listenForeground: (l) => (this.foreground.add(l), () => this.foreground.delete(l)),
      invalidate: (key) => this.invalidations.push(JSON.stringify(key)),
      dispatchServerChangePing: () => this.pings.push(Date.now()),
      toast: (kind, key, _params, action) => {
        this.toasts.push(`${kind}:${key}`);
        if (action) this.toastActions.push({ key, label: action.labelKey, run: () => action.run() });
      },
      warn: (...a) => this.warnings.push(a),
      error: (...a) => this.errors.push(a),
    });
    m.bindStoreToSync();
    m.setLocalStoreUser(this.user);
    m.setSyncUserName(this.user);
  }

  /** The process dies here: nothing in memory survives, nothing more reaches the file or the server. */
  kill(): void {
    this.faults.killAt = 0;
    this.faults.killed = true;
    this.faults.onKill();
  }

  /** Kills the process (if still alive) and starts it again over the same file. */
  async restart(): Promise<void> {
    if (!this.faults.killed) this.kill();
    for (const c of this.closers.splice(0)) c();
    this.faults = new Faults();
    this.foreground.clear();
    this.onlineListeners.clear();
    await this.start();
  }

  focus(): void {
    for (const l of [...this.foreground]) l();
  }

  setOnline(online: boolean): void {
    this.online = online;
    for (const l of [...this.onlineListeners]) l(online);
  }

  cycle() {
    return this.m.runSyncCycle(this.user);
  }

  async row(name: string) {
    return (await this.m.dbSelect<import("../../../src/store/rows").MemoRow>("SELECT * FROM memo WHERE name = ?", [name]))[0];
  }

  async rows() {
    return this.m.dbSelect<import("../../../src/store/rows").MemoRow>("SELECT * FROM memo ORDER BY local_update_time, name");
  }

  async close(): Promise<void> {
    if (!this.faults.killed) this.kill();
    for (const c of this.closers.splice(0)) c();
  }
}
