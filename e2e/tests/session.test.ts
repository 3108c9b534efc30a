// Sign-up, sign-in and the session's tokens in the real shell, against the stand-in server. The test
// build of the shell points the front end at a server of the test's choosing (QV_TEST_API_BASE, loopback
// only): each app talks to the stand-in through a small recording proxy of its own, so a test sees every
// request its shell sends, and can take the server away to start offline.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import Database from "better-sqlite3";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import {
  OUT_DIR,
  agreeToTerms,
  signInWithPassword,
  imageStats,
  makeProfile,
  startDriverSession,
  waitFor,
  type DriverSession,
  type Profile,
} from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

const ACCESS_TTL_S = 40; // refreshes start 10 s after a token is issued (30 s before its expiry)

let server: RunningServer;
let dataDir: string;
const logs: string[] = [];

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-session-"));
  server = await startServer({ dataDir, port: 0, accessTtlSeconds: ACCESS_TTL_S, log: (l) => logs.push(l) });
});

afterAll(async () => {
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

const cleanups: Array<() => Promise<void> | void> = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()!();
});

interface Seen {
  path: string;
  status?: number;
  retry: string | null;
  bearer: string | null;
  refreshToken: string | null;
  start: number;
  end?: number;
}

/** The stand-in as one app sees it: a recording proxy on a port of its own. */
class Api {
  readonly seen: Seen[] = [];
  /** Holds refresh calls this long before they reach the server (to make refreshes overlap). */
  refreshDelayMs = 0;
  private readonly proxy = new ForwardingProxy(server.url, {
    onRequest: (req) => {
      const entry: Seen = {
        path: (req.url ?? "/").split("?")[0],
        retry: (req.headers["x-retry"] as string) ?? null,
        bearer: ((req.headers.authorization as string) ?? "").replace(/^Bearer /, "") || null,
        refreshToken: (req.headers["x-refresh-token"] as string) ?? null,
        start: performance.now(),
      };
      this.seen.push(entry);
      return { status: (code) => (entry.status = code), end: () => (entry.end = performance.now()) };
    },
    holdMs: (req) => ((req.url ?? "").split("?")[0] === rpc("AuthService/RefreshToken") ? this.refreshDelayMs : 0),
  });

  static async open(): Promise<Api> {
    const api = new Api();
    await api.start();
    cleanups.push(() => api.stop());
    return api;
  }

  get base(): string {
    return this.proxy.base;
  }

  calls(from: number, method?: string): Seen[] {
    return this.seen.slice(from).filter((s) => s.path.startsWith("/memos.api.v1.") && (!method || s.path === rpc(method)));
  }

  start(): Promise<void> {
    return this.proxy.start();
  }

  stop(): Promise<void> {
    return this.proxy.stop();
  }

  /** Waits until the app has sent nothing for a while (its start-up checks are over). */
  async settle(quietMs = 1_500): Promise<void> {
    let count = -1;
    let since = performance.now();
    await waitFor(
      () => {
        if (this.seen.length !== count) {
          count = this.seen.length;
          since = performance.now();
        }
        return performance.now() - since >= quietMs;
      },
      30_000,
      "the app to settle",
    );
  }
}

function profile(): Profile {
  const p = makeProfile();
  cleanups.push(() => p.dispose());
  return p;
}

async function launch(p: Profile, api: Api): Promise<DriverSession> {
  const app = await startDriverSession(p, { env: { QV_TEST_API_BASE: api.base } });
  cleanups.push(() => app.close());
  await app.find("#root");
  return app;
}

const refreshFile = (p: Profile) => path.join(p.env.XDG_DATA_HOME, "com.quorvale.desktop", "refresh-token");
const rpc = (method: string) => `/memos.api.v1.${method}`;
const hashOf = (app: DriverSession) => app.driver.executeScript<string>("return location.hash");
const stored = (app: DriverSession, key: string) =>
  app.driver.executeScript<string | null>("return localStorage.getItem(arguments[0])", key);

async function shellToken(app: DriverSession): Promise<[string | null, string | null]> {
  const r = await app.invoke("get_token", {});
  return r.ok as [string | null, string | null];
}

/** The signed-in frame on the main route ("#/", or no fragment in a window opened on the bare page). */
async function waitForHome(app: DriverSession): Promise<void> {
  await app.find("[data-testid=sidebar]", 30_000);
  expect(["#/", ""]).toContain(await hashOf(app));
}

async function type(app: DriverSession, css: string, text: string): Promise<void> {
  const el = await app.find(css);
  await el.clear();
  await el.sendKeys(text);
}

