// The transport against the real stand-in server over HTTP on 127.0.0.1, as a page of the shell.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { ConnectError, Code } from "@connectrpc/connect";
import { startServer, type RunningServer } from "@quorvale/server";
import { FakeShell, openShellPage, type ShellPage } from "../../tests/fakes/shell";

let server: RunningServer;
let dataDir: string;
const logs: string[] = [];

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-transport-"));
  server = await startServer({ dataDir, port: 0, log: (l) => logs.push(l) });
});

afterAll(async () => {
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.doUnmock("../../platform/http");
});

const RPC = (method: string) => `/memos.api.v1.${method}`;
const calls = (page: ShellPage, method: string) => page.sent.filter((r) => new URL(r.url).pathname === RPC(method));

let counter = 0;

/** A fresh account, signed in through the page's own sign-in path. */
async function signedInPage(shell = new FakeShell(), hash = "#/"): Promise<{ page: ShellPage; shell: FakeShell; username: string }> {
  const page = await openShellPage(shell, { apiBase: server.url, hash });
  const username = `user${++counter}${Date.now() % 100000}`;
  const { userServiceClient, authServiceClient } = page.api;
  await userServiceClient.createUser({ user: { username, password: "pw-1" } });
  const answer = await authServiceClient.signIn({ credentials: { case: "passwordCredentials", value: { username, password: "pw-1" } } });
  const navigate = vi.fn();
  await page.session.acceptSignInResponse(answer, "/", false, { navigate, completeSignIn: async () => {} });
  expect(navigate).toHaveBeenCalledWith("/", { replace: false });
  return { page, shell, username };
}

describe("signing in", () => {
  it("keeps the access token in memory, local storage and the shell, and the refresh token in the shell's file", async () => {
    const { page, shell } = await signedInPage();
    const token = page.api.getAccessToken();
    expect(token).toBeTruthy();
    expect(page.storage.getItem("memos_access_token")).toBe(token);
    const expires = page.storage.getItem("memos_token_expires_at")!;
    expect(expires).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect([shell.token, shell.expires]).toEqual([token, expires]);
    expect(shell.refreshFile).toMatch(/\S{16,}/);

    const signIn = calls(page, "AuthService/SignIn")[0];
    expect(signIn.headers["x-client-platform"]).toBe("desktop");
    expect(signIn.headers["x-client-version"]).toBe("1.7.6");
    expect(signIn.headers.authorization).toBeUndefined();
    expect(signIn.headers["x-refresh-token"]).toBeUndefined();
  });

  it("maps the server's refusals to the sign-in texts", async () => {
    const { page, username } = await signedInPage();
    const { authServiceClient, signInErrorKey } = page.api;
    const failure = async (p: Promise<unknown>) => p.then(() => undefined, (e: unknown) => e);
    const phone = `139${String(Date.now()).slice(-8)}`;
    const cases: [() => Promise<unknown>, string][] = [
      [() => authServiceClient.signIn({ credentials: { case: "passwordCredentials", value: { username, password: "wrong" } } }), "auth.error-unmatched-credentials"],
      [() => authServiceClient.signIn({ credentials: { case: "smsCredentials", value: { phone, code: "123456" } } }), "auth.error-code-expired"],
      [() => authServiceClient.sendSmsCode({ phone: "12345678901" }), "auth.error-phone-format"],
    ];
    for (const [call, key] of cases) expect(signInErrorKey(await failure(call()))).toBe(key);

    await authServiceClient.sendSmsCode({ phone });
    const code = logs.map((l) => new RegExp(`\\+86${phone} code (\\d{6})`).exec(l)?.[1]).find(Boolean)!;
    const wrong = code === "000000" ? "111111" : "000000";
    const bad = await failure(authServiceClient.signIn({ credentials: { case: "smsCredentials", value: { phone, code: wrong } } }));
    expect(signInErrorKey(bad)).toBe("auth.error-code-invalid");
    expect(signInErrorKey(await failure(authServiceClient.sendSmsCode({ phone })))).toBe("auth.error-code-rate-limited");
    const ok = await authServiceClient.signIn({ credentials: { case: "smsCredentials", value: { phone, code } } });
    expect(ok.accessToken).toBeTruthy();
    // A code works once.
    const reused = await failure(authServiceClient.signIn({ credentials: { case: "smsCredentials", value: { phone, code } } }));
    expect(signInErrorKey(reused)).toBe("auth.error-code-expired");
  });
});

