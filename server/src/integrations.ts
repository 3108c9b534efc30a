// Outside programs' access: browsers paired by one-time codes, personal access tokens (kept as hashes,
// the text answered once), and webhooks (addresses checked; this server delivers nothing).
import type { HandlerContext } from "@connectrpc/connect";
import { create } from "@bufbuild/protobuf";
import { PersonalAccessTokenSchema, UserWebhookSchema, type PersonalAccessToken, type UserWebhook } from "@quorvale/proto";
import { lookup } from "node:dns/promises";
import { isIP } from "node:net";
import type { App } from "./app.js";
import { API_KEY_PREFIX } from "./auth.js";
import type { Db } from "./db.js";
import { denied, invalid, notFound, nowMs, nowSec, randomId, randomToken, sha256, tsFromSec, userIdFromName } from "./util.js";

const PAIRING_CODE_RE = /^[A-Z0-9]{6}$/;
const PAIRING_TTL_MS = 10 * 60_000;
const CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

export class PairingError extends Error {}

export interface ClipBrowserRow {
  id: string;
  user_id: number;
  name: string;
  created_at: number;
  last_used_at: number | null;
}

export class ClipBrowsers {
  constructor(private db: Db) {}

  /** A one-time code the extension would show; kept as a hash. */
  issueCode(userId: number, browserName: string): string {
    let code = "";
    for (let i = 0; i < 6; i++) code += CODE_ALPHABET[Math.floor(Math.random() * CODE_ALPHABET.length)];
    this.db.prepare("DELETE FROM clip_pairing_code WHERE expires_ms < ?").run(nowMs());
    this.db
      .prepare("INSERT INTO clip_pairing_code (code_hash, user_id, browser_name, expires_ms) VALUES (?, ?, ?, ?)")
      .run(sha256(code), userId, browserName.slice(0, 100), nowMs() + PAIRING_TTL_MS);
    return code;
  }

  pair(userId: number, code: unknown): ClipBrowserRow {
    if (typeof code !== "string" || !PAIRING_CODE_RE.test(code)) throw new PairingError("配对码格式不正确");
    return this.db.transaction(() => {
      const row = this.db
        .prepare("SELECT * FROM clip_pairing_code WHERE code_hash = ? AND user_id = ? AND expires_ms >= ?")
        .get(sha256(code), userId, nowMs()) as { code_hash: string; browser_name: string } | undefined;
      if (!row) throw new PairingError("配对码无效或已过期");
      this.db.prepare("DELETE FROM clip_pairing_code WHERE code_hash = ?").run(row.code_hash);
      const id = randomId(16);
      this.db
        .prepare("INSERT INTO clip_browser (id, user_id, name, created_at, last_used_at) VALUES (?, ?, ?, ?, NULL)")
        .run(id, userId, row.browser_name || "Browser", nowSec());
      return this.db.prepare("SELECT * FROM clip_browser WHERE id = ?").get(id) as ClipBrowserRow;
    })();
  }

  list(userId: number): ClipBrowserRow[] {
    return this.db.prepare("SELECT * FROM clip_browser WHERE user_id = ? ORDER BY created_at DESC, rowid DESC").all(userId) as ClipBrowserRow[];
  }

  remove(userId: number, id: string): boolean {
    return this.db.prepare("DELETE FROM clip_browser WHERE id = ? AND user_id = ?").run(id, userId).changes > 0;
  }

  static toJson(r: ClipBrowserRow): Record<string, unknown> {
    return { id: r.id, name: r.name, createdAt: r.created_at, ...(r.last_used_at ? { lastUsedAt: r.last_used_at } : {}) };
  }
}

// ---- webhook targets ----

function v4Blocked(a: number[]): boolean {
  const [x, y] = a as [number, number];
  return (
    x === 0 ||
    x === 10 ||
    x === 127 ||
    (x === 100 && y >= 64 && y <= 127) ||
    (x === 169 && y === 254) ||
    (x === 172 && y >= 16 && y <= 31) ||
    (x === 192 && y === 168) ||
    (x === 192 && y === 0 && a[2] === 0) ||
    (x === 198 && (y === 18 || y === 19)) ||
    x >= 224
  );
}

