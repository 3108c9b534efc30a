// Two application profiles of one account (two data directories, two shell processes of the test build)
// against one stand-in server: every request goes through each shell's own streamed fetch, token store and
// token refresh. Each app reaches the server through a small recording proxy of its own, so a test sees
// the change stream, the polls and the refreshes it sends, and the server can be stopped and brought back
// on the same address behind it. Memos are written through the page's own store functions (the probe that
// test builds install); the "other device" of some cases is this process, talking to the server directly.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Code } from "@connectrpc/connect";
import { State } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, seededRandom, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, freePort, makeProfile, startDriverSession, waitFor, type DriverSession, type Profile, signInWithPassword } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

// Short enough that tokens are refreshed (30 s before expiry) and streams end with their token while the
// suite runs.
const ACCESS_TTL_S = 60;
const EVENTS = "/api/v1/sync/events";
const rpc = (method: string) => `/memos.api.v1.${method}`;

let server: RunningServer;
let port = 0;
let dataDir: string;
let account: Account;

const serve = () => startServer({ dataDir, port, accessTtlSeconds: ACCESS_TTL_S, log: () => {} });

interface Seen {
  path: string;
  status?: number;
  bearer: string | null;
  refreshToken: string | null;
  start: number;
  end?: number;
}

/** The stand-in as one app sees it. */
class Api {
  readonly seen: Seen[] = [];
  private readonly proxy = new ForwardingProxy(`http://127.0.0.1:${port}`, {
    onRequest: (req) => {
      const entry: Seen = {
        path: (req.url ?? "/").split("?")[0],
        bearer: ((req.headers.authorization as string) ?? "").replace(/^Bearer /, "") || null,
        refreshToken: (req.headers["x-refresh-token"] as string) ?? null,
        start: Date.now(),
      };
      this.seen.push(entry);
      return { status: (code) => (entry.status = code), end: () => (entry.end = Date.now()) };
    },
  });

  get base(): string {
    return this.proxy.base;
  }

  calls(path: string, from = 0): Seen[] {
    return this.seen.slice(from).filter((s) => s.path === path);
  }

  /** Whether a change stream of this app was open (answered 200, not ended) at `at`. */
  streamOpenAt(at: number): boolean {
    return this.calls(EVENTS).some((s) => s.status === 200 && s.start <= at && (s.end === undefined || s.end >= at));
  }

  start(): Promise<void> {
    return this.proxy.start();
  }

  stop(): Promise<void> {
    return this.proxy.stop();
  }
}

interface Row {
  name: string;
  content: string;
  sync_status: string;
}

interface App {
  name: string;
  profile: Profile;
  api: Api;
  driver: DriverSession;
}

const apps: App[] = [];

async function probe<T>(app: App, method: string, ...args: unknown[]): Promise<T> {
  const r = await app.driver.driver.executeAsyncScript<{ ok?: T; err?: string }>(
    `const done = arguments[arguments.length - 1];
     const p = window.__QV_SYNC_PROBE__;
     if (!p) { done({ err: "no probe" }); return; }
     const m = p[arguments[0]];
     const args = arguments[1];
     Promise.resolve()
       .then(() => (typeof m === "function" ? m.apply(p, args) : m))
       .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String((e && e.message) || e) }));`,
    method,
    args,
  );
  if (r.err !== undefined) throw new Error(`${app.name}: probe ${method} failed: ${r.err}`);
  return r.ok as T;
}

const row = (app: App, name: string) => probe<Row | null>(app, "row", name);
const stored = (app: App, key: string) =>
  app.driver.driver.executeScript<string | null>("return localStorage.getItem(arguments[0])", key);

/** A profile of its own, its shell, signed in as the account through the sign-in page. */
async function openApp(name: string): Promise<App> {
  const api = new Api();
  await api.start();
  const profile = makeProfile();
  const driver = await startDriverSession(profile, { env: { QV_TEST_API_BASE: api.base } });
  const app: App = { name, profile, api, driver };
  apps.push(app);
  // A script that outlives this time-out ends the session: every wait inside the page stays well below it.
  await driver.driver.manage().setTimeouts({ script: 180_000 });
  await signInWithPassword(driver, account);
  await running(app);
  return app;
}

