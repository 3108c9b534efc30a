// Keystroke-to-paint latency of the memo editor against a bare CodeMirror Markdown editor, typing into 5 KB,
// 100 KB and 1 MB memos in headless Chromium. Each round types into both editors alternately, key by key, so
// that both see the same load; the p95 of each round is a sample, and the rows compare the rounds' medians.
// Run from the repository root: npx tsx bench/editor/run.ts
// (BENCH_ROUNDS, default 5; BENCH_KEYS per editor, size and round, default 40; BENCH_SIZES the sizes).
// Goal: p95 no worse than before a change by more than run-to-run noise: run it on both checkouts.
import os from "node:os";
import { exitWith, printRow, quantile, type Row } from "../row.mjs";
import { makeDoc, middleCaret } from "./docs";
import { KINDS, keyRound, kindsFor, type Kind } from "./keys";
import { openBenchPage } from "./open";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const KEYS = Number(process.env.BENCH_KEYS ?? 40);
const ALL_SIZES: [string, number][] = [
  ["5 KB", 5 * 1024],
  ["100 KB", 100 * 1024],
  ["1 MB", 1024 * 1024],
];
// BENCH_SIZES picks some of them by label, comma-separated (e.g. "100 KB,1 MB").
const SIZES = process.env.BENCH_SIZES ? ALL_SIZES.filter(([l]) => process.env.BENCH_SIZES!.split(",").includes(l)) : ALL_SIZES;
const NOTE =
  "no goal here: the goal is no worse than before a change, which one run cannot judge (run it on both checkouts); " +
  "no CPU time: the two editors alternate key by key in one page, so the page's CPU time is not one editor's";

const p95 = (xs: number[]) => quantile(xs, 0.95);
const fmt = (xs: number[]) => xs.map((x) => x.toFixed(1)).join(" ");

async function main(): Promise<Row[]> {
  const { page, close } = await openBenchPage();
  const rows: Row[] = [];
  const load = () => os.loadavg().map((x) => x.toFixed(1)).join(" ");
  console.log(`headless Chromium, ${ROUNDS} rounds of ${KEYS} keystrokes per editor and size; the two editors alternate key by key`);
  console.log(`machine: ${os.cpus().length} cores, load average ${load()}`);
  for (const [label, bytes] of SIZES) {
    const doc = makeDoc(bytes);
    await page.evaluate(({ doc, caret }) => window.benchMount(doc, caret), { doc, caret: middleCaret(doc) });
    const keyP95: Record<Kind, number[]> = { bare: [], memo: [] };
    const updateP95: Record<Kind, number[]> = { bare: [], memo: [] };
    const frameP95: Record<Kind, number[]> = { bare: [], memo: [] };
    // Warm-up (first-use compilation) is not counted: typed characters, then real key events.
    for (let i = 0; i < 10; i++) for (const k of KINDS) await page.evaluate((k) => window.benchType(k, "z"), k);
    for (const k of KINDS) {
      await page.evaluate((k) => window.benchFocus(k), k);
      for (let i = 0; i < 10; i++) await page.keyboard.press("z");
    }
    await page.waitForTimeout(300);
    for (let round = 0; round < ROUNDS; round++) {
      // The editor's own cost of a typed character (a transaction applied and laid out, and to its frame).
      const update: Record<Kind, number[]> = { bare: [], memo: [] };
      const toFrame: Record<Kind, number[]> = { bare: [], memo: [] };
      for (let i = 0; i < KEYS; i++) {
        const ch = String.fromCharCode(97 + (i % 26));
        for (const k of kindsFor(i + round)) {
          const [u, f] = await page.evaluate(({ k, ch }) => window.benchType(k, ch), { k, ch });
          update[k].push(u);
          toFrame[k].push(f);
        }
      }
      // Real key events through the browser's input pipeline.
      const keys = await keyRound(page, KEYS, (k) => page.evaluate((k) => window.benchFocus(k), k), round);
      for (const k of KINDS) {
        keyP95[k].push(p95(keys[k]));
        updateP95[k].push(p95(update[k]));
        frameP95[k].push(p95(toFrame[k]));
      }
    }
    console.log(`${label} (${doc.length} chars, ${doc.split("\n").length} lines; load average now ${load()}), p95 per round in ms:`);
    for (const [name, xs] of [
      ["key event to painted frame", keyP95],
      ["typed character: update + layout", updateP95],
      ["typed character: to painted frame", frameP95],
    ] as const)
      console.log(`  ${name.padEnd(36)} bare ${fmt(xs.bare)} | memo ${fmt(xs.memo)}`);
    rows.push(
      printRow({
        bench: "editor",
        what: `key to painted frame p95, ${label} memo: memo editor vs bare CodeMirror (headless Chromium)`,
        unit: "ms",
        ours: keyP95.memo,
        baseline: keyP95.bare,
        note: `${KEYS} keys a round; ${NOTE}`,
      }),
    );
  }
  await close();
  return rows;
}

void exitWith(main());
