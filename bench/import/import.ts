// An import archive (Markdown notes, incompressible pictures) from the page of the real shell to "done":
// dropped on the import dialog, sent by the native upload (1 MiB slices on the byte route), prechecked,
// started and followed until the done step shows, against a bare `unzip` of the same archive into a
// fresh folder, alternating. Beside it the peak memory of the shell's process tree and of the stand-in
// (its own process, started fresh for each archive size) with a 50 MB and a 200 MB archive: flat means
// the two peaks within 10 % of each other.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { makeProfile, signInWithPassword, standInCall, startDriverSession, type DriverSession } from "../../e2e/src/harness";
import { exitWith, printRow, type Row } from "../row.mjs";
import { tree } from "../startup/proctree.mjs";

const RUNS = Number(process.argv[2] ?? 3);
const MIB = 1024 * 1024;
const GOAL = 2;
const FLAT_GOAL = 1.1;

/** The archive, the same bytes here and in the page: stored entries, xorshift pictures of 1 MiB each. */
const ZIP_SOURCE = `(pictures, notes) => {
  const enc = new TextEncoder();
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1; table[n] = c >>> 0; }
  const crc = (b) => { let c = 0xffffffff; for (let i = 0; i < b.length; i++) c = table[(c ^ b[i]) & 0xff] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const picture = (seed) => {
    const out = new Uint8Array(${MIB});
    const words = new Uint32Array(out.buffer);
    let x = (0x9e3779b9 ^ (seed * 2654435761)) >>> 0 || 1;
    for (let i = 0; i < words.length; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; words[i] = x >>> 0; }
    return out;
  };
  const entries = [];
  for (let i = 0; i < notes; i++) {
    const body = "# Note " + i + "\\n\\n" + "Words of a note that came from another application. ".repeat(12) +
      (i < pictures ? "\\n\\n![picture](../img/p" + i + ".png)" : "") + "\\n\\n#bench #n" + (i % 20);
    entries.push({ name: enc.encode("notes/n" + i + ".md"), data: () => enc.encode(body) });
  }
  for (let i = 0; i < pictures; i++) entries.push({ name: enc.encode("img/p" + i + ".png"), data: () => picture(i) });
  let size = 22;
  const sized = entries.map((e) => { const data = e.data(); size += 30 + 46 + 2 * e.name.length + data.length; return { name: e.name, data }; });
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  let at = 0;
  const central = [];
  for (const e of sized) {
    const c = crc(e.data);
    central.push({ e, c, offset: at });
    view.setUint32(at, 0x04034b50, true); view.setUint16(at + 4, 20, true); view.setUint16(at + 8, 0, true);
    view.setUint16(at + 12, 0x21, true); view.setUint32(at + 14, c, true); view.setUint32(at + 18, e.data.length, true);
    view.setUint32(at + 22, e.data.length, true); view.setUint16(at + 26, e.name.length, true);
    out.set(e.name, at + 30); out.set(e.data, at + 30 + e.name.length);
    at += 30 + e.name.length + e.data.length;
  }
  const cdStart = at;
  for (const { e, c, offset } of central) {
    view.setUint32(at, 0x02014b50, true); view.setUint16(at + 4, 20, true); view.setUint16(at + 6, 20, true);
    view.setUint16(at + 14, 0x21, true); view.setUint32(at + 16, c, true); view.setUint32(at + 20, e.data.length, true);
    view.setUint32(at + 24, e.data.length, true); view.setUint16(at + 28, e.name.length, true);
    view.setUint32(at + 38, (0o100644 << 16) >>> 0, true); view.setUint32(at + 42, offset, true);
    out.set(e.name, at + 46);
    at += 46 + e.name.length;
  }
  view.setUint32(at, 0x06054b50, true); view.setUint16(at + 8, sized.length, true); view.setUint16(at + 10, sized.length, true);
  view.setUint32(at + 12, at - cdStart, true); view.setUint32(at + 16, cdStart, true);
  return out;
}`;
const makeZip = eval(ZIP_SOURCE) as (pictures: number, notes: number) => Uint8Array;

const SIZES = [
  { label: "200 MB", pictures: 190, notes: 400 },
  { label: "50 MB", pictures: 47, notes: 100 },
];

/**
 * Where the stand-in is with an upload, seen from its data folder: when a job's folder appears (the shell's
 * request has begun: the page's slices are all with the shell) and when its archive is whole (received).
 */
function uploadWatch(dataDir: string): { sample: () => void; seen: { request?: number; received?: number } } {
  const root = path.join(dataDir, "imports");
  const before = new Set(existsSync(root) ? readdirSync(root) : []);
  const seen: { request?: number; received?: number } = {};
  const sample = () => {
    if (seen.received !== undefined || !existsSync(root)) return;
    for (const id of readdirSync(root)) {
      if (before.has(id)) continue;
      seen.request ??= Date.now();
      // The folder of a prechecked job loses its archive again; its extraction folder stays.
      if (existsSync(path.join(root, id, "archive")) || existsSync(path.join(root, id, "x"))) seen.received = Date.now();
    }
  };
  return { sample, seen };
}

