// Where the main thread's time goes until the signed-in layout is painted from the start-up snapshot:
// a CPU profile of one load in headless Chromium, summed by script and by function.
//   node bench/frame/profile.mjs [loads] [from-mark to-mark]
// With two marks (e.g. qv-render-start qv-first-render), only the samples between them count.
// The build is not minified, so that functions keep their names (it parses somewhat slower).
// Self time per script (a chunk's evaluation and everything its functions do) and the heaviest functions,
// summed over the loads; the marks of the page are printed per load.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const loads = Number(process.argv[2] ?? 3);
const [fromMark, toMark] = process.argv.slice(3);
const out = mkdtempSync(path.join(os.tmpdir(), "qv-frame-profile-"));
await build({ root: path.join(repo, "web"), configFile: path.join(repo, "web/vite.config.ts"), logLevel: "error", build: { outDir: out, emptyOutDir: true, minify: false } });

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".webp": "image/webp", ".json": "application/json" };
const server = createServer((req, res) => {
  const url = new URL(req.url ?? "/", "http://x");
  let file = path.join(out, url.pathname);
  if (!file.startsWith(out) || !existsSync(file) || statSync(file).isDirectory()) file = path.join(out, "index.html");
  res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const base = `http://127.0.0.1:${server.address().port}`;
const { SIGNED_IN } = await import("./snapshot.mjs");

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"],
});

const byScript = new Map();
const byFunction = new Map();
const inclusive = new Map();
for (let i = 0; i <= loads; i++) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await ctx.addInitScript((s) => {
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, SIGNED_IN);
  const page = await ctx.newPage();
  const cdp = await ctx.newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  // wall clock at the profile's start: the marks of the next document are placed on the same clock
  const startWall = await page.evaluate(() => performance.timeOrigin + performance.now());
  await page.goto(`${base}/`);
  const marks = await page.evaluate(async () => {
    const deadline = performance.now() + 15000;
    while (!performance.getEntriesByName("qv-layout-painted").length) {
      if (performance.now() > deadline) throw new Error("timed out waiting for the layout");
      await new Promise((r) => setTimeout(r, 5));
    }
    const nav = performance.getEntriesByType("navigation")[0];
    window.__qvOrigin = performance.timeOrigin;
    const list = [["dom interactive", nav.domInteractive], ...performance.getEntriesByType("mark").map((m) => [m.name, m.startTime])];
    const paint = performance.getEntriesByName("first-paint")[0];
    if (paint) list.push(["first-paint", paint.startTime]);
    return list.sort((a, b) => a[1] - b[1]);
  });
  const origin = await page.evaluate(() => window.__qvOrigin);
  const { profile } = await cdp.send("Profiler.stop");
  const at = (name) => marks.find(([n]) => n === name)?.[1];
  const window = fromMark ? [origin + at(fromMark), origin + at(toMark)] : [-Infinity, Infinity];
  await ctx.close();
  if (i === 0) continue; // warm-up
  console.log(`load ${i}: ${marks.map(([n, t]) => `${n} ${t.toFixed(0)}`).join(" | ")}`);
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  let wall = startWall;
  for (let k = 0; k < profile.samples.length; k++) {
    wall += (profile.timeDeltas[k] ?? 0) / 1000;
    if (wall < window[0] || wall > window[1]) continue;
    self.set(profile.samples[k], (self.get(profile.samples[k]) ?? 0) + (profile.timeDeltas[k] ?? 0) / 1000);
  }
  // inclusive time: a sample counts once for every distinct function on its stack
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  for (const [id, ms] of self) {
    const names = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const f = nodes.get(at).callFrame;
      if (f.url) names.add(`${f.functionName || "(anonymous)"} ${f.url.replace(base, "")}:${f.lineNumber + 1}`);
    }
    for (const n of names) inclusive.set(n, (inclusive.get(n) ?? 0) + ms);
  }
  for (const [id, ms] of self) {
    const f = nodes.get(id).callFrame;
    const script = f.url ? f.url.replace(base, "") : `(${f.functionName || "native"})`;
    byScript.set(script, (byScript.get(script) ?? 0) + ms);
    const fn = `${f.functionName || "(anonymous)"} ${script}:${f.lineNumber + 1}:${f.columnNumber + 1}`;
    byFunction.set(fn, (byFunction.get(fn) ?? 0) + ms);
  }
}
const top = (m, n) => [...m].sort((a, b) => b[1] - a[1]).slice(0, n);
console.log(`\nself time per load by script (load average ${os.loadavg()[0].toFixed(1)}):`);
for (const [k, v] of top(byScript, 25)) console.log(`${(v / loads).toFixed(1).padStart(8)} ms  ${k}`);
console.log("\nheaviest functions per load:");
for (const [k, v] of top(byFunction, 30)) console.log(`${(v / loads).toFixed(1).padStart(8)} ms  ${k}`);
console.log("\nheaviest functions per load, with what they call:");
for (const [k, v] of top(inclusive, 60)) console.log(`${(v / loads).toFixed(1).padStart(8)} ms  ${k}`);
await browser.close();
server.close();
if (process.env.QV_KEEP_BUILD) console.log(`build kept in ${out}`);
else rmSync(out, { recursive: true, force: true });
