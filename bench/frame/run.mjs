// Page-side start-up timings of the front end in headless Chromium, against a bare page.
//   node bench/frame/run.mjs [runs]        (QV_WEB_ROOT=<other checkout>/web to measure another version)
// Builds the front end into a temporary directory, serves it over loopback and measures, per run and from
// navigation start: the bare page's first paint; the app's first paint; the signed-in layout painted from
// the start-up snapshot (mark "qv-layout-painted", before any server answers); the signed-out sign-in page.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const runs = Number(process.argv[2] ?? 15);

// QV_WEB_ROOT: the web folder of another checkout to measure instead of this one. QV_WEB_ROOT_BASE: the web
// folder of a second checkout measured in turn with the first, run by run, so both meet the same machine load.
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".webp": "image/webp", ".json": "application/json", ".webmanifest": "application/manifest+json" };
const outs = [];
async function serve(web) {
  const out = mkdtempSync(path.join(os.tmpdir(), "qv-frame-bench-"));
  outs.push(out);
  await build({ root: web, configFile: path.join(web, "vite.config.ts"), logLevel: "error", build: { outDir: out, emptyOutDir: true } });
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    let file = url.pathname === "/bare.html" ? path.join(here, "bare.html") : path.join(out, url.pathname);
    if (!file.startsWith(out) && !file.startsWith(here)) file = path.join(out, "index.html");
    if (!existsSync(file) || statSync(file).isDirectory()) file = path.join(out, "index.html");
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
    res.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { name: path.relative(repo, web) || web, server, base: `http://127.0.0.1:${server.address().port}` };
}
const targets = [await serve(path.resolve(process.env.QV_WEB_ROOT ?? path.join(repo, "web")))];
if (process.env.QV_WEB_ROOT_BASE) targets.push(await serve(path.resolve(process.env.QV_WEB_ROOT_BASE)));
const base = targets[0].base;

const { SIGNED_IN } = await import("./snapshot.mjs");

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"],
});

async function measure(url, storage, waitFor) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await ctx.addInitScript((s) => {
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, storage);
  const page = await ctx.newPage();
  await page.goto(url);
  const result = await page.evaluate(async (mark) => {
    const paint = () => performance.getEntriesByName("first-paint")[0]?.startTime;
    const deadline = performance.now() + 10000;
    while ((mark && !performance.getEntriesByName(mark).length) || paint() === undefined) {
      if (performance.now() > deadline) throw new Error(`timed out waiting for ${mark ?? "first paint"}`);
      await new Promise((r) => setTimeout(r, 5));
    }
    const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
    const nav = performance.getEntriesByType("navigation")[0];
    return {
      firstPaint: paint(),
      mark: mark ? at(mark) : undefined,
      // where the time goes: the main bundle's evaluation, the language and frame chunks, the render
      bundle: at("qv-boot-start") !== undefined && nav ? at("qv-boot-start") - nav.domInteractive : undefined,
      chunks: at("qv-first-render") !== undefined ? at("qv-first-render") - at("qv-boot-start") : undefined,
      render: at("qv-layout-painted") !== undefined ? at("qv-layout-painted") - at("qv-first-render") : undefined,
      language: at("qv-language-ready") !== undefined ? at("qv-language-ready") - at("qv-boot-start") : undefined,
      frameChunks: at("qv-frame-chunks-ready") !== undefined ? at("qv-frame-chunks-ready") - at("qv-boot-start") : undefined,
      bundleFetched: nav ? nav.domInteractive : undefined,
      // waiting for the language and the layout, then the first render itself
      waited: at("qv-render-start") !== undefined ? at("qv-render-start") - at("qv-boot-start") : undefined,
      firstRender: at("qv-render-start") !== undefined ? at("qv-first-render") - at("qv-render-start") : undefined,
    };
  }, waitFor);
  await ctx.close();
  return result;
}

// Warm the browser and the file cache once.
await measure(`${base}/bare.html`, {}, null);
for (const t of targets) await measure(`${t.base}/`, SIGNED_IN, "qv-layout-painted");

const newSamples = () => ({ appFirstPaint: [], signedInLayout: [], signedOutPage: [], "  dom interactive": [], "  bundle eval": [], "  chunks": [], "    language": [], "    frame chunks": [], "    all awaited": [], "    first render": [], "  render": [] });
const bare = [];
for (const t of targets) t.samples = newSamples();
for (let i = 0; i < runs; i++) {
  bare.push((await measure(`${base}/bare.html`, {}, null)).firstPaint);
  for (const t of targets) {
    const samples = t.samples;
    const signedIn = await measure(`${t.base}/`, SIGNED_IN, "qv-layout-painted");
    samples.appFirstPaint.push(signedIn.firstPaint);
    samples.signedInLayout.push(signedIn.mark);
    samples["  bundle eval"].push(signedIn.bundle);
    samples["  chunks"].push(signedIn.chunks);
    samples["    language"].push(signedIn.language);
    samples["    frame chunks"].push(signedIn.frameChunks);
    samples["    all awaited"].push(signedIn.waited);
    samples["    first render"].push(signedIn.firstRender);
    samples["  dom interactive"].push(signedIn.bundleFetched);
    samples["  render"].push(signedIn.render);
    samples.signedOutPage.push((await measure(`${t.base}/auth`, {}, "qv-first-render")).mark);
  }
}

const q = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(p * s.length))];
};
const fmt = (n) => (n === undefined || Number.isNaN(n) ? "-" : `${n.toFixed(1)} ms`);
console.log(`runs: ${runs} (headless Chromium, from navigation start; load average ${os.loadavg()[0].toFixed(1)})`);
console.log(`${"bare".padEnd(18)} median ${fmt(q(bare, 0.5)).padStart(9)}   p95 ${fmt(q(bare, 0.95)).padStart(9)}`);
for (const t of targets) {
  console.log(`-- ${t.name}`);
  for (const [name, xs] of Object.entries(t.samples)) console.log(`${name.padEnd(18)} median ${fmt(q(xs, 0.5)).padStart(9)}   p95 ${fmt(q(xs, 0.95)).padStart(9)}`);
  const ratio = q(t.samples.signedInLayout, 0.5) / q(bare, 0.5);
  console.log(`signed-in layout / bare first paint (medians): ${ratio.toFixed(2)}x (goal <= 1.5x)`);
}

await browser.close();
for (const t of targets) t.server.close();
for (const out of outs) rmSync(out, { recursive: true, force: true });
