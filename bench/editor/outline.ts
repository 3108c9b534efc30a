// Keystroke to paint with the paper outline on, against the same memo editor with it off, on a 100 KB paper
// with 200 headings in headless Chromium: typing under the outline (it is drawn and its rows follow the
// caret) and typing mid-paper (the outline is out of view, but still read on every key). The two editors
// alternate key by key in one page, so the rows carry no CPU time per side.
// Run from the repository root: npx tsx bench/editor/outline.ts (BENCH_ROUNDS, default 5; BENCH_KEYS per
// round, default 60). Goal: p95 within 1.1x of the editor with the outline off.
import { exitWith, printRow, quantile, type Row } from "../row.mjs";
import { makePaper, sectionCaret } from "./docs";
import { KINDS, keyRound, type Kind } from "./keys";
import { openBenchPage } from "./open";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const KEYS = Number(process.env.BENCH_KEYS ?? 60);
const HEADINGS = 200;

async function main(): Promise<Row[]> {
  const { page, close } = await openBenchPage();
  const doc = makePaper(100 * 1024, HEADINGS);
  const rows: Row[] = [];
  for (const [where, section] of [
    ["under the outline", 0],
    ["mid-paper", HEADINGS / 2],
  ] as const) {
    const p95: Record<Kind, number[]> = { bare: [], memo: [] };
    for (let round = 0; round < ROUNDS; round++) {
      await page.evaluate(({ doc, caret }) => window.benchMount(doc, caret, { outline: true }), { doc, caret: sectionCaret(doc, section) });
      const focus = (k: Kind) => page.evaluate((k) => window.benchFocus(k), k);
      // Warm-up keys are not counted.
      for (const k of KINDS) {
        await focus(k);
        for (let i = 0; i < 5; i++) await page.keyboard.press("z");
      }
      await page.waitForTimeout(300);
      const lat = await keyRound(page, KEYS, focus, round);
      for (const k of KINDS) p95[k].push(quantile(lat[k], 0.95));
    }
    const drawn = await page.evaluate(() => document.querySelectorAll("#memo .cm-paper-outline-item").length);
    rows.push(
      printRow({
        bench: "paper outline",
        what: `key to paint p95, 100 KB paper with ${HEADINGS} headings, ${where}: outline on vs off (headless Chromium)`,
        unit: "ms",
        ours: p95.memo,
        baseline: p95.bare,
        goal: 1.1,
        note: `outline rows drawn ${drawn}; on ${p95.memo.map((x) => x.toFixed(1)).join(" ")}; off ${p95.bare.map((x) => x.toFixed(1)).join(" ")}; no CPU time: the editors alternate in one page`,
      }),
    );
  }
  await close();
  return rows;
}

void exitWith(main());