/** Resident memory of a process tree, KiB: the sum of each process's RSS. */
function treeRssKiB(root: number): number {
  let total = 0;
  for (const pid of tree(root) as number[]) {
    try {
      total += Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return total;
}

async function peakDuring<T>(roots: number[], work: () => Promise<T>, also = () => {}): Promise<{ result: T; peaks: number[] }> {
  const peaks = roots.map(() => 0);
  const sample = () => {
    also();
    roots.forEach((r, i) => (peaks[i] = Math.max(peaks[i]!, treeRssKiB(r))));
  };
  const timer = setInterval(sample, 25);
  try {
    const result = await work();
    sample();
    return { result, peaks };
  } finally {
    clearInterval(timer);
  }
}

function startStandIn(dataDir: string): Promise<{ url: string; proc: ChildProcess }> {
  const proc = spawn("npx", ["tsx", "server/src/main.ts", "--data-dir", dataDir, "--port", "0", "--max-upload-mb", "64"], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let out = "";
    proc.stdout!.on("data", (c: Buffer) => {
      out += c.toString();
      const m = /listening on (\S+)/.exec(out);
      if (m) resolve({ url: m[1]!, proc });
    });
    proc.once("exit", (code) => reject(new Error(`the stand-in exited with ${code}`)));
  });
}

/** CPU time (user + system) of a process tree so far, ms; a process that ends takes its time along. */
function treeCpuMs(root: number): number {
  const tick = 1000 / 100; // USER_HZ
  let total = 0;
  for (const pid of tree(root) as number[]) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      total += (Number(f[11]) + Number(f[12])) * tick;
    } catch {
      // gone
    }
  }
  return total;
}

/** CPU ms so far of each thread of a process tree, keyed by process and thread name. */
function threadCpuMs(root: number): Map<string, number> {
  const out = new Map<string, number>();
  const name = (stat: string) => stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
  for (const pid of tree(root) as number[]) {
    try {
      const proc = name(readFileSync(`/proc/${pid}/stat`, "utf8"));
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const key = `${proc}/${name(stat)}`;
        out.set(key, (out.get(key) ?? 0) + (Number(f[11]) + Number(f[12])) * 10);
      }
    } catch {
      // gone
    }
  }
  return out;
}

/** CPU ms of the web process's drawing threads (software GL, Skia's GPU worker, the compositor) between two readings. */
function drawingMs(before: Map<string, number>, after: Map<string, number>): number {
  let total = 0;
  for (const [k, v] of after) if (/^WebKitWebProces\/(llvmpipe-\d+|SkiaGPUWorker|.*Compositor)$/.test(k)) total += v - (before.get(k) ?? 0);
  return total;
}

/** CPU readings of the shell's tree and the stand-in over time, to split an import's CPU by its phases. */
function cpuTimeline(shell: number, standIn: number): { sample: () => void; between: (from: number, to: number) => [number, number] } {
  const points: { at: number; shell: number; standIn: number }[] = [];
  const sample = () => points.push({ at: Date.now(), shell: treeCpuMs(shell), standIn: treeCpuMs(standIn) });
  // The reading at or just after a time (the last one when none is).
  const at = (t: number) => points.find((p) => p.at >= t) ?? points.at(-1)!;
  return {
    sample,
    between: (from, to) => {
      const a = at(from);
      const b = at(to);
      return [b.shell - a.shell, b.standIn - a.standIn];
    },
  };
}

/** The threads that took most CPU between two readings, "process/thread ms". */
function topThreads(before: Map<string, number>, after: Map<string, number>, count = 8): string {
  return [...after]
    .map(([k, v]) => [k, v - (before.get(k) ?? 0)] as const)
    .filter(([, v]) => v > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, count)
    .map(([k, v]) => `${k} ${v.toFixed(0)}`)
    .join(", ");
}

/** A bare unzip: wall and CPU ms. */
function unzip(file: string, into: string): Promise<{ ms: number; cpu: number }> {
  rmSync(into, { recursive: true, force: true });
  mkdirSync(into);
  const t0 = performance.now();
  return new Promise((resolve, reject) =>
    execFile("/usr/bin/time", ["-f", "%U %S", "unzip", "-q", "-o", file, "-d", into], (err, _out, errText) => {
      if (err) return reject(err);
      const [user, sys] = errText.trim().split("\n").at(-1)!.split(" ").map(Number);
      resolve({ ms: performance.now() - t0, cpu: (user! + sys!) * 1000 });
    }),
  );
}

