// Sign-in through outside providers against the fakes of src/fakes, each on a loopback address of its own.
import { createClient } from "@connectrpc/connect";
import { createHash, randomBytes } from "node:crypto";
import { AuthService, IdentityProviderService } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeOAuth2, type FakeOAuth2 } from "../src/fakes/oauth2.js";
import { codeOf, startTestServer, transport, type TestServer } from "./helpers.js";

let server: TestServer;
let oauth: FakeOAuth2;
const REDIRECT = "http://127.0.0.1:5173/auth/callback";

beforeAll(async () => {
  oauth = await startFakeOAuth2({ clientId: "web-client", clientSecret: "s3cret", user: { sub: "ada", name: "Ada Lovelace" } });
  server = await startTestServer({
    signIn: {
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
      ],
    },
  });
});
afterAll(async () => {
  await server.stop();
  await oauth.close();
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
