// Sign-in through outside identity providers: OAuth2 (code + PKCE), Sign in with Apple and WeChat.
// Each provider's answer is checked against the provider itself (the fakes under src/fakes in tests);
// an outside identity is linked to one account in external_identity.
import { createPublicKey, verify as verifySignature, type JsonWebKey } from "node:crypto";
import { create, fromJson, type JsonValue } from "@bufbuild/protobuf";
import { IdentityProvider_Type, IdentityProviderSchema, type IdentityProvider } from "@quorvale/proto";
import type { Db } from "./db.js";
import type { UserRow, Users } from "./users.js";
import { denied, invalid, randomId, randomToken } from "./util.js";

export interface AppleSignInOptions {
  /** The audience the identity token must name. */
  clientId: string;
  /** The issuer it must name. */
  issuer: string;
  /** Where the signing keys are (a JSON Web Key Set). */
  keysUrl: string;
}

export interface WechatSignInOptions {
  /** Origin of the provider's API (code exchange and user info). */
  apiOrigin: string;
  /** Phone numbers are asked for on a first sign-in. */
  requirePhone?: boolean;
}

export interface SignInOptions {
  /** Identity providers in the API's JSON form, secrets included (never sent to clients). */
  identityProviders?: JsonValue[];
  apple?: AppleSignInOptions;
  wechat?: WechatSignInOptions;
}

export interface OutsideIdentity {
  provider: string;
  subject: string;
  nickname?: string;
  avatarUrl?: string;
  displayName?: string;
}

export const OPENID_PREFIX = "openid:";
const WECHAT_STATE_TTL_MS = 10 * 60 * 1000;
const PENDING_TTL_MS = 10 * 60 * 1000;

async function postForm(url: string, form: Record<string, string>): Promise<{ status: number; body: Record<string, unknown> }> {
  const res = await fetch(url, {
    method: "POST",
    headers: { "content-type": "application/x-www-form-urlencoded", accept: "application/json" },
    body: new URLSearchParams(form),
    signal: AbortSignal.timeout(10_000),
  });
  return { status: res.status, body: (await res.json().catch(() => ({}))) as Record<string, unknown> };
}

async function getJson(url: string, headers: Record<string, string> = {}): Promise<{ status: number; body: Record<string, unknown> }> {
  const res = await fetch(url, { headers: { accept: "application/json", ...headers }, signal: AbortSignal.timeout(10_000) });
  return { status: res.status, body: (await res.json().catch(() => ({}))) as Record<string, unknown> };
}

const text = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

export class ThirdPartySignIn {
  private providers: IdentityProvider[] = [];
  private readonly wechatStates = new Map<string, number>();
  private readonly pending = new Map<string, { identity: OutsideIdentity; expires: number }>();

  constructor(
    private readonly db: Db,
    private readonly users: Users,
    private opts: SignInOptions,
  ) {
    this.setIdentityProviders(opts.identityProviders ?? []);
  }

  setIdentityProviders(list: JsonValue[]): void {
    this.providers = list.map((p) => fromJson(IdentityProviderSchema, p));
  }

  configure(opts: SignInOptions): void {
    this.opts = { ...this.opts, ...opts };
    if (opts.identityProviders) this.setIdentityProviders(opts.identityProviders);
  }

  /** The providers as clients see them: no secrets, no token or user-info addresses. */
  publicProviders(): IdentityProvider[] {
    return this.providers.map((p) => {
      const out = create(IdentityProviderSchema, { name: p.name, type: p.type, title: p.title, identifierFilter: p.identifierFilter });
      const c = p.config?.config;
      if (c?.case === "oauth2Config") {
        out.config = { $typeName: "memos.api.v1.IdentityProviderConfig", config: { case: "oauth2Config", value: { ...c.value, clientSecret: "", tokenUrl: "", userInfoUrl: "" } } };
      } else if (c?.case === "wechatConfig") {
        out.config = { $typeName: "memos.api.v1.IdentityProviderConfig", config: { case: "wechatConfig", value: { ...c.value, webAppSecret: "", mobileAppSecret: "" } } };
      }
      return out;
    });
  }

