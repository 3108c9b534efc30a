// The sign-in, sign-up and administrators' pages in headless Chromium against the real stand-in server.
// The front end is built (by the Vite dev server) against this file's server through QV_API_BASE.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import Database from "better-sqlite3";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { openPage, stopHarness } from "./harness";

let server: RunningServer;
let dataDir: string;
const logs: string[] = [];
const SHOTS = process.env.QV_SIGNIN_SHOTS ?? path.join(os.tmpdir(), "qv-signin-shots");
mkdirSync(SHOTS, { recursive: true });

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-signin-"));
  // Keyed for the app lock, as a real server is: a signed-in page asks for the user's lock record.
  server = await startServer({ dataDir, port: 0, log: (l) => logs.push(l), appLock: { secret: "browser-test-app-lock-key" } });
  process.env.QV_API_BASE = server.url;
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

let phoneSeq = 0;
const freshPhone = () => `138${String(Date.now() % 1e6).padStart(6, "0")}${String(phoneSeq++ % 100).padStart(2, "0")}`;

function codeFor(phone: string): string {
  for (let i = logs.length - 1; i >= 0; i--) {
    const m = new RegExp(`\\+86${phone} code (\\d{6})`).exec(logs[i]);
    if (m) return m[1];
  }
  throw new Error(`no code sent to ${phone}`);
}

/** A page of the app at `route` in a fresh browser context, in English unless told otherwise. */
async function open(
  route: string,
  storage: Record<string, string> = { "memos-locale": "en" },
  look: Parameters<typeof openPage>[1] = {},
) {
  const opened = await openPage("tests/browser/pages/frame-blank.html", look);
  const { page } = opened;
  const requests: { path: string; headers: Record<string, string> }[] = [];
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.origin === server.url) requests.push({ path: u.pathname, headers: r.headers() });
  });
  await page.context().addInitScript((s) => {
    if (sessionStorage.getItem("__qv_seeded")) return;
    sessionStorage.setItem("__qv_seeded", "1");
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, storage);
  await page.goto(new URL(route, page.url()).href);
  return { ...opened, requests };
}

const routeOf = (page: Page) => new URL(page.url()).pathname;
const toastText = (page: Page) => page.locator("[data-testid=toaster] [role=status] > span").last().innerText();

/**
 * Console errors other than the expected refusals: a signed-out start's session check (HTTP 401, and
 * the refresh after it, logged) and a new user's keyboard-shortcut setting (HTTP 404, not found).
 */
const unexpected = (errors: string[]) =>
  errors.filter(
    (e) =>
      !/^Failed to load resource: the server responded with a status of (401|404)/.test(e) &&
      !/^Failed to initialize auth: ConnectError: \[unauthenticated\]/.test(e),
  );
const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

async function waitForHome(page: Page) {
  await page.waitForFunction(() => location.pathname === "/");
  await page.waitForSelector("[data-testid=sidebar]");
}

describe("a new instance", () => {
  it("sends the first visitor to sign-up, which creates the host account and signs it in", async () => {
    const { page, errors, close } = await open("/auth");
    await page.waitForSelector("[data-testid=page-sign-up]");
    expect(await page.innerText("[data-testid=sign-up-tip]")).toBe("You are registering as the Site Host.");
    await page.screenshot({ path: path.join(SHOTS, "sign-up-host.png") });
    await page.fill("[data-testid=sign-up-username]", "host");
    await page.fill("[data-testid=sign-up-password]", "host-password");
    await page.click("[data-testid=sign-up-submit]");
    await waitForHome(page);
    expect(await stored(page, "memos_access_token")).toBeTruthy();
    expect(await stored(page, "memos_token_expires_at")).toMatch(/Z$/);
    expect(JSON.parse((await stored(page, "quorvale.startup.auth.v1"))!).user.username).toBe("host");
    expect(unexpected(errors)).toEqual([]);
    await close();
  });

  it("refuses a user name that exists with the generic text and stays usable", async () => {
    const { page, close } = await open("/auth/signup");
    await page.waitForSelector("[data-testid=sign-up-form]");
    expect(await page.innerText("[data-testid=sign-up-tip]")).toContain("Already have an account?");
    await page.fill("[data-testid=sign-up-username]", "host");
    await page.fill("[data-testid=sign-up-password]", "other");
    await page.click("[data-testid=sign-up-submit]");
    expect(await toastText(page)).toBe("Sign-in failed, please try again");
    expect(await page.isEnabled("[data-testid=sign-up-submit]")).toBe(true);
    expect(await stored(page, "memos_access_token")).toBeNull();
    await close();
  });
});

