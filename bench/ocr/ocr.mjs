// Text recognition: the shell's recognizer (qv_bench_ocr, the code behind "plugin:quorvale-ocr|recognize_text",
// the picture in memory) against `tesseract <picture> - -l chi_sim+eng` on the same pictures, with the same
// OMP_THREAD_LIMIT, runs alternated. Pictures: a 300 dpi page of mixed Chinese and English, a 1920x1080
// screenshot. Rows: time per page (goal 1.2x), peak memory growth against the command's maximum resident
// size (goal 1.2x), memory after 20 recognitions against the start (within 5 MiB), and the lateness of a
// 16 ms main-loop timer while one recognition runs (under 50 ms).
// Usage (repo root): node bench/ocr/ocr.mjs [build dir] [runs]   (OMP_THREAD_LIMIT defaults to 4)
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { printRow, exitCode } from "../row.mjs";

const buildDir = process.argv[2] ?? "build";
const runs = Number(process.argv[3] ?? 5);
const driver = path.resolve(buildDir, "qv_bench_ocr");
if (!existsSync(driver)) throw new Error(`${driver} is missing: build ${buildDir} first`);
const env = { ...process.env, OMP_THREAD_LIMIT: process.env.OMP_THREAD_LIMIT ?? "4" };
const cache = path.resolve(".cache/bench/ocr");
mkdirSync(cache, { recursive: true });

const PAGE_TEXT = [
  "第一章 记录的意义",
  "我们每天都会遇到许多想法，如果不及时记录下来，它们很快就会消失。",
  "Quorvale keeps every note on this device and syncs it when the network is back.",
  "好的笔记应当简短、清楚，并且能够在需要的时候被找到。",
  "Scanning a printed page turns it into text that can be searched and edited.",
].join("\n");

function pictures() {
  const page = path.join(cache, "page-300dpi.png");
  if (!existsSync(page)) {
    const text = path.join(cache, "page.txt");
    writeFileSync(text, Array.from({ length: 6 }, () => PAGE_TEXT).join("\n\n"));
    execFileSync("pango-view", ["-q", "--dpi=300", "--font=Noto Sans CJK SC 11", "--width=480", "--wrap=word-char", "--margin=150", "-o", page, text]);
  }
  const shot = path.join(cache, "screenshot-1920x1080.png");
  if (!existsSync(shot)) {
    const text = path.join(cache, "shot.png");
    execFileSync("pango-view", ["-q", "--font=Noto Sans CJK SC 14", "--width=1200", "--margin=20", "-o", text, "--text", PAGE_TEXT]);
    execFileSync("convert", ["-size", "1920x1080", "xc:#f4f4f6", "-fill", "#dde3ea", "-draw", "rectangle 0,0 260,1080", text, "-geometry", "+320+120", "-composite", shot]);
  }
  return { "300 dpi page": page, "1920x1080 screenshot": shot };
}

function measure(args) {
  const r = spawnSync(driver, args, { encoding: "utf8", env });
  if (r.status !== 0) throw new Error(`${args.join(" ")}: ${r.stderr}`);
  return JSON.parse(r.stdout.trim().split("\n").pop());
}

const rows = [];
for (const [what, file] of Object.entries(pictures())) {
  const ours = [];
  const base = [];
  for (let i = 0; i < runs; i++) {
    ours.push(measure(["ours", file]));
    base.push(measure(["run", "tesseract", file, "-", "-l", "chi_sim+eng"]));
  }
  rows.push(printRow({ bench: "ocr", what: `time, ${what}`, unit: "ms", ours: ours.map((s) => s.wallMs), baseline: base.map((s) => s.wallMs),
    cpuOurs: ours.map((s) => s.cpuMs), cpuBaseline: base.map((s) => s.cpuMs), goal: 1.2, note: `${ours[0].lines} lines` }));
  rows.push(printRow({ bench: "ocr", what: `peak memory, ${what} (ours: growth over its start; baseline: whole tesseract)`, unit: "MB",
    ours: ours.map((s) => (s.maxRssKb - s.startRssKb) / 1024), baseline: base.map((s) => s.maxRssKb / 1024), goal: 1.2 }));
}

const shot = pictures()["1920x1080 screenshot"];
const repeat = measure(["repeat", shot, "20"]);
// The process's own memory: pages of the engine's library code, read in on first use, are the system's to
// share and drop, and are shown in the note.
const kept = (repeat.endAnonKb - repeat.startAnonKb) / 1024;
const code = (repeat.endRssKb - repeat.startRssKb) / 1024 - kept;
// Limits as the baseline column: the row is met when ours stays within them.
rows.push(printRow({ bench: "ocr", what: "memory kept after 20 recognitions (baseline: the 5 MiB limit)", unit: "MB", ours: [kept], baseline: [5], goal: 1,
  note: `plus ${code.toFixed(1)} MB of mapped library pages` }));
const late = [];
for (let i = 0; i < runs; i++) late.push(measure(["loop", shot]).worstLateMs);
rows.push(printRow({ bench: "ocr", what: "16 ms main-loop timer, worst lateness while recognising (baseline: the 50 ms limit)", unit: "ms",
  ours: [Math.max(...late)], baseline: [50], goal: 1 }));
console.log(`[bench] memory kept ${kept.toFixed(1)} MB, worst timer lateness ${Math.max(...late).toFixed(1)} ms`);
process.exit(exitCode(rows));
