// Memory of a 4 MiB web-page capture: the shell's `clip_capture` (a hidden window loads the page, waits for its
// text and hands back the cleaned HTML) against a bare WebKitGTK window loading the same page (qv_bench_page).
//   xvfb-run -a -s "-screen 0 1600x1000x24" npx tsx bench/clip/capture.mts [test build dir (default build-test)] [runs (default 5)]
// Ours: the peak growth of the app's process tree PSS over the capture, sampled every 50 ms, from a settled app;
// then the tree once the capture window is gone against before. Baseline: the peak tree PSS of the bare program,
// start to loaded (its UI process included: what one more window loading the page costs a plain WebKitGTK program).
import { spawn } from "node:child_process";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { makeProfile, startDriverSession, waitFor, type DriverSession } from "../../e2e/src/harness";
import { exitCode, printRow } from "../row.mjs";
import { readFileSync } from "node:fs";
import { killTree, tree, treeMemKiB } from "../startup/proctree.mjs";

const buildDir = path.resolve(process.argv[2] ?? "build-test");
const runs = Number(process.argv[3] ?? 5);
process.env.QV_BINARY = path.join(buildDir, "quorvale");
// Long enough for the page's garbage collector to free its copies of a 4 MiB answer (4 s left 7-40 MiB of
// dead strings in the main page's web process; they were gone by 10 s).
const SETTLE_MS = Number(process.env.BENCH_SETTLE_MS ?? 10_000);
const SAMPLE_MS = 50;

// Readable paragraphs, the whole HTML just under the capture's 4 MiB limit.
const PARAGRAPH = `<p>${"Words of a long clipped article, read for the memory benchmark. ".repeat(30)}</p>\n`;
const HEAD = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Four MiB</title></head><body><article>\n";
const TAIL = "</article></body></html>";
const PAGE = HEAD + PARAGRAPH.repeat(Math.floor((4 * 1024 * 1024 - 4096 - HEAD.length - TAIL.length) / PARAGRAPH.length)) + TAIL;

