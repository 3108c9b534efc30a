// The sync engine against the stand-in server on loopback:
// - initial sync of 1,000 and 10,000 memos into an empty local store, against a bare SyncMemos walk of the
//   same data with plain HTTP calls and one bulk insert per page into the same schema (medians of
//   interleaved runs, so drift of a shared machine hits both alike);
// - the requests and bytes of an idle cycle (nothing changed anywhere), and of the first cycle after the
//   initial sync (which should be an idle cycle too: the initial sync counts as the day's reconcile).
// Run from the repo root: npx tsx bench/sync/initial-sync.ts [sizes, default 1000,10000] [runs, default 3]

import { createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-web";
import { MemoService } from "@quorvale/proto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServer } from "../../server/src/index.js";
import { configureStore, setLocalDbFactory, setLocalStoreUser } from "../../web/src/store/index";
import { openTempNodeDriver } from "../../web/src/store/nodeDriver";
import { account, bareWalk, fill, median, meteredFetch, type Meter } from "./walk";
import { configureSync, initialSync, runSyncCycle, setSyncUserName } from "../../web/src/sync/index";

const SIZES = (process.argv[2] ?? "1000,10000").split(",").map(Number);
const RUNS = Number(process.argv[3] ?? 3);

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
