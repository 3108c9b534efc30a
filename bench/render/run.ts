// Render benchmark: the memo renderer against the bare remark/rehype pipeline on the same texts (a 100 KB
// memo with a large table and 100 formulas; a page of 16 cards), card mounting, and frame times while
// scrolling a 10,000-memo list, all in headless Chromium. Run from the repository root:
//   npx tsx bench/render/run.ts        (BENCH_RUNS sets the timed runs; default 15)
// Goals: ours within 1.5x of the bare pipeline; p95 frame time under 16 ms while scrolling.
import { chromium } from "playwright-core";
import { preview } from "vite";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const RUNS = Number(process.env.BENCH_RUNS ?? 15);

function stats(xs: number[]) {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p: number) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { p50: q(0.5), p95: q(0.95), n: s.length };
}
const ms = (v: number) => `${v.toFixed(2)} ms`;

async function main() {
  // A production build, as the shell embeds it: the development build of React costs several times the
  // frame time and would measure the library's checks rather than the list.
  const outDir = mkdtempSync(path.join(tmpdir(), "qv-bench-render-"));
  // Built by vite in a process of its own: this script's loader renames functions in ways the bundle cannot run.
  execFileSync("npx", ["vite", "build", "--config", path.join(here, "vite.config.mjs")], { stdio: "inherit", env: { ...process.env, QV_BENCH_OUT: outDir } });
  const vite = await preview({ root: here, configFile: false, logLevel: "error", build: { outDir }, preview: { host: "127.0.0.1", port: 0 } });
  const addr = vite.httpServer.address();
  if (!addr || typeof addr === "string") throw new Error("vite did not listen");
  // frames are not held to the display rate, so a frame's time is the work it took
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu-vsync", "--disable-frame-rate-limit", "--disable-background-timer-throttling"],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
    page.on("pageerror", (e) => console.error("page error:", e));
    await page.goto(`http://127.0.0.1:${addr.port}/index.html`);
    await page.waitForFunction(() => window.benchReady === true, undefined, { timeout: 120_000 });

    const pipes = await page.evaluate((runs) => window.bench.pipelines(runs), RUNS);
    console.log(`renderer vs bare remark/rehype (to the HTML tree), alternating runs, median / p95:`);
    for (const [name, r] of Object.entries(pipes)) {
      const o = stats(r.ours);
      const b = stats(r.bare);
      console.log(`  ${name.padEnd(36)} ours ${ms(o.p50)} / ${ms(o.p95)}   bare ${ms(b.p50)} / ${ms(b.p95)}   ratio ${(o.p50 / b.p50).toFixed(2)}x`);
    }
    const cards = stats(await page.evaluate((runs) => window.bench.mountCards(runs), RUNS));
    console.log(`  mount 16 memo cards (React, with layout)   median ${ms(cards.p50)}, p95 ${ms(cards.p95)}`);
    const plain = stats((await page.evaluate(() => window.bench.scroll(600, 60, true))).deltas);
    console.log(`scrolling the same list of plain text rows (the floor): frame time median ${ms(plain.p50)}, p95 ${ms(plain.p95)}`);
    const scrolled = await page.evaluate(() => window.bench.scroll(600, 60));
    const frames = stats(scrolled.deltas);
    console.log(`scrolling a 10,000-memo list, 600 frames of 60 px: frame time median ${ms(frames.p50)}, p95 ${ms(frames.p95)}`);
    console.log(`  (scrolled to ${scrolled.scrollTop} px; ${scrolled.mounted} cards mounted, first ${scrolled.first})`);
  } finally {
    await browser.close();
    await vite.close();
    rmSync(outDir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
