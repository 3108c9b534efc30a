// Sign-in through outside providers against the fakes of src/fakes, each on a loopback address of its own.
import { createClient } from "@connectrpc/connect";
import { createHash, randomBytes } from "node:crypto";
import { AuthService, IdentityProviderService, UserService, WechatAssistantService } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeApple, type FakeApple } from "../src/fakes/apple.js";
import { startFakeOAuth2, type FakeOAuth2 } from "../src/fakes/oauth2.js";
import { startFakeWechat, type FakeWechat } from "../src/fakes/wechat.js";
import { SignInRequest_WechatCredentials_Client as Client } from "@quorvale/proto";
import { bearer, codeOf, startTestServer, transport, type TestServer } from "./helpers.js";

let server: TestServer;
let oauth: FakeOAuth2;
let apple: FakeApple;
let wechat: FakeWechat;
const REDIRECT = "http://127.0.0.1:5173/auth/callback";

beforeAll(async () => {
  oauth = await startFakeOAuth2({ clientId: "web-client", clientSecret: "s3cret", user: { sub: "ada", name: "Ada Lovelace" } });
  apple = await startFakeApple({ clientId: "com.quorvale.web", user: { sub: "apple-001", firstName: "Tim", lastName: "Apple" } });
  wechat = await startFakeWechat();
  server = await startTestServer({
    wechatAssistantUrl: "https://assistant.example/open",
    signIn: {
      apple: { clientId: "com.quorvale.web", issuer: apple.issuer, keysUrl: apple.keysUrl },
      wechat: { apiOrigin: wechat.apiOrigin },
      identityProviders: [
        {
          name: "identity-providers/4",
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
        { name: "identity-providers/5", type: "WECHAT", title: "WeChat", config: { wechatConfig: { webAppId: "wxweb", webAppSecret: "wxsecret" } } },
      ],
    },
  });
});
afterAll(async () => {
  await server.stop();
  await oauth.close();
  await apple.close();
  await wechat.close();
});

const auth = () => createClient(AuthService, transport(server.url));

/** Runs the provider's consent with Continue and answers the code it sends back. */
async function consent(challenge: string, redirectUri = REDIRECT): Promise<string> {
  const q = new URLSearchParams({ client_id: "web-client", redirect_uri: redirectUri, state: "s", response_type: "code", code_challenge: challenge, code_challenge_method: "S256", decision: "allow" });
  const res = await fetch(`${oauth.url}/decide?${q}`, { redirect: "manual" });
  return new URL(res.headers.get("location")!).searchParams.get("code")!;
}

function pkce() {
  const verifier = randomBytes(32).toString("base64url");
  return { verifier, challenge: createHash("sha256").update(verifier).digest("base64url") };
}

const sso = (code: string, codeVerifier: string, redirectUri = REDIRECT) =>
  auth().signIn({ credentials: { case: "ssoCredentials", value: { idpId: 4, code, redirectUri, codeVerifier } } });

describe("OAuth2 sign-in", () => {
  it("lists the provider without its secret or server-side addresses", async () => {
    const list = await createClient(IdentityProviderService, transport(server.url)).listIdentityProviders({});
    const c = list.identityProviders[0]!.config!.config;
    expect(c.case).toBe("oauth2Config");
    if (c.case !== "oauth2Config") return;
    expect(c.value).toMatchObject({ clientId: "web-client", clientSecret: "", tokenUrl: "", userInfoUrl: "", authUrl: oauth.authUrl, scopes: ["openid", "profile"] });
  });

  it("exchanges the code with the verifier, creates the account once and signs it in again later", async () => {
    const first = pkce();
    const a = await sso(await consent(first.challenge), first.verifier);
    expect(a.accessToken).not.toBe("");
    expect(a.user?.displayName).toBe("Ada Lovelace");
    expect(oauth.tokenRequests.at(-1)).toMatchObject({ code_verifier: first.verifier, redirect_uri: REDIRECT, client_secret: "s3cret" });
    const second = pkce();
    const b = await sso(await consent(second.challenge), second.verifier);
    expect(b.user?.name).toBe(a.user?.name);
  });

  it.each([
    ["a wrong verifier", (p: { verifier: string }) => ({ verifier: p.verifier.slice(1) + "A", redirect: REDIRECT }), "code verifier does not match"],
    ["another redirect URI", (p: { verifier: string }) => ({ verifier: p.verifier, redirect: "http://127.0.0.1:5173/other" }), "redirect_uri does not match"],
  ])("refuses %s with the provider's reason", async (_name, change, reason) => {
    const p = pkce();
    const code = await consent(p.challenge);
    const { verifier, redirect } = change(p);
    const err = await codeOf(sso(code, verifier, redirect));
    expect(err).toEqual({ code: "InvalidArgument", message: `failed to exchange the authorization code: invalid_grant: ${reason}` });
  });

  it("refuses a code used twice", async () => {
    const p = pkce();
    const code = await consent(p.challenge);
    await sso(code, p.verifier);
    expect((await codeOf(sso(code, p.verifier))).message).toContain("code already used");
  });
});

/** Apple's consent with Continue or Cancel: the fields it posts to the redirect URI. */
async function appleAnswer(decision: "continue" | "cancel", state = "st"): Promise<URLSearchParams> {
  const res = await fetch(`${apple.url}/auth/decide`, { method: "POST", body: new URLSearchParams({ decision, state, redirect_uri: `${server.url}/api/v1/auth/apple/callback` }) });
  const page = await res.text();
  const fields = new URLSearchParams();
  for (const m of page.matchAll(/name="([^"]+)" value="([^"]*)"/g)) fields.set(m[1]!, m[2]!.replace(/&quot;/g, '"').replace(/&amp;/g, "&"));
  return fields;
}

describe("Sign in with Apple", () => {
  it("signs in with the identity token and keeps the given name; a spoilt token is refused", async () => {
    const token = (await appleAnswer("continue")).get("id_token")!;
    const a = await auth().signIn({ credentials: { case: "appleCredentials", value: { identityToken: token, givenName: "Tim", familyName: "Apple" } } });
    expect(a.user?.displayName).toBe("Tim Apple");
    const [h, p, sig] = token.split(".");
    const claims = JSON.parse(Buffer.from(p!, "base64url").toString());
    const forged = `${h}.${Buffer.from(JSON.stringify({ ...claims, sub: "someone-else" })).toString("base64url")}.${sig}`;
    const err = await codeOf(auth().signIn({ credentials: { case: "appleCredentials", value: { identityToken: forged, givenName: "", familyName: "" } } }));
    expect(err).toEqual({ code: "InvalidArgument", message: "invalid identity token: bad signature" });
  });

  it("the callback endpoint sends the token in the fragment and an error in the query", async () => {
    const post = async (fields: URLSearchParams) =>
      (await fetch(`${server.url}/api/v1/auth/apple/callback`, { method: "POST", body: fields, redirect: "manual" })).headers.get("location")!;
    const ok = await post(await appleAnswer("continue", "s1"));
    expect(ok).toMatch(/^\/auth\/apple-callback#id_token=[^&]+&state=s1&user=/);
    expect(await post(await appleAnswer("cancel"))).toBe("/auth/apple-callback?error=user_cancelled_authorize");
  });
});

describe("WeChat", () => {
  const wx = (code: string, state: string, client = Client.WEB) =>
    auth().signIn({ credentials: { case: "wechatCredentials", value: { client, code, state } } });

  it("signs in with a code and a state this server issued, each state once", async () => {
    wechat.setUser({ unionid: "u-1", nickname: "Lin" });
    const { state } = await auth().createWechatOAuthState({});
    const a = await wx(wechat.issueCode(), state);
    expect(a.user?.displayName).toBe("Lin");
    expect(await codeOf(wx(wechat.issueCode(), state))).toEqual({ code: "InvalidArgument", message: "invalid or expired wechat oauth state" });
    expect((await codeOf(wx(wechat.issueCode(), "never-issued"))).message).toBe("invalid or expired wechat oauth state");
  });

  it("asks a first sign-in for a phone number and finishes it with the SMS code", async () => {
    server.testing.configureSignIn({ wechat: { apiOrigin: wechat.apiOrigin, requirePhone: true } });
    try {
      wechat.setUser({ unionid: "u-phone", nickname: "Mei" });
      const { state } = await auth().createWechatOAuthState({});
      const first = await wx(wechat.issueCode(), state);
      expect(first.accessToken).toBe("");
      expect(first.wechatPendingTicket).not.toBe("");
      await auth().sendSmsCode({ phone: "13912345678" });
      const code = /\+8613912345678 code (\d{6})/.exec(server.logs.join("\n"))![1]!;
      const done = await auth().completeWechatSignIn({ ticket: first.wechatPendingTicket, phone: "13912345678", smsCode: code });
      expect(done.accessToken).not.toBe("");
      // Known now: the next sign-in needs no phone.
      const { state: again } = await auth().createWechatOAuthState({});
      expect((await wx(wechat.issueCode(), again)).user?.name).toBe(done.user?.name);
    } finally {
      server.testing.configureSignIn({ wechat: { apiOrigin: wechat.apiOrigin } });
    }
  });

  it("binds and unbinds for the signed-in user; the official account's code needs no state", async () => {
    const signUp = await createClient((await import("@quorvale/proto")).UserService, transport(server.url)).createUser({ user: { username: "binder", password: "pw" } });
    const session = await auth().signIn({ credentials: { case: "passwordCredentials", value: { username: "binder", password: "pw" } } });
    const mine = createClient(AuthService, transport(server.url, "json", [bearer(session.accessToken)]));
    wechat.setUser({ unionid: "u-bind", nickname: "Bo", headimgurl: "https://img.example/bo.png" });
    const { state } = await mine.createWechatOAuthState({});
    await mine.bindWechat({ code: wechat.issueCode(), idpId: 5, client: Client.WEB, state });
    expect(await mine.getCurrentUserBindings({})).toMatchObject({ wechatBound: true, wechatNickname: "Bo", wechatAvatarUrl: "https://img.example/bo.png" });
    expect(signUp.name).toBe(session.user?.name);
    // The same WeChat account cannot go to another user.
    await createClient((await import("@quorvale/proto")).UserService, transport(server.url)).createUser({ user: { username: "binder2", password: "pw" } });
    const second = await auth().signIn({ credentials: { case: "passwordCredentials", value: { username: "binder2", password: "pw" } } });
    const theirs = createClient(AuthService, transport(server.url, "json", [bearer(second.accessToken)]));
    const { state: s2 } = await theirs.createWechatOAuthState({});
    expect((await codeOf(theirs.bindWechat({ code: wechat.issueCode(), idpId: 5, client: Client.WEB, state: s2 }))).message).toBe(
      "this wechat account is already bound to another user",
    );
    await mine.unbindWechat({});
    expect((await mine.getCurrentUserBindings({})).wechatBound).toBe(false);
    expect((await codeOf(mine.unbindWechat({}))).message).toBe("no wechat account bound");
    await mine.bindWechat({ code: wechat.issueCode(), idpId: 0, client: Client.MP, state: "" });
    expect((await mine.getCurrentUserBindings({})).wechatBound).toBe(true);
  });

  it("a binding known only by its open id is bound but not ready; the assistant's status follows the binding", async () => {
    await createClient(UserService, transport(server.url)).createUser({ user: { username: "openid-only", password: "pw" } });
    const session = await auth().signIn({ credentials: { case: "passwordCredentials", value: { username: "openid-only", password: "pw" } } });
    const headers = [bearer(session.accessToken)];
    const mine = createClient(AuthService, transport(server.url, "json", headers));
    const assistant = createClient(WechatAssistantService, transport(server.url, "json", headers));
    expect(await assistant.getWechatAssistantStatus({})).toMatchObject({ bound: false, openUrl: "https://assistant.example/open" });
    wechat.setUser({ unionid: "u-open", nickname: "Ke", withoutUnionid: true });
    await mine.bindWechat({ code: wechat.issueCode(), idpId: 0, client: Client.MP, state: "" });
    expect(await mine.getCurrentUserBindings({})).toMatchObject({ wechatBound: true, wechatUnionidReady: false, wechatNickname: "Ke" });
    expect((await assistant.getWechatAssistantStatus({})).bound).toBe(true);
    // The same person answered with the union id later is another identity, and a ready one.
    await mine.unbindWechat({});
    wechat.setUser({ unionid: "u-open", nickname: "Ke" });
    await mine.bindWechat({ code: wechat.issueCode(), idpId: 0, client: Client.MP, state: "" });
    expect(await mine.getCurrentUserBindings({})).toMatchObject({ wechatBound: true, wechatUnionidReady: true });
  });
});
