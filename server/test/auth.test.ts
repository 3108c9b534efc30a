import { createClient } from "@connectrpc/connect";
import { AuthService, UserService } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bearer, codeOf, refreshCookieOf, signIn, signUp, startTestServer, transport, type TestServer } from "./helpers.js";

let server: TestServer;
beforeAll(async () => {
  server = await startTestServer({ accessTtlSeconds: 2 });
});
afterAll(() => server.stop());

const anonAuth = () => createClient(AuthService, transport(server.url));
const binaryAuth = () => createClient(AuthService, transport(server.url, "binary"));

describe("password sign-up and sign-in", () => {
  it("creates the first account as administrator and signs it in", async () => {
    const s = await signUp(server.url, "alice");
    expect(s.user).toMatch(/^users\/[0-9]+$/);
    expect(s.refreshToken).not.toBe("");
    const me = await s.auth.getCurrentUser({});
    expect(me.user?.username).toBe("alice");
    expect(me.user?.role).toBe(2); // ADMIN
    const second = await signUp(server.url, "bob");
    expect((await second.auth.getCurrentUser({})).user?.role).toBe(3); // USER
  });

  it("answers the texts the client matches, never unauthenticated", async () => {
    for (const [username, password] of [
      ["alice", "wrong"],
      ["nobody", "correct horse"],
    ]) {
      const err = await codeOf(
        anonAuth().signIn({ credentials: { case: "passwordCredentials", value: { username, password } } }),
      );
      expect(err).toEqual({ code: "InvalidArgument", message: "unmatched username and password" });
    }
    const dup = await codeOf(createClient(UserService, transport(server.url)).createUser({ user: { username: "alice", password: "x" } }));
    expect(dup.code).toBe("AlreadyExists");
  });

  it("refuses sign-up when registration is closed", async () => {
    const admin = await signIn(server.url, "alice");
    const { InstanceService } = await import("@quorvale/proto");
    const instance = admin.client(InstanceService);
    const general = await instance.getInstanceSetting({ name: "instance/settings/GENERAL" });
    if (general.value.case !== "generalSetting") throw new Error("no general setting");
    general.value.value.disallowUserRegistration = true;
    await instance.updateInstanceSetting({ setting: general });
    const err = await codeOf(createClient(UserService, transport(server.url)).createUser({ user: { username: "carol", password: "x" } }));
    expect(err.message).toContain("user registration is not allowed");
    general.value.value.disallowUserRegistration = false;
    await instance.updateInstanceSetting({ setting: general });
  });
});

describe("SMS code sign-in", () => {
  const codeFor = (phone: string) => {
    const line = [...server.logs].reverse().find((l) => l.startsWith(`[sms] +86${phone} code `));
    return line?.slice(-6);
  };

  it("signs in with the logged code, creating the account on first use", async () => {
    const phone = "13800000001";
    await anonAuth().sendSmsCode({ phone });
    const code = codeFor(phone);
    expect(code).toMatch(/^[0-9]{6}$/);
    const res = await anonAuth().signIn({ credentials: { case: "smsCredentials", value: { phone, code: code! } } });
    expect(res.user?.username).toBe(phone);
    expect(res.accessToken).not.toBe("");
    // A code works once.
    const again = await codeOf(anonAuth().signIn({ credentials: { case: "smsCredentials", value: { phone, code: code! } } }));
    expect(again.message).toContain("verification code not found or expired");
  });

  it("answers format, rate-limit and wrong-code errors with the matched texts", async () => {
    expect((await codeOf(anonAuth().sendSmsCode({ phone: "12800000000" }))).message).toContain("invalid phone number format");
    const phone = "13900000002";
    await anonAuth().sendSmsCode({ phone });
    const limited = await codeOf(anonAuth().sendSmsCode({ phone }));
    expect(limited).toEqual({ code: "ResourceExhausted", message: "please wait before requesting another code" });
    const right = codeFor(phone)!;
    const wrong = right === "000000" ? "111111" : "000000";
    const bad = await codeOf(anonAuth().signIn({ credentials: { case: "smsCredentials", value: { phone, code: wrong } } }));
    expect(bad.message).toContain("invalid verification code");
    // Five wrong tries burn the code.
    for (let i = 0; i < 4; i++) await codeOf(anonAuth().signIn({ credentials: { case: "smsCredentials", value: { phone, code: wrong } } }));
    const burnt = await codeOf(anonAuth().signIn({ credentials: { case: "smsCredentials", value: { phone, code: right } } }));
    expect(burnt.message).toContain("verification code not found or expired");
  });
});

