// The app lock's server half: the client's PBKDF2 hash of the PIN is never stored as sent, only its
// HMAC-SHA256 under a secret of this server. Without a secret the methods refuse (FailedPrecondition).
// Wrong verifications are throttled per user, and so are saves; a throttled call says when to retry
// in the "retry-after-seconds" metadata.
import { Code, ConnectError, type HandlerContext } from "@connectrpc/connect";
import { createHmac, timingSafeEqual } from "node:crypto";
import type { Db } from "./db.js";
import { invalid, notFound, nowMs } from "./util.js";

export interface AppLockOptions {
  /** The key of the stored hashes; absent: every method answers FailedPrecondition. */
  secret?: string;
  /** Wrong verifications in a row before the user must wait. Default 5. */
  maxFailures?: number;
  /** How long the wait lasts. Default 60. */
  lockSeconds?: number;
  /** Saves allowed per user within `saveWindowSeconds`. Default 10. */
  savesPerWindow?: number;
  /** Default 60. */
  saveWindowSeconds?: number;
}

interface Row {
  user_id: number;
  salt: string;
  iterations: number;
  hmac: string | null;
  generation: number;
}

const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;

function throttled(seconds: number, what: string): ConnectError {
  const s = Math.max(1, Math.ceil(seconds));
  return new ConnectError(`too many ${what}; retry in ${s} s`, Code.ResourceExhausted, { "retry-after-seconds": String(s) });
}

export class AppLockCredentials {
  private readonly failures = new Map<number, { count: number; lockedUntil: number }>();
  private readonly saves = new Map<number, number[]>();

  constructor(
    private readonly db: Db,
    private readonly opts: AppLockOptions,
  ) {
    db.exec(`CREATE TABLE IF NOT EXISTS app_lock_credential (
      user_id INTEGER PRIMARY KEY REFERENCES user(id) ON DELETE CASCADE,
      salt TEXT NOT NULL,
      iterations INTEGER NOT NULL,
      hmac TEXT,
      generation INTEGER NOT NULL
    )`);
  }

  private keyed(clientHash: string): string {
    if (!this.opts.secret) throw new ConnectError("the server has no app-lock key", Code.FailedPrecondition);
    return createHmac("sha256", this.opts.secret).update(clientHash, "utf8").digest("base64");
  }

  private row(userId: number): Row | undefined {
    return this.db.prepare("SELECT * FROM app_lock_credential WHERE user_id = ?").get(userId) as Row | undefined;
  }

  // A row whose hash was removed keeps its generation, so a later PIN never repeats an old one.
  private current(userId: number): Row & { hmac: string } {
    if (!this.opts.secret) throw new ConnectError("the server has no app-lock key", Code.FailedPrecondition);
    const r = this.row(userId);
    if (!r || r.hmac === null) throw notFound("no app-lock credential");
    return r as Row & { hmac: string };
  }

  metadata(userId: number): { salt: string; iterations: number; generation: bigint } {
    const r = this.current(userId);
    return { salt: r.salt, iterations: r.iterations, generation: BigInt(r.generation) };
  }

  set(userId: number, salt: string, iterations: number, clientHash: string): bigint {
    if (!salt || !BASE64.test(salt)) throw invalid("salt must be base64");
    if (!clientHash || !BASE64.test(clientHash)) throw invalid("client_hash must be base64");
    if (!Number.isInteger(iterations) || iterations < 1) throw invalid("iterations must be at least 1");
    const hmac = this.keyed(clientHash);
    const now = nowMs();
    const window = (this.opts.saveWindowSeconds ?? 60) * 1000;
    const recent = (this.saves.get(userId) ?? []).filter((t) => now - t < window);
    if (recent.length >= (this.opts.savesPerWindow ?? 10)) {
      this.saves.set(userId, recent);
      throw throttled((recent[0]! + window - now) / 1000, "app-lock saves");
    }
    recent.push(now);
    this.saves.set(userId, recent);
    const generation = (this.row(userId)?.generation ?? 0) + 1;
    this.db
      .prepare(
        `INSERT INTO app_lock_credential (user_id, salt, iterations, hmac, generation) VALUES (?, ?, ?, ?, ?)
         ON CONFLICT(user_id) DO UPDATE SET salt = excluded.salt, iterations = excluded.iterations,
           hmac = excluded.hmac, generation = excluded.generation`,
      )
      .run(userId, salt, iterations, hmac, generation);
    this.failures.delete(userId);
    return BigInt(generation);
  }

  delete(userId: number): void {
    this.current(userId);
    this.db.prepare("UPDATE app_lock_credential SET hmac = NULL WHERE user_id = ?").run(userId);
    this.failures.delete(userId);
  }

  verify(userId: number, clientHash: string): { ok: boolean; generation: bigint } {
    const r = this.current(userId);
    const now = nowMs();
    const f = this.failures.get(userId) ?? { count: 0, lockedUntil: 0 };
    if (f.lockedUntil > now) throw throttled((f.lockedUntil - now) / 1000, "wrong PINs");
    const expected = Buffer.from(r.hmac, "base64");
    const given = Buffer.from(this.keyed(clientHash), "base64");
    const ok = expected.length === given.length && timingSafeEqual(expected, given);
    if (ok) {
      this.failures.delete(userId);
    } else {
      f.count += 1;
      if (f.count >= (this.opts.maxFailures ?? 5)) {
        f.count = 0;
        f.lockedUntil = now + (this.opts.lockSeconds ?? 60) * 1000;
      }
      this.failures.set(userId, f);
    }
    return { ok, generation: BigInt(r.generation) };
  }
}

/** The four UserService methods, for the service's implementation. */
export function appLockMethods(app: { appLock: AppLockCredentials; caller(ctx: HandlerContext): { userId: number } }) {
  return {
    async getAppLockCredentialMetadata(_req: unknown, ctx: HandlerContext) {
      return app.appLock.metadata(app.caller(ctx).userId);
    },
    async setAppLockCredential(req: { salt: string; iterations: number; clientHash: string }, ctx: HandlerContext) {
      return { generation: app.appLock.set(app.caller(ctx).userId, req.salt, req.iterations, req.clientHash) };
    },
    async deleteAppLockCredential(_req: unknown, ctx: HandlerContext) {
      app.appLock.delete(app.caller(ctx).userId);
      return {};
    },
    async verifyAppLockCredential(req: { clientHash: string }, ctx: HandlerContext) {
      return app.appLock.verify(app.caller(ctx).userId, req.clientHash);
    },
  };
}
