// Binding a phone number to the signed-in account and the request to delete the account. Both check an
// SMS code the stand-in "sends" by printing it; the deletion without a bound phone needs no code (the
// client asks for the confirmation word).
import { Code, ConnectError, type HandlerContext } from "@connectrpc/connect";
import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import type { App } from "../app.js";
import { MAINLAND_MOBILE } from "../auth.js";
import { invalid, notFound, nowSec } from "../util.js";

/** Days between the request and the purge, during which the request can be taken back. */
export const DELETION_GRACE_DAYS = 7;

function checkCode(app: App, phone: string, code: string): void {
  const check = app.sms.check(phone, code.trim());
  if (check === "expired") throw invalid("verification code not found or expired");
  if (check === "invalid") throw invalid("invalid verification code");
}

function ensureTable(app: App): void {
  app.db.exec(
    `CREATE TABLE IF NOT EXISTS account_deletion (
       user_id INTEGER PRIMARY KEY REFERENCES user(id) ON DELETE CASCADE,
       requested_time INTEGER NOT NULL,
       purge_time INTEGER NOT NULL
     )`,
  );
}

export function phoneBindingMethods(app: App) {
  return {
    async bindPhone(req: { phone: string; code: string }, ctx: HandlerContext) {
      const { userId, sessionId } = app.caller(ctx);
      const phone = req.phone.trim();
      if (!MAINLAND_MOBILE.test(phone)) throw invalid("invalid phone number format");
      const holder = app.users.byPhone(phone);
      if (holder && holder.id !== userId) throw new ConnectError("phone number is already bound to another user", Code.AlreadyExists);
      checkCode(app, phone, req.code);
      app.db.prepare("UPDATE user SET phone = ?, update_time = ? WHERE id = ?").run(phone, nowSec(), userId);
      app.changed([userId], sessionId);
      return {};
    },
  };
}

export function accountDeletionMethods(app: App) {
  ensureTable(app);
  const info = (row: { requested_time: number; purge_time: number }) => ({
    status: "PENDING",
    requestedAt: timestampFromMs(row.requested_time * 1000),
    purgeAt: timestampFromMs(row.purge_time * 1000),
  });
  const rowOf = (userId: number) =>
    app.db.prepare("SELECT requested_time, purge_time FROM account_deletion WHERE user_id = ?").get(userId) as
      | { requested_time: number; purge_time: number }
      | undefined;
  return {
    async requestAccountDeletion(req: { smsCode: string }, ctx: HandlerContext) {
      const { user } = app.caller(ctx);
      if (user.phone) {
        if (!/^\d{6}$/.test(req.smsCode.trim())) throw invalid("a verification code sent to the bound phone is required");
        checkCode(app, user.phone, req.smsCode);
      }
      const now = nowSec();
      const purge = now + DELETION_GRACE_DAYS * 86_400;
      app.db
        .prepare(
          `INSERT INTO account_deletion (user_id, requested_time, purge_time) VALUES (?, ?, ?)
           ON CONFLICT(user_id) DO NOTHING`,
        )
        .run(user.id, now, purge);
      return info(rowOf(user.id)!);
    },

    async getAccountDeletionRequest(_req: unknown, ctx: HandlerContext) {
      const { userId } = app.caller(ctx);
      const row = rowOf(userId);
      if (!row) throw notFound("no pending deletion request");
      return info(row);
    },

    async cancelAccountDeletion(_req: unknown, ctx: HandlerContext) {
      const { userId } = app.caller(ctx);
      const done = app.db.prepare("DELETE FROM account_deletion WHERE user_id = ?").run(userId);
      if (done.changes === 0) throw new ConnectError("no pending deletion request", Code.FailedPrecondition);
      return {};
    },
  };
}
