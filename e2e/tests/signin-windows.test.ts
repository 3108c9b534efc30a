// The shell's sign-in windows under Xvfb against fake providers on loopback addresses of their own: the
// Apple window (no bridge, no app pages, the redirect caught before it loads) and its one-at-a-time rule.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeApple, startFakeWechat, startServer, type FakeApple, type FakeWechat, type RunningServer } from "@quorvale/server";
import { agreeToTerms, closeWindow, makeProfile, startDriverSession, waitFor, xdotool, type DriverSession } from "../src/harness";

let server: RunningServer;
let apple: FakeApple;
let wechat: FakeWechat;
let dataDir: string;
let app: DriverSession;
let dispose: () => void;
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
    log: () => {},
    appLock: { secret: "e2e-app-lock-key" },
    signIn: {
      apple: { clientId: "com.quorvale.desktop", issuer: apple.issuer, keysUrl: apple.keysUrl },
      wechat: { apiOrigin: wechat.apiOrigin },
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