describe("sign-in page", () => {
  it("opens on the introduction with only the methods this build offers", async () => {
    const { page, errors, close } = await open("/auth");
    await page.waitForSelector("[data-testid=sign-in-intro]");
    expect(await page.innerText("[data-testid=intro-start]")).toBe("Sign in / Sign up");
    expect(await page.locator("[data-testid^=provider-]").evaluateAll((els) => els.map((e) => e.getAttribute("data-testid")))).toEqual([
      "provider-password",
    ]);
    expect(await page.getAttribute("[data-testid=provider-password]", "aria-label")).toBe("Sign in with a password");
    await page.screenshot({ path: path.join(SHOTS, "sign-in-intro.png") });
    expect(unexpected(errors)).toEqual([]);
    await close();
  });

  it("asks for the agreement before a code is sent; cancel sends nothing, agree sends at once", async () => {
    const { page, requests, close } = await open("/auth");
    await page.click("[data-testid=intro-start]");
    await page.waitForSelector("[data-testid=sms-form]");
    const phone = freshPhone();
    // A pasted number with the country prefix and spaces keeps its 11 digits.
    await page.focus("[data-testid=sms-phone]");
    await page.evaluate((text) => {
      const dt = new DataTransfer();
      dt.setData("text", text);
      document.querySelector("[data-testid=sms-phone]")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    }, `+86 ${phone.slice(0, 3)} ${phone.slice(3, 7)} ${phone.slice(7)}`);
    expect(await page.inputValue("[data-testid=sms-phone]")).toBe(phone);

    await page.click("[data-testid=sms-send]");
    await page.waitForSelector("[data-testid=agreement-dialog]");
    expect(await page.innerText("[data-testid=agreement-dialog]")).toContain("A new phone number will automatically create an account for you.");
    await page.click("[data-testid=agreement-cancel]");
    expect(await page.isVisible("[data-testid=agreement-dialog]")).toBe(false);
    expect(requests.filter((r) => r.path.endsWith("/SendSmsCode"))).toHaveLength(0);

    await page.click("[data-testid=sms-send]");
    await page.click("[data-testid=agreement-confirm]");
    await page.waitForSelector("[data-testid=sms-code]");
    expect(await page.isChecked("[data-testid=agreement-checkbox] input")).toBe(true);
    expect(await page.innerText("[data-testid=sms-resend]")).toMatch(/^Resend in (60|59)s$/);
    expect(await page.isDisabled("[data-testid=sms-resend]")).toBe(true);
    expect(requests.filter((r) => r.path.endsWith("/SendSmsCode"))).toHaveLength(1);

    const code = codeFor(phone);
    await page.fill("[data-testid=sms-code]", code.slice(0, 5));
    expect(await page.isDisabled("[data-testid=sms-sign-in]")).toBe(true);
    await page.fill("[data-testid=sms-code]", code);
    await page.screenshot({ path: path.join(SHOTS, "sign-in-sms-code.png") });
    await page.click("[data-testid=sms-sign-in]");
    await waitForHome(page);
    expect(await stored(page, "memos_access_token")).toBeTruthy();
    const signIn = requests.find((r) => r.path.endsWith(".AuthService/SignIn"))!;
    expect(signIn.headers["x-client-platform"]).toBe("web");
    expect(signIn.headers["x-client-version"]).toBe("1.7.6");
    await close();
  });

  it("shows the wrong-code and expired-code texts and stays usable", async () => {
    const { page, close } = await open("/auth", { "memos-locale": "en" });
    await page.click("[data-testid=intro-start]");
    await page.click("[data-testid=agreement-checkbox] input");
    const phone = freshPhone();
    await page.fill("[data-testid=sms-phone]", phone);
    await page.click("[data-testid=sms-send]");
    await page.waitForSelector("[data-testid=sms-code]");
    const code = codeFor(phone);

    await page.fill("[data-testid=sms-code]", code === "000000" ? "111111" : "000000");
    await page.click("[data-testid=sms-sign-in]");
    expect(await toastText(page)).toBe("Incorrect verification code");

    const db = new Database(path.join(dataDir, "standin.db"));
    db.prepare("UPDATE sms_code SET expire_time = 0 WHERE phone = ?").run(phone);
    db.close();
    await page.fill("[data-testid=sms-code]", code);
    await page.click("[data-testid=sms-sign-in]");
    await page.waitForFunction(() => document.querySelector("[data-testid=toaster]")?.textContent?.includes("Verification code expired"));
    expect(await toastText(page)).toBe("Verification code expired, please request a new one");
    expect(routeOf(page)).toBe("/auth");
    expect(await page.isEnabled("[data-testid=sms-sign-in]")).toBe(true);
    expect(await stored(page, "memos_access_token")).toBeNull();
    await close();
  });

  it("checks the phone number before anything is sent", async () => {
    const { page, close } = await open("/auth");
    await page.click("[data-testid=intro-start]");
    await page.fill("[data-testid=sms-phone]", "12800138000");
    expect(await page.isDisabled("[data-testid=sms-send]")).toBe(true);
    await page.locator("[data-testid=sms-phone]").blur();
    expect(await page.innerText("[data-testid=sms-phone-error]")).toBe("Enter a valid 11-digit mainland China phone number");
    // Back to the introduction and in again: a fresh form.
    await page.click("[data-testid=auth-back]");
    await page.click("[data-testid=intro-start]");
    expect(await page.inputValue("[data-testid=sms-phone]")).toBe("");
    expect(await page.isVisible("[data-testid=sms-phone-error]")).toBe(false);
    await close();
  });

  it("password: a wrong password shows the text below the field, empties and focuses it; the right one signs in", async () => {
    const { page, close } = await open("/auth", { "memos-locale": "en" });
    await page.click("[data-testid=provider-password]");
    await page.waitForSelector("[data-testid=password-form]");
    await page.click("[data-testid=password-submit]");
    expect(await page.innerText("[data-testid=password-username-error]")).toBe("Please enter your username");

    await page.fill("[data-testid=password-username]", "host");
    await page.fill("[data-testid=password-password]", "wrong-password");
    await page.click("[data-testid=password-submit]");
    await page.waitForSelector("[data-testid=agreement-dialog]");
    expect(await page.innerText("[data-testid=agreement-dialog]")).not.toContain("A new phone number");
    await page.click("[data-testid=agreement-confirm]");
    await page.waitForSelector("[data-testid=password-server-error]");
    expect(await page.innerText("[data-testid=password-server-error]")).toBe("Incorrect username or password");
    expect(await page.inputValue("[data-testid=password-password]")).toBe("");
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "password-password");
    await page.screenshot({ path: path.join(SHOTS, "sign-in-password-error.png") });
    await page.keyboard.type("h");
    expect(await page.isVisible("[data-testid=password-server-error]")).toBe(false);

    await page.fill("[data-testid=password-password]", "host-password");
    await page.click("[data-testid=password-submit]");
    await waitForHome(page);
    // Signed in, the sign-in route leads home.
    await page.goto(new URL("/auth", page.url()).href);
    await waitForHome(page);
    await close();
  });

  it("renders in simplified and traditional Chinese", async () => {
    for (const [locale, start, shot] of [
      ["zh-Hans", "登录 / 注册", "sign-in-intro-zh-Hans.png"],
      ["zh-Hant", "登入 / 註冊", "sign-in-intro-zh-Hant.png"],
    ] as const) {
      const { page, close } = await open("/auth", { "memos-locale": locale });
      await page.waitForSelector("[data-testid=intro-start]");
      await page.waitForFunction((s) => document.querySelector("[data-testid=intro-start]")?.textContent === s, start);
      await page.screenshot({ path: path.join(SHOTS, shot) });
      await close();
    }
  });
});

