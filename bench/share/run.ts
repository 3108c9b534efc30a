// Share PNG of a 540 x ~10,000 px card in the shell's web view (test build): the app's renderer against a bare
// rasteriser on the same element (bench/share/page), alternating, with the time of each and the web process's
// peak memory over it (its peak reset before each render, read after), and the CPU time of the app's processes
// over each render (steadier than wall time while other work shares the machine). Goal: time within 1.3x; the
// picture within the 12-megapixel budget. Run from the repo root: bench/share/run.sh [test build dir] (BENCH_RUNS, default 7).
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { makeProfile, processesOn, startDriverSession } from "../../e2e/src/harness";
import { buildBenchPage, callBench, waitForBenchPage } from "../common/shellPage";
import { exitWith, median, printRow, type Row } from "../row.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const buildDir = path.resolve(process.argv[2] ?? "build-test");
const BUDGET = 12_000_000;

const status = (pid: number, key: string) => {
  const m = readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m"));
  return m ? Number(m[1]) / 1024 : NaN;
};

/** User + system CPU ms of the processes (the clock ticks of /proc/<pid>/stat, 100 a second). */
const cpuMs = (pids: number[]) =>
  pids.reduce((sum, pid) => {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, "latin1").replace(/^.*\) /s, "").split(" ");
      return sum + (Number(fields[11]) + Number(fields[12])) * 10;
    } catch {
      return sum;
    }
  }, 0);

async function main(): Promise<Row[]> {
  process.env.QV_BINARY = path.join(buildDir, "quorvale");
  const dir = await buildBenchPage(path.join(here, "page"), "qv-bench-share-");
  const profile = makeProfile();
  const s = await startDriverSession(profile, { assetDir: dir });
  try {
    await waitForBenchPage(s);
    await s.driver.manage().window().setRect({ width: 1400, height: 1000 });
    const web = processesOn(profile).find((pid) => readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("WebKitWebProcess"));
    if (!web) throw new Error("no web process");
    const card = (await callBench(s, "setup", 10_000)) as { width: number; height: number };
    const time: Record<"ours" | "bare", number[]> = { ours: [], bare: [] };
    const peak: Record<"ours" | "bare", number[]> = { ours: [], bare: [] };
    const cpu: Record<"ours" | "bare", number[]> = { ours: [], bare: [] };
    const app = processesOn(profile);
    let pixels = 0;
    let size = "";
    for (let r = -1; r < RUNS; r++) {
      for (const side of r % 2 === 0 ? (["ours", "bare"] as const) : (["bare", "ours"] as const)) {
        await new Promise((ok) => setTimeout(ok, 500));
        const before = status(web, "VmRSS");
        writeFileSync(`/proc/${web}/clear_refs`, "5");
        const cpu0 = cpuMs(app);
        const out = (await callBench(s, side)) as { ms: number; width: number; height: number; bytes: number };
        const high = status(web, "VmHWM");
        const used = cpuMs(app) - cpu0;
        if (side === "ours") {
          pixels = out.width * out.height;
          size = `${out.width} x ${out.height}`;
        }
        if (r < 0) continue;
        time[side].push(out.ms);
        peak[side].push(high - before);
        cpu[side].push(used);
      }
    }
    if (pixels > BUDGET) throw new Error(`the picture has ${pixels} pixels`);
    return [
      printRow({
        bench: "share png",
        what: `share card ${Math.round(card.width)} x ${Math.round(card.height)} px to PNG, ours vs the bare rasteriser (shell's web view)`,
        unit: "ms",
        ours: time.ours,
        baseline: time.bare,
        cpuOurs: cpu.ours,
        cpuBaseline: cpu.bare,
        goal: 1.3,
        note: `picture ${size} = ${(pixels / 1e6).toFixed(2)} MP (budget 12); web process peak over the render +${median(peak.ours).toFixed(0)} vs +${median(peak.bare).toFixed(0)} MiB (medians)`,
      }),
      printRow({
        bench: "share png",
        what: "CPU time of the app's processes over the render, ours vs the bare rasteriser (shell's web view)",
        unit: "ms",
        ours: cpu.ours,
        baseline: cpu.bare,
        note: "no goal (the goal is on time); for a machine shared with other work, where waiting for the CPU inflates both times",
      }),
      printRow({
        bench: "share png",
        what: "web process peak memory growth over the render, ours vs the bare rasteriser (shell's web view)",
        unit: "MiB",
        ours: peak.ours,
        baseline: peak.bare,
        note: `no goal (the goal is the picture's budget, checked above); the bare side's canvas reuses pages earlier renders left resident; per run: ours ${peak.ours.map((x) => x.toFixed(0)).join(" ")}; bare ${peak.bare.map((x) => x.toFixed(0)).join(" ")}`,
      }),
    ];
  } finally {
    await s.close();
    profile.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
}

void exitWith(main());
