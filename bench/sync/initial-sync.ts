// The sync engine against the stand-in server on loopback:
// - initial sync of 1,000 and 10,000 memos into an empty local store, against a bare SyncMemos walk of the
//   same data with plain HTTP calls and one bulk insert per page into the same schema (medians of
//   interleaved runs, so drift of a shared machine hits both alike);
// - the requests and bytes of an idle cycle (nothing changed anywhere), and of the first cycle after the
//   initial sync (which should be an idle cycle too: the initial sync counts as the day's reconcile).
// Run from the repo root: npx tsx bench/sync/initial-sync.ts [sizes, default 1000,10000] [runs, default 3]

import { createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-web";
import { AuthService, MemoService, UserService } from "@quorvale/proto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServer } from "../../server/src/index.js";
import { configureStore, setLocalDbFactory, setLocalStoreUser } from "../../web/src/store/index";
import { openTempNodeDriver } from "../../web/src/store/nodeDriver";
import { configureSync, initialSync, runSyncCycle, setSyncUserName } from "../../web/src/sync/index";

const SIZES = (process.argv[2] ?? "1000,10000").split(",").map(Number);
const RUNS = Number(process.argv[3] ?? 3);
const WORDS = "memo note idea plan link task code read write think sync local merge tag list page".split(" ");

function rand(seed: number): () => number {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

interface Meter {
  requests: number;
  sent: number;
  received: number;
  paths: string[];
}

/** Node's fetch, counting requests and body bytes (as they travel: compressed bodies at their wire size). */
function meteredFetch(meter: Meter | null): typeof fetch {
  return async (input, init) => {
    const res = await fetch(input, init);
    if (!meter) return res;
    const url = new URL(typeof input === "string" ? input : input instanceof URL ? input.href : input.url);
    meter.requests++;
    meter.paths.push(url.pathname.replace("/memos.api.v1.", ""));
    const body = init?.body;
    meter.sent += typeof body === "string" ? Buffer.byteLength(body) : body instanceof Uint8Array ? body.byteLength : 0;
    const bytes = new Uint8Array(await res.arrayBuffer());
    const wire = Number(res.headers.get("content-length") ?? bytes.byteLength);
    meter.received += Number.isFinite(wire) ? wire : bytes.byteLength;
    return new Response(bytes, { status: res.status, statusText: res.statusText, headers: res.headers });
  };
}

async function account(url: string, name: string): Promise<{ user: string; token: string }> {
  const anon = createConnectTransport({ baseUrl: url });
  await createClient(UserService, anon).createUser({ user: { username: name, password: "bench password" } });
  const res = await createClient(AuthService, anon).signIn({
    credentials: { case: "passwordCredentials", value: { username: name, password: "bench password" } },
  });
  return { user: res.user!.name, token: res.accessToken };
}

async function fill(url: string, token: string, n: number): Promise<void> {
  const bearer: Interceptor = (next) => (req) => (req.header.set("Authorization", `Bearer ${token}`), next(req));
  const memos = createClient(MemoService, createConnectTransport({ baseUrl: url, interceptors: [bearer] }));
  const r = rand(n);
  let next = 0;
  await Promise.all(
    Array.from({ length: 8 }, async () => {
      while (next < n) {
        const i = next++;
        const words = Array.from({ length: 40 + Math.floor(r() * 200) }, () => WORDS[Math.floor(r() * WORDS.length)]);
        const content = `${words.slice(0, 8).join(" ")}\n\n${words.join(" ")} #${WORDS[i % WORDS.length]}\n\n- [ ] task ${i}`;
        await memos.createMemo({ memo: { content } });
      }
    }),
  );
}

/** The baseline: SyncMemos pages over plain fetch, JSON parsed, each page inserted in one transaction. */
async function bareWalk(url: string, token: string): Promise<{ ms: number; rows: number }> {
  const store = openTempNodeDriver();
  const db = store.raw;
  const insert = db.prepare(
    "INSERT OR REPLACE INTO memo (name, state, creator, create_time, update_time, display_time, content, visibility, pinned, tags, parent, snippet, payload, sync_status, base_update_time, base_content) " +
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '{}', 'synced', ?, ?)",
  );
  const secs = (t: string | undefined) => (t ? Math.floor(Date.parse(t) / 1000) : 0);
  const start = performance.now();
  let cursor = "";
  for (;;) {
    const res = await fetch(`${url}/memos.api.v1.MemoService/SyncMemos`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ cursor, pageSize: 200 }),
    });
    type WireMemo = {
      name: string;
      state?: string;
      creator: string;
      createTime?: string;
      updateTime?: string;
      displayTime?: string;
      content?: string;
      visibility?: string;
      pinned?: boolean;
      tags?: string[];
      parent?: string;
      snippet?: string;
    };
    const page = (await res.json()) as { memos?: WireMemo[]; nextCursor?: string };
    db.transaction(() => {
      for (const m of page.memos ?? []) {
        const ut = secs(m.updateTime);
        insert.run(
          m.name, m.state ?? "NORMAL", m.creator, secs(m.createTime), ut, secs(m.displayTime) || ut, m.content ?? "",
          m.visibility ?? "PRIVATE", m.pinned ? 1 : 0, JSON.stringify(m.tags ?? []), m.parent ?? null, m.snippet ?? "", ut, m.content ?? "",
        );
      }
    })();
    if (!page.nextCursor) break;
    cursor = page.nextCursor;
  }
  const ms = performance.now() - start;
  const rows = (db.prepare("SELECT COUNT(*) AS n FROM memo").get() as { n: number }).n;
  store.dispose();
  return { ms, rows };
}