async function click(app: DriverSession, css: string): Promise<void> {
  await (await app.find(css)).click();
}

async function toast(app: DriverSession, text: string): Promise<void> {
  const texts = () =>
    app.driver.executeScript<string>(
      "return [...document.querySelectorAll('[data-testid=toaster] [role=status] > span')].map((e) => e.textContent).join('|')",
    );
  await waitFor(async () => (await texts()).includes(text), 10_000, `the toast "${text}"`);
}

function codeFor(phone: string): string {
  for (let i = logs.length - 1; i >= 0; i--) {
    const m = new RegExp(`\\+86${phone} code (\\d{6})`).exec(logs[i]);
    if (m) return m[1];
  }
  throw new Error(`no code sent to ${phone}`);
}

async function passwordSignIn(app: DriverSession, api: Api, username: string, password: string): Promise<void> {
  await api.settle();
  await signInWithPassword(app, { username, password }, { ready: null, timeoutMs: 30_000 });
}

/** A fresh profile signed in as `username` (created when the sign-up test has not run first). */
async function signedIn(username: string, password: string): Promise<{ app: DriverSession; p: Profile; api: Api }> {
  await fetch(`${server.url}${rpc("UserService/CreateUser")}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ user: { username, password } }),
  });
  const api = await Api.open();
  const p = profile();
  const app = await launch(p, api);
  await app.find("[data-testid=page-sign-in]", 30_000);
  await passwordSignIn(app, api, username, password);
  await waitForHome(app);
  await api.settle();
  return { app, p, api };
}

/** Reloads the page so that it starts from the given expiry of its stored token. */
async function reloadWithExpiry(app: DriverSession, expires: Date): Promise<void> {
  await app.driver.executeScript(
    "localStorage.setItem('memos_token_expires_at', arguments[0]); location.reload()",
    expires.toISOString(),
  );
}

describe("signing up and in", () => {
  it("signs up the first account; tokens in local storage, mirrored in the shell, refresh token in its file", async () => {
    const api = await Api.open();
    const p = profile();
    const app = await launch(p, api);
    await app.find("[data-testid=page-sign-up]", 30_000);
    await app.screenshot(path.join(OUT_DIR, "session-sign-up.png"));
    await type(app, "[data-testid=sign-up-username]", "alice");
    await type(app, "[data-testid=sign-up-password]", "alice-password");
    await click(app, "[data-testid=sign-up-submit]");
    await waitForHome(app);

    const token = await stored(app, "memos_access_token");
    const expires = await stored(app, "memos_token_expires_at");
    expect(token).toBeTruthy();
    expect(expires).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(await shellToken(app)).toEqual([token, expires]);
    const file = refreshFile(p);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    const saved = readFileSync(file, "utf8");
    expect(saved).toMatch(/^\S{16,}$/);
    // It is a refresh token the server issued.
    const refresh = await fetch(`${server.url}${rpc("AuthService/RefreshToken")}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Refresh-Token": saved },
      body: "{}",
    });
    expect(refresh.status).toBe(200);
  });

  it("shows the wrong-password text, then signs in with the password", async () => {
    const api = await Api.open();
    const p = profile();
    const app = await launch(p, api);
    await app.find("[data-testid=page-sign-in]", 30_000);
    await passwordSignIn(app, api, "alice", "not-her-password");
    const error = await app.find("[data-testid=password-server-error]");
    // The page follows the system language; the text is the one for a wrong password in any of them.
    expect(["Incorrect username or password", "用户名或密码错误", "使用者名稱或密碼錯誤"]).toContain(await error.getText());
    expect(await (await app.find("[data-testid=password-password]")).getAttribute("value")).toBe("");
    await app.screenshot(path.join(OUT_DIR, "session-wrong-password.png"));
    expect(existsSync(refreshFile(p))).toBe(false);

    await type(app, "[data-testid=password-password]", "alice-password");
    await click(app, "[data-testid=password-submit]");
    await waitForHome(app);
    expect(readFileSync(refreshFile(p), "utf8")).toMatch(/^\S{16,}$/);
  });

  it("signs in with an SMS code read from the server's log; an expired code gets its text", async () => {
    const api = await Api.open();
    const p = profile();
    const app = await launch(p, api);
    await app.find("[data-testid=page-sign-in]", 30_000);
    await app.driver.executeScript("localStorage.setItem('memos-locale', 'en'); location.reload()");
    // The reload is under way when the script returns: wait for the new page, not the one going away.
    await waitFor(
      async () =>
        (await app.driver
          .executeScript("return document.querySelector('[data-testid=intro-start]')?.textContent")
          .catch(() => null)) === "Sign in / Sign up",
      30_000,
      "the page in English",
    );
    await click(app, "[data-testid=intro-start]");
    await agreeToTerms(app);

    // First a code that has run out.
    const stale = `139${String(Date.now()).slice(-8)}`;
    await type(app, "[data-testid=sms-phone]", stale);
    await click(app, "[data-testid=sms-send]");
    await app.find("[data-testid=sms-code]", 30_000);
    const staleCode = codeFor(stale);
    const db = new Database(path.join(dataDir, "standin.db"));
    db.prepare("UPDATE sms_code SET expire_time = 0 WHERE phone = ?").run(stale);
    db.close();
    await type(app, "[data-testid=sms-code]", staleCode);
    await click(app, "[data-testid=sms-sign-in]");
    await toast(app, "Verification code expired, please request a new one");
    await app.screenshot(path.join(OUT_DIR, "session-expired-code.png"));
    expect(await stored(app, "memos_access_token")).toBeNull();

    // Then a fresh number and its code.
    await click(app, "[data-testid=auth-back]");
    await click(app, "[data-testid=intro-start]");
    const phone = `137${String(Date.now()).slice(-8)}`;
    await type(app, "[data-testid=sms-phone]", phone);
    await click(app, "[data-testid=sms-send]");
    await app.find("[data-testid=sms-code]", 30_000);
    await type(app, "[data-testid=sms-code]", codeFor(phone));
    await click(app, "[data-testid=sms-sign-in]");
    await waitForHome(app);
    expect((await shellToken(app))[0]).toBe(await stored(app, "memos_access_token"));
    expect(readFileSync(refreshFile(p), "utf8")).toMatch(/^\S{16,}$/);
  });
});