describe("sign-in page layout", () => {
  // Run alone, these need the host account that the first test makes (a second try is refused).
  beforeAll(async () => {
    await fetch(`${server.url}/memos.api.v1.UserService/CreateUser`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ user: { username: "host", password: "host-password" } }),
    });
  });

  /** Top of the agreement checkbox, the control every mode shows below its form. */
  const tickTop = (page: Page) => page.evaluate(() => document.querySelector("[data-testid=agreement-checkbox] input")!.getBoundingClientRect().top);
  const contentBox = (page: Page) =>
    page.evaluate(() => {
      const content = document.querySelector("[data-testid=agreement-checkbox]")!.closest("[data-testid=page-sign-in] > * > *")!;
      const r = content.getBoundingClientRect();
      return { top: r.top, height: r.height };
    });
  /** A few rendering updates and a moment: size observers have reported and what they set is drawn. */
  const settle = (page: Page) =>
    page.evaluate(async () => {
      for (let i = 0; i < 3; i++) await new Promise(requestAnimationFrame);
      await new Promise((r) => setTimeout(r, 150));
      await new Promise(requestAnimationFrame);
    });

  it("a mode switch places the page at once: nothing moves under the next click", async () => {
    const { page, close } = await open("/auth");
    await page.waitForSelector("[data-testid=intro-start]");
    await settle(page);
    for (const [button, mode] of [
      ["intro-start", "sms"],
      ["auth-back", "intro"],
      ["provider-password", "password"],
      ["auth-back", "intro"],
    ] as const) {
      // Click and read in one go, as a click that follows straight away would find the page.
      const at = await page.evaluate(async (id) => {
        (document.querySelector(`[data-testid=${id}]`) as HTMLElement).click();
        for (let i = 0; i < 3; i++) await Promise.resolve();
        return {
          mode: document.querySelector("[data-testid=page-sign-in]")!.getAttribute("data-mode"),
          top: document.querySelector("[data-testid=agreement-checkbox] input")!.getBoundingClientRect().top,
        };
      }, button);
      expect(at.mode).toBe(mode);
      await settle(page);
      expect(await tickTop(page), `after ${button}`).toBe(at.top);
    }
    await close();
  });

  it("sits a little above the middle, and a page that only gets shorter leaves it in place", async () => {
    const { page, close } = await open("/auth", { "memos-locale": "en" }, { viewport: { width: 1200, height: 900 } });
    await page.click("[data-testid=provider-password]");
    await page.waitForSelector("[data-testid=password-form]");
    const expected = (pageHeight: number, content: number) => Math.max(0, (pageHeight - content) / 2 - pageHeight * 0.1);
    for (const height of [900, 1400, 560, 300]) {
      // By way of another width, so that each size is placed afresh.
      await page.setViewportSize({ width: 1200, height: 1400 });
      await settle(page);
      await page.setViewportSize({ width: 1000, height });
      await settle(page);
      const box = await contentBox(page);
      expect(box.top, `page of ${height}`).toBeCloseTo(expected(height, box.height), 0);
    }

    // Shorter only (an on-screen keyboard): the content stays where it was.
    await page.setViewportSize({ width: 1000, height: 1000 });
    await settle(page);
    const tall = await contentBox(page);
    await page.setViewportSize({ width: 1000, height: 800 });
    await settle(page);
    expect(expected(800, tall.height)).toBeLessThan(tall.top - 50);
    expect((await contentBox(page)).top).toBe(tall.top);
    // Content that changes is placed anew.
    await page.click("[data-testid=password-submit]");
    await page.waitForSelector("[data-testid=password-username-error]");
    await settle(page);
    let box = await contentBox(page);
    expect(box.height).toBeGreaterThan(tall.height);
    expect(box.top).toBeCloseTo(expected(800, box.height), 0);
    // So does a width change or a taller page, after a shorter one held it.
    for (const [width, height, change] of [
      [1100, 700, "wider"],
      [1000, 1300, "taller"],
    ] as const) {
      const before = box.top;
      await page.setViewportSize({ width: 1000, height: 700 });
      await settle(page);
      expect((await contentBox(page)).top).toBe(before);
      await page.setViewportSize({ width, height });
      await settle(page);
      box = await contentBox(page);
      expect(box.top, change).toBeCloseTo(expected(height, box.height), 0);
      expect(box.top, change).not.toBeCloseTo(before, 0);
      await page.setViewportSize({ width: 1000, height: 800 });
      await settle(page);
      box = await contentBox(page);
    }
    await close();
  });
});