function wireEngine(url: string, who: { user: string; token: string }, meter: Meter | null) {
  const bearer: Interceptor = (next) => (req) => (req.header.set("Authorization", `Bearer ${who.token}`), next(req));
  const metered = meteredFetch(meter);
  configureStore({ isShellWindow: () => true, isOnline: () => true, warn: () => {} });
  configureSync({
    memoClient: createClient(MemoService, createConnectTransport({ baseUrl: url, interceptors: [bearer], fetch: metered })),
    fetch: (input, init) => metered(input, init),
    apiBaseUrl: () => url,
    getAccessToken: () => who.token,
    invalidate: () => {},
    warn: () => {},
  });
  setLocalStoreUser(who.user);
  setSyncUserName(who.user);
}

async function engineInitialSync(url: string, who: { user: string; token: string }) {
  const store = openTempNodeDriver();
  setLocalDbFactory(async () => store);
  wireEngine(url, who, null);
  const start = performance.now();
  const done = await initialSync(who.user);
  const ms = performance.now() - start;
  if (!done) throw new Error("initial sync did not complete");
  const rows = (store.raw.prepare("SELECT COUNT(*) AS n FROM memo").get() as { n: number }).n;
  return { ms, rows, store };
}

const dir = mkdtempSync(join(tmpdir(), "qv-sync-bench-"));
const server = await startServer({ dataDir: dir, port: 0, log: () => {} });
try {
  console.log(`initial sync, ${RUNS} interleaved runs each (median ms)`);
  for (const n of SIZES) {
    const who = await account(server.url, `bench${n}`);
    let t = performance.now();
    await fill(server.url, who.token, n);
    console.log(`  ${n} memos created on the stand-in in ${Math.round(performance.now() - t)} ms`);
    const bare: number[] = [];
    const ours: number[] = [];
    let last: Awaited<ReturnType<typeof engineInitialSync>> | null = null;
    for (let i = 0; i < RUNS; i++) {
      const b = await bareWalk(server.url, who.token);
      if (b.rows !== n) throw new Error(`bare walk stored ${b.rows} of ${n}`);
      bare.push(b.ms);
      last?.store.dispose();
      last = await engineInitialSync(server.url, who);
      if (last.rows !== n) throw new Error(`initial sync stored ${last.rows} of ${n}`);
      ours.push(last.ms);
    }
    const [b, o] = [median(bare), median(ours)];
    console.log(`  ${String(n).padStart(6)} memos: bare walk ${b.toFixed(0)} ms, initial sync ${o.toFixed(0)} ms, ratio ${(o / b).toFixed(2)}`);

    // Cycles on the store the last initial sync filled.
    const meter: Meter = { requests: 0, sent: 0, received: 0, paths: [] };
    wireEngine(server.url, who, meter);
    t = performance.now();
    await runSyncCycle(who.user);
    const firstMs = performance.now() - t;
    console.log(
      `  first cycle after it: ${meter.requests} requests, ${meter.sent} B sent, ${meter.received} B received, ${firstMs.toFixed(0)} ms`,
    );
    Object.assign(meter, { requests: 0, sent: 0, received: 0, paths: [] });
    t = performance.now();
    await runSyncCycle(who.user);
    const idleMs = performance.now() - t;
    console.log(
      `  idle cycle: ${meter.requests} requests (${meter.paths.join(", ")}), ${meter.sent} B sent, ${meter.received} B received, ${idleMs.toFixed(0)} ms`,
    );
    last?.store.dispose();
  }
} finally {
  await server.close();
  rmSync(dir, { recursive: true, force: true });
}
