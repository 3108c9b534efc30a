// A voice take in the test shell's voice pane (recorder, PCM tap, live socket to the stand-in) against the same
// page doing only getUserMedia and MediaRecorder for as long, alternating in one run of the shell: CPU of the
// shell's process tree (shell and web processes), its resident memory from the end of the first minute (or of
// the first quarter of a shorter take) to the end, and how late the frames reach the stand-in. The log gives the
// CPU per process and the busiest threads (by process and thread name) of each side.
// Usage: npx tsx bench/voice/take.ts [seconds per take (default 600)] [runs (default 2)]
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startServer } from "@quorvale/server";
import { closeAll, makeProfile, processesOn, runInPage, signInWithPassword, standInCall, startDriverSession, waitFor, warmUpAudio, type DriverSession } from "../../e2e/src/harness";
import { exitWith, printRow, quantile, type Row } from "../row.mjs";

const SECONDS = Number(process.argv[2] ?? 600);
const RUNS = Number(process.argv[3] ?? 2);
const TICK_MS = 1000 / 100; // USER_HZ
const pane = "[data-testid=voice-pane]";

/** User + system CPU of the processes, in ms. */
function cpuMs(pids: number[]): number {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(f[11]) + Number(f[12]);
    } catch {
      // gone
    }
  }
  return ticks * TICK_MS;
}

/** CPU ms by process name (to tell where a side's time goes). */
function cpuByName(pids: number[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out.set(name, (out.get(name) ?? 0) + (Number(f[11]) + Number(f[12])) * TICK_MS);
    } catch {
      // gone
    }
  }
  return out;
}

/** CPU ms by process and thread name ("process/thread"), for the busiest threads of a side. */
function cpuByThread(pids: number[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const pid of pids) {
    let proc: string;
    let tasks: string[];
    try {
      proc = readFileSync(`/proc/${pid}/comm`, "latin1").trim();
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue; // gone
    }
    for (const tid of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "latin1");
        const name = `${proc}/${stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"))}`;
        const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        out.set(name, (out.get(name) ?? 0) + (Number(f[11]) + Number(f[12])) * TICK_MS);
      } catch {
        // gone
      }
    }
  }
  return out;
}

/** Resident memory of the processes, in MiB. */
function rssMiB(pids: number[]): number {
  let kb = 0;
  for (const pid of pids) {
    try {
      kb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "latin1"))?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return kb / 1024;
}

/** Resident memory by process name, in MiB (to tell which process grows). */
function rssByName(pids: number[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const pid of pids) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "latin1");
      const name = /Name:\s+(\S+)/.exec(status)?.[1] ?? String(pid);
      out.set(name, (out.get(name) ?? 0) + Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024);
    } catch {
      // gone
    }
  }
  return out;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

interface Sample {
  cpu: number;
  growth: number;
}

/** Samples CPU over the take and memory at the checkpoint and at the end, around `during`. */
/**
 * CPU from the start of `during` to its end mark (the take's recording, not its save) and resident memory
 * growth from its checkpoint to the end mark.
 */
async function measure(side: string, pids: () => number[], during: (checkpoint: () => void, end: () => void) => Promise<void>): Promise<Sample> {
  const cpu0 = cpuMs(pids());
  const byName0 = cpuByName(pids());
  // Threads that end during the take are missed; the long-lived ones (main, compositor, media) are what count.
  const byThread0 = cpuByThread(pids());
  let atCheckpoint = 0;
  let sample: Sample | undefined;
  // Resident memory by process every 15 s of the take, to see what grows per minute.
  const trail: string[] = [];
  const started = Date.now();
  const note = () => trail.push(`${Math.round((Date.now() - started) / 1000)} s: ${[...rssByName(pids())].map(([n, m]) => `${n} ${m.toFixed(1)}`).join(", ")}`);
  const every = setInterval(note, 15_000);
  try {
    await during(
      () => (atCheckpoint = rssMiB(pids())),
      () => {
        clearInterval(every);
        note();
        console.error(`[voice bench] ${side}: resident MiB by process:\n  ${trail.join("\n  ")}`);
        sample = { cpu: cpuMs(pids()) - cpu0, growth: rssMiB(pids()) - atCheckpoint };
        const byName = [...cpuByName(pids())].map(([n, ms]) => `${n} ${Math.round(ms - (byName0.get(n) ?? 0))}`).join(", ");
        console.error(`[voice bench] ${side}: CPU ms by process: ${byName}`);
        const byThread = [...cpuByThread(pids())]
          .map(([n, ms]) => [n, ms - (byThread0.get(n) ?? 0)] as const)
          .filter(([, ms]) => ms >= 500)
          .sort((a, b) => b[1] - a[1])
          .slice(0, 12)
          .map(([n, ms]) => `${n} ${Math.round(ms)}`)
          .join(", ");
        console.error(`[voice bench] ${side}: busiest threads, CPU ms: ${byThread}`);
      },
    );
  } finally {
    clearInterval(every);
  }
  if (!sample) throw new Error(`${side}: no end mark`);
  return sample;
}

const checkpointMs = Math.min(60_000, (SECONDS * 1000) / 4);

