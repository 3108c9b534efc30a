// Initial sync and list pages on the real path: the front end's engine in the shell's web view, every memo
// through the byte route and the shell's SQL service (bridge included), against
//   - the bare SyncMemos walk in Node (Node's fetch, better-sqlite3, one transaction per page), and
//   - the same bare walk through the bridge (the page's fetch, one "plugin:sql|batch" per page);
// and one page of the home list through the store against the same page as one plain query through the bridge.
// Each shell run is a fresh profile (an empty local mirror); the three contenders alternate, order rotating.
// CPU time: the whole shell process tree for the shell runs; this process's own time for the Node walk (the
// stand-in server runs in this process too, so that figure includes the server's share).
// Run from the repo root under a display: bench/sync/shell.sh [test build] [sizes, default 1000,10000] [runs, default 5]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startServer } from "../../server/src/index.js";
import { makeProfile, startDriverSession, type DriverSession } from "../../e2e/src/harness";
import { buildBenchPage, callBench, waitForBenchPage } from "../common/shellPage";
import { exitWith, printRow, type Row } from "../row.mjs";
import { treeCpuMs } from "../startup/proctree.mjs";
import { account, bareWalk, fill } from "./walk";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] ?? "build-test");
const SIZES = (process.argv[3] ?? "1000,10000").split(",").map(Number);
const RUNS = Number(process.argv[4] ?? 5);
const LIST_RUNS = 50;
const GOAL = 2;
process.env.QV_BINARY = path.join(buildDir, "quorvale");

interface Sample {
  ms: number;
  cpuMs: number;
}

const buildPage = () => buildBenchPage(path.join(here, "shell"), "qv-bench-sync-page-");

const cpuNow = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
};

/** One shell on a fresh profile, signed in with the token, with `fn` run in the page. */
async function inShell<T>(page: string, server: string, token: string, fn: (s: DriverSession, pid: number) => Promise<T>): Promise<T> {
  const profile = makeProfile();
  const s = await startDriverSession(profile, { assetDir: page, env: { QV_TEST_API_BASE: server } });
  try {
    await waitForBenchPage(s);
    const pid = (await s.invoke("qv_test_pid", {})).ok as number;
    const base = await call(s, "signIn", token);
    if (base !== server) throw new Error(`the page talks to ${base}, not ${server}`);
    return await fn(s, pid);
  } finally {
    await s.close();
    profile.dispose();
  }
}

const call = callBench;

async function main(): Promise<Row[]> {
  const page = await buildPage();
  const dir = mkdtempSync(path.join(tmpdir(), "qv-bench-sync-"));
  const server = await startServer({ dataDir: dir, port: 0, accessTtlSeconds: 7 * 24 * 3600, log: () => {} });
  const rows: Row[] = [];
  try {
    for (const n of SIZES) {
      const who = await account(server.url, `bench${n}`);
      await fill(server.url, who.token, n);
      const engine: Sample[] = [];
      const bridge: Sample[] = [];
      const node: Sample[] = [];
      const list = { store: [] as number[], bare: [] as number[] };
      const failures: string[] = [];
      const contenders: Array<[string, () => Promise<void>]> = [
        ["engine", () => inShell(page, server.url, who.token, async (s, pid) => {
          const cpu0 = treeCpuMs(pid);
          const r = await call(s, "engine", who.user);
          const cpuMs = treeCpuMs(pid) - cpu0;
          if (!r.done || r.rows !== n) throw new Error(`the initial sync stored ${r.rows} of ${n} (done: ${r.done})`);
          engine.push({ ms: r.ms, cpuMs });
          const l = await call(s, "listPage", who.user, LIST_RUNS);
          if (!l.same || l.count === 0) throw new Error(`the store's list page differs from the plain query's (${l.count} memos)`);
          list.store.push(...l.store);
          list.bare.push(...l.bare);
        })],
        ["bridge walk", () => inShell(page, server.url, who.token, async (s, pid) => {
          const cpu0 = treeCpuMs(pid);
          const r = await call(s, "bareWalk", who.token);
          const cpuMs = treeCpuMs(pid) - cpu0;
          if (r.rows !== n) throw new Error(`the bare walk through the bridge stored ${r.rows} of ${n}`);
          bridge.push({ ms: r.ms, cpuMs });
        })],
        ["node walk", async () => {
          const cpu0 = cpuNow();
          const r = await bareWalk(server.url, who.token);
          const cpuMs = cpuNow() - cpu0;
          if (r.rows !== n) throw new Error(`the bare walk in Node stored ${r.rows} of ${n}`);
          node.push({ ms: r.ms, cpuMs });
        }],
      ];
      for (let i = 0; i < RUNS; i++) {
        for (let k = 0; k < contenders.length; k++) {
          const [name, run] = contenders[(i + k) % contenders.length];
          await run().catch((e: Error) => {
            console.log(`${n} memos, ${name}: run ${i + 1} failed: ${e.message.split("\n")[0]}`);
            failures.push(name);
          });
        }
      }
      const fmt = (xs: Sample[]) => xs.map((x) => `${x.ms.toFixed(0)} (CPU ${x.cpuMs.toFixed(0)})`).join(", ");
      console.log(`${n} memos: engine in the shell ${fmt(engine)}; bare walk through the bridge ${fmt(bridge)}; bare walk in Node ${fmt(node)} ms`);
      const failure = (...names: string[]) => {
        const bad = failures.filter((f) => names.includes(f));
        return bad.length ? `failed runs: ${bad.join(", ")}` : undefined;
      };
      const ms = (xs: Sample[]) => xs.map((x) => x.ms);
      const cpu = (xs: Sample[]) => xs.map((x) => x.cpuMs);
      const label = n.toLocaleString("en-US");
      rows.push(printRow({
        bench: "initial sync", what: `${label} memos, engine in the shell (byte route, SQL service) vs bare walk in Node`, unit: "ms",
        ours: ms(engine), baseline: ms(node), cpuOurs: cpu(engine), cpuBaseline: cpu(node), goal: GOAL,
        failure: failure("engine", "node walk"), note: "baseline CPU includes the stand-in server's share",
      }));
      rows.push(printRow({
        bench: "initial sync", what: `${label} memos, engine in the shell vs the same bare walk through the bridge`, unit: "ms",
        ours: ms(engine), baseline: ms(bridge), cpuOurs: cpu(engine), cpuBaseline: cpu(bridge), goal: GOAL,
        failure: failure("engine", "bridge walk"),
      }));
      rows.push(printRow({
        bench: "list page", what: `home list page of 50 at ${label} memos, store vs plain query, both through the SQL service`, unit: "ms",
        ours: list.store, baseline: list.bare, goal: GOAL, failure: failure("engine"),
      }));
    }
  } finally {
    await server.close();
    rmSync(dir, { recursive: true, force: true });
    rmSync(page, { recursive: true, force: true });
  }
  return rows;
}

void exitWith(main());
