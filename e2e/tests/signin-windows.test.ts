// The shell's sign-in windows under Xvfb against fake providers on loopback addresses of their own: the
// Apple window (no bridge, no app pages, the redirect caught before it loads) and its one-at-a-time rule;
// the sign-in page's WeChat panel with the embedded QR view over it, from the button to a session.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeApple, startFakeWechat, startServer, type FakeApple, type FakeWechat, type RunningServer } from "@quorvale/server";
import {
  OUT_DIR,
  agreeToTerms,
  closeWindow,
  makeProfile,
  screenshotWindow,
  standInCall,
  startDriverSession,
  visibleWindowsOf,
  waitFor,
  windowName,
  xdotool,
  type DriverSession,
} from "../src/harness";

let server: RunningServer;
let apple: FakeApple;
let wechat: FakeWechat;
let dataDir: string;
let app: DriverSession;
let dispose: () => void;
const serverLog: string[] = [];
const APPLE_TITLE = "通过 Apple 登录";

const appleWindows = () => {
  const out = xdotool(["search", "--onlyvisible", "--name", `^${APPLE_TITLE}$`]);
  return out ? out.split(/\s+/) : [];
};

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-signin-"));
  wechat = await startFakeWechat();
  apple = await startFakeApple({ clientId: "com.quorvale.desktop", user: { sub: "apple-e2e", firstName: "Ada", lastName: "King" } });
  server = await startServer({
    dataDir,
    port: 0,
    log: (line) => void serverLog.push(line),
    appLock: { secret: "e2e-app-lock-key" },
    signIn: {
      apple: { clientId: "com.quorvale.desktop", issuer: apple.issuer, keysUrl: apple.keysUrl },
      // A WeChat account that is not linked yet first gives a phone number.
      wechat: { apiOrigin: wechat.apiOrigin, requirePhone: true },
      identityProviders: [{ name: "identity-providers/2", type: "WECHAT", title: "WeChat", config: { wechatConfig: { webAppId: "wxdesk", webAppSecret: "s" } } }],
    },
  });
  const res = await fetch(`${server.url}/memos.api.v1.UserService/CreateUser`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ user: { username: "host", password: "host-password" } }),
  });
  expect(res.status).toBe(200);
  const profile = makeProfile();
  dispose = () => profile.dispose();
  app = await startDriverSession(profile, {
    env: {
      QV_TEST_API_BASE: server.url,
      QV_TEST_SIGNIN_ORIGINS: JSON.stringify({ webApp: server.url, apple: apple.url, wechat: wechat.url }),
    },
  });
  await app.find("[data-testid=sign-in-intro]", 60_000);
});

