// Shared harness for browser tests: a Vite dev server over web/ and headless Debian Chromium.
import { createServer, type ViteDevServer } from "vite";
import { chromium, type APIResponse, type Browser, type Page, type Request } from "playwright-core";
import { fileURLToPath } from "node:url";
import path from "node:path";

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

let vite: ViteDevServer | undefined;
let browser: Browser | undefined;

/** Starts (once per test file) the dev server and the browser; returns the server's base URL. */
export async function startHarness(): Promise<string> {
  if (!vite) {
    vite = await createServer({
      root: webRoot,
      configFile: path.join(webRoot, "vite.config.ts"),
      logLevel: "error",
      server: { host: "127.0.0.1", port: 0, strictPort: false, hmr: false },
    });
    await vite.listen();
  }
  if (!browser) {
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
      headless: true,
      args: CHROMIUM_ARGS,
    });
  }
  const addr = vite.httpServer!.address();
  if (!addr || typeof addr === "string") throw new Error("vite did not listen");
  return `http://127.0.0.1:${addr.port}`;
}

/**
 * Opens a page of web/ (e.g. "tests/browser/pages/editor.html") in a fresh context.
 * Console errors and page errors are collected so tests can assert there were none.
 */
export async function openPage(
  relPath: string,
  opts: { viewport?: { width: number; height: number }; colorScheme?: "light" | "dark"; init?: () => void; touch?: boolean } = {},
): Promise<{ page: Page; errors: string[]; close: () => Promise<void> }> {
  const base = await startHarness();
  const context = await browser!.newContext({
    viewport: opts.viewport ?? { width: 1280, height: 800 },
    colorScheme: opts.colorScheme ?? "light",
    // a touch screen without a mouse: coarse pointer, no hover
    ...(opts.touch ? { hasTouch: true, isMobile: true } : {}),
  });
  // Browsers ask for a favicon on their own; it is not part of the app.
  await context.route("**/favicon.ico", (r) => r.fulfill({ status: 204, body: "" }));
  const page = await context.newPage();
  if (opts.init) await page.addInitScript(opts.init);
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  // the first page of a run waits for the dev server to prepare the dependencies
  await page.goto(`${base}/${relPath.replace(/^\//, "")}`, { timeout: 170_000 });
  return { page, errors, close: () => context.close() };
}

export async function stopHarness(): Promise<void> {
  await browser?.close();
  await vite?.close();
  browser = undefined;
  vite = undefined;
}

/**
 * Sends the page's requests matching `pattern` to the stand-in at `serverUrl`, signed in with `token` (test
 * pages hold no session), and answers with the stand-in's response; CORS preflights are answered here.
 * `seen` looks at each forwarded request, `answered` at each answer before the page gets it (and may hold it
 * back). A stream the stand-in cuts fails the page's request whole.
 */
export async function routeToStandIn(
  page: Page,
  pattern: string | RegExp,
  serverUrl: string,
  token: string,
  opts: { seen?: (request: Request) => void; answered?: (response: APIResponse) => Promise<unknown> | void } = {},
): Promise<void> {
  await page.context().route(pattern, async (route) => {
    const cors = { "access-control-allow-origin": new URL(page.url()).origin, "access-control-allow-headers": "*" };
    if (route.request().method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    opts.seen?.(route.request());
    const url = new URL(route.request().url());
    const res = await route
      .fetch({ url: `${serverUrl}${url.pathname}${url.search}`, headers: { ...route.request().headers(), authorization: `Bearer ${token}` } })
      .catch(() => null);
    if (!res) return route.abort("failed");
    await opts.answered?.(res);
    await route.fulfill({ response: res, headers: { ...res.headers(), ...cors } });
  });
}