/** Loopback, private, link-local, shared, multicast or reserved: never a webhook target. */
export function blockedAddress(address: string): boolean {
  const kind = isIP(address);
  if (kind === 4) return v4Blocked(address.split(".").map(Number));
  if (kind !== 6) return true;
  const lower = address.toLowerCase();
  const mapped = /^(?:0*:)*(?:0*:)?ffff:(\d+\.\d+\.\d+\.\d+)$/.exec(lower) ?? /^::ffff:(\d+\.\d+\.\d+\.\d+)$/.exec(lower);
  if (mapped) return v4Blocked(mapped[1]!.split(".").map(Number));
  // Expand to eight groups to read the leading bits.
  const [head, tail] = lower.includes("::") ? lower.split("::") : [lower, ""];
  const h = head ? head.split(":") : [];
  const t = tail ? tail.split(":") : [];
  const groups = [...h, ...Array(8 - h.length - t.length).fill("0"), ...t].map((g) => parseInt(g || "0", 16));
  if (groups.every((g) => g === 0)) return true; // ::
  if (groups.slice(0, 7).every((g) => g === 0) && groups[7] === 1) return true; // ::1
  if (groups.slice(0, 5).every((g) => g === 0) && groups[5] === 0xffff) return true; // mapped, other spelling
  const first = groups[0]!;
  return (first & 0xfe00) === 0xfc00 || (first & 0xffc0) === 0xfe80 || (first & 0xff00) === 0xff00 || first === 0x2001 && groups[1] === 0x0db8;
}

export type Resolver = (host: string) => Promise<string[]>;

const systemResolver: Resolver = async (host) => (await lookup(host, { all: true, verbatim: true })).map((a) => a.address);

/** Throws unless the address is http(s) and every address its host resolves to is public. */
export async function checkWebhookUrl(text: string, resolve: Resolver = systemResolver): Promise<string> {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    throw invalid("the webhook address is not a valid URL");
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") throw invalid("the webhook address must be http or https");
  if (url.username || url.password) throw invalid("the webhook address must not carry credentials");
  const host = url.hostname.replace(/^\[|\]$/g, "");
  let addresses: string[];
  if (isIP(host)) addresses = [host];
  else {
    try {
      addresses = await resolve(host);
    } catch {
      throw invalid("the webhook address's host cannot be resolved");
    }
  }
  if (addresses.length === 0 || addresses.some(blockedAddress)) {
    throw invalid("the webhook address must not point at a loopback, private or link-local address");
  }
  return url.href;
}

// ---- user service methods ----

interface TokenRow {
  id: string;
  user_id: number;
  description: string;
  token_hash: string;
  created_at: number;
  expires_at: number | null;
  last_used_at: number | null;
}

interface WebhookRow {
  id: string;
  user_id: number;
  url: string;
  display_name: string;
  create_time: number;
  update_time: number;
}

function tokenProto(r: TokenRow): PersonalAccessToken {
  return create(PersonalAccessTokenSchema, {
    name: `users/${r.user_id}/personalAccessTokens/${r.id}`,
    description: r.description,
    createdAt: tsFromSec(r.created_at),
    expiresAt: r.expires_at ? tsFromSec(r.expires_at) : undefined,
    lastUsedAt: r.last_used_at ? tsFromSec(r.last_used_at) : undefined,
  });
}

function webhookProto(r: WebhookRow): UserWebhook {
  return create(UserWebhookSchema, {
    name: `users/${r.user_id}/webhooks/${r.id}`,
    url: r.url,
    displayName: r.display_name,
    createTime: tsFromSec(r.create_time),
    updateTime: tsFromSec(r.update_time),
  });
}

function own(app: App, ctx: HandlerContext, parent: string): number {
  const caller = app.caller(ctx);
  if (userIdFromName(parent) !== caller.userId) throw denied("only your own account is allowed here");
  return caller.userId;
}

function childOf(app: App, ctx: HandlerContext, name: string, kind: "personalAccessTokens" | "webhooks"): { userId: number; id: string } {
  const m = new RegExp(`^(users/[^/]+)/${kind}/([A-Za-z0-9]{1,64})$`).exec(name);
  if (!m) throw invalid(`invalid name: ${JSON.stringify(name.slice(0, 100))}`);
  return { userId: own(app, ctx, m[1]!), id: m[2]! };
}