/** Wall-clock times (ms) of one import: the drop, the precheck step shown, start clicked, the done step. */
interface PageMarks {
  drop: number;
  precheck: number;
  started: number;
  done: number;
  animations: string[];
}

/** Drops the page's archive on the dialog and waits for the done step. */
async function importInPage(app: DriverSession, source: string): Promise<PageMarks> {
  const r = await app.driver.executeAsyncScript<{ ms?: PageMarks; error?: string }>(
    `const [source, done] = arguments;
     const q = (s) => document.querySelector(s);
     const until = (s, ms) => new Promise((res, rej) => { const end = performance.now() + ms;
       const look = () => q(s) ? res(q(s)) : performance.now() > end ? rej(new Error("no " + s)) : setTimeout(look, 20); look(); });
     (async () => {
       window.dispatchEvent(new CustomEvent("open-setting-panel-import"));
       (await until("[data-testid=import-source-" + source + "]", 30000)).click();
       await until("[data-testid=import-step-upload]", 30000);
       // What animates while the import runs: each running animation keeps the compositor drawing.
       const animations = new Set();
       const look = setInterval(() => { for (const a of document.getAnimations()) { if (a.playState !== "running") continue; const el = a.effect && a.effect.target;
         animations.add((a.animationName || a.transitionProperty || "animation") + " on " + (el ? el.tagName.toLowerCase() + "." + String(el.className).split(" ").slice(0, 4).join(".") : "?")); } }, 200);
       const dt = new DataTransfer();
       dt.items.add(window.benchArchive);
       const drop = Date.now();
       q("[data-testid=import-drop]").dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
       const startButton = await until("[data-testid=import-start]", 600000);
       const precheck = Date.now();
       startButton.click();
       const started = Date.now();
       await until("[data-testid=import-step-done]", 600000);
       const done = Date.now();
       clearInterval(look);
       window.dispatchEvent(new CustomEvent("close-setting-panel"));
       return { drop, precheck, started, done, animations: [...animations] };
     })().then((ms) => done({ ms }), (e) => done({ error: String(e) }));`,
    source,
  );
  if (r.ms === undefined) throw new Error(`the import failed: ${r.error}`);
  return r.ms;
}

