// Three-way merge of two edited copies of a text of 1,000 / 10,000 / 50,000 lines, against a plain line
// diff of the same texts: the two edited copies against each other, and the base against one copy.
// Reports the heap growth of one merge too.
// Run from the repo root: npx tsx bench/store/merge.ts   (add --expose-gc through NODE_OPTIONS for heap figures)

import { diffLines } from "../../web/src/store/diff";
import { mergeThreeWay } from "../../web/src/store/merge";

function rand(seed: number): () => number {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

function edit(lines: string[], r: () => number, share: number, tag: string): string[] {
  const out: string[] = [];
  for (const line of lines) {
    const k = r();
    if (k < share / 3) out.push(`${line} ${tag}`);
    else if (k < (2 * share) / 3) continue;
    else if (k < share) out.push(line, `${tag} inserted ${Math.floor(r() * 1e9)}`);
    else out.push(line);
  }
  return out;
}

/** Medians of interleaved runs, so drift of a shared machine hits every contender alike. */
function medians(runs: number, fns: (() => unknown)[]): number[] {
  for (const fn of fns) for (let i = 0; i < 3; i++) fn();
  const samples = fns.map(() => [] as number[]);
  for (let i = 0; i < runs; i++) {
    fns.forEach((fn, k) => {
      const t0 = performance.now();
      fn();
      samples[k].push(performance.now() - t0);
    });
  }
  return samples.map((s) => s.sort((a, b) => a - b)[Math.floor(s.length / 2)]);
}

const gc = (globalThis as { gc?: () => void }).gc;

console.log("lines    edits   merge       diff(local,server)  ratio   diff(base,local)  ratio   merge µs/line  heap of one merge");
for (const n of [1_000, 10_000, 50_000]) {
  for (const share of [0.01, 0.1]) {
    const r = rand(n + share * 1000);
    const baseLines = Array.from({ length: n }, (_, i) => `line ${i} ${Math.floor(r() * 1e9).toString(36)} some words of a memo`);
    const base = baseLines.join("\n");
    const local = edit(baseLines, r, share, "L").join("\n");
    const server = edit(baseLines, r, share, "S").join("\n");
    const runs = n >= 50_000 ? 15 : 41;
    const [merge, diffCopies, diffBase] = medians(runs, [
      () => mergeThreeWay(base, local, server),
      () => diffLines(local, server),
      () => diffLines(base, local),
    ]);
    let heap = "n/a";
    if (gc) {
      gc();
      const before = process.memoryUsage().heapUsed;
      const keep = mergeThreeWay(base, local, server);
      const after = process.memoryUsage().heapUsed;
      heap = `${((after - before) / 1024 / 1024).toFixed(1)} MiB (result ${(keep.content.length / 1024 / 1024).toFixed(1)} MiB)`;
    }
    console.log(
      `${String(n).padStart(6)}   ${`${share * 100}%`.padStart(4)}   ${merge.toFixed(2).padStart(8)} ms   ${diffCopies.toFixed(2).padStart(8)} ms   ` +
        `${(merge / diffCopies).toFixed(2).padStart(5)}x   ${diffBase.toFixed(2).padStart(8)} ms   ${(merge / diffBase).toFixed(2).padStart(5)}x   ` +
        `${((merge * 1000) / n).toFixed(2).padStart(8)}      ${heap}`,
    );
  }
}
