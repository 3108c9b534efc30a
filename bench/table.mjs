// Prints the rows gathered by bench/all.sh (lines "QV-BENCH-ROW {json}" in the files given, or stdin)
// as one table. Exits 1 when a row failed, was too noisy or missed its goal.
import { readFileSync } from "node:fs";
import { ROW_MARK, exitCode } from "./row.mjs";

const files = process.argv.slice(2);
const text = files.length ? files.map((f) => readFileSync(f, "utf8")).join("\n") : readFileSync(0, "utf8");
const rows = [];
for (const line of text.split("\n")) {
  const at = line.indexOf(ROW_MARK);
  if (at < 0) continue;
  try {
    rows.push(JSON.parse(line.slice(at + ROW_MARK.length)));
  } catch {
    rows.push({ bench: "?", what: `unreadable row: ${line.slice(0, 80)}`, unit: "", status: "failed", note: "" });
  }
}

const num = (x, unit = "") => (x === null || x === undefined ? "-" : `${x < 10 ? x.toFixed(2) : x < 100 ? x.toFixed(1) : x.toFixed(0)}${unit}`);
const cols = [
  ["bench", (r) => r.bench],
  ["what", (r) => r.what],
  ["ours", (r) => num(r.ours, ` ${r.unit}`)],
  ["baseline", (r) => num(r.baseline, ` ${r.unit}`)],
  ["ratio", (r) => (r.ratio === null || r.ratio === undefined ? "-" : `${r.ratio.toFixed(2)}x`)],
  ["spread", (r) => (r.spread === null || r.spread === undefined ? "-" : `${(r.spread * 100).toFixed(0)}%`)],
  ["CPU ours", (r) => num(r.cpuOurs, " ms")],
  ["CPU base", (r) => num(r.cpuBaseline, " ms")],
  ["goal", (r) => (r.goal === null || r.goal === undefined ? "-" : `<= ${r.goal}x`)],
  ["runs", (r) => String(r.runs ?? "-")],
  ["status", (r) => r.status + (r.note ? ` (${r.note})` : "")],
];
const cells = rows.map((r) => cols.map(([, f]) => f(r)));
const widths = cols.map(([h], i) => Math.max(h.length, ...cells.map((c) => (i === cols.length - 1 ? 0 : c[i].length))));
const line = (c) => c.map((x, i) => (i === c.length - 1 ? x : x.padEnd(widths[i]))).join(" | ");
console.log(line(cols.map(([h]) => h)));
console.log(widths.map((w, i) => "-".repeat(i === cols.length - 1 ? 6 : w)).join("-|-"));
for (const c of cells) console.log(line(c));
if (!rows.length) console.log("(no rows)");
process.exit(rows.length ? exitCode(rows) : 1);