describe("the session's tokens", () => {
  it("refreshes once for the calls a page starts together near expiry; all carry the new token", async () => {
    const { app, p, api } = await signedIn("alice", "alice-password");
    const before = readFileSync(refreshFile(p), "utf8");
    const from = api.seen.length;
    await reloadWithExpiry(app, new Date(Date.now() + 5_000));
    await waitForHome(app);
    await api.settle();
    const refreshes = api.calls(from, "AuthService/RefreshToken");
    expect(refreshes).toHaveLength(1);
    expect(refreshes[0].refreshToken).toBe(before);
    expect(refreshes[0].bearer).toBeNull();
    const token = await stored(app, "memos_access_token");
    const calls = api.calls(from).filter((s) => s.path !== rpc("AuthService/RefreshToken"));
    expect(calls.length).toBeGreaterThanOrEqual(4);
    expect(new Set(calls.map((c) => c.bearer))).toEqual(new Set([token]));
    expect((await shellToken(app))[0]).toBe(token);
    // The rotated refresh token replaced the file.
    expect(readFileSync(refreshFile(p), "utf8")).not.toBe(before);
  });

  it("retries calls answered 401 once, with X-Retry, after one refresh", async () => {
    const { app, api } = await signedIn("alice", "alice-password");
    // A token the server does not know, which the page and the shell believe good for an hour.
    const hour = new Date(Date.now() + 3_600_000).toISOString();
    await app.invoke("save_token", { token: "not-a-token", expires: hour });
    await app.driver.executeScript("localStorage.setItem('memos_access_token', 'not-a-token')");
    const from = api.seen.length;
    await reloadWithExpiry(app, new Date(hour));
    await waitForHome(app);
    await api.settle();
    const calls = api.calls(from);
    const refused = calls.filter((s) => s.status === 401);
    expect(refused.length).toBeGreaterThanOrEqual(1);
    expect(refused.every((s) => s.bearer === "not-a-token" && s.retry === null)).toBe(true);
    expect(api.calls(from, "AuthService/RefreshToken").map((r) => r.status)).toEqual([200]);
    const token = await stored(app, "memos_access_token");
    for (const r of refused) {
      const again = calls.filter((s) => s.path === r.path && s.retry === "true");
      expect(again.length, r.path).toBeGreaterThanOrEqual(1);
      expect(again.every((s) => s.status !== 401 && s.bearer === token)).toBe(true);
    }
  });

  it("ends the session on the sign-in route when the server refuses the refresh", async () => {
    const { app, p, api } = await signedIn("alice", "alice-password");
    writeFileSync(refreshFile(p), "revoked-or-forged");
    const from = api.seen.length;
    await reloadWithExpiry(app, new Date(Date.now() + 5_000));
    await app.find("[data-testid=page-sign-in]", 30_000);
    await waitFor(async () => (await hashOf(app)) === "#/auth", 10_000, "the sign-in route");
    expect(api.calls(from, "AuthService/RefreshToken").map((r) => [r.status, r.refreshToken])).toContainEqual([401, "revoked-or-forged"]);
    expect(await stored(app, "memos_access_token")).toBeNull();
    expect(await stored(app, "memos_token_expires_at")).toBeNull();
    expect(await stored(app, "quorvale.startup.auth.v1")).toBeNull();
    expect(await shellToken(app)).toEqual([null, null]);
    await waitFor(() => !existsSync(refreshFile(p)), 5_000, "the refresh-token file to go");
  });

  it("two windows refreshing at the same moment both stay signed in", async () => {
    const { app, api } = await signedIn("alice", "alice-password");
    const main = await app.driver.getWindowHandle();
    await app.driver.switchTo().newWindow("window");
    const second = await app.driver.getWindowHandle();
    await waitForHome(app);
    await api.settle();

    const from = api.seen.length;
    // Both pages start from a token about to expire, a moment apart; the server answers the refresh
    // slowly, so the second page needs one while the first is still under way.
    api.refreshDelayMs = 3_000;
    await app.driver.executeScript("localStorage.setItem('memos_token_expires_at', arguments[0])", new Date(Date.now() + 5_000).toISOString());
    await app.driver.executeScript("setTimeout(() => location.reload(), 0)");
    await app.driver.switchTo().window(main);
    await app.driver.executeScript("location.reload()");
    for (const handle of [main, second]) {
      await app.driver.switchTo().window(handle);
      await waitForHome(app);
    }
    await api.settle(4_000);
    const refreshes = api.calls(from, "AuthService/RefreshToken");
    expect(refreshes.map((r) => r.status)).toEqual([200]);
    const checks = api.calls(from, "AuthService/GetCurrentUser");
    expect(checks.length).toBeGreaterThanOrEqual(2);
    // Each window's session check waited for the one refresh, then went out with its token.
    const tokens: (string | null)[] = [];
    for (const handle of [main, second]) {
      await app.driver.switchTo().window(handle);
      tokens.push(await stored(app, "memos_access_token"));
    }
    expect(tokens[0]).toBe(tokens[1]);
    expect((await shellToken(app))[0]).toBe(tokens[0]);
    expect(checks.every((c) => c.status === 200 && c.bearer === tokens[0] && c.start >= refreshes[0].start)).toBe(true);
  });

  it("a restart without the server shows the signed-in user from the snapshot", async () => {
    const { app, p, api } = await signedIn("alice", "alice-password");
    const token = await stored(app, "memos_access_token");
    const refresh = readFileSync(refreshFile(p), "utf8");
    await app.close();
    await api.stop();

    const offline = await launch(p, api);
    await offline.find("[data-testid=sidebar-user-row]", 30_000);
    const rowText = () =>
      offline.driver.executeScript<string>("return document.querySelector('[data-testid=sidebar-user-row]')?.textContent ?? ''");
    await waitFor(async () => (await rowText()).includes("alice"), 10_000, "the user's name");
    // The failed session check changes nothing.
    await new Promise((r) => setTimeout(r, 2_000));
    expect(["#/", ""]).toContain(await hashOf(offline));
    expect(await stored(offline, "memos_access_token")).toBe(token);
    expect(readFileSync(refreshFile(p), "utf8")).toBe(refresh);
    await offline.screenshot(path.join(OUT_DIR, "session-offline-restart.png"));
  });
});

