import { randomBytes, randomInt, scrypt, timingSafeEqual } from "node:crypto";
import type { Db } from "./db.js";
import { nowMs, randomId, randomToken, sha256, unauthenticated } from "./util.js";

const SCRYPT = { N: 1 << 15, r: 8, p: 1, keyLen: 64, maxmem: 96 * 1024 * 1024 };
// A rotated refresh token stays usable this long, so two windows refreshing at once both succeed.
const ROTATION_GRACE_MS = 60_000;
const SMS_CODE_TTL_MS = 5 * 60_000;
const SMS_RESEND_MS = 60_000;
const SMS_MAX_FAILURES = 5;

export const API_KEY_PREFIX = "qvpat_";

export const REFRESH_COOKIE = "memos_refresh";

function scryptAsync(password: string, salt: Buffer, N: number, r: number, p: number, keyLen: number): Promise<Buffer> {
  return new Promise((resolve, reject) =>
    scrypt(password, salt, keyLen, { N, r, p, maxmem: SCRYPT.maxmem }, (err, key) => (err ? reject(err) : resolve(key))),
  );
}

export async function hashPassword(password: string): Promise<string> {
  const salt = randomBytes(16);
  const key = await scryptAsync(password, salt, SCRYPT.N, SCRYPT.r, SCRYPT.p, SCRYPT.keyLen);
  return `scrypt$${SCRYPT.N}$${SCRYPT.r}$${SCRYPT.p}$${salt.toString("base64")}$${key.toString("base64")}`;
}

export async function verifyPassword(password: string, stored: string): Promise<boolean> {
  const parts = stored.split("$");
  if (parts.length !== 6 || parts[0] !== "scrypt") {
    // Spend the same effort so that unknown users cannot be told apart by timing.
    await scryptAsync(password, Buffer.alloc(16), SCRYPT.N, SCRYPT.r, SCRYPT.p, SCRYPT.keyLen);
    return false;
  }
  const [, n, r, p, salt, hash] = parts;
  const expected = Buffer.from(hash!, "base64");
  const key = await scryptAsync(password, Buffer.from(salt!, "base64"), Number(n), Number(r), Number(p), expected.length);
  return key.length === expected.length && timingSafeEqual(key, expected);
}

export interface Principal {
  userId: number;
  sessionId: string;
  expiresMs: number;
}

export interface IssuedTokens {
  accessToken: string;
  accessExpiresMs: number;
  refreshToken: string;
  sessionId: string;
}

export interface AuthOptions {
  accessTtlMs: number;
  refreshTtlMs: number;
}

export class Sessions {
  constructor(
    private db: Db,
    private opts: AuthOptions,
  ) {}

  get refreshTtlMs(): number {
    return this.opts.refreshTtlMs;
  }

  private issueAccess(userId: number, sessionId: string, now: number): { accessToken: string; accessExpiresMs: number } {
    const accessToken = randomToken();
    const accessExpiresMs = now + this.opts.accessTtlMs;
    this.db
      .prepare("INSERT INTO access_token (token_hash, session_id, user_id, expire_time) VALUES (?, ?, ?, ?)")
      .run(sha256(accessToken), sessionId, userId, accessExpiresMs);
    this.db.prepare("DELETE FROM access_token WHERE expire_time < ?").run(now - 60_000);
    return { accessToken, accessExpiresMs };
  }

  create(userId: number): IssuedTokens {
    const now = nowMs();
    const sessionId = randomId(24);
    const refreshToken = randomToken();
    return this.db.transaction(() => {
      this.db
        .prepare("INSERT INTO session (id, user_id, refresh_hash, create_time, expire_time) VALUES (?, ?, ?, ?, ?)")
        .run(sessionId, userId, sha256(refreshToken), now, now + this.opts.refreshTtlMs);
      this.db.prepare("DELETE FROM session WHERE expire_time < ? OR revoked = 1").run(now);
      return { ...this.issueAccess(userId, sessionId, now), refreshToken, sessionId };
    })();
  }

  // Rotates the refresh token; null when it is unknown, expired or revoked.
  refresh(refreshToken: string): (IssuedTokens & { userId: number }) | null {
    if (!refreshToken) return null;
    const now = nowMs();
    const hash = sha256(refreshToken);
    return this.db.transaction(() => {
      type Row = { id: string; user_id: number; refresh_hash: string; prev_refresh_hash: string | null; prev_valid_until: number };
      let row = this.db
        .prepare("SELECT * FROM session WHERE refresh_hash = ? AND revoked = 0 AND expire_time > ?")
        .get(hash, now) as Row | undefined;
      if (!row) {
        row = this.db
          .prepare("SELECT * FROM session WHERE prev_refresh_hash = ? AND prev_valid_until > ? AND revoked = 0 AND expire_time > ?")
          .get(hash, now, now) as Row | undefined;
      }
      if (!row) return null;
      const user = this.db.prepare("SELECT state FROM user WHERE id = ?").get(row.user_id) as { state: string } | undefined;
      if (!user) return null;
      const next = randomToken();
      this.db
        .prepare(
          "UPDATE session SET refresh_hash = ?, prev_refresh_hash = ?, prev_valid_until = ?, expire_time = ? WHERE id = ?",
        )
        .run(sha256(next), row.refresh_hash, now + ROTATION_GRACE_MS, now + this.opts.refreshTtlMs, row.id);
      return { ...this.issueAccess(row.user_id, row.id, now), refreshToken: next, sessionId: row.id, userId: row.user_id };
    })();
  }

