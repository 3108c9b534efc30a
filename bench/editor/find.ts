// Find-all of a common word in a 1 MB memo (the panel's count and match list) against a bare global RegExp scan
// of the same string, alternated round by round, with the process's CPU time per call. A round times a batch
// of calls (a call is well under a millisecond: one preemption would be most of a single one).
// Run from the repository root: npx tsx bench/editor/find.ts (BENCH_RUNS sets the rounds, default 30).
// Goal: within 2x of the bare scan.
import { SearchQuery } from "@codemirror/search";
import { EditorState } from "@codemirror/state";
import { findAllMatches } from "../../web/src/editor/search/panel";
import { exitCode, median, printRow } from "../row.mjs";
import { makeDoc } from "./docs";

const RUNS = Number(process.env.BENCH_RUNS ?? 30);
const BATCH = 20;
const text = makeDoc(1024 * 1024);
const state = EditorState.create({ doc: text });
const word = "the";

function bare(): number {
  const re = /the/gi;
  let n = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) n++;
  return n;
}

function panel(): number {
  // a new query each round, as after a keystroke in the find field
  return findAllMatches(state.doc, new SearchQuery({ search: word }), state).count;
}

const cpuNow = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
};
type Side = "bare" | "panel";
const times: Record<Side, number[]> = { bare: [], panel: [] };
const cpu: Record<Side, number[]> = { bare: [], panel: [] };
let counts = { bare: 0, panel: 0 };
// Warm-up until both are compiled at their top tier; not counted.
for (let i = 0; i < 100; i++) counts = { bare: bare(), panel: panel() };
for (let i = 0; i < RUNS; i++) {
  for (const k of i % 2 ? (["bare", "panel"] as const) : (["panel", "bare"] as const)) {
    const run = k === "bare" ? bare : panel;
    const c = cpuNow();
    const t = performance.now();
    for (let j = 0; j < BATCH; j++) run();
    times[k].push((performance.now() - t) / BATCH);
    cpu[k].push((cpuNow() - c) / BATCH);
  }
}
console.log(`1 MB memo (${text.length} chars), "${word}": ${counts.panel} matches (bare scan ${counts.bare})`);
console.log(`  median of ${RUNS}: bare RegExp ${median(times.bare).toFixed(2)} ms | panel find-all ${median(times.panel).toFixed(2)} ms`);
const row = printRow({
  bench: "editor find",
  what: `find-all of "${word}" in a 1 MB memo: the find panel vs a bare RegExp scan`,
  unit: "ms",
  ours: times.panel,
  baseline: times.bare,
  cpuOurs: cpu.panel,
  cpuBaseline: cpu.bare,
  goal: 2,
  note: `${counts.panel} matches; per call, batches of ${BATCH}`,
  // Different counts mean the two sides did not do the same work: no ratio then.
  failure: counts.panel === counts.bare ? undefined : `the panel found ${counts.panel} matches, the bare scan ${counts.bare}`,
});
process.exitCode = exitCode([row]);
