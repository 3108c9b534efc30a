// Render time of hostile text shapes against input size, next to plain paragraphs: the memo pipeline (parse,
// passes, raw HTML, sanitiser) in Node. Prints ms per size and the growth exponent (slope of log time over
// log size) per shape, then one row per shape for bench/all.sh: 256 KB of the shape against 256 KB of plain
// paragraphs, alternated, and the exponent against linear growth. Run from the repository root:
//   NODE_OPTIONS=--expose-gc npx tsx bench/render/hostile-shapes.ts   (SIZES in KB, default 1,4,16,64,256,1024; ONLY=shape,…;
//                                                      RUNS at 256 KB, default 5; BENCH_CLOCK=cpu for CPU time)
// Goal: exponent at most 1.2 per shape; 256 KB of each shape within 3x of 256 KB of plain paragraphs.
import { loadRendererParts, renderMemoTreeUncached } from "../../web/src/render/pipeline";
import { exitCode, printRow, type Row } from "../row.mjs";

function fill(n: number, f: (i: number) => string): string {
  let s = "";
  for (let i = 0; s.length < n; i++) s += f(i);
  return s.slice(0, n);
}

const shapes: Record<string, (n: number) => string> = {
  plain: (n) => fill(n, (i) => `Paragraph ${i} with some ordinary words in it.\n\n`),
  "[": (n) => "[".repeat(n),
  "[[": (n) => "[[".repeat(n / 2),
  "[a](": (n) => "[a](".repeat(n / 4),
  "> > >": (n) => "> ".repeat(n / 2),
  "<div>": (n) => "<div>\n".repeat(n / 6),
  "line\\n": (n) => "line\n".repeat(n / 5),
  footnotes: (n) => fill(n, (i) => `Text[^${i}]\n\n[^${i}]: note ${i}\n\n`),
  "]": (n) => "]".repeat(n),
  "a*": (n) => "a*".repeat(n / 2),
  "*a ": (n) => "*a ".repeat(n / 3),
};

const sizes = (process.env.SIZES ?? "1,4,16,64,256,1024").split(",").map((k) => Number(k) * 1024);
const only = process.env.ONLY?.split(",");
const RUNS = Number(process.env.RUNS ?? 5);
const KB256 = 256 * 1024;

// BENCH_CLOCK=cpu counts the process's CPU time instead of the wall clock (steadier when the machine is
// shared; the collector's helper threads count too).
const cpuClock = process.env.BENCH_CLOCK === "cpu";
const cpuNow = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
};
const now = () => (cpuClock ? cpuNow() : performance.now());
/** One render: its time on the chosen clock and its CPU time. */
// With --expose-gc (as bench/all.sh runs it) a timed render starts on a collected heap and ends with a full
// collection inside its time: each side pays for its own garbage, not for the other side's.
const gc = (globalThis as { gc?: () => void }).gc;
function once(text: string, collect = false): { t: number; cpu: number } {
  if (collect) gc?.();
  const start = now();
  const cpu0 = cpuNow();
  renderMemoTreeUncached(text);
  if (collect) gc?.();
  const cpu = cpuNow() - cpu0;
  return { t: now() - start, cpu };
}
// The best of a few runs up to 256 KB for the size ladder: on a busy machine one run says more about the
// neighbours than about the code.
function best(text: string): number {
  let b = Infinity;
  for (let run = 0; run < (text.length <= KB256 ? 3 : 1); run++) b = Math.min(b, once(text).t);
  return b;
}

// The typesetter and the HTML parser load on first need; every shape is measured with them here.
async function main(): Promise<void> {
  const rows: Row[] = [];
  const plain256 = shapes.plain(KB256);
  const clock = cpuClock ? "CPU" : "wall";
  for (const [name, make] of Object.entries(shapes)) {
    if (only && !only.includes(name)) continue;
    best(make(64 * 1024)); // warm up
    const points: Array<[number, number]> = [];
    for (const n of sizes) points.push([n, best(make(n))]);
    // least-squares slope on log-log, over the sizes of 16 KB and more (below that fixed costs dominate)
    const big = points.filter(([n]) => n >= 16 * 1024);
    const xs = big.map(([n]) => Math.log(n));
    const ys = big.map(([, t]) => Math.log(Math.max(t, 0.01)));
    const mx = xs.reduce((a, b) => a + b, 0) / xs.length;
    const my = ys.reduce((a, b) => a + b, 0) / ys.length;
    const slope = xs.reduce((a, x, i) => a + (x - mx) * (ys[i] - my), 0) / xs.reduce((a, x) => a + (x - mx) ** 2, 0);
    console.log(`${name.padEnd(10)} ${points.map(([n, t]) => `${n / 1024}KB ${t.toFixed(0)}ms`).join("  ")}  exponent ${slope.toFixed(2)}`);
    if (big.length >= 2) {
      rows.push(
        printRow({
          bench: "render", what: `growth of render time over size, "${name}", ${big.map(([n]) => n / 1024).join("/")} KB`, unit: "exponent",
          ours: [slope], baseline: [1], goal: 1.2, note: "baseline: linear growth",
        }),
      );
    }
    if (name === "plain") continue;
    const text = make(KB256);
    const ours: number[] = [];
    const base: number[] = [];
    const cpuOurs: number[] = [];
    const cpuBaseline: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const o = once(text, true);
      const b = once(plain256, true);
      ours.push(o.t);
      cpuOurs.push(o.cpu);
      base.push(b.t);
      cpuBaseline.push(b.cpu);
    }
    rows.push(
      printRow({
        bench: "render", what: `256 KB of "${name}" vs plain paragraphs (${clock} time)`, unit: "ms",
        ours, baseline: base, cpuOurs, cpuBaseline, goal: 3,
      }),
    );
  }
  process.exitCode = exitCode(rows);
}

void loadRendererParts().then(main);
