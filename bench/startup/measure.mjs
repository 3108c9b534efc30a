// Start-up and memory of the shell against a bare WebKitGTK window loading the same embedded page.
// For each program and run: time from spawn to the page's reveal call (the "[main] revealed by the
// page" line), then, after the page settles, the PSS of the whole process tree (the program, its
// web and network processes). Runs alternate between the two programs. The CPU time the tree used
// until the reveal is printed too: unlike wall-clock time it hardly moves with the machine's load.
// Usage: node measure.mjs <build dir> [runs]   (needs an X display; run.sh provides one)
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { killTree, median, treeCpuMs, treePssKiB } from "./proctree.mjs";

const buildDir = path.resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 7);
const settleMs = Number(process.env.QV_BENCH_SETTLE_MS ?? 2000);
const programs = [
  { name: "quorvale", bin: path.join(buildDir, "quorvale") },
  { name: "bare webview", bin: path.join(buildDir, "qv_bench_bare") },
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function once(program) {
  const root = mkdtempSync(path.join(tmpdir(), "qv-bench-"));
  const env = { ...process.env, HOME: root, NO_AT_BRIDGE: "1" };
  for (const k of ["CONFIG", "DATA", "CACHE", "STATE", "RUNTIME"]) {
    const dir = path.join(root, k.toLowerCase());
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    env[`XDG_${k}_${k === "RUNTIME" ? "DIR" : "HOME"}`] = dir;
  }
  const t0 = performance.now();
  const proc = spawn(program.bin, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let cpu = 0;
  const revealedAt = await new Promise((resolve, reject) => {
    let buf = "";
    const timer = setTimeout(() => reject(new Error(`${program.name}: no reveal within 20 s`)), 20000);
    proc.stderr.on("data", (d) => {
      buf += d.toString();
      if (buf.includes("[main] revealed by the page")) {
        clearTimeout(timer);
        cpu = treeCpuMs(proc.pid);
        resolve(performance.now());
      } else if (buf.includes("did not reveal")) {
        // Only on an overloaded machine: the page was slower than the 5-second fallback.
        clearTimeout(timer);
        resolve(null);
      }
    });
    proc.on("exit", (c) => reject(new Error(`${program.name} exited with ${c}`)));
  });
  if (revealedAt === null) {
    proc.kill("SIGKILL");
    await new Promise((r) => (proc.exitCode !== null || proc.signalCode !== null ? r() : proc.on("exit", r)));
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    return null;
  }
  await sleep(settleMs);
  const pss = treePssKiB(proc.pid);
  // The web and network processes go with the program, so nothing writes into the profile any more.
  await killTree(proc);
  rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  return { ms: revealedAt - t0, cpuMs: cpu, pssMiB: pss / 1024 };
}

const results = Object.fromEntries(programs.map((p) => [p.name, []]));
await once(programs[0]).catch(() => {}); // warm the file cache; not counted
await once(programs[1]).catch(() => {});
for (let i = 0; i < runs; i++) {
  for (const p of i % 2 ? [...programs].reverse() : programs) {
    const r = await once(p);
    if (r) results[p.name].push(r);
    else console.log(`${p.name}: run ${i + 1} was slower than the 5 s fallback (machine overloaded); not counted`);
  }
}

const rows = programs.map((p) => {
  const r = results[p.name];
  return { name: p.name, ms: median(r.map((x) => x.ms)), cpu: median(r.map((x) => x.cpuMs)), pss: median(r.map((x) => x.pssMiB)), all: r };
});
for (const r of rows)
  console.log(
    `${r.name.padEnd(14)} start->reveal median ${r.ms.toFixed(0)} ms (runs: ${r.all.map((x) => x.ms.toFixed(0)).join(", ")}); ` +
      `CPU to reveal median ${r.cpu.toFixed(0)} ms; PSS runs: ${r.all.map((x) => x.pssMiB.toFixed(1)).join(", ")}; ` +
      `tree PSS median ${r.pss.toFixed(1)} MiB`,
  );
const [shell, bare] = rows;
const best = (r, k) => Math.min(...r.all.map((x) => x[k]));
console.log(
  `start-up ratio ${(shell.ms / bare.ms).toFixed(3)} of medians, ${(best(shell, "ms") / best(bare, "ms")).toFixed(3)} of ` +
    `fastest runs, ${(shell.cpu / bare.cpu).toFixed(3)} of CPU time to reveal (goal <= 1.15); memory ratio ${(shell.pss / bare.pss).toFixed(3)} of medians (goal <= 1.2)`,
);
console.log(`load average at the end: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
