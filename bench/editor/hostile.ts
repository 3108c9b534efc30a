// Opening hostile memo text read-only in the memo editor (parse, live-preview pass, first painted frame) against
// plain paragraphs of the same size, 1 KB to 1 MB, in headless Chromium. Reports the time per size and the growth
// exponent (slope of log time against log size from 16 KB up; 1 is linear), one row per shape for bench/all.sh:
// the exponent against linear growth. Run from the repository root:
// npx tsx bench/editor/hostile.ts (BENCH_MAX sets the largest size in bytes, at least 64 KB for an exponent; a
// shape stops after a size over 20 s; BENCH_SHAPES, comma-separated parts of shape names, runs only those). Goal: exponent at most 1.2 per shape.
import os from "node:os";
import { exitWith, printRow, type Row } from "../row.mjs";
import { openBenchPage } from "./open";

const MAX = Number(process.env.BENCH_MAX ?? 1024 * 1024);
const SIZES = [1, 4, 16, 64, 256, 1024].map((k) => k * 1024).filter((n) => n <= MAX);
const SLOW_MS = 20_000;
const fill = (unit: string, n: number) => unit.repeat(Math.ceil(n / unit.length)).slice(0, n);

const SHAPES: Record<string, (n: number) => string> = {
  "plain paragraphs": (n) => fill("Some plain words in a paragraph of a memo.\n\n", n),
  "one line of '> '": (n) => fill("> ", n),
  "one line of '- '": (n) => fill("- ", n - 1) + "x",
  "'> ' lines, deeper each": (n) => {
    let s = "";
    for (let i = 0; s.length < n; i++) s += "> ".repeat(i % 100) + "q\n";
    return s.slice(0, n);
  },
  "'[' only": (n) => fill("[", n),
  "'[[' only": (n) => fill("[[", n),
  "one paragraph of '[a]('": (n) => fill("[a](", n),
  "'<div>' lines": (n) => fill("<div>\n", n),
  "nested spans": (n) => fill("<span>", n / 2) + "x" + fill("</span>", n / 2),
  "'line' lines": (n) => fill("line\n", n),
  "inline formulas": (n) => fill("$a$ ", n),
  footnotes: (n) => {
    const k = Math.max(1, Math.floor(n / 24));
    return Array.from({ length: k }, (_, i) => `x[^${i}]`).join(" ") + "\n\n" + Array.from({ length: k }, (_, i) => `[^${i}]: n`).join("\n");
  },
};

function slope(points: [number, number][]): number {
  const xs = points.map(([x]) => Math.log(x));
  const ys = points.map(([, y]) => Math.log(Math.max(y, 0.1)));
  const mx = xs.reduce((a, b) => a + b, 0) / xs.length;
  const my = ys.reduce((a, b) => a + b, 0) / ys.length;
  let num = 0;
  let den = 0;
  for (let i = 0; i < xs.length; i++) {
    num += (xs[i] - mx) * (ys[i] - my);
    den += (xs[i] - mx) ** 2;
  }
  return num / den;
}

async function main(): Promise<Row[]> {
  const { page, close } = await openBenchPage();
  const rows: Row[] = [];
  console.log(`headless Chromium, read-only open, median of 3; load average ${os.loadavg().map((x) => x.toFixed(1)).join(" ")}`);
  console.log(["shape".padEnd(26), ...SIZES.map((n) => `${n / 1024} KB`.padStart(9)), "exponent".padStart(9)].join(""));
  const only = process.env.BENCH_SHAPES?.split(",").filter(Boolean);
  for (const [name, make] of Object.entries(SHAPES)) {
    if (only && !only.some((part) => name.includes(part))) continue;
    const cells: string[] = [];
    const points: [number, number][] = [];
    for (const n of SIZES) {
      const doc = make(n);
      const runs: number[] = [];
      for (let i = 0; i < 3; i++) {
        runs.push(await page.evaluate((doc) => window.benchOpen(doc), doc));
        if (runs[i] > SLOW_MS) break;
      }
      const t = runs.sort((a, b) => a - b)[Math.floor((runs.length - 1) / 2)];
      cells.push(`${t.toFixed(0)} ms`.padStart(9));
      if (n >= 16 * 1024) points.push([n, t]);
      if (t > SLOW_MS) break;
    }
    const stopped = cells.length < SIZES.length ? SIZES[cells.length - 1] : undefined;
    while (cells.length < SIZES.length) cells.push("-".padStart(9));
    const exponent = points.length >= 2 ? slope(points) : undefined;
    cells.push((exponent === undefined ? "-" : exponent.toFixed(2)).padStart(9));
    console.log(name.padEnd(26) + cells.join(""));
    // A shape that stopped early grew too fast to finish: its exponent (if any) covers only the sizes it
    // reached, and the row fails either way.
    const sizes = points.map(([n]) => n / 1024).join("/");
    rows.push(
      printRow({
        bench: "editor hostile",
        what: `growth of read-only open time over size, ${name}${sizes ? `, ${sizes} KB` : ""}`,
        unit: "exponent",
        ours: exponent === undefined ? [] : [exponent],
        baseline: [1],
        goal: 1.2,
        note: "baseline: linear growth",
        failure:
          stopped !== undefined
            ? `over ${SLOW_MS / 1000} s at ${stopped / 1024} KB`
            : exponent === undefined
              ? "fewer than two sizes of 16 KB and more (BENCH_MAX below 64 KB)"
              : undefined,
      }),
    );
  }
  await close();
  return rows;
}

void exitWith(main());