afterAll(async () => {
  await app?.close();
  dispose?.();
  await server?.close();
  await apple?.close();
  await wechat?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

describe("the embedded WeChat QR view", () => {
  it("refuses a box under 8 pixels and a page off WeChat's host", async () => {
    expect(await app.invoke("wechat_login_desktop_embed", { authUrl: `${wechat.url}/connect/qrconnect`, x: 0, y: 0, width: 7.9, height: 236, backgroundColor: "" })).toEqual({
      err: "wechat embed target size too small: 7.9x236",
    });
    expect((await app.invoke("wechat_login_desktop_embed", { authUrl: "https://evil.example/connect/qrconnect", x: 0, y: 0, width: 236, height: 236, backgroundColor: "" })).err).toMatch(/^WeChat login URL must point to /);
    expect(await app.invoke("move_wechat_login_embed", { x: 1, y: 1 })).toEqual({ ok: null });
    expect(await app.invoke("close_wechat_login_embed", {})).toEqual({ ok: null });
  });

  it("answers the code and state of the provider's redirect, caught before it loads; a newer box cancels the older", async () => {
    const qr = (state: string) =>
      `${wechat.url}/connect/qrconnect?appid=wxdesk&redirect_uri=${encodeURIComponent(`${server.url}/auth/wechat-login`)}&response_type=code&scope=snsapi_login&state=${state}#wechat_redirect`;
    const start = (state: string, slot: string) =>
      app.driver.executeScript(
        `window[arguments[2]] = window.__QV_BRIDGE__.invoke("wechat_login_desktop_embed", { authUrl: arguments[0], x: 40, y: 60, width: 236, height: 236, backgroundColor: arguments[1] })
           .then((v) => ({ ok: v }), (e) => ({ err: String(e.message || e) }));`,
        qr(state),
        "oklch(0.18 0.004 60)",
        slot,
      );
    const answer = (slot: string) =>
      waitFor(
        () => app.driver.executeAsyncScript<{ ok?: unknown; err?: string } | null>(`const done = arguments[1]; Promise.race([window[arguments[0]], new Promise((r) => setTimeout(() => r(null), 200))]).then(done)`, slot),
        20_000,
        `the answer of ${slot}`,
      );
    const before = wechat.pages.length;
    await start("first", "__wxA");
    await waitFor(() => wechat.pages.length > before, 20_000, "the first QR page");
    await start("second", "__wxB");
    expect(await answer("__wxA")).toEqual({ err: "USER_CANCELLED" });
    await waitFor(() => wechat.pages.at(-1)?.state === "second", 20_000, "the second QR page");
    wechat.scan();
    const got = (await answer("__wxB")) as { ok: { code: string; state: string } };
    expect(got.ok.state).toBe("second");
    expect(got.ok.code).toMatch(/^[0-9a-f]{16}$/);
    expect(Object.keys(got.ok)).toEqual(["code", "state"]);
  });

  it("goes away with the page that asked for it when main reloads", async () => {
    const before = wechat.pages.length;
    await app.driver.executeScript(
      `window.__wxC = window.__QV_BRIDGE__.invoke("wechat_login_desktop_embed", { authUrl: arguments[0], x: 40, y: 60, width: 236, height: 236, backgroundColor: "" }).catch(() => null);`,
      `${wechat.url}/connect/qrconnect?appid=wxdesk&redirect_uri=${encodeURIComponent(`${server.url}/auth/wechat-login`)}&response_type=code&scope=snsapi_login&state=reload#wechat_redirect`,
    );
    await waitFor(() => wechat.pages.length > before, 20_000, "the QR page");
    await waitFor(async () => (await geometry()).embed, 10_000, "the embedded view");
    await app.driver.executeScript("setTimeout(() => location.reload(), 0)");
    await waitFor(
      async () => (await app.driver.executeScript<boolean>("return !!window.__QV_BRIDGE__ && !window.__wxC").catch(() => false)) || null,
      20_000,
      "main's page loaded again",
    );
    await waitFor(async () => (await geometry()).embed === null, 10_000, "the embedded view closed");
  });
});

// ---------------------------------------------------------------- the sign-in page's WeChat panel

interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}
interface EmbedGeometry {
  view: Rect;
  embed: Rect | null;
}

const geometry = async () => (await app.invoke("qv_test_embed_geometry")).ok as EmbedGeometry;
const boxRect = () =>
  app.driver.executeScript<Rect>(
    "const r = document.querySelector('[data-testid=wechat-qr-box]').getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height };",
  );
const toasts = () => app.driver.executeScript<string[]>("return [...document.querySelectorAll('[data-testid=toaster] [role=status] > span')].map((e) => e.textContent)");
const accessToken = () => app.driver.executeScript<string | null>("return localStorage.getItem('memos_access_token')");
/** The bindings of the account the page is signed in to, as the stand-in has them. */
const bindings = async () =>
  standInCall<{ phone?: string; wechatBound?: boolean; wechatNickname?: string }>(server.url, "AuthService/GetCurrentUserBindings", {}, (await accessToken()) ?? undefined);

async function mainWindow(): Promise<string> {
  const pid = (await app.invoke("qv_test_pid")).ok as number;
  return waitFor(() => visibleWindowsOf(pid).find((id) => windowName(id) === "quorvale"), 10_000, "the main window");
}

/** Colour counts ("#rrggbb" → pixels) of a part of a capture. */
function histogram(file: string, r: Rect): Map<string, number> {
  const text = execFileSync("convert", [file, "-crop", `${r.width}x${r.height}+${r.x}+${r.y}`, "+repage", "-format", "%c", "histogram:info:-"], { encoding: "utf8" });
  const out = new Map<string, number>();
  for (const line of text.split("\n")) {
    const m = line.match(/^\s*(\d+):.*?#([0-9A-Fa-f]{6})/);
    if (m) out.set(`#${m[2]!.toLowerCase()}`, (out.get(`#${m[2]!.toLowerCase()}`) ?? 0) + Number(m[1]));
  }
  return out;
}

const near = (a: string, b: string) => [1, 3, 5].every((i) => Math.abs(parseInt(a.slice(i, i + 2), 16) - parseInt(b.slice(i, i + 2), 16)) <= 3);
/** Share of a histogram's pixels near one of the colours. */
const shareOf = (h: Map<string, number>, colours: string[]) => {
  let all = 0;
  let hit = 0;
  for (const [c, n] of h) {
    all += n;
    if (colours.some((k) => near(c, k))) hit += n;
  }
  return all ? hit / all : 0;
};

/** The page's own colour under the centre of the QR box: the driver's capture draws the page alone. */
async function boxColourOnPage(name: string): Promise<string> {
  const file = path.join(OUT_DIR, `signin-wechat-page-${name}.png`);
  await app.screenshot(file);
  const b = await boxRect();
  const [colour] = histogram(file, { x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2), width: 1, height: 1 }).keys();
  return colour!;
}

/** Opens the panel from the sign-in page's WeChat button; answers the state of the QR page it shows. */
async function openPanel(): Promise<string> {
  const pages = wechat.pages.length;
  await app.find("[data-testid=sign-in-intro]", 30_000);
  await agreeToTerms(app);
  await (await app.find("[data-testid=provider-wechat]", 30_000)).click();
  await app.find("[data-testid=wechat-qr-panel][data-status=ready]", 30_000);
  await waitFor(() => wechat.pages.length > pages, 20_000, "the QR page in the embedded view");
  const g = await waitFor(async () => (await geometry()).embed && geometry(), 10_000, "the embedded view");
  // It lies exactly over the box.
  const b = await boxRect();
  expect(b.width).toBe(236);
  expect(b.height).toBe(236);
  expect({ x: g.embed!.x - g.view.x, y: g.embed!.y - g.view.y, width: g.embed!.width, height: g.embed!.height }).toEqual({
    x: Math.trunc(b.x),
    y: Math.trunc(b.y),
    width: 236,
    height: 236,
  });
  return wechat.pages.at(-1)!.state;
}

/**
 * Captures main through X (the embedded view is drawn there, not in the driver's capture of the page) and
 * checks the box: a margin of the page's colour all round and, in the middle, the QR's black and white.
 */
async function checkQrCapture(name: string, boxColour: string): Promise<void> {
  const win = await mainWindow();
  xdotool(["windowraise", win]);
  const file = path.join(OUT_DIR, `signin-wechat-qr-${name}.png`);
  const g = (await geometry()).embed!;
  const margin = (f: string) =>
    [
      { x: g.x, y: g.y, width: 236, height: 14 },
      { x: g.x, y: g.y + 222, width: 236, height: 14 },
      { x: g.x, y: g.y, width: 14, height: 236 },
      { x: g.x + 222, y: g.y, width: 14, height: 236 },
    ].map((r) => shareOf(histogram(f, r), [boxColour]));
  // The provider's page loads behind the overlay its script lays down: wait until the capture shows it.
  await waitFor(
    () => {
      screenshotWindow(win, file);
      return margin(file).every((s) => s === 1) && shareOf(histogram(file, { x: g.x + 20, y: g.y + 20, width: 196, height: 196 }), ["#000000"]) > 0.2;
    },
    20_000,
    `the QR alone on ${boxColour} (${file})`,
    250,
  );
  const middle = histogram(file, { x: g.x + 20, y: g.y + 20, width: 196, height: 196 });
  expect(shareOf(middle, ["#000000", "#ffffff"]), "only the QR's black and white in the middle").toBeGreaterThan(0.97);
  expect(shareOf(middle, ["#ffffff"]), "the QR's white modules").toBeGreaterThan(0.2);
  // None of the provider's grey page or its texts shows anywhere in the box.
  expect(shareOf(histogram(file, { x: g.x, y: g.y, width: 236, height: 236 }), ["#000000", "#ffffff", boxColour])).toBe(1);
}

describe("the sign-in page's WeChat panel", () => {
  beforeAll(async () => {
    await app.driver.executeScript("localStorage.setItem('memos-locale', 'en'); location.reload()");
    await waitFor(
      async () => (await app.driver.executeScript<string | null>("return document.querySelector('[data-testid=intro-start]')?.textContent").catch(() => null)) === "Sign in / Sign up",
      30_000,
      "the page in English",
    );
  });

  it("lays the QR view over its box in a light theme, follows the box when the page scrolls, and closes on Back", async () => {
    await openPanel();
    await checkQrCapture("light", await boxColourOnPage("light"));

    // A shorter window makes the page scroll; the view follows its box.
    const win = await mainWindow();
    const size = xdotool(["getwindowgeometry", win]).match(/Geometry: (\d+)x(\d+)/)!;
    xdotool(["windowsize", "--sync", win, size[1]!, "320"]);
    const moved = await app.driver.executeAsyncScript<{ ms?: number; by?: number; timeout?: unknown }>(
      `const done = arguments[0];
       const page = document.querySelector("[data-testid=page-sign-in]");
       const box = document.querySelector("[data-testid=wechat-qr-box]");
       const before = box.getBoundingClientRect().top;
       page.scrollTop += 80;
       const t0 = performance.now();
       const want = box.getBoundingClientRect();
       (async function poll() {
         const g = await window.__QV_BRIDGE__.invoke("qv_test_embed_geometry", {});
         if (g.embed && g.embed.y - g.view.y === Math.trunc(want.top) && g.embed.x - g.view.x === Math.trunc(want.left))
           return done({ ms: performance.now() - t0, by: before - want.top });
         if (performance.now() - t0 > 5000) return done({ timeout: { g, want: want.toJSON() } });
         requestAnimationFrame(poll);
       })();`,
    );
    expect(moved.timeout).toBeUndefined();
    expect(moved.by).toBeGreaterThan(40);
    // The page reports the box every 200 ms; on a busy machine the timer and the frame may come late.
    console.log(`[signin-windows] the embedded view followed a scroll of ${moved.by} px after ${moved.ms?.toFixed(0)} ms`);
    expect(moved.ms).toBeLessThan(2_000);
    xdotool(["windowsize", "--sync", win, size[1]!, size[2]!]);

    // The system's Back closes the panel and the view; the panel's entry in the history goes with it.
    await app.driver.executeScript("history.back()");
    await app.find("[data-testid=sign-in-intro]", 10_000);
    await waitFor(async () => (await geometry()).embed === null, 10_000, "the embedded view closed");
    expect(await app.driver.executeScript("return history.state && history.state.quorvaleOverlay === true")).toBe(false);

    // So does the panel's own back button.
    await openPanel();
    await (await app.find("[data-testid=wechat-qr-back]")).click();
    await app.find("[data-testid=sign-in-intro]", 10_000);
    await waitFor(async () => (await geometry()).embed === null, 10_000, "the embedded view closed");
    await waitFor(() => app.driver.executeScript<boolean>("return !(history.state && history.state.quorvaleOverlay)"), 10_000, "the panel's history entry gone");
    expect(await toasts()).toEqual([]);
  });

  it("in a dark theme shows the QR on the card colour; a first sign-in gives a phone number, then a replayed state is refused and a linked account signs in", async () => {
    await app.driver.executeScript("localStorage.setItem('memos-theme', 'default-dark'); localStorage.setItem('memos-appearance', 'dark'); location.reload()");
    await waitFor(async () => (await app.driver.executeScript<string | null>("return document.documentElement.getAttribute('data-theme')").catch(() => null)) === "default-dark", 20_000, "the dark theme");
    const used = await openPanel();
    const card = await boxColourOnPage("dark");
    expect(card, "a dark card colour").not.toBe("#ffffff");
    await checkQrCapture("dark", card);

    // A WeChat account that no one has used here: the phone-number step, then the session.
    wechat.setUser({ unionid: "wx-e2e-new", nickname: "Mei" });
    wechat.scan();
    await app.find("[data-testid=wechat-phone-step]", 30_000);
    await waitFor(async () => (await geometry()).embed === null, 10_000, "the embedded view closed");
    const phone = `136${String(Date.now()).slice(-8)}`;
    await (await app.find("[data-testid=wechat-phone]")).sendKeys(phone);
    await (await app.find("[data-testid=wechat-send-code]")).click();
    const code = await waitFor(() => serverLog.map((l) => l.match(new RegExp(`\\+86${phone} code (\\d{6})`))?.[1]).filter(Boolean).at(-1), 10_000, "the SMS code");
    await (await app.find("[data-testid=wechat-sms-code]")).sendKeys(code);
    await (await app.find("[data-testid=wechat-phone-submit]")).click();
    await app.find("[data-testid=sidebar]", 30_000);
    expect(await bindings()).toMatchObject({ phone, wechatBound: true, wechatNickname: "Mei" });

    const signOut = async () => {
      await (await app.find("[data-testid=sidebar-user-row]")).click();
      await (await app.find("[data-testid=user-menu-sign-out]")).click();
      await app.find("[data-testid=sign-in-intro]", 30_000);
    };
    await signOut();

    // The provider coming back with the state of the attempt that already signed in: refused by the
    // page before any server call, the panel closes.
    await openPanel();
    wechat.scan({ state: used });
    await waitFor(async () => (await toasts()).includes("Sign-in state expired, please retry"), 20_000, "the invalid-callback toast");
    await app.find("[data-testid=sign-in-intro]", 10_000);
    await waitFor(async () => (await geometry()).embed === null, 10_000, "the embedded view closed");
    expect(await accessToken()).toBeNull();
    expect(await app.driver.executeScript("return location.hash")).toBe("#/auth");

    // The account linked above signs in with the scan alone.
    await openPanel();
    wechat.scan();
    await app.find("[data-testid=sidebar]", 30_000);
    expect(await bindings()).toMatchObject({ phone, wechatBound: true });
    await signOut();
    await app.driver.executeScript("localStorage.setItem('memos-theme', 'default'); localStorage.setItem('memos-appearance', 'light')");
  });
});

describe("the Apple sign-in window", () => {
  it("refuses a second window and a URL off Apple's host; closing the window cancels silently", async () => {
    const url = `${apple.url}/auth/authorize?client_id=com.quorvale.desktop&redirect_uri=${encodeURIComponent(`${server.url}/api/v1/auth/apple/callback`)}&response_type=code+id_token&response_mode=form_post&scope=name+email&state=s`;
    expect(await app.invoke("apple_login_desktop", { authUrl: "https://evil.example/auth/authorize" })).toEqual({
      err: `Apple sign-in URL must point to ${new URL(apple.url).hostname}`,
    });
    // The first call stays pending while its window is open.
    void app.driver.executeScript("window.__firstApple = window.__QV_BRIDGE__.invoke('apple_login_desktop', { authUrl: arguments[0] }).then((v) => ({ ok: v }), (e) => ({ err: String(e.message || e) }))", url);
    const [win] = await waitFor(() => (appleWindows().length ? appleWindows() : null), 20_000, "the Apple window");
    expect(await app.invoke("apple_login_desktop", { authUrl: url })).toEqual({ err: "Apple sign-in already in progress" });
    await waitFor(() => apple.reports.length > 0, 20_000, "the consent page's report");
    expect(apple.reports[0]).toEqual({ bridge: "undefined", appPage: "blocked" });
    closeWindow(win!);
    const first = await waitFor(
      () => app.driver.executeAsyncScript<{ ok?: unknown; err?: string } | null>("const done = arguments[0]; Promise.race([window.__firstApple, new Promise((r) => setTimeout(() => r(null), 200))]).then(done)"),
      20_000,
      "the first call's answer",
    );
    expect(first).toEqual({ err: "USER_CANCELLED" });
    expect(await app.driver.executeScript("return document.querySelectorAll('[data-testid=toaster] [role=status]').length")).toBe(0);
  });

  it("from the button: a 460x640 window that a second call brings forward; closing it or Cancel shows nothing", async () => {
    const busy = () => app.driver.executeScript<boolean>("return document.querySelector('[data-testid=provider-apple]').disabled");
    const ended = async (what: string) => {
      await waitFor(async () => appleWindows().length === 0 && !(await busy()), 20_000, what);
      // A failure's toast would be up by now: the flow toasts before the button is given back.
      await new Promise((r) => setTimeout(r, 300));
      expect(await toasts()).toEqual([]);
      expect(await accessToken()).toBeNull();
    };
    apple.setAutoDecision(null);
    await agreeToTerms(app);
    let reports = apple.reports.length;
    await (await app.find("[data-testid=provider-apple]")).click();
    const [win] = await waitFor(() => (appleWindows().length ? appleWindows() : null), 20_000, "the Apple window");
    expect(xdotool(["getwindowgeometry", win!])).toMatch(/Geometry: 460x640/);
    await waitFor(() => apple.reports.length > reports, 20_000, "the consent page's report");
    expect(apple.reports.at(-1)).toEqual({ bridge: "undefined", appPage: "blocked" });
    xdotool(["windowfocus", "--sync", await mainWindow()]);
    const url = `${apple.url}/auth/authorize?client_id=com.quorvale.desktop&redirect_uri=${encodeURIComponent(`${server.url}/api/v1/auth/apple/callback`)}&response_type=code+id_token&response_mode=form_post&scope=name+email&state=s`;
    expect(await app.invoke("apple_login_desktop", { authUrl: url })).toEqual({ err: "Apple sign-in already in progress" });
    await waitFor(() => xdotool(["getwindowfocus"]) === win, 5_000, "the Apple window focused");
    closeWindow(win!);
    await ended("the closed window's flow to end");

    apple.setAutoDecision("cancel");
    reports = apple.reports.length;
    await (await app.find("[data-testid=provider-apple]")).click();
    await waitFor(() => apple.reports.length > reports, 20_000, "the consent page's report");
    await ended("the cancelled flow to end");
  });

  it("signs in from the Apple button with the name Apple gave", async () => {
    apple.setAutoDecision("continue");
    await agreeToTerms(app);
    await (await app.find("[data-testid=provider-apple]")).click();
    await app.find("[data-testid=sidebar]", 60_000);
    const me = await fetch(`${server.url}/memos.api.v1.AuthService/GetCurrentUser`, {
      method: "POST",
      headers: {
        "content-type": "application/json",
        authorization: `Bearer ${await app.driver.executeScript<string>("return localStorage.getItem('memos_access_token')")}`,
      },
      body: "{}",
    });
    expect(((await me.json()) as { user: { displayName: string } }).user.displayName).toBe("Ada King");
    expect(apple.reports.at(-1)).toEqual({ bridge: "undefined", appPage: "blocked" });
    expect(appleWindows()).toEqual([]);
  });
});

describe("binding WeChat from the settings' account row", () => {
  it("binds through the embedded QR view after a scan, then unbinds", async () => {
    // Signed in by the Apple test above.
    await app.find("[data-testid=sidebar]", 30_000);
    expect((await bindings()).wechatBound).toBeFalsy();
    await app.driver.executeScript("window.dispatchEvent(new CustomEvent('open-setting-panel-app-lock'))");
    const row = await app.find("[data-testid=wechat-row]", 30_000);
    await waitFor(() => row.isEnabled(), 10_000, "the WeChat row enabled");
    const pages = wechat.pages.length;
    await row.click();
    await app.find("[data-testid=bind-wechat-dialog] [data-testid=wechat-qr-panel][data-status=ready]", 30_000);
    await waitFor(() => wechat.pages.length > pages, 20_000, "the QR page in the embedded view");
    const g = await waitFor(async () => (await geometry()).embed && geometry(), 10_000, "the embedded view");
    const b = await boxRect();
    expect([g.embed!.x - g.view.x, g.embed!.y - g.view.y]).toEqual([Math.trunc(b.x), Math.trunc(b.y)]);
    expect(wechat.pages.at(-1)!.redirectUri).toBe(`${server.url}/auth/wechat-login`);

    wechat.setUser({ unionid: "wx-e2e-bind", nickname: "Lan" });
    wechat.scan();
    await waitFor(async () => (await toasts()).includes("WeChat bound"), 20_000, "the bound toast");
    await waitFor(async () => (await app.driver.findElements({ css: "[data-testid=bind-wechat-dialog]" })).length === 0, 10_000, "the dialog closed");
    await waitFor(async () => (await geometry()).embed === null, 10_000, "the embedded view closed");
    expect(await bindings()).toMatchObject({ wechatBound: true, wechatNickname: "Lan" });
    await waitFor(async () => (await app.text("[data-testid=wechat-row]")).includes("Lan"), 10_000, "the row showing the nickname");

    await (await app.find("[data-testid=wechat-row]")).click();
    expect(await app.text("[data-testid=bind-wechat-nickname]", 10_000)).toBe("Lan");
    await (await app.find("[data-testid=bind-wechat-unbind]")).click();
    await waitFor(async () => (await toasts()).includes("WeChat unbound"), 20_000, "the unbound toast");
    expect((await bindings()).wechatBound).toBeFalsy();
    await waitFor(async () => (await app.text("[data-testid=wechat-row]")).includes("Not bound"), 10_000, "the row showing no binding");
  });
});