/** Signed in, the engine running for the account's user, its change stream open. */
async function running(app: App): Promise<void> {
  await waitFor(
    async () => {
      try {
        return (
          (await app.driver.driver.executeScript<boolean>("return !!window.__QV_SYNC_PROBE__")) &&
          (await probe<string>(app, "syncUser")) === account.user &&
          (await probe<number>(app, "doorbellActivity")) > 0
        );
      } catch {
        return false; // the page is loading
      }
    },
    60_000,
    `${app.name}'s engine and change stream`,
    200,
  );
}

/** A statement on the app's own database, through the shell's SQL service. */
async function sql<T = unknown>(app: App, kind: "select" | "execute", query: string, values: unknown[] = []): Promise<T> {
  const loaded = await app.driver.invoke("plugin:sql|load", { db: "sqlite:quorvale-local.db" });
  if (loaded.err !== undefined) throw new Error(loaded.err);
  const r = await app.driver.invoke(`plugin:sql|${kind}`, { db: loaded.ok || "sqlite:quorvale-local.db", query, values });
  if (r.err !== undefined) throw new Error(r.err);
  return r.ok as T;
}

/** The server's copy, read as a third session of the account. */
async function direct() {
  return directClient(server.url, await signIn(server.url, account));
}

async function serverContent(name: string): Promise<string | null> {
  try {
    return (await (await direct()).getMemo({ name })).content;
  } catch (e) {
    if ((e as { code?: Code }).code === Code.NotFound) return null;
    throw e;
  }
}

/** Waits until both apps hold `content` for the memo, synchronised, and the server has it too. */
async function everywhere(name: string, content: string, timeoutMs = 40_000): Promise<void> {
  for (const app of apps) {
    const seen = await probe<number | null>(app, "waitForContent", name, content, timeoutMs);
    if (seen === null) throw new Error(`${app.name} holds ${JSON.stringify(await row(app, name))}, not ${JSON.stringify(content)}`);
  }
  expect(await serverContent(name)).toBe(content);
}

/** A memo written in `a` and synchronised to both apps. */
async function shared(a: App, content: string): Promise<string> {
  const name = await probe<string>(a, "create", content);
  await everywhere(name, content);
  return name;
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-sync-profiles-"));
  port = await freePort();
  server = await serve();
  account = await createAccount(server.url);
  const [a, b] = await Promise.all([openApp("a"), openApp("b")]);
  // Each profile has a data directory of its own, and so a database and a token store of its own.
  expect(a.profile.root).not.toBe(b.profile.root);
}, 180_000);

