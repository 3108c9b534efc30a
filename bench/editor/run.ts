// Keystroke-to-paint latency of the memo editor against a bare CodeMirror Markdown editor, typing into 5 KB,
// 100 KB and 1 MB memos in headless Chromium. Run from the repository root: npx tsx bench/editor/run.ts
// (BENCH_KEYS sets the keystrokes per editor and size, default 150; BENCH_SIZES the sizes).
import os from "node:os";
import { makeDoc, middleCaret } from "./docs";
import { openBenchPage } from "./open";

const KEYS = Number(process.env.BENCH_KEYS ?? 150);
const ALL_SIZES: [string, number][] = [
  ["5 KB", 5 * 1024],
  ["100 KB", 100 * 1024],
  ["1 MB", 1024 * 1024],
];
// BENCH_SIZES picks some of them by label, comma-separated (e.g. "100 KB,1 MB").
const SIZES = process.env.BENCH_SIZES ? ALL_SIZES.filter(([l]) => process.env.BENCH_SIZES!.split(",").includes(l)) : ALL_SIZES;
type Kind = "bare" | "memo";
const KINDS: Kind[] = ["bare", "memo"];

function stats(xs: number[]) {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p: number) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { p50: q(0.5), p95: q(0.95), max: s[s.length - 1] };
}

async function main() {
  const { page, close } = await openBenchPage();

  const load = () => os.loadavg().map((x) => x.toFixed(1)).join(" ");
  console.log(`headless Chromium, ${KEYS} keystrokes per editor and size; the two editors alternate key by key`);
  console.log(`machine: ${os.cpus().length} cores, load average ${load()}`);
  for (const [label, bytes] of SIZES) {
    const doc = makeDoc(bytes);
    await page.evaluate(({ doc, caret }) => window.benchMount(doc, caret), { doc, caret: middleCaret(doc) });
    const update: Record<Kind, number[]> = { bare: [], memo: [] };
    const toFrame: Record<Kind, number[]> = { bare: [], memo: [] };
    // Warm-up (first-use compilation) is not counted.
    for (let i = 0; i < 10; i++) for (const k of KINDS) await page.evaluate((k) => window.benchType(k, "z"), k);
    for (let i = 0; i < KEYS; i++) {
      const ch = String.fromCharCode(97 + (i % 26));
      for (const k of i % 2 ? KINDS : [...KINDS].reverse()) {
        const [u, f] = await page.evaluate(({ k, ch }) => window.benchType(k, ch), { k, ch });
        update[k].push(u);
        toFrame[k].push(f);
      }
    }
    // Real key events through the browser's input pipeline.
    for (const k of KINDS) {
      await page.evaluate((k) => window.benchFocus(k), k);
      for (let i = 0; i < 10; i++) await page.keyboard.press("z");
    }
    await page.waitForTimeout(300);
    await page.evaluate(() => (window.benchKeyLatencies = { bare: [], memo: [] }));
    const counts: Record<Kind, number> = { bare: 0, memo: 0 };
    for (let i = 0; i < KEYS; i++) {
      for (const k of i % 2 ? KINDS : [...KINDS].reverse()) {
        await page.evaluate((k) => window.benchFocus(k), k);
        await page.keyboard.press(String.fromCharCode(97 + (i % 26)));
        counts[k]++;
        await page.waitForFunction(({ k, n }) => window.benchKeyLatencies[k as Kind].length >= n, { k, n: counts[k] });
      }
    }
    const keys = await page.evaluate(() => window.benchKeyLatencies);
    const f = (x: ReturnType<typeof stats>) => `p50 ${x.p50.toFixed(1)} p95 ${x.p95.toFixed(1)} max ${x.max.toFixed(1)}`;
    const line = (name: string, xs: Record<Kind, number[]>) => {
      const b = stats(xs.bare);
      const m = stats(xs.memo);
      return `  ${name.padEnd(36)} bare ${f(b)} | memo ${f(m)} ms | p95 memo/bare ${(m.p95 / b.p95).toFixed(2)}`;
    };
    console.log(
      [
        `${label} (${doc.length} chars, ${doc.split("\n").length} lines; load average now ${load()})`,
        line("key event to painted frame", keys),
        line("typed character: update + layout", update),
        line("typed character: to painted frame", toFrame),
      ].join("\n"),
    );
  }
  await close();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