  get providerCount(): number {
    return this.providers.length;
  }

  /** The providers as administrators see them: every address, the secrets left out (write-only). */
  adminProviders(): IdentityProvider[] {
    return this.providers.map((p) => {
      const out = create(IdentityProviderSchema, { name: p.name, type: p.type, title: p.title, identifierFilter: p.identifierFilter });
      const c = p.config?.config;
      if (c?.case === "oauth2Config") {
        out.config = { $typeName: "memos.api.v1.IdentityProviderConfig", config: { case: "oauth2Config", value: { ...c.value, clientSecret: "" } } };
      } else if (c?.case === "wechatConfig") {
        out.config = { $typeName: "memos.api.v1.IdentityProviderConfig", config: { case: "wechatConfig", value: { ...c.value, webAppSecret: "", mobileAppSecret: "" } } };
      }
      return out;
    });
  }

  addProvider(p: IdentityProvider): IdentityProvider {
    const next = this.providers.reduce((n, q) => Math.max(n, Number(/\/(\d+)$/.exec(q.name)?.[1] ?? 0)), 0) + 1;
    const stored = create(IdentityProviderSchema, { ...p, name: `identity-providers/${next}` });
    this.providers.push(stored);
    return stored;
  }

  /** Title, filter and config; an empty secret keeps the stored one. */
  updateProvider(name: string, p: IdentityProvider, paths: string[]): IdentityProvider | undefined {
    const old = this.providers.find((q) => q.name === name);
    if (!old) return undefined;
    if (paths.includes("title")) old.title = p.title;
    if (paths.includes("identifier_filter")) old.identifierFilter = p.identifierFilter;
    if (paths.includes("config") && p.config) {
      const was = old.config?.config;
      const now = p.config.config;
      if (now.case === "oauth2Config" && was?.case === "oauth2Config") {
        now.value.clientSecret ||= was.value.clientSecret;
      } else if (now.case === "wechatConfig" && was?.case === "wechatConfig") {
        now.value.webAppSecret ||= was.value.webAppSecret;
        now.value.mobileAppSecret ||= was.value.mobileAppSecret;
      }
      old.config = p.config;
    }
    return old;
  }

  removeProvider(name: string): boolean {
    const before = this.providers.length;
    this.providers = this.providers.filter((q) => q.name !== name);
    return this.providers.length < before;
  }

  /** The Apple client id the instance profile names (empty: no Apple sign-in). */
  appleClientId(): string {
    return this.opts.apple?.clientId ?? "";
  }

  provider(id: number): IdentityProvider | undefined {
    return this.providers.find((p) => p.name === `identity-providers/${id}`);
  }

  wechatProvider(): IdentityProvider | undefined {
    return this.providers.find((p) => p.type === IdentityProvider_Type.WECHAT);
  }

  /** OAuth2: the code and verifier go to the provider's token endpoint; its user info names the account. */
  async oauth2Identity(idpId: number, code: string, redirectUri: string, codeVerifier: string): Promise<OutsideIdentity> {
    const idp = this.provider(idpId);
    const c = idp?.config?.config;
    if (!idp || idp.type !== IdentityProvider_Type.OAUTH2 || c?.case !== "oauth2Config") throw invalid(`identity provider ${idpId} not found`);
    const cfg = c.value;
    if (!code) throw invalid("authorization code is required");
    const form: Record<string, string> = { grant_type: "authorization_code", code, redirect_uri: redirectUri, client_id: cfg.clientId, client_secret: cfg.clientSecret };
    if (codeVerifier) form.code_verifier = codeVerifier;
    const tokenAnswer = await postForm(cfg.tokenUrl, form);
    const access = text(tokenAnswer.body.access_token);
    if (tokenAnswer.status !== 200 || !access) {
      const why = [text(tokenAnswer.body.error), text(tokenAnswer.body.error_description)].filter(Boolean).join(": ");
      throw invalid(`failed to exchange the authorization code: ${why || `HTTP ${tokenAnswer.status}`}`);
    }
    const info = await getJson(cfg.userInfoUrl, { authorization: `Bearer ${access}` });
    if (info.status !== 200) throw invalid(`failed to read the user info: HTTP ${info.status}`);
    const mapping = cfg.fieldMapping;
    const subject = text(info.body[mapping?.identifier || "sub"]);
    if (!subject) throw invalid("the identity provider named no identifier");
    if (idp.identifierFilter && !new RegExp(idp.identifierFilter).test(subject)) throw denied(`identifier ${subject} is not allowed`);
    return { provider: `oauth2:${idpId}`, subject, displayName: text(info.body[mapping?.displayName || "name"]) };
  }