describe("administrators' sign-in", () => {
  it("signs in with a password under its own agreement gate", async () => {
    const { page, close } = await open("/auth/admin");
    await page.waitForSelector("[data-testid=page-admin-sign-in]");
    expect(await page.innerText("[data-testid=auth-brand]")).toContain("Sign in with admin accounts");
    await page.fill("[data-testid=password-username]", "host");
    await page.fill("[data-testid=password-password]", "host-password");
    await page.click("[data-testid=agreement-checkbox] input");
    await page.screenshot({ path: path.join(SHOTS, "admin-sign-in.png") });
    await page.click("[data-testid=password-submit]");
    await waitForHome(page);
    await close();
  });
});

describe("two tabs near expiry", () => {
  // Tabs take turns through the browser's lock manager; the one that waited takes the token the other
  // stored instead of refreshing again, unless local storage has not reached it yet, in which case it
  // refreshes after the first one (the browser's cookie already holds the rotated refresh token).
  it("refresh one after the other and both stay signed in", async () => {
    const created = await fetch(`${server.url}/memos.api.v1.UserService/CreateUser`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ user: { username: "tabs", password: "tabs-password" } }),
    });
    expect(created.status).toBe(200);
    const first = await open("/auth");
    const { page } = first;
    await page.click("[data-testid=provider-password]");
    await page.fill("[data-testid=password-username]", "tabs");
    await page.fill("[data-testid=password-password]", "tabs-password");
    await page.click("[data-testid=agreement-checkbox] input");
    await page.click("[data-testid=password-submit]");
    await waitForHome(page);

    const second = await page.context().newPage();
    await second.goto(page.url());
    await waitForHome(second);
    const refreshes: { start: number; end: number }[] = [];
    const pending = new Map<unknown, number>();
    for (const p of [page, second]) {
      p.on("request", (r) => r.url().endsWith(".AuthService/RefreshToken") && pending.set(r, performance.now()));
      p.on("requestfinished", (r) => pending.has(r) && refreshes.push({ start: pending.get(r)!, end: performance.now() }));
    }
    // 10 s left on the token both tabs hold.
    const soon = new Date(Date.now() + 10_000).toISOString();
    for (const p of [page, second])
      await p.evaluate(
        `import("/src/api/session/tokens.ts").then((m) => m.setAccessToken(m.getAccessToken(), new Date(${JSON.stringify(soon)})))`,
      );
    const call = (p: Page) =>
      p.evaluate(`import("/src/api/clients.ts").then((m) => m.authServiceClient.getCurrentUser({})).then((r) => r.user?.username)`);
    expect(await Promise.all([call(page), call(second), call(page), call(second)])).toEqual(["tabs", "tabs", "tabs", "tabs"]);

    expect(refreshes.length).toBeGreaterThanOrEqual(1);
    expect(refreshes.length).toBeLessThanOrEqual(2);
    refreshes.sort((a, b) => a.start - b.start);
    if (refreshes.length === 2) expect(refreshes[1].start).toBeGreaterThanOrEqual(refreshes[0].end);
    // Both tabs can still refresh: no refresh token was spent twice.
    for (const p of [page, second]) {
      await p.evaluate(`import("/src/api/transport.ts").then((m) => m.forceRefreshAccessToken())`);
      expect(await call(p)).toBe("tabs");
    }
    expect(new Date((await stored(page, "memos_token_expires_at"))!).getTime()).toBeGreaterThan(Date.now() + 60_000);
    await first.close();
  });
});
