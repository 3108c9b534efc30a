// Start-up and memory of the release build against a bare WebKitGTK program, timed from outside.
//   bench/startup/firstframe.sh [release build dir (default build)] [test build dir (default build-test)] [runs (default 7)]
//
// Every launch is timed the same way by the X frame watcher (qv_bench_frames): from spawn to the first frame
// in which the program's window shows a drawn page. Runs alternate (the order rotates), each on a fresh profile:
//   ours        the release build (embedded front end) on a copy of a signed-in profile whose local mirror
//               holds memos: its first frame is the signed-in layout, drawn from the start-up snapshot;
//   bare page   qv_bench_page: one window, one web view, a static page; no front end, no bridge;
//   signed out  the release build on an empty profile (the sign-in page);
//   bare app    qv_bench_bare: a bare window serving the same embedded front end with a stub bridge, the
//               baseline of the shell's own cost (everything the shell does besides the front end).
// After the first frame a launch settles, then the whole process tree's PSS and USS are read.
// The release build talks to the server address it was built with; the benchmark holds that address with a
// listener that never answers (as a server out of reach), so the page stays on what the local mirror shows.
// The signed-in profile is made once with the test build (a password sign-in through WebDriver against the
// stand-in server with MEMOS memos); the release build reads the same profile directories.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { Profile } from "../../e2e/src/harness";
import { exitCode, printRow, type Row } from "../row.mjs";
import { freshProfile, mirroredMemos, signedInProfile, silentAddress, standIn, type Cleanups } from "./profile.mts";
import { killTree, treeCpuMs, treeMemKiB } from "./proctree.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const releaseDir = path.resolve(process.argv[2] ?? "build");
const testDir = path.resolve(process.argv[3] ?? "build-test");
const runs = Number(process.argv[4] ?? 7);
const MEMOS = 200;
const SETTLE_MS = Number(process.env.QV_BENCH_SETTLE_MS ?? 3000);
const GOAL_STARTUP = 1.3;
const GOAL_OWN_COST = 1.15;
const FRAME_TIMEOUT_MS = 60_000;

const bin = (dir: string, name: string) => path.join(dir, name);
const ours = bin(releaseDir, "quorvale");
const page = bin(releaseDir, "qv_bench_page");
const bareApp = bin(releaseDir, "qv_bench_bare");
const watcher = bin(releaseDir, "qv_bench_frames");
process.env.QV_BINARY = bin(testDir, "quorvale"); // the WebDriver harness prepares the profile with it

const work = mkdtempSync(path.join(tmpdir(), "qv-bench-frame-"));
const cleanups: Cleanups = [() => rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })];
const nowMs = () => Number(process.hrtime.bigint()) / 1e6; // CLOCK_MONOTONIC, the watcher's clock

// ---------------------------------------------------------------- the frame watcher

type FrameEvent = { kind: "map" | "content"; at: number };
const frameEvents = new Map<number, FrameEvent[]>();
const waiters = new Set<() => void>();

async function startWatcher(): Promise<void> {
  const proc = spawn(watcher, [], { stdio: ["ignore", "pipe", "inherit"] });
  cleanups.push(() => killTree(proc));
  const lines = createInterface({ input: proc.stdout! });
  await new Promise<void>((resolve, reject) => {
    proc.on("exit", (c) => reject(new Error(`the frame watcher exited with ${c}`)));
    lines.on("line", (line) => {
      if (line === "ready") return resolve();
      const m = /^(map|content) (\d+) ([\d.]+)$/.exec(line);
      if (!m) return;
      const pid = Number(m[2]);
      if (!frameEvents.has(pid)) frameEvents.set(pid, []);
      frameEvents.get(pid)!.push({ kind: m[1] as FrameEvent["kind"], at: Number(m[3]) });
      for (const w of waiters) w();
    });
  });
}

function frameOf(pid: number, kind: FrameEvent["kind"]): number | undefined {
  return frameEvents.get(pid)?.find((e) => e.kind === kind)?.at;
}

// ---------------------------------------------------------------- one launch

interface Variant {
  name: string;
  bin: string;
  template?: Profile;
  memory?: boolean;
}

interface Launch {
  ms: number; // spawn -> first frame with the page drawn
  cpuMs: number; // CPU time of the tree until then
  pssMiB?: number;
  ussMiB?: number;
  fallback?: boolean;
}

