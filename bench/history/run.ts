// History comparison of two 100 KB memos (edits under the line table's cell cap, and a pair above it), in
// headless Chromium and in the shell's web view (test build): the source view (`lineDiff`) against `diffLines`
// of the diff package, and the rendered comparison (`blockDiff`: parse, block table, word marks) against a bare
// parse of both texts plus `diffArrays` on the block sources. Goal: within 1.3x.
// Run from the repo root: bench/history/run.sh [test build dir] (BENCH_RUNS, default 15).
import { readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { makeProfile, startDriverSession } from "../../e2e/src/harness";
import { buildBenchPage, callBench, waitForBenchPage } from "../common/shellPage";
import { exitWith, printRow, type Row } from "../row.mjs";
import { CASES, type CaseName, type Samples } from "./cases";

const here = path.dirname(fileURLToPath(import.meta.url));
const RUNS = Number(process.env.BENCH_RUNS ?? 15);
const GOAL = 1.3;
const buildDir = path.resolve(process.argv[2] ?? "build-test");

function rows(where: string, name: CaseName, s: Samples): Row[] {
  const kb = `${Math.round(s.bytes[0] / 1024)} and ${Math.round(s.bytes[1] / 1024)} KB`;
  const same = s.check.ours.join() === s.check.baseline.join();
  if (name === "under the cap" && !same) throw new Error(`line counts differ: ours ${s.check.ours} vs ${s.check.baseline}`);
  const found = `lines added/removed ours ${s.check.ours.join("/")}, diff ${s.check.baseline.join("/")}; ${(s.cells / 1e6).toFixed(2)} M cells`;
  return [
    printRow({
      bench: "history diff",
      what: `source view vs diffLines, ${kb}, ${name} (${where})`,
      unit: "ms",
      ours: s.lines.ours,
      baseline: s.lines.baseline,
      goal: GOAL,
      note: found,
    }),
    printRow({
      bench: "history diff",
      what: `rendered comparison vs bare parse + diffArrays of block sources, ${kb}, ${name} (${where})`,
      unit: "ms",
      ours: s.whole.ours,
      baseline: s.whole.baseline,
      goal: GOAL,
      note: "ours parses, compares blocks and marks the words of rewritten ones",
    }),
  ];
}

async function inChromium(dir: string): Promise<Row[]> {
  const server = createServer((req, res) => {
    const file = (req.url ?? "/").split("?")[0] === "/" ? "index.html" : path.basename(req.url!.split("?")[0]);
    try {
      const body = readFileSync(path.join(dir, file));
      res.writeHead(200, { "Content-Type": file.endsWith(".js") ? "text/javascript" : "text/html" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const port = (server.address() as { port: number }).port;
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const out: Row[] = [];
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(600_000);
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.waitForFunction(() => document.getElementById("status")?.textContent === "ready");
    for (const name of CASES) {
      const s = (await page.evaluate(([n, r]) => window.bench.run(n, r), [name, RUNS] as const)) as Samples;
      out.push(...rows("headless Chromium", name, s));
    }
  } finally {
    await browser.close();
    server.close();
  }
  return out;
}

async function inShell(dir: string): Promise<Row[]> {
  process.env.QV_BINARY = path.join(buildDir, "quorvale");
  const profile = makeProfile();
  const s = await startDriverSession(profile, { assetDir: dir });
  const out: Row[] = [];
  try {
    await waitForBenchPage(s);
    for (const name of CASES) out.push(...rows("shell's web view", name, (await callBench(s, "run", name, RUNS)) as Samples));
  } finally {
    await s.close();
    profile.dispose();
  }
  return out;
}

async function main(): Promise<Row[]> {
  const dir = await buildBenchPage(path.join(here, "page"), "qv-bench-history-");
  try {
    const where = process.env.BENCH_WHERE ?? "chromium,shell";
    const out: Row[] = [];
    if (where.includes("chromium")) out.push(...(await inChromium(dir)));
    if (where.includes("shell")) out.push(...(await inShell(dir)));
    return out;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

void exitWith(main());
