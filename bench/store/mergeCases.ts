// The merge benchmark's inputs and its timing loop, shared by the Node run (merge.ts) and the run in the
// shell's web view (shell/page.ts), where the merge runs in the app. No Node or DOM API here: the caller
// gives the clock.
import { diffLines } from "../../web/src/store/diff";
import { CONFLICT_CLOSE, CONFLICT_OPEN, CONFLICT_SEPARATOR, mergeThreeWay } from "../../web/src/store/merge";

export const GOAL = 2;
export const SIZES = [1_000, 10_000, 50_000];
export const SHARES = [0.01, 0.1];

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

export interface MergeCase {
  n: number;
  share: number;
  blocks: boolean;
  base: string;
  local: string;
  server: string;
}

export function mergeCase(n: number, share: number, blocks: boolean): MergeCase {
  const r = rand(n + share * 1000 + (blocks ? 7 : 0));
  const baseLines = memo(n, r, blocks);
  return {
    n,
    share,
    blocks,
    base: baseLines.join("\n"),
    local: edit(baseLines, r, share, "L").join("\n"),
    server: edit(baseLines, r, share, "S").join("\n"),
  };
}

export const caseLabel = (c: { n: number; share: number; blocks: boolean }) =>
  `${c.n.toLocaleString("en")} lines, ${c.share * 100} % edits${c.blocks ? ", blocks of earlier merges" : ""}`;

export interface Samples {
  /** Milliseconds per call, one sample per round. */
  merge: number[];
  diff: number[];
  /** A fresh text of the result's size built from 16 slices of it: the cost of the result alone. */
  build: number[];
  /** CPU milliseconds per call of merge and diff, where the caller can read the CPU clock. */
  cpuMerge: number[];
  cpuDiff: number[];
  /** Calls per sample (a clock with coarse ticks needs a few). */
  reps: number;
}

/** Alternates merge, diff and build round by round, so drift of a shared machine hits all alike. */
export function mergeRounds(c: MergeCase, runs: number, now: () => number, cpuNow?: () => number): Samples {
  const result = mergeThreeWay(c.base, c.local, c.server).content;
  const step = Math.ceil(result.length / 16);
  const parts = Array.from({ length: 16 }, (_, i) => result.slice(i * step, (i + 1) * step));
  const fns = {
    merge: () => mergeThreeWay(c.base, c.local, c.server),
    diff: () => diffLines(c.local, c.server),
    build: () => parts.join(""),
  };
  // Enough calls per sample that the fastest contender spans 20 ms of a clock that may tick by the millisecond.
  let t0 = now();
  fns.diff();
  const once = Math.max(now() - t0, 0.01);
  const reps = Math.max(1, Math.min(200, Math.ceil(20 / once)));
  let cpu = 0;
  const time = (f: () => unknown) => {
    const t = now();
    const c = cpuNow?.() ?? 0;
    for (let k = 0; k < reps; k++) f();
    cpu = ((cpuNow?.() ?? 0) - c) / reps;
    return (now() - t) / reps;
  };
  for (let i = 0; i < 3; i++) for (const f of Object.values(fns)) f();
  const out: Samples = { merge: [], diff: [], build: [], cpuMerge: [], cpuDiff: [], reps };
  for (let i = 0; i < runs; i++) {
    out.merge.push(time(fns.merge));
    if (cpuNow) out.cpuMerge.push(cpu);
    out.diff.push(time(fns.diff));
    if (cpuNow) out.cpuDiff.push(cpu);
    out.build.push(time(fns.build));
  }
  return out;
}
