// Opening the real entry page under chosen conditions: stored values, a fake shell bridge, a user agent.
import type { Page } from "playwright-core";
import { openPage } from "./harness";

export interface FrameOpenOptions {
  storage?: Record<string, string>;
  /** Inject a fake shell bridge that records every call in window.__qvCalls. */
  bridge?: boolean;
  /** Commands whose calls never settle (the page must not wait for them). */
  hangingCommands?: string[];
  colorScheme?: "light" | "dark";
  userAgent?: string;
  /** Keep the application bundle from loading (to look at the first frame alone). */
  blockBundle?: boolean;
  viewport?: { width: number; height: number };
  /**
   * What the server does: "hang" never answers (the frame must paint from what the device knows),
   * "fail" refuses every connection.
   */
  api?: "hang" | "fail";
}

const isApiRequest = (url: URL) => url.pathname.startsWith("/memos.api.v1.") || url.pathname.startsWith("/api/v1/");

/** Console errors of the page that are not the expected failures of an unreachable server. */
export function pageErrors(errors: string[]): string[] {
  return errors.filter((e) => !/Failed to load resource|ERR_CONNECTION_REFUSED|Failed to fetch|ConnectError/.test(e));
}

/** A stored session: token with its expiry, and the start-up snapshots of the user and the instance. */
export const TOKEN: Record<string, string> = {
  memos_access_token: "test-token",
  memos_token_expires_at: "2099-01-01T00:00:00.000Z",
};

export const SIGNED_IN: Record<string, string> = {
  ...TOKEN,
  "quorvale.startup.auth.v1": JSON.stringify({
    user: { name: "users/1", username: "alice", displayName: "Alice", role: "USER" },
    general: {},
    shortcuts: [],
  }),
  "quorvale.startup.instance.v1": JSON.stringify({ profile: { initialized: true, version: "0.1.0" }, settings: [] }),
};

export async function openFrame(path: string, opts: FrameOpenOptions = {}) {
  const opened = await openPage("tests/browser/pages/frame-blank.html", {
    colorScheme: opts.colorScheme,
    viewport: opts.viewport,
  });
  const { page } = opened;
  const base = new URL(page.url()).origin;
  await page.context().addInitScript(
    ({ storage, bridge, hanging, api }) => {
      const paths: string[] = ((window as unknown as { __qvPaths: string[] }).__qvPaths = []);
      for (const name of ["pushState", "replaceState"] as const) {
        const original = history[name].bind(history);
        history[name] = (data: unknown, unused: string, url?: string | URL | null) => {
          if (url !== undefined && url !== null) paths.push(new URL(String(url), location.href).pathname);
          return original(data, unused, url);
        };
      }
      if (!sessionStorage.getItem("__qv_seeded")) {
        sessionStorage.setItem("__qv_seeded", "1");
        for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
      }
      if (bridge) {
        const w = window as unknown as { __qvCalls: [string, unknown][]; __QV_BRIDGE__: unknown; __QV_FAST__: unknown };
        w.__qvCalls = [];
        // The shell's byte route is always there beside the bridge; no body ever reaches it here.
        w.__QV_FAST__ = Object.freeze({ read() {}, chunk() {} });
        w.__QV_BRIDGE__ = Object.freeze({
          invoke(cmd: string, args: unknown) {
            w.__qvCalls.push([cmd, args]);
            if (hanging.includes(cmd)) return new Promise(() => {});
            // Inside the shell the server is reached through the shell's HTTP service.
            if (cmd.startsWith("plugin:http|"))
              return api === "fail" ? Promise.reject(new Error("error sending request: connection refused")) : new Promise(() => {});
            if (cmd === "get_token") return Promise.resolve([null, null]);
            return Promise.resolve(null);
          },
        });
      }
    },
    { storage: opts.storage ?? {}, bridge: !!opts.bridge, hanging: opts.hangingCommands ?? [], api: opts.api ?? "hang" },
  );
  const api = opts.api ?? "hang";
  await page.context().route(isApiRequest, (route) => (api === "fail" ? route.abort("connectionrefused") : undefined));
  if (opts.userAgent) {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Emulation.setUserAgentOverride", { userAgent: opts.userAgent });
  }
  if (opts.blockBundle) await page.route("**/src/main.tsx*", () => new Promise(() => {}));
  await page.goto(`${base}${path}`, { waitUntil: opts.blockBundle ? "commit" : "load" });
  return opened;
}

export async function calls(page: Page): Promise<[string, unknown][]> {
  return page.evaluate(() => (window as unknown as { __qvCalls: [string, unknown][] }).__qvCalls ?? []);
}

/** Paths the router went through in this document. */
export async function visitedPaths(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __qvPaths: string[] }).__qvPaths);
}

/** Switches the page's language through its own module, as a settings control would. */
export async function switchLanguage(page: Page, code: string): Promise<void> {
  await page.evaluate(`import("/src/i18n/index.ts").then((m) => m.setLocale(${JSON.stringify(code)}))`);
}

/** Waits until the router shows the route (the path, or the hash path under hash routing). */
export async function waitForRoute(page: Page, route: string): Promise<void> {
  await page.waitForFunction((r) => {
    const h = location.hash;
    return (h.startsWith("#/") ? h.slice(1).split("?")[0] : location.pathname) === r;
  }, route);
}

/** Waits until the application has rendered something into its mount point. */
export async function waitForApp(page: Page): Promise<void> {
  await page.waitForFunction(() => (document.getElementById("root")?.childElementCount ?? 0) > 0);
}

export function routeOf(page: Page): string {
  const u = new URL(page.url());
  return u.hash.startsWith("#/") ? u.hash.slice(1) : u.pathname;
}

/** Opens `route` of the app signed in with `token` against the stand-in, in English (seeded once per tab). */
export async function goSignedIn(page: Page, token: string, route: string): Promise<void> {
  await page.context().addInitScript((t) => {
    if (sessionStorage.getItem("__qv_seeded")) return;
    sessionStorage.setItem("__qv_seeded", "1");
    localStorage.setItem("memos-locale", "en");
    localStorage.setItem("memos_access_token", t);
    localStorage.setItem("memos_token_expires_at", new Date(Date.now() + 3_600_000).toISOString());
  }, token);
  await page.goto(new URL(route, page.url()).href);
}