async function launch(v: Variant): Promise<Launch> {
  const profile = freshProfile(v.template);
  const t0 = nowMs();
  const proc: ChildProcess = spawn(v.bin, [], {
    env: { ...process.env, ...profile.env, NO_AT_BRIDGE: "1" },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let err = "";
  proc.stderr!.on("data", (d: Buffer) => (err = (err + d.toString()).slice(-2000)));
  try {
    const pid = proc.pid!;
    const out = await new Promise<Launch>((resolve, reject) => {
      const timer = setTimeout(() => done(new Error(`${v.name}: no frame within ${FRAME_TIMEOUT_MS} ms\n${err}`)), FRAME_TIMEOUT_MS);
      const check = () => {
        const at = frameOf(pid, "content");
        if (at !== undefined) done(null, { ms: at - t0, cpuMs: treeCpuMs(pid) });
      };
      const onExit = (c: number | null) => done(new Error(`${v.name} exited with ${c}\n${err}`));
      function done(e: Error | null, r?: Launch) {
        clearTimeout(timer);
        waiters.delete(check);
        proc.off("exit", onExit);
        if (e) reject(e);
        else resolve(r!);
      }
      waiters.add(check);
      proc.on("exit", onExit);
      check();
    });
    // The shell showed the window on its own before the page asked: still a real first frame with the page
    // drawn (the watcher waits for the page's pixels), but worth knowing.
    out.fallback = err.includes("did not reveal");
    if (v.memory) {
      await new Promise((r) => setTimeout(r, SETTLE_MS));
      const mem = treeMemKiB(pid);
      out.pssMiB = mem.pss / 1024;
      out.ussMiB = mem.uss / 1024;
    }
    frameEvents.delete(pid);
    return out;
  } finally {
    await killTree(proc);
    rmSync(profile.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// ---------------------------------------------------------------- the runs

async function main(): Promise<Row[]> {
  for (const b of [ours, page, bareApp, watcher, process.env.QV_BINARY!])
    if (!existsSync(b)) throw new Error(`${b} is missing: build with scripts/build.sh (release) and the test build first`);
  const apiBase = JSON.parse(readFileSync(path.join(repo, "build-settings.json"), "utf8")).apiBase as string;
  const held = await silentAddress(cleanups, Number(new URL(apiBase).port));
  const note = held ? "" : `${apiBase} is in use by another program: ours may have talked to it`;
  if (!held) console.log(`note: ${note}`);

  await startWatcher();
  const server = await standIn(work, cleanups, MEMOS);
  process.stdout.write(`preparing the signed-in profile with ${MEMOS} memos ... `);
  const signedIn = await signedInProfile(server, cleanups, { memos: MEMOS });
  const mirrored = mirroredMemos(signedIn);
  console.log(`done (${mirrored} memos in the local mirror)`);
  if (mirrored < MEMOS) throw new Error(`the local mirror holds ${mirrored} of ${MEMOS} memos`);

  const variants: Variant[] = [
    { name: "ours", bin: ours, template: signedIn, memory: true },
    { name: "bare page", bin: page, memory: true },
    { name: "signed out", bin: ours },
    { name: "bare app", bin: bareApp },
  ];
  const results = new Map<string, Launch[]>(variants.map((v) => [v.name, []]));
  const failures = new Map<string, string>();
  for (const v of variants) await launch(v).catch(() => {}); // warms the file cache; not counted
  for (let i = 0; i < runs; i++) {
    for (let k = 0; k < variants.length; k++) {
      const v = variants[(i + k) % variants.length];
      try {
        results.get(v.name)!.push(await launch(v));
      } catch (e) {
        const msg = (e as Error).message.split("\n")[0];
        console.log(`${v.name}: run ${i + 1} failed, not counted: ${msg}`);
        failures.set(v.name, msg);
      }
    }
  }
  for (const v of variants) {
    const r = results.get(v.name)!;
    console.log(`${v.name}: spawn -> first frame ${r.map((x) => x.ms.toFixed(0)).join(", ")} ms; CPU ${r.map((x) => x.cpuMs.toFixed(0)).join(", ")} ms` +
      (v.memory ? `; PSS ${r.map((x) => x.pssMiB!.toFixed(0)).join(", ")} MiB; USS ${r.map((x) => x.ussMiB!.toFixed(0)).join(", ")} MiB` : ""));
  }
  const fallbacks = (name: string) => results.get(name)!.filter((l) => l.fallback).length;
  const shown = (...names: string[]) =>
    names.filter((n) => fallbacks(n)).map((n) => `${n}: the shell showed the window before the page asked in ${fallbacks(n)} runs`).join("; ");
  const pick = (name: string, f: (l: Launch) => number | undefined) => results.get(name)!.map(f).filter((x): x is number => x !== undefined);
  // A side with runs missing (a crash, no frame) is a failed comparison, not a smaller sample.
  const failure = (...names: string[]) => {
    const bad = names.filter((n) => results.get(n)!.length < runs);
    return bad.length ? bad.map((n) => `${n}: ${runs - results.get(n)!.length} runs failed (${failures.get(n)})`).join("; ") : undefined;
  };
  const rows: Row[] = [];
  rows.push(printRow({
    bench: "startup", what: "spawn -> signed-in layout on screen (release, memos mirrored) vs bare page's first frame", unit: "ms",
    ours: pick("ours", (l) => l.ms), baseline: pick("bare page", (l) => l.ms),
    cpuOurs: pick("ours", (l) => l.cpuMs), cpuBaseline: pick("bare page", (l) => l.cpuMs),
    goal: GOAL_STARTUP, note: [note, shown("ours")].filter(Boolean).join("; "), failure: failure("ours", "bare page"),
  }));
  rows.push(printRow({
    bench: "startup", what: "shell's own cost: spawn -> sign-in page on screen vs bare program with our front end", unit: "ms",
    ours: pick("signed out", (l) => l.ms), baseline: pick("bare app", (l) => l.ms),
    cpuOurs: pick("signed out", (l) => l.cpuMs), cpuBaseline: pick("bare app", (l) => l.cpuMs),
    goal: GOAL_OWN_COST, note: shown("signed out"), failure: failure("signed out", "bare app"),
  }));
  for (const [what, f] of [["PSS", (l: Launch) => l.pssMiB], ["USS", (l: Launch) => l.ussMiB]] as const)
    rows.push(printRow({
      bench: "memory", what: `tree ${what} settled, signed in with memos vs bare page`, unit: "MiB",
      ours: pick("ours", f), baseline: pick("bare page", f), failure: failure("ours", "bare page"), note,
    }));
  console.log(`load average at the end: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
  return rows;
}

let code = 1;
try {
  code = exitCode(await main());
} catch (e) {
  console.error(e);
} finally {
  while (cleanups.length) await cleanups.pop()!();
}
process.exit(code);
