// WeChat binding in Chromium: the binding dialog with the provider's web widget, and the official account's
// link that binds inside WeChat's own browser. The pages run under the web app's own origin (requests to it
// are answered from the dev server), so the bridge page's fixed list of target origins lets its message
// through; WeChat's script and pages come from the fake.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeWechat, startServer, type FakeWechat, type RunningServer } from "@quorvale/server";
import { WECHAT_MP_APP_ID } from "../../src/auth/settings";
import { openPage, startHarness, stopHarness } from "./harness";

const WEB_APP = "https://app.quorvale.com";
const WECHAT = "https://open.weixin.qq.com";
let server: RunningServer;
let wechat: FakeWechat;
let dataDir: string;
let token = "";

async function rpc(method: string, body: unknown, bearer?: string) {
  const res = await fetch(`${server.url}/memos.api.v1.${method}`, {
    method: "POST",
    headers: { "content-type": "application/json", ...(bearer ? { authorization: `Bearer ${bearer}` } : {}) },
    body: JSON.stringify(body),
  });
  return (await res.json()) as Record<string, unknown>;
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-bind-"));
  wechat = await startFakeWechat({ publicOrigin: WECHAT });
  server = await startServer({
    dataDir,
    port: 0,
    log: () => {},
    appLock: { secret: "browser-test-app-lock-key" },
    allowOrigins: [WEB_APP],
    signIn: {
      wechat: { apiOrigin: wechat.apiOrigin },
      identityProviders: [{ name: "identity-providers/3", type: "WECHAT", title: "WeChat", config: { wechatConfig: { webAppId: "wxweb", webAppSecret: "s" } } }],
    },
  });
  // The API is reached on the web app's origin too (answered by the stand-in), as the deployed site is.
  process.env.QV_API_BASE = WEB_APP;
  await rpc("UserService/CreateUser", { user: { username: "host", password: "pw" } });
  token = (await rpc("AuthService/SignIn", { passwordCredentials: { username: "host", password: "pw" } })).accessToken as string;
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  await wechat?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

/** Every WeChat page the browser asked for. */
const wechatRequests: URL[] = [];

async function open(opts: { page?: string } = {}) {
  const base = await startHarness();
  const opened = await openPage("tests/browser/pages/frame-blank.html");
  const { page } = opened;
  const ctx = page.context();
  // The web app's origin is served by the dev server; WeChat's script by the fake.
  await ctx.route(`${WEB_APP}/**`, async (route) => {
    const req = route.request();
    const u = new URL(req.url());
    const api = u.pathname.startsWith("/memos.api.v1.") || u.pathname.startsWith("/api/");
    const headers = { ...req.headers() };
    delete headers.origin;
    const res = await fetch(`${api ? server.url : base}${u.pathname}${u.search}`, {
      method: req.method(),
      // The dev server answers a route of the app with its page only when the browser asks for HTML.
      headers: api ? headers : { accept: headers.accept ?? "*/*" },
      body: req.method() === "GET" ? undefined : new Uint8Array(req.postDataBuffer() ?? Buffer.alloc(0)),
    });
    const out = Object.fromEntries(res.headers);
    delete out["content-encoding"];
    delete out["content-length"];
    await route.fulfill({ status: res.status, headers: out, body: Buffer.from(await res.arrayBuffer()) });
  });
  for (const origin of ["https://res.wx.qq.com", WECHAT]) {
    await ctx.route(`${origin}/**`, async (route) => {
      const u = new URL(route.request().url());
      wechatRequests.push(u);
      const res = await fetch(`${wechat.url}${u.pathname}${u.search}`, { redirect: "manual" });
      // Chromium leaves the target of a fulfilled redirect to the network, where the web app's name does
      // not resolve: the page goes on by script instead.
      const location = res.headers.get("location");
      if (res.status >= 300 && res.status < 400 && location) {
        return route.fulfill({ contentType: "text/html", body: `<script>location.replace(${JSON.stringify(location)})</script>` });
      }
      const headers = Object.fromEntries(res.headers);
      delete headers["content-length"];
      await route.fulfill({ status: res.status, headers, body: Buffer.from(await res.arrayBuffer()) });
    });
  }
  // A page of another site that posts a code-looking message to every window.
  await ctx.route("https://evil.example/**", (route) =>
    route.fulfill({
      contentType: "text/html",
      body: `<script>parent.postMessage({ type: "quorvale-wechat-oauth", code: "stolen", state: new URLSearchParams(location.search).get("state") }, "*")</script>`,
    }),
  );
  const binds: string[] = [];
  page.on("request", (r) => {
    if (/AuthService\/BindWechat$/.test(new URL(r.url()).pathname)) binds.push(r.postData() ?? "");
  });
  if (opts.page) {
    // The whole application, signed in by a stored token, at one of its routes.
    const expires = new Date(Date.now() + 3_600_000).toISOString();
    await ctx.addInitScript(
      ([t, e]) => {
        if (location.origin !== "https://app.quorvale.com" || sessionStorage.getItem("__qv_seeded")) return;
        sessionStorage.setItem("__qv_seeded", "1");
        localStorage.setItem("memos-locale", "en");
        localStorage.setItem("memos_access_token", t!);
        localStorage.setItem("memos_token_expires_at", e!);
      },
      [token, expires],
    );
    await page.goto(`${WEB_APP}${opts.page}`);
    return { ...opened, binds };
  }
  await page.goto(`${WEB_APP}/tests/browser/pages/bind-wechat.html`);
  await page.waitForSelector("body[data-ready='1']");
  await page.evaluate((t) => window.bind.signIn(t), token);
  return { ...opened, binds };
}

const qrFrame = async (page: Page, errors: string[] = []) => {
  await page.waitForSelector("#wechat-qr-container iframe").catch(async (e) => {
    throw new Error(`${e}\nerrors: ${errors.join(" | ")}\ntoasts: ${await page.evaluate(() => window.bind.toasts())}\n${await page.innerText("body")}`);
  });
  await page.waitForSelector("[data-testid=wechat-qr-panel][data-status=ready]");
  const seen = wechat.pages.length;
  await expect.poll(() => wechat.pages.length, { timeout: 15_000 }).toBeGreaterThanOrEqual(Math.max(seen, 1));
  return wechat.pages.at(-1)!;
};

describe("binding WeChat in a browser", () => {
  it("ignores other sites' messages, then binds after the scan and unbinds", async () => {
    const { page, binds, errors, close } = await open();
    await page.evaluate(() => window.bind.mount({ wechatBound: false }));
    const shown = await qrFrame(page, errors);
    expect(shown.redirectUri).toBe(`${WEB_APP}/wechat-oauth-bridge.html`);

    await page.evaluate((state) => {
      const f = document.createElement("iframe");
      f.src = `https://evil.example/?state=${state}`;
      document.body.appendChild(f);
    }, shown.state);
    await page.waitForTimeout(500);
    expect(binds).toHaveLength(0);
    expect(await page.getAttribute("[data-testid=wechat-qr-panel]", "data-status")).toBe("ready");

    wechat.setUser({ unionid: "u-browser", nickname: "Lan" });
    wechat.scan();
    await page.waitForFunction(() => window.bind.toasts().includes("WeChat bound"));
    expect(binds).toHaveLength(1);
    const sent = JSON.parse(binds[0]!);
    expect(sent).toMatchObject({ idpId: 3, client: "WEB", state: shown.state });
    // Empty texts are left out of the JSON.
    expect([sent.redirectUri ?? "", sent.codeVerifier ?? ""]).toEqual(["", ""]);
    expect(await page.evaluate(() => window.bind.state())).toEqual({ open: false, successes: 1 });
    expect(await rpc("AuthService/GetCurrentUserBindings", {}, token)).toMatchObject({ wechatBound: true, wechatNickname: "Lan" });

    await page.evaluate(() => window.bind.mount({ wechatBound: true, wechatNickname: "Lan" }));
    expect(await page.innerText("[data-testid=bind-wechat-nickname]")).toBe("Lan");
    await page.click("[data-testid=bind-wechat-unbind]");
    await page.waitForFunction(() => window.bind.toasts().includes("WeChat unbound"));
    expect((await rpc("AuthService/GetCurrentUserBindings", {}, token)).wechatBound).toBeFalsy();
    await close();
  });
});

describe("binding through the official account", () => {
  it("goes from the account's link through WeChat's authorisation to the callback, which binds with the MP client alone", async () => {
    const before = wechatRequests.length;
    wechat.setUser({ unionid: "u-mp", nickname: "Ming" });
    const { page, binds, close } = await open({ page: "/wechat/mp/bind" });
    // Each step loads the whole application from the dev server, slow on a busy machine.
    const appLoad = { timeout: 90_000 };
    await page.waitForSelector("[data-testid=wechat-mp-bind-callback][data-status=done]", appLoad);
    expect(await page.innerText("[data-testid=wechat-mp-bind-callback]")).toContain("WeChat bound");

    // The authorisation page was asked for the official account, with the state the link's page stored.
    const authorize = wechatRequests.slice(before).find((u) => u.pathname === "/connect/oauth2/authorize")!;
    expect([...authorize.searchParams.keys()]).toEqual(["appid", "redirect_uri", "response_type", "scope", "state"]);
    expect(authorize.searchParams.get("appid")).toBe(WECHAT_MP_APP_ID);
    expect(authorize.searchParams.get("redirect_uri")).toBe(`${WEB_APP}/auth/wechat-mp-bind`);
    expect(authorize.searchParams.get("scope")).toBe("snsapi_userinfo");
    expect(authorize.searchParams.get("state")).toMatch(/^[0-9a-f]{64}$/);
    expect(new URL(page.url()).searchParams.get("state")).toBe(authorize.searchParams.get("state"));

    // Client MP, provider id 0 (left out of the JSON as a default), and no state.
    expect(binds).toHaveLength(1);
    const sent = JSON.parse(binds[0]!);
    expect(sent.client).toBe("MP");
    expect(sent.idpId ?? 0).toBe(0);
    expect(sent.state ?? "").toBe("");
    expect(await rpc("AuthService/GetCurrentUserBindings", {}, token)).toMatchObject({ wechatBound: true, wechatNickname: "Ming" });

    // The same callback address again: its state record is gone, nothing is sent.
    await page.reload();
    await page.waitForSelector("[data-testid=wechat-mp-bind-callback][data-status=failed]", appLoad);
    expect(binds).toHaveLength(1);
    await close();
  }, 300_000);
});