async function main(): Promise<Row[]> {
  const tmp = mkdtempSync(path.join(tmpdir(), "qv-import-bench-"));
  const rows: Row[] = [];
  const memory: Record<string, { shell: number; standIn: number }> = {};
  console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(" ")} at start`);
  try {
    for (const size of SIZES) {
      const file = path.join(tmp, `archive-${size.pictures}.zip`);
      writeFileSync(file, makeZip(size.pictures, size.notes));
      const dataDir = path.join(tmp, `server-${size.pictures}`);
      const { url, proc } = await startStandIn(dataDir);
      const profile = makeProfile();
      let app: DriverSession | null = null;
      try {
        const username = `bench${Date.now() % 1_000_000}`;
        const password = "import bench password";
        await standInCall(url, "UserService/CreateUser", { user: { username, password } });
        app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: url } });
        await app.driver.manage().setTimeouts({ script: 900_000 });
        await app.driver.manage().window().setRect({ width: 1400, height: 1000 });
        await signInWithPassword(app, { username, password }, { english: true });
        const pid = (await app.invoke("qv_test_pid")).ok as number;
        await app.driver.executeScript(
          `window.benchArchive = new File([(${ZIP_SOURCE})(arguments[0], arguments[1])], "bench.zip", { type: "application/zip" });`,
          size.pictures,
          size.notes,
        );
        const ours: number[] = [];
        // page slices to the shell, the shell's request received, precheck, start to done (1.5 s polls)
        const phases: number[][] = [];
        const bare: number[] = [];
        const cpuOurs: number[] = [];
        const cpuBare: number[] = [];
        const cpuSplit: string[] = [];
        const threadSplit: string[] = [];
        const animated: string[] = [];
        const drawing: number[] = [];
        const phaseCpu: string[] = [];
        let shellPeak = 0;
        // Each run imports the same archive anew under another source, so nothing is skipped as a duplicate.
        const sources = ["obsidian", "typora", "siyuan", "bear", "flomo", "markdown"];
        const runs = size.label === "200 MB" ? RUNS : 1;
        for (let i = 0; i < runs; i++) {
          const one = async () => {
            // The page holds the archive it drops (a picked file would stay on disk): the tree's peak is
            // counted above its level just before the import.
            const before = treeRssKiB(pid);
            const shellCpuBefore = treeCpuMs(pid);
            const standInCpuBefore = treeCpuMs(proc.pid!);
            const threadsBefore = threadCpuMs(pid);
            const watch = uploadWatch(dataDir);
            const cpu = cpuTimeline(pid, proc.pid!);
            cpu.sample();
            const { result: m, peaks } = await peakDuring([pid], () => importInPage(app!, sources[i % sources.length]!), () => {
              watch.sample();
              cpu.sample();
            });
            shellPeak = Math.max(shellPeak, peaks[0]! - before);
            ours.push(m.done - m.drop);
            animated.push(m.animations.join(", ") || "none");
            const shellCpu = treeCpuMs(pid) - shellCpuBefore;
            const standInCpu = treeCpuMs(proc.pid!) - standInCpuBefore;
            cpuOurs.push(shellCpu + standInCpu);
            cpuSplit.push(`${shellCpu.toFixed(0)} + ${standInCpu.toFixed(0)}`);
            const threadsAfter = threadCpuMs(pid);
            threadSplit.push(topThreads(threadsBefore, threadsAfter));
            drawing.push(drawingMs(threadsBefore, threadsAfter));
            const { request = NaN, received = NaN } = watch.seen;
            phases.push([request - m.drop, received - request, m.precheck - received, m.done - m.started]);
            const marks = [m.drop, request, received, m.precheck, m.done];
            phaseCpu.push(marks.slice(1).map((to, k) => cpu.between(marks[k]!, to).map((v) => v.toFixed(0)).join("/")).join(" + "));
          };
          const base = async () => {
            const r = await unzip(file, path.join(tmp, "unzipped"));
            bare.push(r.ms);
            cpuBare.push(r.cpu);
          };
          if (i % 2) {
            await one();
            await base();
          } else {
            await base();
            await one();
          }
          await new Promise((r) => setTimeout(r, 1000));
        }
        const standInPeak = Math.max(
          ...(tree(proc.pid!) as number[]).map((p) => {
            try {
              return Number(/^VmHWM:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/status`, "utf8"))?.[1] ?? 0);
            } catch {
              return 0;
            }
          }),
        );
        memory[size.label] = { shell: shellPeak, standIn: standInPeak };
        console.log(`${size.label}: slices to the shell + request received + precheck + start to done: ${phases.map((p) => p.map((v) => v.toFixed(0)).join(" + ")).join("; ")} ms`);
        console.log(`${size.label}: CPU ms of the shell's tree + the stand-in: ${cpuSplit.join("; ")}; unzip ${cpuBare.map((c) => c.toFixed(0)).join(", ")}`);
        console.log(`${size.label}: CPU ms per phase, the shell's tree/the stand-in (a phase's readings every 25 ms or so): ${phaseCpu.join("; ")}`);
        console.log(`${size.label}: CPU ms of the web process's drawing threads (llvmpipe, Skia GPU worker, compositor): ${drawing.map((d) => d.toFixed(0)).join(", ")}`);
        console.log(`${size.label}: animations running in the page during the import: ${animated.join("; ")}`);
        console.log(`${size.label}: the shell's busiest threads, CPU ms: ${threadSplit.join("; ")}`);
        console.log(`${size.label}: import ${ours.map((m) => m.toFixed(0)).join(", ")} ms; unzip ${bare.map((m) => m.toFixed(0)).join(", ")} ms; shell tree peak ${(shellPeak / 1024).toFixed(0)} MiB; stand-in peak ${(standInPeak / 1024).toFixed(0)} MiB`);
        if (size.label === "200 MB") {
          rows.push(
            printRow({
              bench: "import", what: "200 MB archive: page drop -> native upload -> precheck -> done vs bare unzip", unit: "ms",
              ours, baseline: bare, cpuOurs, cpuBaseline: cpuBare, goal: GOAL,
              note: "the import's time includes the dialog's 1.5 s polling; CPU: the shell's tree and the stand-in's",
            }),
          );
        }
      } finally {
        await app?.close();
        profile.dispose();
        // The tree is read before anything ends: a stand-in whose npx parent ended first is no longer in it.
        for (const pid of tree(proc.pid!) as number[]) {
          try {
            process.kill(pid, "SIGTERM");
          } catch {
            // gone
          }
        }
      }
    }
    const big = memory["200 MB"]!;
    const small = memory["50 MB"]!;
    rows.push(
      printRow({ bench: "import", what: "shell process tree peak RSS growth over the import: 200 MB vs 50 MB archive", unit: "MiB", ours: [big.shell / 1024], baseline: [small.shell / 1024], goal: FLAT_GOAL, maxSpread: Infinity }),
      printRow({ bench: "import", what: "stand-in peak RSS: 200 MB vs 50 MB archive", unit: "MiB", ours: [big.standIn / 1024], baseline: [small.standIn / 1024], goal: FLAT_GOAL, maxSpread: Infinity }),
    );
    console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(" ")} at the end`);
    return rows;
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}

void exitWith(main());
