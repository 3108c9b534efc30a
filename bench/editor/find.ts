// Find-all of a common word in a 1 MB memo (the panel's count and match list) against a bare global RegExp scan
// of the same string. Run from the repository root: npx tsx bench/editor/find.ts (BENCH_RUNS sets the rounds).
import { SearchQuery } from "@codemirror/search";
import { EditorState } from "@codemirror/state";
import { findAllMatches } from "../../web/src/editor/search/panel";
import { makeDoc } from "./docs";

const RUNS = Number(process.env.BENCH_RUNS ?? 30);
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

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const times: Record<"bare" | "panel", number[]> = { bare: [], panel: [] };
let counts = { bare: 0, panel: 0 };
for (let i = 0; i < 3; i++) counts = { bare: bare(), panel: panel() };
for (let i = 0; i < RUNS; i++) {
  for (const k of i % 2 ? (["bare", "panel"] as const) : (["panel", "bare"] as const)) {
    const t = performance.now();
    k === "bare" ? bare() : panel();
    times[k].push(performance.now() - t);
  }
}
const b = median(times.bare);
const p = median(times.panel);
console.log(`1 MB memo (${text.length} chars), "${word}": ${counts.panel} matches (bare scan ${counts.bare})`);
console.log(`  median of ${RUNS}: bare RegExp ${b.toFixed(2)} ms | panel find-all ${p.toFixed(2)} ms | panel/bare ${(p / b).toFixed(2)} (goal: within 2x)`);