  /** Apple: an RS256 identity token signed by one of the provider's keys, for our client id, not expired. */
  async appleIdentity(identityToken: string, givenName: string, familyName: string): Promise<OutsideIdentity> {
    const apple = this.opts.apple;
    if (!apple) throw invalid("sign in with Apple is not configured");
    const parts = identityToken.split(".");
    if (parts.length !== 3) throw invalid("invalid identity token");
    let header: { alg?: string; kid?: string };
    let claims: { iss?: string; aud?: string | string[]; exp?: number; sub?: string; email?: string };
    try {
      header = JSON.parse(Buffer.from(parts[0]!, "base64url").toString("utf8"));
      claims = JSON.parse(Buffer.from(parts[1]!, "base64url").toString("utf8"));
    } catch {
      throw invalid("invalid identity token");
    }
    if (header.alg !== "RS256") throw invalid("invalid identity token");
    const keys = (await getJson(apple.keysUrl)).body.keys as (JsonWebKey & { kid?: string })[] | undefined;
    const jwk = keys?.find((k) => k.kid === header.kid);
    if (!jwk) throw invalid("invalid identity token: unknown key");
    const ok = verifySignature("RSA-SHA256", Buffer.from(`${parts[0]}.${parts[1]}`), createPublicKey({ key: jwk, format: "jwk" }), Buffer.from(parts[2]!, "base64url"));
    if (!ok) throw invalid("invalid identity token: bad signature");
    const audience = Array.isArray(claims.aud) ? claims.aud : [claims.aud];
    if (claims.iss !== apple.issuer || !audience.includes(apple.clientId)) throw invalid("invalid identity token: wrong issuer or audience");
    if (typeof claims.exp !== "number" || claims.exp * 1000 < Date.now()) throw invalid("invalid identity token: expired");
    if (!claims.sub) throw invalid("invalid identity token: no subject");
    const displayName = [givenName, familyName].filter(Boolean).join(" ");
    return { provider: "apple", subject: claims.sub, displayName };
  }

  // ---- WeChat ----

  issueWechatState(): { state: string; expiresMs: number } {
    const now = Date.now();
    for (const [s, exp] of this.wechatStates) if (exp < now) this.wechatStates.delete(s);
    const state = randomToken();
    const expiresMs = now + WECHAT_STATE_TTL_MS;
    this.wechatStates.set(state, expiresMs);
    return { state, expiresMs };
  }

  /** A state this server issued, not expired and not used before; it is used up by this check. */
  takeWechatState(state: string): boolean {
    const exp = this.wechatStates.get(state);
    this.wechatStates.delete(state);
    return exp !== undefined && exp >= Date.now();
  }

