// Waveform of a 10- and a 60-minute recording (AAC, 48 kHz mono): the shell's native waveform decode
// (qv_bench_waveform ours, the code behind "audio_waveform") against `gst-launch-1.0 filesrc ! decodebin !
// fakesink` on the same files, runs alternated. Rows: wall time per length (goal 1.3x) and peak memory.
// A full float decode of 60 minutes would hold about 690 MB; ours keeps 50 ms windows only, so its peak
// must not grow with the length and must stay under 64 MB above its start.
// Usage (repo root): node bench/media/waveform.mjs [build dir] [runs]
// Needs gst-launch-1.0 (gstreamer1.0-tools) and gstreamer1.0-libav (the AAC encoder and decoder).
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { printRow, exitCode } from "../row.mjs";

const buildDir = process.argv[2] ?? "build";
const runs = Number(process.argv[3] ?? 5);
const driver = path.resolve(buildDir, "qv_bench_waveform");
if (!existsSync(driver)) throw new Error(`${driver} is missing: build ${buildDir} first`);
const cache = path.resolve(".cache/bench/media");
mkdirSync(cache, { recursive: true });

function fixture(minutes) {
  const file = path.join(cache, `tone-${minutes}min.m4a`);
  if (existsSync(file)) return file;
  const buffers = minutes * 60 * 10; // 4,800 samples per buffer at 48 kHz
  console.error(`[bench] encoding ${file}`);
  execFileSync("gst-launch-1.0", [
    "-q", "audiotestsrc", "wave=pink-noise", "samplesperbuffer=4800", `num-buffers=${buffers}`, "!",
    "audio/x-raw,rate=48000,channels=1", "!", "audioconvert", "!", "avenc_aac", "!", "mp4mux", "!",
    "filesink", `location=${file}.part`,
  ], { stdio: ["ignore", "ignore", "inherit"] });
  execFileSync("mv", [`${file}.part`, file]);
  return file;
}

function measure(args) {
  const r = spawnSync(driver, args, { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`${args.join(" ")}: ${r.stderr}`);
  return JSON.parse(r.stdout.trim().split("\n").pop());
}

const rows = [];
const peaks = {};
for (const minutes of [10, 60]) {
  const file = fixture(minutes);
  const ours = [];
  const base = [];
  for (let i = 0; i < runs; i++) {
    ours.push(measure(["ours", file]));
    base.push(measure(["run", "gst-launch-1.0", "-q", "filesrc", `location=${file}`, "!", "decodebin", "!", "fakesink"]));
  }
  rows.push(
    printRow({
      bench: "waveform",
      what: `decode ${minutes} min AAC`,
      unit: "ms",
      ours: ours.map((s) => s.wallMs),
      baseline: base.map((s) => s.wallMs),
      cpuOurs: ours.map((s) => s.cpuMs),
      cpuBaseline: base.map((s) => s.cpuMs),
      goal: 1.3,
      note: `${ours[0].windows} windows`,
    }),
  );
  peaks[minutes] = { ours: ours.map((s) => (s.maxRssKb - s.startRssKb) / 1024), base: base.map((s) => s.maxRssKb / 1024) };
  rows.push(
    printRow({
      bench: "waveform",
      what: `peak memory ${minutes} min (ours: growth over its start; baseline: whole gst-launch)`,
      unit: "MB",
      ours: peaks[minutes].ours,
      baseline: peaks[minutes].base,
      note: "ours must stay under 64 MB",
    }),
  );
}
const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const oursGrowth = med(peaks[60].ours) - med(peaks[10].ours);
const baseGrowth = med(peaks[60].base) - med(peaks[10].base);
console.log(`[bench] peak memory, 60 min minus 10 min: ours ${oursGrowth.toFixed(1)} MB, gst-launch ${baseGrowth.toFixed(1)} MB`);
const memoryOk = med(peaks[60].ours) < 64 && Math.abs(oursGrowth - baseGrowth) < 8;
process.exit(exitCode(rows.filter((r) => r.goal != null)) || (memoryOk ? 0 : 1));
