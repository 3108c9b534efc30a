// The shell's sign-in windows under Xvfb against fake providers on loopback addresses of their own: the
// Apple window (no bridge, no app pages, the redirect caught before it loads) and its one-at-a-time rule.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeApple, startServer, type FakeApple, type RunningServer } from "@quorvale/server";
import { agreeToTerms, closeWindow, makeProfile, startDriverSession, waitFor, xdotool, type DriverSession } from "../src/harness";

let server: RunningServer;
let apple: FakeApple;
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
  apple = await startFakeApple({ clientId: "com.quorvale.desktop", user: { sub: "apple-e2e", firstName: "Ada", lastName: "King" } });
  server = await startServer({
    dataDir,
    port: 0,
    log: () => {},
    appLock: { secret: "e2e-app-lock-key" },
    signIn: { apple: { clientId: "com.quorvale.desktop", issuer: apple.issuer, keysUrl: apple.keysUrl } },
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
      QV_TEST_SIGNIN_ORIGINS: JSON.stringify({ webApp: server.url, apple: apple.url, wechat: "http://127.0.0.9:1" }),
    },
  });
  await app.find("[data-testid=sign-in-intro]", 60_000);
});

afterAll(async () => {
  await app?.close();
  dispose?.();
  await server?.close();
  await apple?.close();
  rmSync(dataDir, { recursive: true, force: true });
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
