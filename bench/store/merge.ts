// Three-way merge of two edited copies of a text of 1,000 / 10,000 / 50,000 lines at 1 % and 10 % edits,
// plain and with blocks of earlier merges on all three sides (edits fall inside them too), against a plain
// line diff of the two copies. Goal: the merge within 2x of that diff in every row.
// Runs alternate merge and diff; the ratio is the median of the per-round ratios, with its interquartile
// range; a row whose range straddles the goal says so instead of a verdict. Exits non-zero when a goal is
// missed or a row is too noisy to tell. Reports the heap growth of one merge too, and (alternated with the
// two) the time to build a fresh text of the result's size from 16 slices of it: a cost of the result alone,
// which on a machine with slow page faults (a sandbox) is most of a large merge.
// Run from the repo root: npx tsx bench/store/merge.ts   (add --expose-gc through NODE_OPTIONS for heap figures)

import { diffLines } from "../../web/src/store/diff";
import { CONFLICT_CLOSE, CONFLICT_OPEN, CONFLICT_SEPARATOR, mergeThreeWay } from "../../web/src/store/merge";

const GOAL = 2;

function rand(seed: number): () => number {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

const isMarker = (line: string) => line === CONFLICT_OPEN || line === CONFLICT_SEPARATOR || line === CONFLICT_CLOSE;

/** Changes, deletes or inserts after about `share` of the lines; marker lines stay, so blocks stay whole. */
function edit(lines: string[], r: () => number, share: number, tag: string): string[] {
  const out: string[] = [];
  for (const line of lines) {
    const k = r();
    if (isMarker(line)) out.push(line);
    else if (k < share / 3) out.push(`${line} ${tag}`);
    else if (k < (2 * share) / 3) continue;
    else if (k < share) out.push(line, `${tag} inserted ${Math.floor(r() * 1e9)}`);
    else out.push(line);
  }
  return out;
}

/** A memo of n lines; with blocks, every 50th line starts a block of an earlier merge (two lines a half). */
function memo(n: number, r: () => number, blocks: boolean): string[] {
  const out: string[] = [];
  for (let i = 0; out.length < n; i++) {
    const line = `line ${i} ${Math.floor(r() * 1e9).toString(36)} some words of a memo`;
    if (blocks && i % 50 === 25) out.push(CONFLICT_OPEN, `${line} mine`, `${line} mine too`, CONFLICT_SEPARATOR, `${line} theirs`, `${line} theirs too`, CONFLICT_CLOSE);
    else out.push(line);
  }
  return out;
}

const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

/** Alternates the two contenders round by round, so drift of a shared machine hits both alike. */
function rounds(runs: number, merge: () => unknown, diff: () => unknown, build: () => unknown) {
  for (let i = 0; i < 3; i++) {
    merge();
    diff();
    build();
  }
  const m: number[] = [];
  const d: number[] = [];
  const b: number[] = [];
  const ratio: number[] = [];
  const cpu0 = process.cpuUsage();
  for (let i = 0; i < runs; i++) {
    let t0 = performance.now();
    merge();
    m.push(performance.now() - t0);
    t0 = performance.now();
    diff();
    d.push(performance.now() - t0);
    ratio.push(m[i] / d[i]);
    t0 = performance.now();
    build();
    b.push(performance.now() - t0);
  }
  const cpu = process.cpuUsage(cpu0);
  for (const s of [m, d, b, ratio]) s.sort((x, y) => x - y);
  return {
    merge: quantile(m, 0.5),
    diff: quantile(d, 0.5),
    build: quantile(b, 0.5),
    ratio: quantile(ratio, 0.5),
    lo: quantile(ratio, 0.25),
    hi: quantile(ratio, 0.75),
    cpuMs: (cpu.user + cpu.system) / 1000,
  };
}

const gc = (globalThis as { gc?: () => void }).gc;
let failed = false;

console.log("lines   edits  blocks   merge ms   diff ms   ratio (IQR)          cpu ms  verdict   build ms  heap of one merge");
for (const blocks of [false, true]) {
  for (const n of [1_000, 10_000, 50_000]) {
    for (const share of [0.01, 0.1]) {
      const r = rand(n + share * 1000 + (blocks ? 7 : 0));
      const baseLines = memo(n, r, blocks);
      const base = baseLines.join("\n");
      const local = edit(baseLines, r, share, "L").join("\n");
      const server = edit(baseLines, r, share, "S").join("\n");
      const result = mergeThreeWay(base, local, server).content;
      const step = Math.ceil(result.length / 16);
      const parts = Array.from({ length: 16 }, (_, i) => result.slice(i * step, (i + 1) * step));
      const res = rounds(
        n >= 50_000 ? 15 : 41,
        () => mergeThreeWay(base, local, server),
        () => diffLines(local, server),
        () => parts.join(""),
      );
      let verdict: string;
      if (res.lo <= GOAL && res.hi > GOAL) verdict = "noisy";
      else verdict = res.ratio <= GOAL ? "met" : "MISSED";
      if (verdict !== "met") failed = true;
      let heap = "n/a";
      if (gc) {
        gc();
        const before = process.memoryUsage().heapUsed;
        const keep = mergeThreeWay(base, local, server);
        const after = process.memoryUsage().heapUsed;
        heap = `${((after - before) / 1024 / 1024).toFixed(1)} MiB (result ${(keep.content.length / 1024 / 1024).toFixed(1)} MiB)`;
      }
      console.log(
        `${String(n).padStart(6)}   ${`${share * 100}%`.padStart(4)}   ${(blocks ? "yes" : "no").padEnd(5)}` +
          `${res.merge.toFixed(2).padStart(9)}  ${res.diff.toFixed(2).padStart(8)}   ${res.ratio.toFixed(2).padStart(5)}x (${res.lo.toFixed(2)}-${res.hi.toFixed(2)})` +
          `   ${res.cpuMs.toFixed(0).padStart(6)}  ${verdict.padEnd(8)}${res.build.toFixed(2).padStart(8)}  ${heap}`,
      );
    }
  }
}
console.log(`goal: merge <= ${GOAL}x the plain diff of the two copies in every row`);
process.exitCode = failed ? 1 : 0;