afterAll(async () => {
  for (const app of apps) {
    await app.driver.close();
    await app.api.stop();
    app.profile.dispose();
  }
  await server?.close().catch(() => {});
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

describe("two profiles of one account", () => {
  it("shows an edit made in one app in the other within 2 s of the change-stream ping", async () => {
    const [a, b] = apps;
    const name = await shared(a, "first");
    // A stream ends with the token that opened it and comes back 5 s later; a change made in that gap is
    // announced to nobody. Such a round is repeated, and only when the other app's stream was indeed down.
    for (let round = 1; ; round++) {
      const content = `edited, round ${round}`;
      const pings = (await probe<number[]>(b, "pings")).length;
      const pushesBefore = a.api.calls(rpc("MemoService/UpdateMemo")).length;
      await probe(a, "edit", name, content);
      const seenAt = await probe<number | null>(b, "waitForContent", name, content, 8_000);
      const pingAt = (await probe<number[]>(b, "pings"))[pings];
      if (pingAt !== undefined) {
        expect(seenAt).not.toBeNull();
        expect(seenAt! - pingAt).toBeLessThan(2_000);
        break;
      }
      const push = a.api.calls(rpc("MemoService/UpdateMemo"), pushesBefore).find((s) => s.status === 200);
      expect(push, "a's push of the edit").toBeDefined();
      expect(b.api.streamOpenAt(push!.end!), "b's stream was open when the edit reached the server, yet no ping").toBe(false);
      expect(round).toBeLessThan(3);
      await everywhere(name, content, 120_000);
    }
    await a.driver.screenshot(path.join(OUT_DIR, "sync-profiles-a.png"));
  }, 240_000);

  it("merges concurrent edits of different lines; the same line gives both versions between markers", async () => {
    const [a, b] = apps;
    const lines = await shared(a, "L1\nL2\nL3");
    await Promise.all([probe(a, "edit", lines, "A1\nL2\nL3"), probe(b, "edit", lines, "L1\nL2\nB3")]);
    await everywhere(lines, "A1\nL2\nB3");

    const line = await shared(b, "L1\nL2\nL3");
    await Promise.all([probe(a, "edit", line, "L1\nA2\nL3"), probe(b, "edit", line, "L1\nB2\nL3")]);
    // The app whose push came second merges: its own line as the local side, the other as the server's.
    const conflict = (local: string, remote: string) => `L1\n<<<<<<< 本地\n${local}\n=======\n${remote}\n>>>>>>> 服务器\nL3`;
    const outcomes = [conflict("B2", "A2"), conflict("A2", "B2")];
    const settled = await waitFor(
      async () => {
        const text = await serverContent(line);
        return text !== null && outcomes.includes(text) && text;
      },
      40_000,
      "the merged version on the server",
    );
    await everywhere(line, settled);
  }, 180_000);

  // The other side of each case is a third session (this process) changing the server right after the
  // app's local write and before the app's push.
  it.each([
    ["the app deletes, the other side edits", "delete-here"],
    ["the app edits, the other side deletes", "edit-here"],
  ] as const)("keeps the edit when %s", async (_label, mode) => {
    const [a, b] = apps;
    const name = await shared(a, `kept: ${mode}`);
    const edited = `kept: ${mode}, edited`;
    const other = await direct();
    if (mode === "delete-here") {
      await probe(b, "remove", name);
      await other.updateMemo({ memo: { name, content: edited }, updateMask: { paths: ["content"] } });
    } else {
      await probe(b, "edit", name, edited);
      await other.deleteMemo({ name });
    }
    await everywhere(name, edited);
  }, 180_000);

  describe("no committed edit is lost", () => {
    const block = (local: string, remote: string) => `<<<<<<< 本地\n${local}\n=======\n${remote}\n>>>>>>> 服务器`;

    it("keeps a line in the server half of an earlier block when both apps then edit above and below it", async () => {
      const [a, b] = apps;
      const name = await shared(b, `top\n${block("from b", "from a")}\nbottom`);
      await Promise.all([
        probe(a, "edit", name, `top\n${block("from b", "from a")}\nbottom, edited in a`),
        probe(b, "edit", name, `top, edited in b\n${block("from b", "from a")}\nbottom`),
      ]);
      await everywhere(name, `top, edited in b\n${block("from b", "from a")}\nbottom, edited in a`);
    }, 180_000);

    it("keeps an app's own edit inside the server half while the other app edits elsewhere", async () => {
      const [a, b] = apps;
      const name = await shared(a, `top\n${block("from b", "from a")}\nbottom`);
      await Promise.all([
        probe(b, "edit", name, `top\n${block("from b", "from a, fixed in b")}\nbottom`),
        probe(a, "edit", name, `top\n${block("from b", "from a")}\nbottom, edited in a`),
      ]);
      await everywhere(name, `top\n${block("from b", "from a, fixed in b")}\nbottom, edited in a`);
    }, 180_000);

    it("keeps an edit made in one app while the other deletes the memo", async () => {
      const [a, b] = apps;
      const name = await shared(a, "raced");
      await Promise.all([probe(a, "remove", name), probe(b, "edit", name, "raced, edited in b")]);
      await everywhere(name, "raced, edited in b", 60_000);
    }, 180_000);
  });

  it("drains edits made while the server was down, in order, once it is back", async () => {
    const [a, b] = apps;
    const kept = await shared(a, "kept");
    const gone = await shared(a, "gone");
    await server.close();
    const created: string[] = [];
    const writtenAt: number[] = [];
    try {
      for (const text of ["one", "two", "three"]) {
        writtenAt.push(Date.now());
        created.push(await probe<string>(a, "create", text));
        // A second apart, as a person writes them: their order is the order of their stamps.
        await new Promise((r) => setTimeout(r, 1_100));
      }
      await probe(a, "edit", kept, "kept, edited offline");
      await probe(a, "remove", gone);
      // The app tries (and fails) meanwhile; nothing it holds is lost or taken for synchronised.
      await new Promise((r) => setTimeout(r, 3_000));
      const waiting = (await probe<Row[]>(a, "rows")).filter((r) => r.sync_status !== "synced");
      expect(waiting.map((r) => [r.name, r.sync_status]).sort()).toEqual(
        [...created.map((n) => [n, "pending_create"]), [kept, "dirty"], [gone, "deleted"]].sort(),
      );
      expect(await a.driver.find("[data-testid=sidebar]")).toBeTruthy();
    } finally {
      server = await serve();
    }
    for (const [n, text] of created.map((n, i) => [n, ["one", "two", "three"][i]])) await everywhere(n, text, 100_000);
    await everywhere(kept, "kept, edited offline");
    await waitFor(async () => (await row(b, gone)) === null && (await row(a, gone)) === null, 30_000, "the deletion in both apps");
    expect(await serverContent(gone)).toBeNull();
    // The server took the new memos in the order they were written.
    const walk = await (await direct()).syncMemos({ cursor: "", pageSize: 1000 });
    expect(walk.memos.map((m) => m.name).filter((n) => created.includes(n))).toEqual(created);
    // Each keeps the time it was written, not the time of the sync seconds later (stamps are whole seconds).
    for (const [i, name] of created.entries()) {
      const memo = walk.memos.find((m) => m.name === name)!;
      for (const stamp of [memo.createTime, memo.displayTime]) {
        expect(Math.abs(Number(stamp!.seconds) * 1000 - writtenAt[i]), name).toBeLessThan(2_000);
      }
    }
  }, 240_000);

  it("keeps the app's text in a conflict copy when its row under the same name has no base", async () => {
    const [a, b] = apps;
    const name = await shared(a, "server text");
    // b's row as if written there under the same name and never synchronised: nothing to merge against.
    await sql(
      b,
      "execute",
      "UPDATE memo SET content = 'device text', sync_status = 'pending_create', base_update_time = 0, base_content = '', " +
        "local_update_time = local_update_time + 1 WHERE name = ?",
      [name],
    );
    const device = (await sql<{ value: string }[]>(b, "select", "SELECT value FROM sync_state WHERE key = ?", [`device_id:${account.user}`]))[0]
      .value;
    expect(device).toBeTruthy();
    // A change elsewhere makes b run a cycle.
    await (await direct()).createMemo({ memo: { content: "a nudge" } });
    const copyText = `device text\n\n#冲突副本\n\n[[memo:${name.slice("memos/".length)}]]\n<!-- device:${device} -->`;
    const copy = await waitFor(
      async () => (await probe<Row[]>(b, "rows")).find((r) => r.content === copyText),
      40_000,
      "the conflict copy in b",
      200,
    );
    expect(copy.name).not.toBe(name);
    await everywhere(copy.name, copyText);
    await everywhere(name, "server text");
  }, 180_000);

  it("reconcile removes a local row only when the server answers NotFound for it", async () => {
    const [a, b] = apps;
    const listed = await shared(a, "listed");
    const archived = await shared(a, "archived on the server");
    await (await direct()).updateMemo({ memo: { name: archived, state: State.ARCHIVED }, updateMask: { paths: ["state"] } });
    const stateIn = async (n: string) => (await sql<{ state: string }[]>(b, "select", "SELECT state FROM memo WHERE name = ?", [n]))[0]?.state;
    await waitFor(async () => (await stateIn(archived)) === "ARCHIVED", 40_000, "the archive in b", 200);
    // Rows the server no longer has (a deletion b missed), and a stale row the server's list leaves out
    // although the memo is there.
    const orphans = ["memos/orphanAAAAAAAAAAAAAAAAA", "memos/orphanBBBBBBBBBBBBBBBBB"];
    for (const n of orphans) {
      await sql(b, "execute", "INSERT INTO memo (name, creator, content, sync_status, update_time, base_update_time) VALUES (?, ?, 'old', 'synced', 1, 1)", [
        n,
        account.user,
      ]);
    }
    await sql(b, "execute", "UPDATE memo SET state = 'NORMAL' WHERE name = ?", [archived]);
    // Reconcile runs once a day, and once after a change of its rules: make it due, then start b's page again.
    await sql(b, "execute", "UPDATE sync_state SET value = '0' WHERE key = ?", [`reconcile_version:${account.user}`]);
    await b.driver.driver.executeScript("location.reload()");
    await running(b);
    await waitFor(async () => (await row(b, orphans[0])) === null && (await row(b, orphans[1])) === null, 60_000, "the orphans gone", 200);
    for (const n of [listed, archived]) expect((await row(b, n))?.sync_status).toBe("synced");
    expect(await stateIn(archived)).toBe("NORMAL");
    expect(await sql(b, "select", "SELECT value FROM sync_state WHERE key = ?", [`reconcile_version:${account.user}`])).toEqual([{ value: "1" }]);
  }, 180_000);

  it("refreshes a token near its expiry through the shell's token store, and goes on synchronising", async () => {
    const [a, b] = apps;
    const name = await shared(b, "before the refresh");
    const file = path.join(a.profile.env.XDG_DATA_HOME, "com.quorvale.desktop", "refresh-token");
    // Let a's token come within the refresh margin (30 s before its expiry) with no call of its own.
    // (The app may refresh on its own meanwhile: the expiry is read again on every check.)
    await waitFor(
      async () => Date.parse((await stored(a, "memos_token_expires_at"))!) - Date.now() < 29_000,
      (ACCESS_TTL_S + 10) * 1000,
      "a's token to near its expiry",
      500,
    );
    const refreshToken = readFileSync(file, "utf8");
    const token = await stored(a, "memos_access_token");
    const from = a.api.seen.length;

    await probe(a, "edit", name, "after the refresh");
    await everywhere(name, "after the refresh");

    const refreshes = a.api.calls(rpc("AuthService/RefreshToken"), from);
    expect(refreshes.length).toBeGreaterThanOrEqual(1);
    expect(refreshes[0]).toMatchObject({ status: 200, refreshToken, bearer: null });
    const fresh = await stored(a, "memos_access_token");
    expect(fresh).not.toBe(token);
    expect(((await a.driver.invoke("get_token", {})).ok as [string | null, string | null])[0]).toBe(fresh);
    expect(readFileSync(file, "utf8")).not.toBe(refreshToken);
    // The push went out after the refresh, with the new token.
    const pushes = a.api.calls(rpc("MemoService/UpdateMemo"), from).filter((s) => s.status === 200);
    expect(pushes.length).toBeGreaterThanOrEqual(1);
    expect(pushes.every((p) => p.bearer === fresh && p.start >= refreshes[0].start)).toBe(true);
    // Nothing of a's was refused for its token without a retry that passed.
    expect(a.api.seen.slice(from).filter((s) => s.status === 401 && s.path !== EVENTS)).toEqual([]);
    expect(await a.driver.find("[data-testid=sidebar]")).toBeTruthy();
  }, 180_000);

  it("polls every 12 s once the server answers the change stream with 404", async () => {
    const [a, b] = apps;
    const name = await shared(a, "polled");
    const from = b.api.seen.length;
    server.testing.setChangeStream(false);
    try {
      await waitFor(() => b.api.calls(EVENTS, from).some((s) => s.status === 404), 30_000, "b's stream refused");
      const pings = (await probe<number[]>(b, "pings")).length;
      const pollsFrom = b.api.seen.length;
      const changed = Date.now();
      await (await direct()).updateMemo({ memo: { name, content: "polled, changed" }, updateMask: { paths: ["content"] } });
      const seenAt = await probe<number | null>(b, "waitForContent", name, "polled, changed", 40_000);
      expect(seenAt).not.toBeNull();
      expect(seenAt! - changed).toBeLessThan(12_000 + 5_000);
      expect((await probe<number[]>(b, "pings")).length).toBe(pings);
      // The stream is not tried again this session; the poll goes on, one pull every 12 s.
      // One cycle may pull more than one page: calls within 2 s of each other are one poll.
      const polls = () =>
        b.api
          .calls(rpc("MemoService/SyncMemos"), pollsFrom)
          .map((s) => s.start)
          .filter((t, i, all) => i === 0 || t - all[i - 1] > 2_000);
      await waitFor(() => polls().length >= 3, 60_000, "three polls");
      const starts = polls();
      for (let i = 1; i < starts.length; i++) expect(starts[i] - starts[i - 1]).toBeGreaterThan(10_000);
      expect(b.api.calls(EVENTS, from).filter((s) => s.status !== 404)).toEqual([]);
    } finally {
      server.testing.setChangeStream(true);
    }
  }, 180_000);
});

describe("an app killed while it writes", () => {
  const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

  // Seeds that once lost an edit stay in this list.
  it.each([1, 2, 3, 4])("seed %i: every write it committed reaches the server after a restart", async (seed) => {
    const b = apps[1];
    const random = seededRandom(seed);
    const edited = await shared(b, `seed ${seed}: edited`);
    const doomed = await shared(b, `seed ${seed}: doomed`);
    /** Last committed text of each memo (null: deleted); the write under way when the app died may have committed too. */
    const committed = new Map<string, string | null>();
    let underWay: { name: string; text: string | null } | null = null;
    let dead = false;
    const writer = (async () => {
      for (let i = 0; !dead; i++) {
        const pick = random();
        try {
          if (pick < 0.45) {
            const text = `seed ${seed}: new ${i}`;
            underWay = { name: "", text };
            committed.set(await probe<string>(b, "create", text), text);
          } else if (pick < 0.9 || committed.get(doomed) === null) {
            const text = `seed ${seed}: edit ${i}`;
            underWay = { name: edited, text };
            await probe(b, "edit", edited, text);
            committed.set(edited, text);
          } else {
            underWay = { name: doomed, text: null };
            await probe(b, "remove", doomed);
            committed.set(doomed, null);
          }
          underWay = null;
        } catch {
          return; // the app is gone
        }
        await sleep(random() * 600);
      }
    })();
    // Die at a random point: before, during or after the cycles the writes asked for.
    await sleep(500 + random() * 4_000);
    dead = true;
    await b.driver.invoke("qv_test_exit", { code: 9 }).catch(() => {});
    await writer;
    await b.driver.close();

    b.driver = await startDriverSession(b.profile, { env: { QV_TEST_API_BASE: b.api.base } });
    await b.driver.driver.manage().setTimeouts({ script: 180_000 });
    await b.driver.find("[data-testid=sidebar]", 60_000);
    await running(b);
    await waitFor(
      async () => (await probe<Row[]>(b, "rows")).every((r) => r.sync_status === "synced"),
      60_000,
      "every row of b synchronised",
      250,
    );
    expect(committed.size).toBeGreaterThan(0);
    for (const [name, text] of committed) {
      const onServer = await serverContent(name);
      const last = underWay as { name: string; text: string | null } | null;
      const alsoFine = last && last.name === name ? [last.text] : [];
      expect([text, ...alsoFine], `${name} after seed ${seed}`).toContain(onServer);
      expect((await row(b, name))?.content ?? null).toBe(onServer);
    }
  }, 240_000);
});
