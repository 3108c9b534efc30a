// Keystroke-to-paint latency in the composer (the memo editor with the composer's state, draft keeping and
// React around it), typing real key events into a new memo seeded with 100 KB and 1 MB of Markdown in
// headless Chromium, against a bare CodeMirror Markdown editor on the same text in the same page (there is no
// bare composer: the bare editor is the floor of a key typed into Markdown here). Rounds alternate the two
// sides, a side typing all its keys in a round so that the browser's CPU time per key is that side's; the
// p95 of each round is a sample. Run from the repository root: npx tsx bench/editor/composer.ts
// (BENCH_ROUNDS, default 5; BENCH_KEYS per side, size and round, default 40; BENCH_SIZES="1 MB" for one size).
// Goal: p95 no worse than before a change (an earlier checkout run the same way).
import os from "node:os";
import { exitWith, printRow, quantile, type Row } from "../row.mjs";
import { makeDoc, middleCaret } from "./docs";
import { openBenchPage } from "./open";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const KEYS = Number(process.env.BENCH_KEYS ?? 40);
const ALL_SIZES: [string, number][] = [
  ["100 KB", 100 * 1024],
  ["1 MB", 1024 * 1024],
];
const SIZES = process.env.BENCH_SIZES ? ALL_SIZES.filter(([l]) => process.env.BENCH_SIZES!.split(",").includes(l)) : ALL_SIZES;
type Kind = "bare" | "memo";

async function main(): Promise<Row[]> {
  const { page, close, cpuMs } = await openBenchPage("composer.html");
  const rows: Row[] = [];
  const load = () => os.loadavg().map((x) => x.toFixed(1)).join(" ");
  console.log(`headless Chromium, ${ROUNDS} rounds of ${KEYS} keystrokes per side and size; machine: ${os.cpus().length} cores, load average ${load()}`);
  const type = async (k: Kind, keys: number) => {
    await page.evaluate((k) => window.benchFocus(k), k);
    const had = await page.evaluate((k) => window.benchKeyLatencies[k].length, k);
    for (let i = 0; i < keys; i++) {
      await page.keyboard.press(String.fromCharCode(97 + (i % 26)));
      await page.waitForFunction(({ k, n }) => window.benchKeyLatencies[k as Kind].length >= n, { k, n: had + i + 1 });
      // Now and then a pause, so that the draft is written between bursts as it is in real typing.
      if (i % 20 === 19) await page.waitForTimeout(250);
    }
  };
  for (const [label, bytes] of SIZES) {
    const doc = makeDoc(bytes);
    await page.evaluate(({ doc, caret }) => window.benchMount(doc, caret), { doc, caret: middleCaret(doc) });
    // Warm-up (first-use compilation) is not counted.
    for (const k of ["memo", "bare"] as const) await type(k, 10);
    await page.waitForTimeout(300);
    const p95: Record<Kind, number[]> = { bare: [], memo: [] };
    const cpu: Record<Kind, number[]> = { bare: [], memo: [] };
    for (let round = 0; round < ROUNDS; round++) {
      for (const k of round % 2 ? (["memo", "bare"] as const) : (["bare", "memo"] as const)) {
        await page.evaluate((k) => (window.benchKeyLatencies[k] = []), k);
        const c0 = cpuMs();
        await type(k, KEYS);
        cpu[k].push((cpuMs() - c0) / KEYS);
        p95[k].push(quantile(await page.evaluate((k) => window.benchKeyLatencies[k], k), 0.95));
      }
    }
    const fmt = (xs: number[]) => xs.map((x) => x.toFixed(1)).join(" ");
    console.log(`  ${label.padEnd(7)} key event to painted frame p95 per round: composer ${fmt(p95.memo)} | bare ${fmt(p95.bare)} ms (load average now ${load()})`);
    rows.push(
      printRow({
        bench: "composer",
        what: `key to painted frame p95, ${label} new memo: the composer vs bare CodeMirror (headless Chromium)`,
        unit: "ms",
        ours: p95.memo,
        baseline: p95.bare,
        cpuOurs: cpu.memo,
        cpuBaseline: cpu.bare,
        note:
          `${KEYS} keys a round; CPU per key, the whole browser; no goal here: the goal is no worse than before a change, ` +
          "which one run cannot judge (run it on both checkouts)",
      }),
    );
  }
  await close();
  return rows;
}

void exitWith(main());