describe("the sign-in page in the shell", () => {
  /** An instance with an account, so that a fresh profile opens on the sign-in page. */
  async function signInPage(): Promise<{ app: DriverSession; api: Api }> {
    await fetch(`${server.url}${rpc("UserService/CreateUser")}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ user: { username: "alice", password: "alice-password" } }),
    });
    const api = await Api.open();
    return { app: await launch(profile(), api), api };
  }

  const TICK = "[data-testid=agreement-checkbox] input";
  const ticked = async (app: DriverSession) => (await app.find(TICK)).isSelected();
  /** A few rendering updates and a moment, so that whatever the page does after a change has been drawn. */
  const drawn = (app: DriverSession) =>
    app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        for (let i = 0; i < 3; i++) await new Promise(requestAnimationFrame);
        await new Promise((r) => setTimeout(r, 200));
        await new Promise(requestAnimationFrame);
      })().then(done);`);

  it("takes clicks made at once: as it loads, and right after each mode switch", async () => {
    const { app, api } = await signInPage();
    // Each click goes out as soon as its target is there: no waiting for quiet, no second tries.
    await (await app.find(TICK, 30_000)).click();
    await (await app.find("[data-testid=intro-start]")).click();
    await app.find("[data-testid=sms-phone]");
    expect(await ticked(app)).toBe(true);
    // The page's start-up (session check, instance settings) ends without undoing either.
    await drawn(app);
    await api.settle();
    expect(await ticked(app)).toBe(true);
    expect(await app.driver.executeScript("return document.querySelector('[data-testid=page-sign-in]').dataset.mode")).toBe("sms");

    // A switch places the page in the same pass: what a click right after it finds is where things stay.
    for (const [button, mode] of [
      ["auth-back", "intro"],
      ["provider-password", "password"],
      ["auth-back", "intro"],
      ["intro-start", "sms"],
    ] as const) {
      const at = await app.driver.executeAsyncScript<{ mode: string; top: number }>(
        `const done = arguments[arguments.length - 1];
         document.querySelector("[data-testid=" + arguments[0] + "]").click();
         Promise.resolve().then(() => Promise.resolve()).then(() => Promise.resolve()).then(() => done({
           mode: document.querySelector("[data-testid=page-sign-in]").dataset.mode,
           top: document.querySelector(arguments[1]).getBoundingClientRect().top,
         }));`,
        button,
        TICK,
      );
      expect(at.mode).toBe(mode);
      await drawn(app);
      const top = await app.driver.executeScript<number>("return document.querySelector(arguments[0]).getBoundingClientRect().top", TICK);
      expect(top, `after ${button}`).toBe(at.top);
    }

    // Real clicks straight after a switch land on the tick: off, then on again.
    await (await app.find("[data-testid=auth-back]")).click();
    await (await app.find("[data-testid=provider-password]")).click();
    await (await app.find(TICK)).click();
    expect(await ticked(app)).toBe(false);
    await (await app.find(TICK)).click();
    await drawn(app);
    expect(await ticked(app)).toBe(true);
  });

  it("draws the agreement tick in the theme's colours, dark and light", async () => {
    const { app } = await signInPage();
    await app.find("[data-testid=page-sign-in]", 30_000);
    /** Mean luminance inside the tick's box (its border left out), from a capture of the window. */
    const tickLuma = async (name: string): Promise<number> => {
      const file = path.join(OUT_DIR, `session-agreement-${name}.png`);
      await drawn(app);
      let whole = imageStats((await app.screenshot(file), file));
      // A capture right after a reload can come before the page has drawn: take it again until it has.
      for (let i = 0; i < 20 && whole.colours <= 20; i++) {
        await new Promise((r) => setTimeout(r, 250));
        whole = imageStats((await app.screenshot(file), file));
      }
      const r = await (await app.find(TICK)).getRect();
      const crop = path.join(OUT_DIR, `session-agreement-${name}-tick.png`);
      const inset = 3;
      execFileSync("convert", [
        file,
        "-crop",
        `${Math.round(r.width) - 2 * inset}x${Math.round(r.height) - 2 * inset}+${Math.round(r.x) + inset}+${Math.round(r.y) + inset}`,
        "+repage",
        crop,
      ]);
      return imageStats(crop).meanLuma;
    };

    for (const [theme, dark] of [
      ["default-dark", true],
      ["default", false],
    ] as const) {
      await app.driver.executeScript(
        "localStorage.setItem('memos-theme', arguments[0]); localStorage.setItem('memos-appearance', arguments[1]); location.reload()",
        theme,
        dark ? "dark" : "light",
      );
      await waitFor(
        async () => (await app.driver.executeScript("return document.documentElement.getAttribute('data-theme')")) === theme,
        20_000,
        `theme ${theme}`,
      );
      await app.find(TICK, 30_000);
      const off = await tickLuma(`${theme}-off`);
      if (dark) expect(off, theme).toBeLessThan(0.3);
      else expect(off, theme).toBeGreaterThan(0.8);
      await (await app.find(TICK)).click();
      expect(await ticked(app)).toBe(true);
      // Ticked, the box takes the theme's accent colour with the mark on it.
      const on = await tickLuma(`${theme}-on`);
      expect(Math.abs(on - off), theme).toBeGreaterThan(0.15);
    }
  });
});
