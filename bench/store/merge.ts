// Three-way merge of two edited copies of a text of 1,000 / 10,000 / 50,000 lines at 1 % and 10 % edits,
// plain and with blocks of earlier merges on all three sides (edits fall inside them too), against a plain
// line diff of the two copies, in Node. Goal: the merge within 2x of that diff in every row. The same rows in
// the app's own engine: bench/store/webview.sh.
// Beside each row: the time to build a fresh text of the result's size from 16 slices of it (a cost of the
// result alone, which on a machine with slow page faults is most of a large merge) and the heap growth of
// one merge.
// Run from the repo root: npx tsx bench/store/merge.ts   (add --expose-gc through NODE_OPTIONS for heap figures)
import { mergeThreeWay } from "../../web/src/store/merge";
import { exitCode, median, printRow, type Row } from "../row.mjs";
import { caseLabel, GOAL, mergeCase, mergeRounds, SHARES, SIZES } from "./mergeCases";

const gc = (globalThis as { gc?: () => void }).gc;
const rows: Row[] = [];

for (const blocks of [false, true]) {
  for (const n of SIZES) {
    for (const share of SHARES) {
      const c = mergeCase(n, share, blocks);
      const s = mergeRounds(c, n >= 50_000 ? 15 : 41, () => performance.now(), () => {
        const u = process.cpuUsage();
        return (u.user + u.system) / 1000;
      });
      let heap = "";
      if (gc) {
        gc();
        const before = process.memoryUsage().heapUsed;
        const keep = mergeThreeWay(c.base, c.local, c.server);
        heap = `; heap of one merge ${((process.memoryUsage().heapUsed - before) / 1024 / 1024).toFixed(1)} MiB (result ${(keep.content.length / 1024 / 1024).toFixed(1)} MiB)`;
      }
      rows.push(
        printRow({
          bench: "merge",
          what: `three-way merge vs a diff of the two copies (Node), ${caseLabel(c)}`,
          unit: "ms",
          ours: s.merge,
          baseline: s.diff,
          cpuOurs: s.cpuMerge,
          cpuBaseline: s.cpuDiff,
          goal: GOAL,
          note: `building the result alone ${median(s.build).toFixed(2)} ms${heap}`,
        }),
      );
    }
  }
}
process.exitCode = exitCode(rows);
