// Keystroke to paint in a 100 KB memo with 20 tables and 200 memo links (every link resolved to a title), memo
// editor against a bare CodeMirror Markdown editor on the same text, in headless Chromium; typing in a
// paragraph between links, and typing in a table cell (the grid's cell; the row's source line in the bare
// editor). Each round gives one p95 per editor; the rows compare the rounds' medians, and the memo editor's
// against the 16 ms of a frame.
// Run from the repository root: npx tsx bench/editor/extensions.ts (BENCH_ROUNDS, default 5; BENCH_KEYS per
// round, default 60). Goal: p95 within 1.5x of bare and under 16 ms.
import { exitCode, printRow, quantile, type Row } from "../row.mjs";
import { linkedCaret, makeLinkedDoc } from "./docs";
import { KINDS, keyRound, type Kind } from "./keys";
import { openBenchPage } from "./open";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const KEYS = Number(process.env.BENCH_KEYS ?? 60);
const FRAME_MS = 16;

async function main() {
  const { page, close } = await openBenchPage();
  const doc = makeLinkedDoc(100 * 1024);
  const rows: Row[] = [];
  for (const where of ["paragraph", "table cell"] as const) {
    const p95: Record<Kind, number[]> = { bare: [], memo: [] };
    for (let round = 0; round < ROUNDS; round++) {
      await page.evaluate(({ doc, caret }) => window.benchMount(doc, caret, { labels: true }), { doc, caret: linkedCaret(doc) });
      const focus = async (k: Kind) => {
        const ok = await page.evaluate(({ k, cell }) => (cell ? window.benchFocusCell(k) : window.benchFocus(k).then(() => true)), { k, cell: where === "table cell" });
        if (!ok) throw new Error(`no ${where} to type in (${k})`);
      };
      // Warm-up keys are not counted.
      for (const k of KINDS) {
        await focus(k);
        for (let i = 0; i < 5; i++) await page.keyboard.press("z");
      }
      await page.waitForTimeout(300);
      const lat = await keyRound(page, KEYS, focus);
      for (const k of KINDS) p95[k].push(quantile(lat[k], 0.95));
    }
    const row = printRow({
      bench: "editor extensions",
      what: `key to paint p95, 100 KB with 20 tables and 200 links, ${where}`,
      unit: "ms",
      ours: p95.memo,
      baseline: p95.bare,
      goal: 1.5,
      note: `memo p95 per round ${p95.memo.map((x) => x.toFixed(1)).join(" ")}; bare ${p95.bare.map((x) => x.toFixed(1)).join(" ")}; also under 16 ms`,
    });
    rows.push(row);
    // The frame budget: the rounds' p95 against 16 ms, a ratio of at most 1 meets it.
    rows.push(
      printRow({
        bench: "editor extensions",
        what: `key to paint p95 against the 16 ms frame, ${where}`,
        unit: "ms",
        ours: p95.memo,
        baseline: p95.memo.map(() => FRAME_MS),
        goal: 1,
        note: `memo p95 per round ${p95.memo.map((x) => x.toFixed(1)).join(" ")}`,
      }),
    );
  }
  await close();
  process.exit(exitCode(rows));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
