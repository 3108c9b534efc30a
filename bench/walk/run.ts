// The walk index in the shell's web view (test build): cold worker build against the segmenter alone over
// the same bodies in the same kind of worker, a rebuild after one edit against the cold build, restoring on
// the page's thread, `related` p95, and the web process's memory after each build.
// Run from the repo root: bench/walk/run.sh [test build dir] [sizes, e.g. "10000 50000"]
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { makeProfile, startDriverSession } from "../../e2e/src/harness";
import { callBench, waitForBenchPage } from "../common/shellPage";
import { exitCode, median, printRow, quantile, type Row } from "../row.mjs";
import { tree } from "../startup/proctree.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] ?? "build-test");
const sizes = (process.argv[3] ?? "10000 50000").split(/\s+/).map(Number);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
process.env.QV_BINARY = path.join(buildDir, "quorvale");

const PAGE = `<!doctype html><html><head><meta charset="UTF-8" /><script type="module" src="page.js"></script></head><body><p id="status">loading</p></body></html>`;

async function buildPage(): Promise<string> {
  const esbuild = await import("esbuild");
  const out = mkdtempSync(path.join(tmpdir(), "qv-bench-walk-"));
  // The page's module names the segmenter by a build alias; here it is a file beside the page.
  const wasmUrl = { name: "wasm-url", setup(b: any) {
    b.onResolve({ filter: /segmenter\.wasm\?url$/ }, () => ({ path: "wasm", namespace: "wasm-url" }));
    b.onLoad({ filter: /.*/, namespace: "wasm-url" }, () => ({ contents: 'export default "segmenter.wasm";', loader: "js" }));
  } };
  for (const [entry, file] of [["page.ts", "page.js"], ["worker.ts", "worker.js"]]) {
    await esbuild.build({ entryPoints: [path.join(here, "shell", entry)], bundle: true, format: "esm", target: "es2022", outfile: path.join(out, file), logLevel: "error", plugins: [wasmUrl], conditions: ["browser"] });
  }
  const wasm = path.join(path.dirname(createRequire(import.meta.url).resolve("jieba-wasm/web")), "jieba_rs_wasm_bg.wasm");
  copyFileSync(wasm, path.join(out, "segmenter.wasm"));
  writeFileSync(path.join(out, "index.html"), PAGE);
  return out;
}

/** Resident memory of the shell's web processes, KiB. */
function webRssKiB(root: number): number {
  let kib = 0;
  for (const pid of tree(root)) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("WebProcess")) continue;
      kib += Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
    } catch {}
  }
  return kib;
}

async function main(): Promise<Row[]> {
  const page = await buildPage();
  const profile = makeProfile();
  const s = await startDriverSession(profile, { assetDir: page });
  const rows: Row[] = [];
  try {
    await waitForBenchPage(s);
    const pid = (await s.invoke("qv_test_pid", {})).ok as number;
    for (const n of sizes) {
      const mem0 = webRssKiB(pid);
      const { chars } = await callBench(s, "corpus", n);
      const cold: number[] = [];
      const seg: number[] = [];
      const rebuild: number[] = [];
      const restore: number[] = [];
      const mem: number[] = [];
      const segMem: number[] = [];
      const phase = (p: Record<"sendMs" | "startMs" | "workerMs" | "backMs", number>) =>
        `send ${p.sendMs.toFixed(0)}, start ${p.startMs.toFixed(0)}, worker ${p.workerMs.toFixed(0)}, back ${p.backMs.toFixed(0)}`;
      const coldPhases: string[] = [];
      const rebuildPhases: string[] = [];
      for (let r = 0; r < RUNS; r++) {
        seg.push(await callBench(s, "segmentOnly"));
        segMem.push(webRssKiB(pid));
        cold.push(await callBench(s, "cold"));
        coldPhases.push(phase(await callBench(s, "phases")));
        mem.push(webRssKiB(pid));
      }
      for (let r = 0; r < 5; r++) {
        rebuild.push(await callBench(s, "rebuild"));
        rebuildPhases.push(phase(await callBench(s, "phases")));
        mem.push(webRssKiB(pid));
      }
      // What the allocator still holds a while after the last build, against what it held right after.
      await new Promise((r) => setTimeout(r, 10_000));
      const settled = webRssKiB(pid) - mem0;
      for (let r = 0; r < RUNS; r++) restore.push(await callBench(s, "restore"));
      const rel: number[] = await callBench(s, "related", 1000);
      const textKiB = (chars * 2) / 1024;
      const growth = Math.max(...mem) - mem0;
      rows.push(printRow({ bench: "walk", what: `cold worker build vs jieba alone on the same bodies, ${n} memos`, unit: "ms", ours: cold, baseline: seg, goal: 1.3, note: `ms: ${coldPhases.join("; ")}` }));
      rows.push(printRow({ bench: "walk", what: `rebuild after one edit vs cold build, ${n} memos`, unit: "ms", ours: rebuild, baseline: cold, goal: 0.1, note: `ms: ${rebuildPhases.join("; ")}` }));
      rows.push(printRow({ bench: "walk", what: `fromSnapshot on the page's thread, ${n} memos`, unit: "ms", ours: restore, baseline: cold, note: "reported against the cold build; no goal" }));
      rows.push(printRow({ bench: "walk", what: `related() p95 over 1,000 memos, ${n} memos`, unit: "ms", ours: [quantile(rel, 0.95)], baseline: [16], goal: 1, note: `p50 ${quantile(rel, 0.5).toFixed(2)} ms` }));
      rows.push(printRow({
        bench: "walk",
        what: `web process growth vs 4x the corpus text's UTF-16 bytes, ${n} memos`,
        unit: "KiB",
        ours: [growth],
        baseline: [4 * textKiB],
        goal: 1,
        note: `after each build (KiB): ${mem.map((m) => m - mem0).join(", ")}; after jieba alone: ${segMem.map((m) => m - mem0).join(", ")}; 10 s after the last build: ${settled}`,
      }));
    }
  } finally {
    await s.close();
    profile.dispose();
    rmSync(page, { recursive: true, force: true });
  }
  return rows;
}

main().then(
  (rows) => process.exit(exitCode(rows)),
  (e) => {
    console.error(e);
    process.exit(1);
  },
);