let served = 0;
const fixture = http.createServer((req, res) => {
  if (req.url === "/page") served++;
  res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
  res.end(req.url === "/page" ? PAGE : "<!doctype html><p>fixture</p>");
});
await new Promise<void>((resolve) => fixture.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${(fixture.address() as AddressInfo).port}/page`;

const mib = (kib: number) => kib / 1024;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Samples the tree's PSS until `done` says so; answers the peak (MiB). */
async function peakWhile(pid: number, done: () => Promise<boolean> | boolean, limitMs: number): Promise<number> {
  let peak = 0;
  const end = performance.now() + limitMs;
  while (performance.now() < end) {
    peak = Math.max(peak, mib(treeMemKiB(pid).pss));
    if (await done()) break;
    await sleep(SAMPLE_MS);
  }
  return peak;
}

/** Each process of the tree with its PSS, for a look at where memory stays. */
function processes(root: number): string {
  return tree(root)
    .map((p) => {
      try {
        const text = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
        const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0) / 1024;
        return `${readFileSync(`/proc/${p}/comm`, "utf8").trim()} PSS ${field("Pss").toFixed(0)} USS ${(field("Private_Clean") + field("Private_Dirty")).toFixed(0)}`;
      } catch {
        return "";
      }
    })
    .filter(Boolean)
    .join(", ");
}

async function call<T>(app: DriverSession, cmd: string): Promise<T> {
  const r = await app.invoke(cmd, {});
  if (r.err !== undefined) throw new Error(`${cmd}: ${r.err}`);
  return r.ok as T;
}

interface Ours {
  before: number;
  growth: number;
  after: number;
  ussBefore: number;
  ussAfter: number;
  bytes: number;
}

async function ours(): Promise<Ours> {
  const profile = makeProfile();
  const app = await startDriverSession(profile, {});
  try {
    await app.find("body", 60_000);
    await sleep(SETTLE_MS);
    const pid = await call<number>(app, "qv_test_pid");
    const { pss: pssBefore, uss: ussBefore } = treeMemKiB(pid);
    const before = mib(pssBefore);
    const shown = process.env.QV_BENCH_DEBUG ? processes(pid) : "";
    await app.driver.executeScript(
      `window.__capture = null;
       window.__QV_BRIDGE__.invoke("clip_capture", { url: arguments[0] }).then(
         (v) => (window.__capture = { bytes: v.html.length }), (e) => (window.__capture = { code: e.code || String(e) }));`,
      url,
    );
    let answer: { bytes?: number; code?: string } | null = null;
    const peak = await peakWhile(pid, async () => !!(answer = await app.driver.executeScript("return window.__capture")), 60_000);
    if (!answer || answer.code) throw new Error(`capture: ${answer?.code ?? "no answer"}`);
    // The capture window goes with its answer; its web process may take a moment to leave.
    await sleep(SETTLE_MS);
    const { pss: pssAfter, uss: ussAfter } = treeMemKiB(pid);
    const after = mib(pssAfter);
    if (process.env.QV_BENCH_DEBUG) console.log(`  before: ${shown}\n  after:  ${processes(pid)}`);
    return { before, growth: peak - before, after, ussBefore: mib(ussBefore), ussAfter: mib(ussAfter), bytes: answer.bytes ?? 0 };
  } finally {
    await app.close();
    profile.dispose();
  }
}

async function bare(): Promise<number> {
  const proc = spawn(path.join(buildDir, "qv_bench_page"), [url], { stdio: "ignore", env: { ...process.env } });
  try {
    const pid = proc.pid!;
    const startServed = served;
    let stableSince = 0;
    let last = 0;
    // Loaded: the page was served and the tree held within 1 MiB for a second.
    return await peakWhile(
      pid,
      () => {
        const now = mib(treeMemKiB(pid).pss);
        if (served === startServed || Math.abs(now - last) > 1) {
          stableSince = performance.now();
          last = now;
          return false;
        }
        return performance.now() - stableSince > 1_000;
      },
      30_000,
    );
  } finally {
    await killTree(proc);
  }
}

const growth: number[] = [];
const baseline: number[] = [];
const before: number[] = [];
const after: number[] = [];
const ussBefore: number[] = [];
const ussAfter: number[] = [];
const failures: string[] = [];
for (let i = 0; i < runs; i++) {
  try {
    let o: Ours, b: number;
    if (i % 2) {
      b = await bare();
      o = await ours();
    } else {
      o = await ours();
      b = await bare();
    }
    growth.push(o.growth);
    baseline.push(b);
    before.push(o.before);
    after.push(o.after);
    ussBefore.push(o.ussBefore);
    ussAfter.push(o.ussAfter);
    console.log(
      `run ${i + 1}: capture of ${o.bytes} characters, tree ${o.before.toFixed(0)} -> peak +${o.growth.toFixed(0)} -> ${o.after.toFixed(0)} MiB (USS ${o.ussBefore.toFixed(0)} -> ${o.ussAfter.toFixed(0)}); bare window loading the page: peak ${b.toFixed(0)} MiB`,
    );
  } catch (e) {
    const why = `run ${i + 1} failed: ${String((e as Error).message ?? e).split("\n")[0]}`;
    console.log(why);
    failures.push(why);
  }
}
const failure = failures.length ? failures.join("; ") : undefined;
const rows = [
  printRow({
    bench: "clip capture", what: `${(PAGE.length / 1048576).toFixed(2)} MiB page: tree PSS peak growth over the capture vs a bare WebKitGTK window loading it`, unit: "MiB",
    ours: growth, baseline, goal: 1.2, failure, note: "PSS of the whole process tree, sampled every 50 ms; the bare side's UI process included",
  }),
  printRow({
    bench: "clip capture", what: "tree PSS once the capture window is gone vs before the capture", unit: "MiB",
    ours: after, baseline: before, goal: 1.05, failure,
    note: "PSS moves with the WebKit processes elsewhere on the machine (shared pages); the USS row below counts only the tree's own",
  }),
  printRow({
    bench: "clip capture", what: "tree USS once the capture window is gone vs before the capture", unit: "MiB",
    ours: ussAfter, baseline: ussBefore, goal: 1.05, failure,
  }),
];
fixture.close();
process.exit(exitCode(rows));