export function integrationMethods(app: App, resolve: () => Resolver | undefined) {
  const db = app.db;
  return {
    async listPersonalAccessTokens(req: { parent: string }, ctx: HandlerContext) {
      const userId = own(app, ctx, req.parent);
      const rows = db.prepare("SELECT * FROM personal_access_token WHERE user_id = ? ORDER BY created_at DESC, rowid DESC").all(userId) as TokenRow[];
      return { personalAccessTokens: rows.map(tokenProto) };
    },
    async createPersonalAccessToken(req: { parent: string; description: string; expiresInDays: number }, ctx: HandlerContext) {
      const userId = own(app, ctx, req.parent);
      const description = req.description.trim();
      if (!description) throw invalid("description is required");
      if (description.length > 256) throw invalid("description is too long");
      if (!Number.isInteger(req.expiresInDays) || req.expiresInDays < 0 || req.expiresInDays > 3650) throw invalid("expires_in_days must be 0 to 3650");
      const token = `${API_KEY_PREFIX}${randomToken()}`;
      const id = randomId(16);
      const now = nowSec();
      db.prepare("INSERT INTO personal_access_token (id, user_id, description, token_hash, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)").run(
        id,
        userId,
        description,
        sha256(token),
        now,
        req.expiresInDays > 0 ? now + req.expiresInDays * 86_400 : null,
      );
      return { personalAccessToken: tokenProto(db.prepare("SELECT * FROM personal_access_token WHERE id = ?").get(id) as TokenRow), token };
    },
    async deletePersonalAccessToken(req: { name: string }, ctx: HandlerContext) {
      const { userId, id } = childOf(app, ctx, req.name, "personalAccessTokens");
      if (db.prepare("DELETE FROM personal_access_token WHERE id = ? AND user_id = ?").run(id, userId).changes === 0) throw notFound("token not found");
      // A change stream opened with the key ends with it.
      app.hub.closeSession(`api-key:${id}`);
      return {};
    },
    async listUserWebhooks(req: { parent: string }, ctx: HandlerContext) {
      const userId = own(app, ctx, req.parent);
      const rows = db.prepare("SELECT * FROM user_webhook WHERE user_id = ? ORDER BY create_time, rowid").all(userId) as WebhookRow[];
      return { webhooks: rows.map(webhookProto) };
    },
    async createUserWebhook(req: { parent: string; webhook?: UserWebhook }, ctx: HandlerContext) {
      const userId = own(app, ctx, req.parent);
      if (!req.webhook) throw invalid("webhook is required");
      const displayName = req.webhook.displayName.trim().slice(0, 128);
      const url = await checkWebhookUrl(req.webhook.url, resolve());
      const id = randomId(16);
      const now = nowSec();
      db.prepare("INSERT INTO user_webhook (id, user_id, url, display_name, create_time, update_time) VALUES (?, ?, ?, ?, ?, ?)").run(id, userId, url, displayName, now, now);
      return webhookProto(db.prepare("SELECT * FROM user_webhook WHERE id = ?").get(id) as WebhookRow);
    },
    async updateUserWebhook(req: { webhook?: UserWebhook; updateMask?: { paths: string[] } }, ctx: HandlerContext) {
      if (!req.webhook) throw invalid("webhook is required");
      const { userId, id } = childOf(app, ctx, req.webhook.name, "webhooks");
      const row = db.prepare("SELECT * FROM user_webhook WHERE id = ? AND user_id = ?").get(id, userId) as WebhookRow | undefined;
      if (!row) throw notFound("webhook not found");
      const paths = req.updateMask?.paths ?? [];
      if (paths.length === 0 || paths.some((p) => p !== "display_name" && p !== "url")) throw invalid("update_mask may name display_name and url only");
      const url = paths.includes("url") ? await checkWebhookUrl(req.webhook.url, resolve()) : row.url;
      const displayName = paths.includes("display_name") ? req.webhook.displayName.trim().slice(0, 128) : row.display_name;
      db.prepare("UPDATE user_webhook SET url = ?, display_name = ?, update_time = ? WHERE id = ?").run(url, displayName, nowSec(), id);
      return webhookProto(db.prepare("SELECT * FROM user_webhook WHERE id = ?").get(id) as WebhookRow);
    },
    async deleteUserWebhook(req: { name: string }, ctx: HandlerContext) {
      const { userId, id } = childOf(app, ctx, req.name, "webhooks");
      if (db.prepare("DELETE FROM user_webhook WHERE id = ? AND user_id = ?").run(id, userId).changes === 0) throw notFound("webhook not found");
      return {};
    },
  };
}
