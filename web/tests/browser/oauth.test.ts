// OAuth2 sign-in with PKCE in Chromium: the sign-in page's provider button, the fake provider's consent
// page on a loopback address of its own, the callback page and the stand-in's code exchange.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeOAuth2, startServer, type FakeOAuth2, type RunningServer } from "@quorvale/server";
import { openPage, stopHarness } from "./harness";

let server: RunningServer;
let oauth: FakeOAuth2;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-oauth-"));
  oauth = await startFakeOAuth2({ clientId: "web-client", clientSecret: "s3cret", user: { sub: "grace", name: "Grace Hopper" } });
  server = await startServer({
    dataDir,
    port: 0,
    log: () => {},
    appLock: { secret: "browser-test-app-lock-key" },
    signIn: {
      identityProviders: [
        {
          name: "identity-providers/9",
          type: "OAUTH2",
          title: "Fake SSO",
          config: {
            oauth2Config: {
              clientId: "web-client",
              clientSecret: "s3cret",
              authUrl: oauth.authUrl,
              tokenUrl: oauth.tokenUrl,
              userInfoUrl: oauth.userInfoUrl,
              scopes: ["openid", "profile"],
              fieldMapping: { identifier: "sub", displayName: "name" },
            },
          },
        },
      ],
    },
  });
  process.env.QV_API_BASE = server.url;
  // The instance has its host already, so "/auth" is the sign-in page.
  const res = await fetch(`${server.url}/memos.api.v1.UserService/CreateUser`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ user: { username: "host", password: "host-password" } }),
  });
  expect(res.status).toBe(200);
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  await oauth?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

async function open() {
  const opened = await openPage("tests/browser/pages/frame-blank.html");
  const signIns: string[] = [];
  opened.page.on("request", (r) => {
    if (/AuthService\/SignIn$/.test(new URL(r.url()).pathname)) signIns.push(r.postData() ?? "");
  });
  await opened.page.context().addInitScript(() => {
    if (!sessionStorage.getItem("__qv_seeded")) {
      sessionStorage.setItem("__qv_seeded", "1");
      localStorage.setItem("memos-locale", "en");
    }
    // A test may ask for the stored verifier to be spoilt before the callback page reads it.
    if (location.pathname === "/auth/callback" && sessionStorage.getItem("__qv_spoil_verifier")) {
      const record = JSON.parse(sessionStorage.getItem("oauth_state") ?? "{}");
      record.codeVerifier = "A".repeat(43);
      sessionStorage.setItem("oauth_state", JSON.stringify(record));
    }
  });
  await opened.page.goto(new URL("/auth", opened.page.url()).href);
  return { ...opened, signIns };
}

/** From the sign-in page to the provider's consent page, agreeing to the terms on the way. */
async function toConsent(page: Page) {
  await page.click("[data-testid=provider-oauth2-9]");
  await page.click("[data-testid=agreement-confirm]");
  await page.waitForURL((u) => u.origin === oauth.url);
  const url = new URL(page.url());
  expect([...url.searchParams.keys()]).toEqual(["client_id", "redirect_uri", "state", "response_type", "scope", "code_challenge", "code_challenge_method"]);
  expect(url.search).toContain("&scope=openid%20profile&");
  return url;
}

const callbackError = (page: Page) => page.locator("[data-testid=auth-callback-error]").innerText();

describe("OAuth2 sign-in in a browser", () => {
  it("goes from the provider button through consent to the callback and signs in", async () => {
    const { page, signIns, close } = await open();
    await page.waitForSelector("[data-testid=provider-oauth2-9]");
    const appOrigin = new URL(page.url()).origin;
    expect(await page.getAttribute("[data-testid=provider-oauth2-9]", "aria-label")).toBe("Fake SSO");
    const consentUrl = await toConsent(page);
    expect(consentUrl.searchParams.get("redirect_uri")).toBe(`${appOrigin}/auth/callback`);
    await page.click("#allow");
    await page.waitForFunction(() => location.pathname === "/");
    await page.waitForSelector("[data-testid=sidebar]");
    expect(await page.evaluate(() => localStorage.getItem("memos_access_token"))).toBeTruthy();
    expect(await page.evaluate(() => sessionStorage.getItem("oauth_state"))).toBeNull();
    expect(signIns).toHaveLength(1);
    const sent = JSON.parse(signIns[0]!).ssoCredentials;
    expect(sent).toMatchObject({ idpId: 9, redirectUri: consentUrl.searchParams.get("redirect_uri") });
    expect(sent.codeVerifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(oauth.tokenRequests.at(-1)?.code_verifier).toBe(sent.codeVerifier);
    await close();
  });

  it("shows the exchange's failure when the verifier does not match, and refuses the same callback again", async () => {
    const { page, signIns, close } = await open();
    await page.waitForSelector("[data-testid=provider-oauth2-9]");
    await page.evaluate(() => sessionStorage.setItem("__qv_spoil_verifier", "1"));
    await toConsent(page);
    await page.click("#allow");
    await page.waitForSelector("[data-testid=auth-callback-error]");
    expect(await callbackError(page)).toBe("[invalid_argument] failed to exchange the authorization code: invalid_grant: code verifier does not match");
    expect(await page.evaluate(() => localStorage.getItem("memos_access_token"))).toBeNull();
    expect(signIns).toHaveLength(1);

    await page.evaluate(() => sessionStorage.removeItem("__qv_spoil_verifier"));
    await page.reload();
    await page.waitForSelector("[data-testid=auth-callback-error]");
    expect(await callbackError(page)).toBe(
      "Failed to authorize. Invalid or expired state parameter. This may indicate a CSRF attack attempt.",
    );
    expect(signIns).toHaveLength(1);
    await close();
  });

  it("shows the provider's error and description, calls no server and keeps the record", async () => {
    const { page, signIns, close } = await open();
    await page.waitForSelector("[data-testid=provider-oauth2-9]");
    await toConsent(page);
    await page.click("#deny");
    await page.waitForSelector("[data-testid=auth-callback-error]");
    expect(await callbackError(page)).toBe("OAuth error: access_denied\nThe user denied access");
    expect(signIns).toHaveLength(0);
    expect(await page.evaluate(() => sessionStorage.getItem("oauth_state"))).not.toBeNull();
    await close();
  });

  it("shows each malformed or unknown callback's reason without a server call", async () => {
    const cases = [
      ["/auth/callback?code=abc", "Failed to authorize. Missing authorization code or state parameter."],
      ["/auth/callback?code=&state=s", "Failed to authorize. Missing authorization code or state parameter."],
      ["/auth/callback?code=abc&state=unknown", "Failed to authorize. Invalid or expired state parameter. This may indicate a CSRF attack attempt."],
      [
        "/auth/callback?error=server_error&error_description=Try%2520later&error_uri=https%3A%2F%2Fidp.example%2Fhelp&code=x&state=y",
        "OAuth error: server_error\nTry later\nMore info: https://idp.example/help",
      ],
    ];
    const { page, signIns, close } = await open();
    for (const [route, message] of cases) {
      await page.goto(new URL(route!, page.url()).href);
      await page.waitForSelector("[data-testid=auth-callback-error]");
      expect(await callbackError(page), route).toBe(message);
    }
    expect(signIns).toHaveLength(0);
    await close();
  });
});
