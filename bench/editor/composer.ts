// Keystroke-to-paint latency in the composer (the memo editor with the composer's state, draft keeping and
// React around it), typing real key events into a new memo seeded with 100 KB and 1 MB of Markdown in
// headless Chromium. Run from the repository root: npx tsx bench/editor/composer.ts
// (BENCH_KEYS sets the keystrokes per size; default 200).
import os from "node:os";
import { makeDoc, middleCaret } from "./docs";
import { openBenchPage } from "./open";

const KEYS = Number(process.env.BENCH_KEYS ?? 200);
const SIZES: [string, number][] = [
  ["100 KB", 100 * 1024],
  ["1 MB", 1024 * 1024],
];

function stats(xs: number[]) {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p: number) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { p50: q(0.5), p95: q(0.95), max: s[s.length - 1] };
}

async function main() {
  const { page, close } = await openBenchPage("composer.html");
  const load = () => os.loadavg().map((x) => x.toFixed(1)).join(" ");
  console.log(`headless Chromium, ${KEYS} keystrokes per size; machine: ${os.cpus().length} cores, load average ${load()}`);
  for (const [label, bytes] of SIZES) {
    const doc = makeDoc(bytes);
    await page.evaluate(({ doc, caret }) => window.benchMount(doc, caret), { doc, caret: middleCaret(doc) });
    // Warm-up (first-use compilation) is not counted.
    for (let i = 0; i < 10; i++) await page.keyboard.press("z");
    await page.waitForTimeout(300);
    await page.evaluate(() => (window.benchKeyLatencies = []));
    for (let i = 0; i < KEYS; i++) {
      await page.keyboard.press(String.fromCharCode(97 + (i % 26)));
      await page.waitForFunction((n) => window.benchKeyLatencies.length >= n, i + 1);
      // Now and then a pause, so that the draft is written between bursts as it is in real typing.
      if (i % 20 === 19) await page.waitForTimeout(250);
    }
    const s = stats(await page.evaluate(() => window.benchKeyLatencies));
    console.log(`  ${label.padEnd(7)} key event to painted frame: p50 ${s.p50.toFixed(1)} p95 ${s.p95.toFixed(1)} max ${s.max.toFixed(1)} ms (load average now ${load()})`);
  }
  await close();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
