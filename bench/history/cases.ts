// The history comparison's benchmark cases: two 100 KB memos whose edits sit in a middle window (the line
// table stays under the cell cap), and a pair edited near both ends as well (above it). Each sample times the
// app's function and its baseline back to back, the order alternating sample by sample.
import { diffArrays, diffLines } from "diff";
import { blockDiff } from "../../web/src/frame/workspace/history/blocks";
import { LCS_CELL_CAP, lineDiff } from "../../web/src/frame/workspace/history/diff";
import { parseMarkdown } from "../../web/src/markdown/parse";
import { makeDoc } from "../editor/docs";

const LINE_REPS = 5;

export type CaseName = "under the cap" | "above the cap";
export const CASES: CaseName[] = ["under the cap", "above the cap"];

function edited(lines: string[], from: number, to: number): string[] {
  const out: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (i < from || i >= to) out.push(line);
    else if (i % 50 === 7) continue; // a removed line
    else if (i % 12 === 5 && line.length > 20) out.push(line.replace(/\b(\w+)\b/, "rewritten")); // a word changed
    else {
      out.push(line);
      if (i % 40 === 3) out.push(`An added line ${i} with a few words.`);
    }
  }
  return out;
}

/** The middle part the line table covers: what remains between the common head and tail. */
function middleCells(a: string[], b: string[]): number {
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let ea = a.length;
  let eb = b.length;
  while (ea > head && eb > head && a[ea - 1] === b[eb - 1]) {
    ea--;
    eb--;
  }
  return (ea - head) * (eb - head);
}

export function makeCase(name: CaseName): { oldText: string; newText: string; cells: number } {
  const lines = makeDoc(100 * 1024).split("\n");
  const n = lines.length;
  const out = name === "under the cap" ? edited(lines, Math.floor(n * 0.37), Math.floor(n * 0.63)) : edited(lines, 0, n);
  if (name === "above the cap") {
    out[1] = "A first line changed";
    out[out.length - 2] = "A last line changed";
  }
  const cells = middleCells(lines, out);
  if ((name === "under the cap") !== cells <= LCS_CELL_CAP) throw new Error(`${name}: ${cells} cells`);
  return { oldText: lines.join("\n"), newText: out.join("\n"), cells };
}

/** The block sources as the comparison takes them (top-level nodes, list items one by one), from a bare parse. */
function bareBlocks(text: string): string[] {
  const out: string[] = [];
  for (const node of parseMarkdown(text).children) {
    for (const part of node.type === "list" ? node.children : [node]) {
      const s = part.position?.start.offset;
      const e = part.position?.end.offset;
      if (s !== undefined && e !== undefined) out.push(text.slice(s, e));
    }
  }
  return out;
}

export interface Samples {
  lines: { ours: number[]; baseline: number[] };
  whole: { ours: number[]; baseline: number[] };
  /** Line counts each side found: equal when both scripts are minimal. */
  check: { ours: [number, number]; baseline: [number, number] };
  cells: number;
  bytes: [number, number];
}

export function runCase(name: CaseName, runs: number, now: () => number): Samples {
  const { oldText, newText, cells } = makeCase(name);
  const s: Samples = {
    lines: { ours: [], baseline: [] },
    whole: { ours: [], baseline: [] },
    check: { ours: [0, 0], baseline: [0, 0] },
    cells,
    bytes: [oldText.length, newText.length],
  };
  // The source view takes a few milliseconds: several calls a sample, for clocks of a millisecond's grain.
  const timed = (f: () => unknown, reps: number) => {
    const t0 = now();
    for (let i = 0; i < reps; i++) f();
    return (now() - t0) / reps;
  };
  const ours = lineDiff(oldText, newText);
  s.check.ours = [ours.added, ours.removed];
  let added = 0;
  let removed = 0;
  for (const c of diffLines(oldText, newText)) {
    if (c.added) added += c.count ?? 0;
    else if (c.removed) removed += c.count ?? 0;
  }
  s.check.baseline = [added, removed];
  // warm-up rounds are not counted
  for (let r = -2; r < runs; r++) {
    const pairs: [() => unknown, () => unknown, number][] = [
      [() => lineDiff(oldText, newText), () => diffLines(oldText, newText), LINE_REPS],
      [() => blockDiff(oldText, newText), () => diffArrays(bareBlocks(oldText), bareBlocks(newText)), 1],
    ];
    const times = pairs.map(([a, b, reps]) => (r % 2 === 0 ? [timed(a, reps), timed(b, reps)] : [timed(b, reps), timed(a, reps)].reverse()));
    if (r < 0) continue;
    s.lines.ours.push(times[0][0]);
    s.lines.baseline.push(times[0][1]);
    s.whole.ours.push(times[1][0]);
    s.whole.baseline.push(times[1][1]);
  }
  return s;
}