  sessionOfRefresh(refreshToken: string): string | null {
    if (!refreshToken) return null;
    const hash = sha256(refreshToken);
    const row = this.db
      .prepare("SELECT id FROM session WHERE refresh_hash = ? OR prev_refresh_hash = ?")
      .get(hash, hash) as { id: string } | undefined;
    return row?.id ?? null;
  }

  revoke(sessionId: string): void {
    this.db.transaction(() => {
      this.db.prepare("UPDATE session SET revoked = 1 WHERE id = ?").run(sessionId);
      this.db.prepare("DELETE FROM access_token WHERE session_id = ?").run(sessionId);
    })();
  }

  revokeAllOfUser(userId: number): void {
    this.db.transaction(() => {
      this.db.prepare("UPDATE session SET revoked = 1 WHERE user_id = ?").run(userId);
      this.db.prepare("DELETE FROM access_token WHERE user_id = ?").run(userId);
    })();
  }

  resolve(accessToken: string): Principal | null {
    if (!accessToken) return null;
    if (accessToken.startsWith(API_KEY_PREFIX)) return this.resolveApiKey(accessToken);
    const row = this.db
      .prepare(
        `SELECT t.user_id, t.session_id, t.expire_time FROM access_token t
         JOIN session s ON s.id = t.session_id
         WHERE t.token_hash = ? AND t.expire_time > ? AND s.revoked = 0`,
      )
      .get(sha256(accessToken), nowMs()) as { user_id: number; session_id: string; expire_time: number } | undefined;
    return row ? { userId: row.user_id, sessionId: row.session_id, expiresMs: row.expire_time } : null;
  }

  // An API key is kept only as its SHA-256: the lookup is by the hash, so a deleted (revoked) or
  // expired key finds nothing. Its "session" is the key itself, never a sign-in session.
  private resolveApiKey(key: string): Principal | null {
    const now = nowMs();
    const row = this.db
      .prepare(
        `SELECT t.id, t.user_id, t.expires_at FROM personal_access_token t JOIN user u ON u.id = t.user_id
         WHERE t.token_hash = ? AND (t.expires_at IS NULL OR t.expires_at * 1000 > ?) AND u.state = 'NORMAL'`,
      )
      .get(sha256(key), now) as { id: string; user_id: number; expires_at: number | null } | undefined;
    if (!row) return null;
    this.db.prepare("UPDATE personal_access_token SET last_used_at = ? WHERE id = ?").run(Math.floor(now / 1000), row.id);
    return { userId: row.user_id, sessionId: `api-key:${row.id}`, expiresMs: row.expires_at ? row.expires_at * 1000 : now + 86_400_000 };
  }
}

export function bearerOf(authorization: string | null | undefined): string {
  const m = /^Bearer[ ]+([A-Za-z0-9._~+/=-]+)\s*$/i.exec(authorization ?? "");
  return m ? m[1]! : "";
}

export function cookieValue(cookieHeader: string | null | undefined, name: string): string {
  for (const part of (cookieHeader ?? "").split(";")) {
    const eq = part.indexOf("=");
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
  }
  return "";
}

export function refreshCookie(token: string, maxAgeSec: number): string {
  return `${REFRESH_COOKIE}=${token}; Path=/; Max-Age=${maxAgeSec}; HttpOnly; SameSite=Lax`;
}

export function clearedRefreshCookie(): string {
  return `${REFRESH_COOKIE}=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax`;
}

export function requirePrincipal(sessions: Sessions, authorization: string | null | undefined): Principal {
  const token = bearerOf(authorization);
  if (!token) throw unauthenticated("authentication required");
  const p = sessions.resolve(token);
  if (!p) throw unauthenticated("invalid or expired access token");
  return p;
}

export const MAINLAND_MOBILE = /^1[3-9][0-9]{9}$/;

export type SmsCheck = "ok" | "expired" | "invalid";

export class SmsCodes {
  constructor(
    private db: Db,
    private log: (line: string) => void,
  ) {}

  // Returns false when a code was sent to this number less than a minute ago.
  send(phone: string): boolean {
    const now = nowMs();
    const prev = this.db.prepare("SELECT sent_time FROM sms_code WHERE phone = ?").get(phone) as
      | { sent_time: number }
      | undefined;
    if (prev && now - prev.sent_time < SMS_RESEND_MS) return false;
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    this.db
      .prepare(
        `INSERT INTO sms_code (phone, code_hash, expire_time, sent_time, failures) VALUES (?, ?, ?, ?, 0)
         ON CONFLICT(phone) DO UPDATE SET code_hash = excluded.code_hash, expire_time = excluded.expire_time,
           sent_time = excluded.sent_time, failures = 0`,
      )
      .run(phone, sha256(`${phone}:${code}`), now + SMS_CODE_TTL_MS, now);
    // No SMS gateway exists here: the log stands in for the phone.
    this.log(`[sms] +86${phone} code ${code}`);
    return true;
  }

  // A correct code is consumed; too many wrong ones burn it.
  check(phone: string, code: string): SmsCheck {
    const now = nowMs();
    const row = this.db.prepare("SELECT * FROM sms_code WHERE phone = ?").get(phone) as
      | { code_hash: string; expire_time: number; failures: number }
      | undefined;
    if (!row || row.expire_time <= now || row.failures >= SMS_MAX_FAILURES) return "expired";
    const given = Buffer.from(sha256(`${phone}:${code}`));
    if (given.length === row.code_hash.length && timingSafeEqual(given, Buffer.from(row.code_hash))) {
      this.db.prepare("DELETE FROM sms_code WHERE phone = ?").run(phone);
      return "ok";
    }
    this.db.prepare("UPDATE sms_code SET failures = failures + 1 WHERE phone = ?").run(phone);
    return "invalid";
  }
}