describe("tokens", () => {
  it("refreshes through the binary RefreshToken call with X-Refresh-Token and rotates the cookie", async () => {
    const s = await signIn(server.url, "bob");
    let setCookie: string | null = null;
    const res = await binaryAuth().refreshToken(
      {},
      { headers: { "X-Refresh-Token": s.refreshToken }, onHeader: (h) => (setCookie = h.get("set-cookie")) },
    );
    expect(res.accessToken).not.toBe("");
    expect(res.accessToken).not.toBe(s.accessToken);
    expect(Number(res.expiresAt?.seconds)).toBeGreaterThan(Date.now() / 1000);
    const rotated = refreshCookieOf(setCookie);
    expect(rotated).toBeTruthy();
    expect(rotated).not.toBe(s.refreshToken);
    const me = await createClient(AuthService, transport(server.url, "json", [bearer(res.accessToken)])).getCurrentUser({});
    expect(me.user?.username).toBe("bob");
    // The cookie works as well as the header, and the JSON form of the call too.
    const viaCookie = await anonAuth().refreshToken({}, { headers: { Cookie: `other=1; memos_refresh=${rotated}` } });
    expect(viaCookie.accessToken).not.toBe("");
  });

  it("lets two windows refresh with the same refresh token at once", async () => {
    const s = await signIn(server.url, "bob");
    const headers = { "X-Refresh-Token": s.refreshToken };
    const [a, b] = await Promise.all([binaryAuth().refreshToken({}, { headers }), binaryAuth().refreshToken({}, { headers })]);
    expect(a.accessToken).not.toBe(b.accessToken);
    for (const token of [a.accessToken, b.accessToken]) {
      expect((await createClient(AuthService, transport(server.url, "json", [bearer(token)])).getCurrentUser({})).user?.username).toBe("bob");
    }
  });

  it("answers unauthenticated for unknown refresh tokens and for expired or unknown access tokens", async () => {
    expect((await codeOf(binaryAuth().refreshToken({}, { headers: { "X-Refresh-Token": "nope" } }))).code).toBe("Unauthenticated");
    expect((await codeOf(binaryAuth().refreshToken({}))).code).toBe("Unauthenticated");
    const unknown = createClient(AuthService, transport(server.url, "json", [bearer("not-a-token")]));
    expect((await codeOf(unknown.getCurrentUser({}))).code).toBe("Unauthenticated");
    expect((await codeOf(anonAuth().getCurrentUser({}))).code).toBe("Unauthenticated");
    const s = await signIn(server.url, "bob");
    await new Promise((r) => setTimeout(r, 2200));
    expect((await codeOf(s.auth.getCurrentUser({}))).code).toBe("Unauthenticated");
  });

  it("revokes the session on sign-out and empties the cookie", async () => {
    const s = await signIn(server.url, "bob");
    let setCookie: string | null = null;
    await s.auth.signOut({}, { headers: { "X-Refresh-Token": s.refreshToken }, onHeader: (h) => (setCookie = h.get("set-cookie")) });
    expect(refreshCookieOf(setCookie)).toBe("");
    expect((await codeOf(binaryAuth().refreshToken({}, { headers: { "X-Refresh-Token": s.refreshToken } }))).code).toBe(
      "Unauthenticated",
    );
    expect((await codeOf(s.auth.getCurrentUser({}))).code).toBe("Unauthenticated");
  });
});
