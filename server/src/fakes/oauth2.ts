// A fake OAuth2 provider (authorisation code with PKCE S256): a consent page, a token endpoint that
// checks the code once, its redirect URI and the verifier, and a user-info endpoint.
import { createHash } from "node:crypto";
import { escapeHtml, html, json, redirect, startFake, token, type FakeServer } from "./common.js";

export interface FakeOAuth2Options {
  host?: string;
  clientId: string;
  clientSecret: string;
  user: { sub: string; name: string; email?: string };
}

export interface FakeOAuth2 extends FakeServer {
  authUrl: string;
  tokenUrl: string;
  userInfoUrl: string;
  /** Every token request's form, in order. */
  tokenRequests: Record<string, string>[];
}

interface Grant {
  clientId: string;
  redirectUri: string;
  challenge: string;
  used: boolean;
  expires: number;
}

const s256 = (verifier: string) => createHash("sha256").update(verifier).digest("base64url");

export async function startFakeOAuth2(opts: FakeOAuth2Options): Promise<FakeOAuth2> {
  const grants = new Map<string, Grant>();
  const accessTokens = new Set<string>();
  const tokenRequests: Record<string, string>[] = [];
  const fake = await startFake(opts.host ?? "127.0.0.2", (req, res, url, body) => {
    const q = url.searchParams;
    if (url.pathname === "/authorize") {
      const problems: string[] = [];
      if (q.get("client_id") !== opts.clientId) problems.push("unknown client_id");
      if (!q.get("redirect_uri")) problems.push("redirect_uri missing");
      if (q.get("response_type") !== "code") problems.push("response_type must be code");
      if (q.get("code_challenge_method") !== "S256" || !q.get("code_challenge")) problems.push("an S256 code_challenge is required");
      if (problems.length) return html(res, 400, `<p id="problem">${escapeHtml(problems.join("; "))}</p>`);
      const hidden = [...q].map(([k, v]) => `<input type="hidden" name="${escapeHtml(k)}" value="${escapeHtml(v)}">`).join("");
      return html(
        res,
        200,
        `<h1>Fake provider</h1><p id="scope">${escapeHtml(q.get("scope") ?? "")}</p>` +
          `<form method="get" action="/decide">${hidden}` +
          `<button id="allow" name="decision" value="allow">Continue</button>` +
          `<button id="deny" name="decision" value="deny">Deny</button></form>`,
      );
    }
    if (url.pathname === "/decide") {
      const back = new URL(q.get("redirect_uri") ?? "");
      if (q.get("decision") !== "allow") {
        // The description arrives escaped twice, as some providers send it.
        const description = encodeURIComponent(encodeURIComponent("The user denied access"));
        return redirect(res, `${back.href}${back.search ? "&" : "?"}error=access_denied&error_description=${description}&state=${encodeURIComponent(q.get("state") ?? "")}`);
      }
      const code = token();
      grants.set(code, { clientId: q.get("client_id")!, redirectUri: q.get("redirect_uri")!, challenge: q.get("code_challenge")!, used: false, expires: Date.now() + 60_000 });
      back.searchParams.set("code", code);
      back.searchParams.set("state", q.get("state") ?? "");
      return redirect(res, back.href);
    }
    if (url.pathname === "/token" && req.method === "POST") {
      const form = Object.fromEntries(new URLSearchParams(body));
      tokenRequests.push(form);
      const fail = (error: string, description: string) => json(res, 400, { error, error_description: description });
      if (form.grant_type !== "authorization_code") return fail("unsupported_grant_type", "only authorization_code");
      if (form.client_id !== opts.clientId || form.client_secret !== opts.clientSecret) return fail("invalid_client", "client authentication failed");
      const grant = grants.get(form.code ?? "");
      if (!grant || grant.expires < Date.now()) return fail("invalid_grant", "unknown or expired code");
      if (grant.used) return fail("invalid_grant", "code already used");
      grant.used = true;
      if (grant.redirectUri !== form.redirect_uri) return fail("invalid_grant", "redirect_uri does not match");
      if (!form.code_verifier || s256(form.code_verifier) !== grant.challenge) return fail("invalid_grant", "code verifier does not match");
      const access = token();
      accessTokens.add(access);
      return json(res, 200, { access_token: access, token_type: "Bearer", expires_in: 3600 });
    }
    if (url.pathname === "/userinfo") {
      const bearer = /^Bearer (.+)$/.exec(req.headers.authorization ?? "")?.[1];
      if (!bearer || !accessTokens.has(bearer)) return json(res, 401, { error: "invalid_token" });
      return json(res, 200, opts.user);
    }
    json(res, 404, { error: "not_found" });
  });
  return { ...fake, authUrl: `${fake.url}/authorize`, tokenUrl: `${fake.url}/token`, userInfoUrl: `${fake.url}/userinfo`, tokenRequests };
}
