// Tag rename across 10,000 local memos (2,000 carrying the tag in text and list; synced, dirty and pending rows
// mixed) through the real shell's SQL service: the store's rename against a bare batch of the same UPDATE
// statements in one transaction through the same service, in the same run, alternating. Afterwards every
// synced row must still be synced on its new text and every other row keep its base.
// Run from the repo root under a display: bench/tags/run.sh [test build] [runs, default 5]
import { rmSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { makeProfile, startDriverSession } from "../../e2e/src/harness";
import { buildBenchPage, callBench, waitForBenchPage } from "../common/shellPage";
import { exitWith, printRow } from "../row.mjs";
import { treeCpuMs } from "../startup/proctree.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] ?? "build-test");
const RUNS = Number(process.argv[3] ?? 5);
const N = 10_000;
const EVERY = 5;
const USER = "users/1";
process.env.QV_BINARY = path.join(buildDir, "quorvale");

const buildPage = () => buildBenchPage(path.join(here, "shell"), "qv-bench-tags-page-");

const call = callBench;

async function main() {
  const page = await buildPage();
  const profile = makeProfile();
  const s = await startDriverSession(profile, { assetDir: page });
  const ours: number[] = [];
  const bare: number[] = [];
  const cpu = { ours: [] as number[], bare: [] as number[] };
  let failure: string | undefined;
  try {
    await waitForBenchPage(s);
    await call(s, "ready");
    const pid = (await s.invoke("qv_test_pid", {})).ok as number;
    const tagged = N / EVERY;
    // one warm-up round of each, then alternate
    for (let i = -1; i < RUNS; i++) {
      for (const which of i % 2 === 0 ? ["ours", "bare"] : ["bare", "ours"]) {
        await call(s, "fill", USER, N, EVERY);
        const cpu0 = treeCpuMs(pid);
        const r = await call(s, which, USER);
        const cpuMs = treeCpuMs(pid) - cpu0;
        if (r.changed !== tagged) failure = `${which} changed ${r.changed} rows of ${tagged}`;
        if (which === "ours") {
          const c = await call(s, "check");
          if (!c.ok || c.renamed !== tagged) failure = `after the rename: ${c.why ?? `${c.renamed} rows renamed`}`;
        }
        if (i >= 0) {
          (which === "ours" ? ours : bare).push(r.ms);
          // the bare side's CPU includes its untimed read and preparation: an upper bound
          (which === "ours" ? cpu.ours : cpu.bare).push(cpuMs);
        }
      }
    }
  } finally {
    await s.close();
    profile.dispose();
    rmSync(page, { recursive: true, force: true });
  }
  console.log(`ours ${ours.map((x) => x.toFixed(0)).join(", ")} ms; bare ${bare.map((x) => x.toFixed(0)).join(", ")} ms`);
  return [
    printRow({
      bench: "tag rename", what: "10,000 memos (2,000 tagged), the store's rename vs the same updates in one bare batch, both through the SQL service",
      unit: "ms", ours, baseline: bare, cpuOurs: cpu.ours, cpuBaseline: cpu.bare, goal: 2, failure,
      note: "baseline CPU includes its untimed read and preparation",
    }),
  ];
}

void exitWith(main());