describe("refresh", () => {
  it("refreshes once for ten calls started together near expiry, and all ten carry the new token", async () => {
    const { page, shell } = await signedInPage();
    const { api } = page;
    const oldToken = api.getAccessToken()!;
    const oldRefresh = shell.refreshFile;
    // 20 s left: inside the 30 s margin.
    api.setAccessToken(oldToken, new Date(Date.now() + 20_000));
    page.sent.length = 0;

    const answers = await Promise.all(Array.from({ length: 10 }, () => api.authServiceClient.getCurrentUser({})));
    expect(answers.every((a) => a.user?.name)).toBe(true);

    const refreshes = calls(page, "AuthService/RefreshToken");
    expect(refreshes).toHaveLength(1);
    expect(refreshes[0].headers["x-refresh-token"]).toBe(oldRefresh);
    expect(refreshes[0].headers["content-type"]).toBe("application/proto");
    expect(refreshes[0].headers.authorization).toBeUndefined();

    const newToken = api.getAccessToken()!;
    expect(newToken).not.toBe(oldToken);
    const gets = calls(page, "AuthService/GetCurrentUser");
    expect(gets).toHaveLength(10);
    expect(new Set(gets.map((g) => g.headers.authorization))).toEqual(new Set([`Bearer ${newToken}`]));
    // The rotated refresh token came back as a cookie and replaced the file.
    expect(shell.refreshFile).toBeTruthy();
    expect(shell.refreshFile).not.toBe(oldRefresh);
    expect(shell.token).toBe(newToken);
    expect(api.isAccessTokenExpiringSoon()).toBe(false);
  });

  it("does not refresh a token with 31 s left, and refreshes one with 30 s or no expiry", async () => {
    const { page } = await signedInPage();
    const { api } = page;
    const t = api.getAccessToken()!;
    const now = Date.now();
    for (const [ms, soon] of [[31_000, false], [30_000, true], [null, true]] as const) {
      api.setAccessToken(t, ms === null ? undefined : new Date(now + ms));
      expect(api.isAccessTokenExpiringSoon(now), String(ms)).toBe(soon);
    }
  });

  it("retries a call answered unauthenticated once, marked X-Retry, after one refresh", async () => {
    const { page } = await signedInPage();
    const { api } = page;
    // A token the server does not know, which the page believes good for an hour.
    api.setAccessToken("unknown-token", new Date(Date.now() + 3_600_000));
    page.sent.length = 0;

    const answer = await api.authServiceClient.getCurrentUser({});
    expect(answer.user?.name).toMatch(/^users\/\d+$/);
    const seen = page.sent.map((r) => [new URL(r.url).pathname, r.status, r.headers["x-retry"] ?? null]);
    expect(seen).toEqual([
      [RPC("AuthService/GetCurrentUser"), 401, null],
      [RPC("AuthService/RefreshToken"), 200, null],
      [RPC("AuthService/GetCurrentUser"), 200, "true"],
    ]);
    expect(page.sent[2].headers.authorization).toBe(`Bearer ${api.getAccessToken()}`);
  });

  it("passes a permission error on without refreshing or retrying, and the session stays", async () => {
    const { page } = await signedInPage();
    const { api } = page;
    page.sent.length = 0;
    const err = await api.userServiceClient.getUserSetting({ name: "users/999999/settings/GENERAL" }).then(
      () => undefined,
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(ConnectError);
    expect((err as ConnectError).code).toBe(Code.PermissionDenied);
    expect(page.sent).toHaveLength(1);
    expect(api.getAccessToken()).toBeTruthy();
    expect(page.events).toEqual([]);
  });

  it.each([
    ["#/todo", ["#/auth"]],
    ["#/note-window/abc", []],
    ["#/auth/signup", []],
  ])("a refused refresh on %s ends the session (navigation %j) and the call is not sent", async (hash, navigations) => {
    const { page, shell } = await signedInPage(new FakeShell(), hash);
    const { api } = page;
    shell.refreshFile = "revoked-or-unknown";
    api.setAccessToken(api.getAccessToken(), new Date(Date.now() + 5_000));
    page.sent.length = 0;

    const err = await api.memoServiceClient.listMemos({}).then(
      () => undefined,
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(ConnectError);
    expect((err as ConnectError).code).toBe(Code.Unauthenticated);
    expect((err as ConnectError).rawMessage).toBe("Session expired");
    expect(page.sent.map((r) => new URL(r.url).pathname)).toEqual([RPC("AuthService/RefreshToken")]);
    expect(page.events).toEqual(["auth-session-rejected"]);
    expect(page.replaced).toEqual(navigations);
    expect(api.getAccessToken()).toBeNull();
    expect(page.storage.getItem("memos_access_token")).toBeNull();
    expect(page.storage.getItem("memos_token_expires_at")).toBeNull();
    await vi.waitFor(() => expect([shell.token, shell.expires, shell.refreshFile]).toEqual([null, null, null]));
  });

  it("keeps the session when the refresh fails for want of network", async () => {
    const { page, shell } = await signedInPage();
    const { api } = page;
    const token = api.getAccessToken();
    const refresh = shell.refreshFile;
    api.setAccessToken(token, new Date(Date.now() + 5_000));
    page.setOffline(true);
    const err = await api.memoServiceClient.listMemos({}).then(
      () => undefined,
      (e: unknown) => e,
    );
    expect(api.isAuthError(err)).toBe(false);
    expect(page.events).toEqual([]);
    expect(api.getAccessToken()).toBe(token);
    expect(shell.refreshFile).toBe(refresh);
  });

  it("signs out: the server revokes the refresh token and the shell's file is emptied", async () => {
    const { page, shell } = await signedInPage();
    const refresh = shell.refreshFile;
    await page.api.authServiceClient.signOut({});
    const signOut = calls(page, "AuthService/SignOut")[0];
    expect(signOut.headers["x-refresh-token"]).toBe(refresh);
    expect(shell.refreshFile).toBeNull();
    // The old refresh token is dead on the server too.
    shell.refreshFile = refresh;
    await expect(page.api.forceRefreshAccessToken()).rejects.toMatchObject({ code: Code.Unauthenticated });
  });
});

describe("where tokens may go", () => {
  const foreign = "https://elsewhere.example";
  const cannedForeign = (url: string) =>
    url.startsWith(foreign)
      ? new Response("{}", { status: 200, headers: { "set-cookie": "memos_refresh=planted; Path=/" } })
      : undefined;

  it("sends the refresh token only to the API's own refresh and sign-out paths", async () => {
    const shell = new FakeShell();
    shell.refreshFile = "secret-refresh";
    const page = await openShellPage(shell, { apiBase: server.url, intercept: (u) => cannedForeign(u) ?? new Response("{}") });
    const { appFetch, API_BASE_URL } = page.api;
    const targets: [string, boolean][] = [
      [`${API_BASE_URL}/memos.api.v1.AuthService/RefreshToken`, true],
      [`${API_BASE_URL}/api/v1/auth/signout`, true],
      [`${API_BASE_URL}/api/v1/other?next=/api/v1/auth/refresh`, false],
      [`${API_BASE_URL}/x/memos.api.v1.AuthService/RefreshToken`, false],
      [`${foreign}/memos.api.v1.AuthService/RefreshToken`, false],
      [`${foreign}/?u=${API_BASE_URL}/api/v1/auth/refresh`, false],
    ];
    for (const [url] of targets) await appFetch(url, { method: "POST" });
    expect(page.sent.map((r) => [r.url, r.headers["x-refresh-token"] === "secret-refresh"])).toEqual(targets);
  });

  it("keeps the bearer token and cookies of other origins apart from the API's", async () => {
    const { page, shell } = await signedInPage();
    const { appFetch, authHeaders, fetchWithAuth } = page.api;
    const refresh = shell.refreshFile;
    page.sent.length = 0;
    const p = await openShellPage(shell, { apiBase: server.url, intercept: cannedForeign, storage: page.storage });
    await p.api.appFetch(`${foreign}/img.png`, { headers: p.api.authHeaders() });
    await p.api.fetchWithAuth(`${foreign}/doc.pdf`);
    expect(p.sent.map((r) => r.headers.authorization ?? null)).toEqual([null, null]);
    expect(shell.refreshFile).toBe(refresh);
    // The same from the first page's copy, to the API: the bearer goes.
    await appFetch(`${server.url}/api/v1/activity`, { method: "POST", headers: { ...authHeaders(), "Content-Type": "application/json" }, body: "{}" });
    await fetchWithAuth(`${server.url}/file/none/none`);
    expect(page.sent.map((r) => r.headers.authorization)).toEqual([`Bearer ${page.api.getAccessToken()}`, `Bearer ${page.api.getAccessToken()}`]);
  });

  it.each([
    [["memos_refresh=abc; Path=/; HttpOnly"], "abc"],
    [["theme=dark", "memos_refresh= ; Max-Age=0"], ""],
    [["xmemos_refresh=abc", "memos_refresh_old=def"], undefined],
    [["a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT", "memos_refresh=r2; Path=/"], "r2"],
    [[], undefined],
  ])("reads the refresh cookie by exact name from %j", async (cookies, expected) => {
    const page = await openShellPage(new FakeShell(), { apiBase: server.url });
    const h = new Headers();
    for (const c of cookies) h.append("set-cookie", c);
    expect(page.api.refreshCookieValue(h)).toBe(expected);
    // A shell that joins the headers into one text reads the same.
    expect(page.api.refreshCookieValue(new Headers(cookies.length ? { "set-cookie": cookies.join(", ") } : {}))).toBe(expected);
  });
});

describe("the session at start-up", () => {
  const snapshotOf = (name: string) =>
    JSON.stringify({ user: { name, username: "offline-user", displayName: "Offline User" }, general: { locale: "en" }, webhooks: null, shortcuts: [] });

  it("keeps the snapshot's user and every token when the server cannot be reached", async () => {
    const { page, shell } = await signedInPage();
    const user = (await page.api.authServiceClient.getCurrentUser({})).user!;
    page.storage.setItem("quorvale.startup.auth.v1", snapshotOf(user.name));
    const snapshot = page.storage.getItem("quorvale.startup.auth.v1");
    const refresh = shell.refreshFile;
    // A restart: a new page over the same storage and shell, without network.
    shell.token = shell.expires = null;
    const restarted = await openShellPage(shell, { apiBase: server.url, storage: page.storage });
    restarted.setOffline(true);
    const store = new restarted.authStore.AuthStore();
    expect(store.getState()).toMatchObject({ currentUser: { name: user.name }, isInitialized: true, isLoading: true });
    await store.initialize();
    expect(store.getState()).toMatchObject({ currentUser: { name: user.name, displayName: "Offline User" }, isInitialized: true, isLoading: false });
    expect(restarted.storage.getItem("quorvale.startup.auth.v1")).toBe(snapshot);
    expect(restarted.api.getAccessToken()).toBe(page.api.getAccessToken());
    expect(shell.refreshFile).toBe(refresh);

    // Back online, the same page confirms the user against the server and mirrors the token to the shell.
    restarted.setOffline(false);
    await store.initialize();
    expect(store.getState().currentUser?.username).toBe(user.username);
    expect(shell.token).toBe(restarted.api.getAccessToken());
  });

  it("keeps the tokens without a snapshot too when offline, but signs out on an authentication error", async () => {
    const { page, shell } = await signedInPage();
    const refresh = shell.refreshFile;
    const offline = await openShellPage(shell, { apiBase: server.url, storage: page.storage });
    offline.setOffline(true);
    const store = new offline.authStore.AuthStore();
    await store.initialize();
    expect(store.getState()).toMatchObject({ currentUser: undefined, isInitialized: true });
    expect(offline.api.getAccessToken()).toBeTruthy();
    expect(shell.refreshFile).toBe(refresh);

    // After a restart (the shell's store starts empty) the server refuses the session: everything goes.
    shell.token = shell.expires = null;
    shell.refreshFile = "revoked";
    const refused = await openShellPage(shell, { apiBase: server.url, storage: page.storage });
    refused.storage.setItem("memos_access_token", "unknown-token");
    refused.storage.setItem("quorvale.startup.auth.v1", snapshotOf("users/1"));
    const store2 = new refused.authStore.AuthStore();
    expect(store2.getState().currentUser?.name).toBe("users/1");
    await store2.initialize();
    expect(store2.getState()).toMatchObject({ currentUser: undefined, isInitialized: true, isLoading: false });
    expect(refused.storage.getItem("memos_access_token")).toBeNull();
    expect(refused.storage.getItem("quorvale.startup.auth.v1")).toBeNull();
    await vi.waitFor(() => expect(shell.refreshFile).toBeNull());
  });

  it("instance context: three tries 300 and 600 ms apart; a snapshot stands in for a failed start", async () => {
    const page = await openShellPage(new FakeShell(), { apiBase: server.url });
    page.setOffline(true);
    const pauses: number[] = [];
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const bare = new page.instanceStore.InstanceStore(undefined, async (ms) => void pauses.push(ms));
    await bare.initialize();
    expect(pauses).toEqual([300, 600]);
    expect(bare.getState()).toMatchObject({ isInitialized: true, isLoading: false, hasError: true });
    expect(errors.mock.calls.map((c) => String(c[0]))).toEqual([
      "Failed to initialize instance (attempt 1/3):",
      "Failed to initialize instance (attempt 2/3):",
      "Failed to initialize instance (attempt 3/3):",
      "Failed to initialize instance:",
    ]);

    page.setOffline(false);
    await bare.initialize();
    const state = bare.getState();
    expect(state.hasError).toBe(false);
    expect(state.settings.map((s) => s.name)).toEqual(["instance/settings/GENERAL", "instance/settings/MEMO_RELATED"]);
    expect(page.storage.getItem("quorvale.startup.instance.v1")).toBeTruthy();

    page.setOffline(true);
    const hydrated = new page.instanceStore.InstanceStore(undefined, async () => {});
    expect(hydrated.getState()).toMatchObject({ isInitialized: true, isLoading: true });
    await hydrated.initialize();
    expect(hydrated.getState()).toMatchObject({ hasError: false, isLoading: false, profile: state.profile });
    errors.mockRestore();
  });
});