  async wechatIdentity(code: string, client: "WEB" | "MOBILE" | "MP"): Promise<OutsideIdentity> {
    const wechat = this.opts.wechat;
    const idp = this.wechatProvider();
    const c = idp?.config?.config;
    if (!wechat || !idp || c?.case !== "wechatConfig") throw invalid("wechat sign-in is not configured");
    if (!code) throw invalid("wechat code is required");
    const appId = client === "MOBILE" ? c.value.mobileAppId : c.value.webAppId;
    const secret = client === "MOBILE" ? c.value.mobileAppSecret : c.value.webAppSecret;
    const url = new URL("/sns/oauth2/access_token", wechat.apiOrigin);
    url.search = new URLSearchParams({ appid: appId, secret, code, grant_type: "authorization_code" }).toString();
    const answer = await getJson(url.href);
    const unionid = text(answer.body.unionid);
    const openid = text(answer.body.openid);
    if (answer.status !== 200 || !(unionid || openid)) throw invalid(`wechat code exchange failed: ${text(answer.body.errmsg) || `HTTP ${answer.status}`}`);
    // Without a union id the person is known only by this app's open id, a name of another kind: kept
    // apart by a prefix, and such a binding counts as not ready (it cannot be matched across apps).
    const subject = unionid || `${OPENID_PREFIX}${openid}`;
    return { provider: "wechat", subject, nickname: text(answer.body.nickname), avatarUrl: text(answer.body.headimgurl) };
  }

  needsPhone(identity: OutsideIdentity): boolean {
    return !!this.opts.wechat?.requirePhone && !this.linkedUser(identity);
  }

  holdPending(identity: OutsideIdentity): string {
    const ticket = randomToken();
    this.pending.set(ticket, { identity, expires: Date.now() + PENDING_TTL_MS });
    return ticket;
  }

  takePending(ticket: string): OutsideIdentity | undefined {
    const p = this.pending.get(ticket);
    if (!p || p.expires < Date.now()) {
      this.pending.delete(ticket);
      return undefined;
    }
    return p.identity;
  }

  dropPending(ticket: string): void {
    this.pending.delete(ticket);
  }

  // ---- links between outside identities and accounts ----

  linkedUser(identity: OutsideIdentity): UserRow | undefined {
    const row = this.db.prepare("SELECT user_id FROM external_identity WHERE provider = ? AND subject = ?").get(identity.provider, identity.subject) as
      | { user_id: number }
      | undefined;
    return row ? this.users.byId(row.user_id) : undefined;
  }

  link(identity: OutsideIdentity, userId: number): void {
    const other = this.linkedUser(identity);
    if (other && other.id !== userId) throw invalid(`this ${identity.provider} account is already bound to another user`);
    this.db
      .prepare(
        `INSERT INTO external_identity (provider, subject, user_id, nickname, avatar_url) VALUES (?, ?, ?, ?, ?)
         ON CONFLICT(provider, subject) DO UPDATE SET nickname = excluded.nickname, avatar_url = excluded.avatar_url`,
      )
      .run(identity.provider, identity.subject, userId, identity.nickname ?? "", identity.avatarUrl ?? "");
  }

  unlink(provider: string, userId: number): boolean {
    return this.db.prepare("DELETE FROM external_identity WHERE provider = ? AND user_id = ?").run(provider, userId).changes > 0;
  }

  linkOf(provider: string, userId: number): { subject: string; nickname: string; avatar_url: string } | undefined {
    return this.db.prepare("SELECT subject, nickname, avatar_url FROM external_identity WHERE provider = ? AND user_id = ?").get(provider, userId) as
      | { subject: string; nickname: string; avatar_url: string }
      | undefined;
  }

  /** The linked account, or a new one named after the identity (with `phone` when given). */
  userFor(identity: OutsideIdentity, registrationOpen: boolean, phone?: string): UserRow {
    const linked = this.linkedUser(identity);
    if (linked) return linked;
    if (!registrationOpen) throw denied("user registration is not allowed");
    return this.db.transaction(() => {
      const base = identity.subject.replace(/[^\p{L}\p{N}._-]/gu, "").slice(0, 40) || "user";
      const username = this.users.byUsername(base) ? `${base}-${randomId(6)}` : base;
      const user = this.users.insert({ username, passwordHash: "", role: this.users.count() === 0 ? "ADMIN" : "USER", phone: phone ?? null });
      const name = identity.displayName || identity.nickname || "";
      if (name) this.db.prepare("UPDATE user SET display_name = ? WHERE id = ?").run(name, user.id);
      this.link(identity, user.id);
      return this.users.byId(user.id)!;
    })();
  }
}
