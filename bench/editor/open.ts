// Serves a benchmark page of this folder (index.html by default) with Vite and opens it in headless Chromium.
import { chromium, type Page } from "playwright-core";
import { createServer } from "vite";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { children, treeCpuMs } from "../startup/proctree.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");

/** The browsers this process launched (Playwright talks to them over a pipe). */
function browserPids(): number[] {
  return (children().get(process.pid) ?? []).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--remote-debugging-pipe");
    } catch {
      return false;
    }
  });
}

export async function openBenchPage(
  file = "index.html",
): Promise<{ page: Page; close: () => Promise<void>; cpuMs: () => number }> {
  const vite = await createServer({
    root: here,
    configFile: false,
    logLevel: "error",
    server: { host: "127.0.0.1", port: 0, hmr: false, fs: { allow: [repo] } },
  });
  await vite.listen();
  const addr = vite.httpServer!.address();
  if (!addr || typeof addr === "string") throw new Error("no address");
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const pids = browserPids();
  const page = await browser.newPage({ viewport: { width: 1640, height: 800 } });
  page.on("pageerror", (e) => console.error("page error:", e));
  await page.goto(`http://127.0.0.1:${addr.port}/${file}`, { timeout: 120_000 });
  await page.waitForFunction(() => window.benchReady === true, null, { timeout: 120_000 });
  return {
    page,
    // CPU time (user + system) the browser's whole process tree has used so far; NaN when it cannot be read.
    cpuMs: () => (pids.length ? pids.reduce((n, pid) => n + treeCpuMs(pid), 0) : NaN),
    close: async () => {
      await browser.close();
      await vite.close();
    },
  };
}
