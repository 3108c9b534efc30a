// The row of the seeded fault runs (bench/sync/no-lost-edit.sh): each seed is a run, its lost lines against
// the lines it committed. Any lost line, device not converged, problem or unfinished seed fails the row.
// Usage: node bench/sync/lostLines.mjs <seed log> <lines to skip> <seeds asked> <test exit code> <seconds> <workers>
import { readFileSync } from "node:fs";
import { exitCode, printRow } from "../row.mjs";

const [log, skip, asked, testExit, seconds, workers] = process.argv.slice(2);
const bySeed = new Map();
for (const line of readFileSync(log, "utf8").split("\n").slice(Number(skip))) {
  if (!line.trim()) continue;
  const r = JSON.parse(line);
  bySeed.set(r.seed, r);
}
const seeds = [...bySeed.values()];
const sum = (f) => seeds.reduce((n, r) => n + f(r), 0);
const lost = sum((r) => r.lost);
const notConverged = seeds.filter((r) => !r.converged).length;
const failing = seeds.filter((r) => r.lost > 0 || !r.converged || r.problems.length > 0).map((r) => r.seed);
const faults = [
  lost > 0 && `${lost} lines lost`,
  notConverged > 0 && `${notConverged} seeds with a device not converged`,
  failing.length > 0 && `failing seeds ${failing.slice(0, 20).join(", ")}${failing.length > 20 ? ", ..." : ""}`,
  seeds.length < Number(asked) && `${seeds.length} of ${asked} seeds finished`,
  Number(testExit) !== 0 && !failing.length && `the test run failed (exit ${testExit})`,
].filter(Boolean);
const row = printRow({
  bench: "no lost edit",
  what: "lines lost of the lines committed, per seed (shared memos on 2-3 devices, conflict blocks, racing deletes, kills)",
  unit: "lines",
  ours: seeds.map((r) => r.lost),
  baseline: seeds.map((r) => r.committed),
  goal: 0,
  // Committed lines differ from seed to seed by design (two or three devices): their spread is no noise.
  maxSpread: Infinity,
  failure: faults.length ? faults.join("; ") : undefined,
  note: `${seeds.length} seeds, ${sum((r) => r.committed)} committed lines, ${lost} lost, ${notConverged} not converged; ${seconds} s on ${workers} workers; a correctness run: no CPU time`,
});
process.exitCode = exitCode([row]);
