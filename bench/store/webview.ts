// The merge benchmark's rows (mergeCases.ts) in the shell's web view, where the app merges: the engine there
// is not Node's, and neither is its memory. Run from the repo root under a display: bench/store/webview.sh
import { rmSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { makeProfile, startDriverSession } from "../../e2e/src/harness";
import { buildBenchPage, callBench, waitForBenchPage } from "../common/shellPage";
import { exitCode, median, printRow, type Row } from "../row.mjs";
import { treeCpuMs } from "../startup/proctree.mjs";
import { caseLabel, GOAL, SHARES, SIZES } from "./mergeCases";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] ?? "build-test");
process.env.QV_BINARY = path.join(buildDir, "quorvale");

async function main(): Promise<Row[]> {
  const page = await buildBenchPage(path.join(here, "shell"), "qv-bench-merge-page-");
  const profile = makeProfile();
  const s = await startDriverSession(profile, { assetDir: page });
  const rows: Row[] = [];
  try {
    await waitForBenchPage(s);
    const pid = (await s.invoke("qv_test_pid", {})).ok as number;
    for (const blocks of [false, true]) {
      for (const n of SIZES) {
        for (const share of SHARES) {
          const cpu0 = treeCpuMs(pid);
          const r = await callBench(s, "run", n, share, blocks, n >= 50_000 ? 15 : 41);
          const cpu = treeCpuMs(pid) - cpu0;
          rows.push(
            printRow({
              bench: "merge",
              what: `three-way merge vs a diff of the two copies (shell's web view), ${caseLabel({ n, share, blocks })}`,
              unit: "ms",
              ours: r.merge,
              baseline: r.diff,
              goal: GOAL,
              note: `building the result alone ${median(r.build).toFixed(2)} ms; ${r.reps} calls a sample; all rounds ${cpu.toFixed(0)} ms CPU of the shell's tree`,
            }),
          );
        }
      }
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