async function appTake(app: DriverSession, checkpoint: () => void, end: () => void): Promise<void> {
  await app.driver.executeScript(`window.dispatchEvent(new CustomEvent("desktop-new-memo", { detail: { voice: true } }))`);
  await waitFor(
    () => app.driver.executeScript<boolean>(`return document.querySelector("${pane}")?.getAttribute("data-phase") === "recording"`),
    30_000,
    "the recording",
  );
  await sleep(checkpointMs);
  checkpoint();
  await sleep(SECONDS * 1000 - checkpointMs);
  end();
  await (await app.find(pane)).sendKeys(" ");
  await waitFor(
    () => app.driver.executeScript<boolean>(`return document.querySelector("${pane}")?.getAttribute("data-phase") === "saved" || !!document.querySelector("[data-testid=object-pane] [data-memo-name]")`),
    120_000,
    "the saved memo",
  );
}

/** The bare page; with `tap` also the PCM tap's graph (worklet posting every block to the page), no drawing. */
async function bareTake(app: DriverSession, checkpoint: () => void, end: () => void, tap = false): Promise<void> {
  const started = await runInPage(
    app,
    `const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
     const rec = new MediaRecorder(stream, { mimeType: "audio/mp4", audioBitsPerSecond: 64000 });
     const chunks = [];
     rec.ondataavailable = (e) => chunks.push(e.data);
     rec.start(1000);
     window.__bareTake = { stream, rec, chunks };
     if (arguments[0]) {
       const ctx = new AudioContext();
       await ctx.audioWorklet.addModule("/voice/pcm-tap.js");
       const node = new AudioWorkletNode(ctx, "pcm-tap");
       let n = 0;
       node.port.onmessage = (e) => (n += e.data.length);
       const mute = ctx.createGain();
       mute.gain.value = 0;
       ctx.createMediaStreamSource(stream).connect(node);
       node.connect(mute);
       mute.connect(ctx.destination);
       window.__bareTake.ctx = ctx;
     }`,
    tap,
  );
  if (started.err) throw new Error(`bare page: ${started.err}`);
  await sleep(checkpointMs);
  checkpoint();
  await sleep(SECONDS * 1000 - checkpointMs);
  end();
  const stopped = await runInPage(
    app,
    `const { stream, rec, chunks, ctx } = window.__bareTake;
     await new Promise((r) => { rec.onstop = r; rec.stop(); });
     if (ctx) await ctx.close();
     stream.getTracks().forEach((t) => t.stop());
     delete window.__bareTake;
     return new Blob(chunks).size;`,
  );
  if (stopped.err || !(stopped.ok > 0)) throw new Error(`bare page recorded nothing: ${stopped.err ?? stopped.ok}`);
}

async function main(): Promise<Row[]> {
  const dataDir = mkdtempSync(path.join(tmpdir(), "qv-bench-voice-"));
  const server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  const account = { username: `voice${Date.now() % 1_000_000}`, password: "voice bench password" };
  await standInCall(server.url, "UserService/CreateUser", { user: account });
  const profile = makeProfile();
  const app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url, GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX" } });
  const pids = () => processesOn(profile);
  const ours: Sample[] = [];
  const bare: Sample[] = [];
  const lateness: number[] = [];
  try {
    await app.driver.manage().setTimeouts({ script: 120_000 });
    await signInWithPassword(app, account, { english: true });
    await warmUpAudio(app);
    for (let run = 0; run < RUNS; run++) {
      const first = run % 2 === 0;
      for (const side of first ? ["ours", "bare"] : ["bare", "ours"]) {
        if (side === "ours") {
          const session = server.testing.stt.arrivals.length;
          ours.push(await measure("ours", pids, (cp, end) => appTake(app, cp, end)));
          // How late each frame arrives against the audio it carries, from the take's earliest frame.
          const frames = server.testing.stt.arrivals[session] ?? [];
          let samples = 0;
          const offsets = frames.map((f) => {
            samples += f.samples;
            return f.at - (samples / 16_000) * 1000;
          });
          const base = Math.min(...offsets);
          lateness.push(quantile(offsets.map((o) => o - base), 0.95));
          console.error(`[voice bench] run ${run + 1}: ${frames.length} frames, p95 lateness ${lateness.at(-1)!.toFixed(1)} ms`);
        } else bare.push(await measure("bare", pids, (cp, end) => bareTake(app, cp, end)));
        if (process.env.BENCH_TAP_SIDE && side === "bare") await measure("bare with the PCM tap", pids, (cp, end) => bareTake(app, cp, end, true));
        // The save and its upload settle before the next side starts.
        await sleep(10_000);
      }
    }
  } finally {
    await closeAll({ app, profile, server, dataDir });
    rmSync(dataDir, { recursive: true, force: true });
  }
  const note = `${SECONDS} s takes, CPU while recording; memory from ${checkpointMs / 1000} s to the end of recording`;
  return [
    printRow({ bench: "voice", what: "take CPU, shell + web processes", unit: "ms", ours: ours.map((s) => s.cpu), baseline: bare.map((s) => s.cpu), goal: 1.3, note }),
    printRow({ bench: "voice", what: "memory growth after the checkpoint", unit: "MiB", ours: ours.map((s) => s.growth), baseline: bare.map((s) => s.growth), note }),
    printRow({ bench: "voice", what: "frame lateness at the stand-in, p95", unit: "ms", ours: lateness, baseline: lateness.map(() => 50), goal: 1, note: "against 50 ms" }),
  ];
}

void exitWith(main());
