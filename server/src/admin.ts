// Administrators' calls, notifications and feedback. Every administrators' call checks the caller's
// role here, on the server; secrets are write-only (answered as a fixed mask).
import type { HandlerContext } from "@connectrpc/connect";
import { Code, ConnectError } from "@connectrpc/connect";
import { create } from "@bufbuild/protobuf";
import {
  ActivitySchema,
  Activity_Level,
  Activity_Type,
  Feedback_Status,
  Feedback_Type,
  FeedbackReply_Author,
  FeedbackReplySchema,
  FeedbackSchema,
  UserNotification_Status,
  UserNotification_Type,
  UserNotificationSchema,
  type Feedback,
  type FeedbackReply,
  type UserNotification,
} from "@quorvale/proto";
import type { App } from "./app.js";
import type { UserRow } from "./users.js";
import { denied, invalid, notFound, nowSec, tsFromSec, userIdFromName, userName } from "./util.js";

/** What a stored secret reads as; saving it back (or an empty text) keeps the secret. */
export const SECRET_MASK = "••••••••";

export function keepSecret(given: string, stored: string): string {
  return given === "" || given === SECRET_MASK ? stored : given;
}

export function maskSecret(stored: string): string {
  return stored ? SECRET_MASK : "";
}

export function requireAdmin(app: App, ctx: HandlerContext): { userId: number; sessionId: string; user: UserRow } {
  const caller = app.caller(ctx);
  if (caller.user.role !== "ADMIN") throw denied("administrators only");
  return caller as { userId: number; sessionId: string; user: UserRow };
}

// ---- system-notification links ----

/** http(s) and mailto addresses, or one in-app path with a single leading "/"; nothing else. */
export function safeNotificationLink(text: string): boolean {
  if (text === "") return true;
  if (/[\u0000-\u001f\u007f\\\s]/.test(text)) return false;
  if (text.startsWith("/")) return !text.startsWith("//");
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.protocol === "mailto:") return true;
  return (url.protocol === "http:" || url.protocol === "https:") && url.hostname !== "";
}

// ---- notifications ----

interface NotificationRow {
  id: number;
  user_id: number;
  sender_id: number | null;
  type: string;
  status: string;
  activity_id: number;
  feedback_id: number;
  title: string;
  content: string;
  link: string;
  create_time: number;
}

const NOTIFICATION_TYPES: Record<string, UserNotification_Type> = {
  MEMO_COMMENT: UserNotification_Type.MEMO_COMMENT,
  SYSTEM_NOTIFICATION: UserNotification_Type.SYSTEM_NOTIFICATION,
  FEEDBACK_REPLY: UserNotification_Type.FEEDBACK_REPLY,
};

function notificationProto(app: App, r: NotificationRow): UserNotification {
  const sender = r.sender_id ? app.users.byId(r.sender_id) : undefined;
  return create(UserNotificationSchema, {
    name: `${userName(r.user_id)}/notifications/${r.id}`,
    sender: sender ? userName(sender.id) : "",
    status: r.status === "ARCHIVED" ? UserNotification_Status.ARCHIVED : UserNotification_Status.UNREAD,
    createTime: tsFromSec(r.create_time),
    type: NOTIFICATION_TYPES[r.type] ?? UserNotification_Type.TYPE_UNSPECIFIED,
    activityId: r.activity_id,
    feedbackId: r.feedback_id,
    systemContent: r.type === "SYSTEM_NOTIFICATION" ? { title: r.title, content: r.content, link: r.link } : undefined,
  });
}

export function notify(
  app: App,
  userId: number,
  n: { type: keyof typeof NOTIFICATION_TYPES; senderId?: number; activityId?: number; feedbackId?: number; title?: string; content?: string; link?: string },
): void {
  app.db
    .prepare(
      `INSERT INTO user_notification (user_id, sender_id, type, activity_id, feedback_id, title, content, link, create_time)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(userId, n.senderId ?? null, n.type, n.activityId ?? 0, n.feedbackId ?? 0, n.title ?? "", n.content ?? "", n.link ?? "", nowSec());
}

/** A comment on someone else's memo: an activity and a notification for the memo's author. */
export function recordComment(app: App, commenterId: number, commentUid: string, relatedUid: string): void {
  const related = app.db.prepare("SELECT creator_id FROM memo WHERE uid = ?").get(relatedUid) as { creator_id: number } | undefined;
  if (!related || related.creator_id === commenterId) return;
  const info = app.db
    .prepare("INSERT INTO memo_activity (creator_id, type, comment_uid, related_uid, create_time) VALUES (?, 'MEMO_COMMENT', ?, ?, ?)")
    .run(commenterId, commentUid, relatedUid, nowSec());
  notify(app, related.creator_id, { type: "MEMO_COMMENT", senderId: commenterId, activityId: Number(info.lastInsertRowid) });
}

function ownNotification(app: App, ctx: HandlerContext, name: string): { userId: number; id: number } {
  const m = /^(users\/[1-9][0-9]{0,15})\/notifications\/([1-9][0-9]{0,15})$/.exec(name);
  if (!m) throw invalid("invalid notification name");
  const caller = app.caller(ctx);
  if (userIdFromName(m[1]!) !== caller.userId) throw denied("only your own notifications");
  return { userId: caller.userId, id: Number(m[2]) };
}

export function notificationMethods(app: App) {
  const db = app.db;
  return {
    async listUserNotifications(req: { parent: string }, ctx: HandlerContext) {
      const caller = app.caller(ctx);
      if (userIdFromName(req.parent) !== caller.userId) throw denied("only your own notifications");
      const rows = db.prepare("SELECT * FROM user_notification WHERE user_id = ? ORDER BY create_time DESC, id DESC LIMIT 500").all(caller.userId) as NotificationRow[];
      return { notifications: rows.map((r) => notificationProto(app, r)) };
    },
    async updateUserNotification(req: { notification?: UserNotification; updateMask?: { paths: string[] } }, ctx: HandlerContext) {
      if (!req.notification) throw invalid("notification is required");
      const { userId, id } = ownNotification(app, ctx, req.notification.name);
      const paths = req.updateMask?.paths ?? [];
      if (paths.length !== 1 || paths[0] !== "status") throw invalid("update_mask may name status only");
      const status = req.notification.status;
      if (status !== UserNotification_Status.UNREAD && status !== UserNotification_Status.ARCHIVED) throw invalid("invalid status");
      const changed = db
        .prepare("UPDATE user_notification SET status = ? WHERE id = ? AND user_id = ?")
        .run(status === UserNotification_Status.ARCHIVED ? "ARCHIVED" : "UNREAD", id, userId).changes;
      if (changed === 0) throw notFound("notification not found");
      return notificationProto(app, db.prepare("SELECT * FROM user_notification WHERE id = ?").get(id) as NotificationRow);
    },
    async deleteUserNotification(req: { name: string }, ctx: HandlerContext) {
      const { userId, id } = ownNotification(app, ctx, req.name);
      if (db.prepare("DELETE FROM user_notification WHERE id = ? AND user_id = ?").run(id, userId).changes === 0) throw notFound("notification not found");
      return {};
    },
    async createSystemNotification(req: { title: string; content: string; link: string }, ctx: HandlerContext) {
      const admin = requireAdmin(app, ctx);
      const title = req.title.trim();
      const content = req.content.trim();
      const link = req.link.trim();
      if (!title || [...title].length > 200) throw invalid("the title must be 1 to 200 characters");
      if ([...content].length > 2000) throw invalid("the content must be at most 2000 characters");
      if (!safeNotificationLink(link)) throw invalid("the link must be an http(s) or mailto address or an in-app path");
      const users = db.prepare("SELECT id FROM user WHERE state = 'NORMAL'").all() as { id: number }[];
      db.transaction(() => {
        for (const u of users) notify(app, u.id, { type: "SYSTEM_NOTIFICATION", senderId: admin.userId, title, content, link });
      })();
      return { notificationCount: users.length };
    },
    async deleteUser(req: { name: string }, ctx: HandlerContext) {
      const admin = requireAdmin(app, ctx);
      const target = app.users.byName(req.name);
      if (target.id === admin.userId) throw invalid("you cannot delete yourself");
      if (target.state !== "ARCHIVED") throw new ConnectError("archive the user first", Code.FailedPrecondition);
      const files = db.prepare("SELECT uid FROM attachment WHERE creator_id = ?").all(target.id) as { uid: string }[];
      db.transaction(() => {
        app.sessions.revokeAllOfUser(target.id);
        db.prepare("DELETE FROM attachment WHERE creator_id = ?").run(target.id);
        db.prepare("DELETE FROM memo WHERE creator_id = ?").run(target.id);
        db.prepare("DELETE FROM user WHERE id = ?").run(target.id);
      })();
      for (const f of files) app.files.remove(f.uid);
      return {};
    },
  };
}

export function activityMethods(app: App) {
  return {
    async getActivity(req: { name: string }, ctx: HandlerContext) {
      const caller = app.caller(ctx);
      const m = /^activities\/([1-9][0-9]{0,15})$/.exec(req.name);
      if (!m) throw invalid("invalid activity name");
      const id = Number(m[1]);
      const row = app.db.prepare("SELECT * FROM memo_activity WHERE id = ?").get(id) as
        | { id: number; creator_id: number; comment_uid: string; related_uid: string; create_time: number }
        | undefined;
      // Seen by its author and by whoever it notified.
      const mine =
        row &&
        (row.creator_id === caller.userId ||
          app.db.prepare("SELECT 1 FROM user_notification WHERE user_id = ? AND activity_id = ?").get(caller.userId, id));
      if (!row || !mine) throw notFound("activity not found");
      return create(ActivitySchema, {
        name: `activities/${row.id}`,
        creator: userName(row.creator_id),
        type: Activity_Type.MEMO_COMMENT,
        level: Activity_Level.INFO,
        createTime: tsFromSec(row.create_time),
        payload: { payload: { case: "memoComment", value: { memo: `memos/${row.comment_uid}`, relatedMemo: `memos/${row.related_uid}` } } },
      });
    },
  };
}

// ---- feedback ----

const FEEDBACK_TYPES = ["SUGGESTION", "BUG", "ACCOUNT", "OTHER"] as const;
const FEEDBACK_STATUSES = ["OPEN", "IN_PROGRESS", "RESOLVED", "CLOSED"] as const;
const MAX_FEEDBACK_TEXT = 10_000;
const MAX_CLIENT_LOG = 200_000;
const MAX_CLIENT_META = 4_096;
export const MAX_FEEDBACK_ATTACHMENTS = 5;

interface FeedbackRow {
  id: number;
  creator_id: number;
  type: string;
  content: string;
  status: string;
  client_log: string;
  client_meta_json: string;
  attachment_names: string;
  user_unread_count: number;
  create_time: number;
  update_time: number;
}

interface ReplyRow {
  id: number;
  feedback_id: number;
  author_role: string;
  content: string;
  attachment_names: string;
  create_time: number;
}

export interface FeedbackFilter {
  status?: string;
  type?: string;
  ownerOnly: boolean;
}

/** "status==X", "type==Y", "owner_only==true" joined by commas; only the fixed values are taken. */
export function parseFeedbackFilter(text: string): FeedbackFilter {
  const out: FeedbackFilter = { ownerOnly: false };
  for (const part of text.split(",").map((p) => p.trim()).filter(Boolean)) {
    const m = /^(status|type|owner_only)==(.+)$/.exec(part);
    if (!m) throw invalid(`unsupported filter: ${JSON.stringify(part.slice(0, 80))}`);
    const [, key, value] = m;
    if (key === "status" && (FEEDBACK_STATUSES as readonly string[]).includes(value!)) out.status = value;
    else if (key === "type" && (FEEDBACK_TYPES as readonly string[]).includes(value!)) out.type = value;
    else if (key === "owner_only" && (value === "true" || value === "false")) out.ownerOnly = value === "true";
    else throw invalid(`unsupported filter value: ${JSON.stringify(part.slice(0, 80))}`);
  }
  return out;
}

function typeName(t: Feedback_Type): string {
  return Feedback_Type[t] ?? "OTHER";
}

export function feedbackMethods(app: App) {
  const db = app.db;

  const load = (id: number): FeedbackRow | undefined => db.prepare("SELECT * FROM feedback WHERE id = ?").get(id) as FeedbackRow | undefined;

  const toProto = (r: FeedbackRow, viewer: UserRow): Feedback => {
    const replies = db.prepare("SELECT * FROM feedback_reply WHERE feedback_id = ? ORDER BY create_time, id").all(r.id) as ReplyRow[];
    return create(FeedbackSchema, {
      name: `feedbacks/${r.id}`,
      creator: userName(r.creator_id),
      type: Feedback_Type[r.type as keyof typeof Feedback_Type] ?? Feedback_Type.OTHER,
      content: r.content,
      status: Feedback_Status[r.status as keyof typeof Feedback_Status] ?? Feedback_Status.OPEN,
      // The diagnostic log is read by administrators only.
      clientLog: viewer.role === "ADMIN" ? r.client_log : "",
      clientMetaJson: r.client_meta_json,
      attachmentNames: JSON.parse(r.attachment_names) as string[],
      replies: replies.map(
        (x): FeedbackReply =>
          create(FeedbackReplySchema, {
            content: x.content,
            authorRole: x.author_role === "STAFF" ? FeedbackReply_Author.STAFF : FeedbackReply_Author.USER,
            attachmentNames: JSON.parse(x.attachment_names) as string[],
            createTime: tsFromSec(x.create_time),
          }),
      ),
      userUnreadCount: r.user_unread_count,
      createTime: tsFromSec(r.create_time),
      updateTime: tsFromSec(r.update_time),
    });
  };

  const visible = (ctx: HandlerContext, name: string) => {
    const caller = app.caller(ctx);
    const m = /^feedbacks\/([1-9][0-9]{0,15})$/.exec(name);
    if (!m) throw invalid("invalid feedback name");
    const row = load(Number(m[1]));
    if (!row || (row.creator_id !== caller.userId && caller.user.role !== "ADMIN")) throw notFound("feedback not found");
    return { caller, row };
  };

  // Only the caller's own uploads may be attached.
  const attachments = (userId: number, names: string[]): string[] => {
    if (names.length > MAX_FEEDBACK_ATTACHMENTS) throw invalid(`at most ${MAX_FEEDBACK_ATTACHMENTS} attachments`);
    for (const n of names) {
      const m = /^feedback-attachments\/([A-Za-z0-9]{1,64})$/.exec(n);
      if (!m || !db.prepare("SELECT 1 FROM feedback_attachment WHERE id = ? AND user_id = ?").get(m[1], userId)) throw invalid("unknown attachment");
    }
    return [...new Set(names)];
  };

  const text = (raw: string): string => {
    const t = raw.trim();
    if (!t) throw invalid("content is required");
    if (t.length > MAX_FEEDBACK_TEXT) throw invalid("content is too long");
    return t;
  };

  return {
    async createFeedback(req: { feedback?: Feedback }, ctx: HandlerContext) {
      const caller = app.caller(ctx);
      const f = req.feedback;
      if (!f) throw invalid("feedback is required");
      const type = FEEDBACK_TYPES.includes(typeName(f.type) as (typeof FEEDBACK_TYPES)[number]) ? typeName(f.type) : "OTHER";
      const content = text(f.content);
      if (f.clientLog.length > MAX_CLIENT_LOG) throw invalid("client log is too long");
      if (f.clientMetaJson.length > MAX_CLIENT_META) throw invalid("client metadata is too long");
      if (f.clientMetaJson) {
        try {
          JSON.parse(f.clientMetaJson);
        } catch {
          throw invalid("client metadata must be JSON");
        }
      }
      const names = attachments(caller.userId, f.attachmentNames);
      const now = nowSec();
      const info = db
        .prepare(
          `INSERT INTO feedback (creator_id, type, content, client_log, client_meta_json, attachment_names, create_time, update_time)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
        )
        .run(caller.userId, type, content, f.clientLog, f.clientMetaJson, JSON.stringify(names), now, now);
      return toProto(load(Number(info.lastInsertRowid))!, caller.user);
    },
    async listFeedbacks(req: { pageSize: number; filter: string; orderBy: string }, ctx: HandlerContext) {
      const caller = app.caller(ctx);
      const filter = parseFeedbackFilter(req.filter);
      if (req.orderBy && !/^update_time( desc| asc)?$/.test(req.orderBy.trim())) throw invalid("unsupported order");
      const asc = req.orderBy.trim() === "update_time asc";
      const where: string[] = [];
      const params: unknown[] = [];
      // Everyone but an administrator sees only their own feedback, whatever the filter says.
      if (caller.user.role !== "ADMIN" || filter.ownerOnly) {
        where.push("creator_id = ?");
        params.push(caller.userId);
      }
      if (filter.status) {
        where.push("status = ?");
        params.push(filter.status);
      }
      if (filter.type) {
        where.push("type = ?");
        params.push(filter.type);
      }
      const limit = Math.min(Math.max(req.pageSize || 50, 1), 100);
      const rows = db
        .prepare(`SELECT * FROM feedback ${where.length ? `WHERE ${where.join(" AND ")}` : ""} ORDER BY update_time ${asc ? "ASC" : "DESC"}, id DESC LIMIT ?`)
        .all(...params, limit) as FeedbackRow[];
      const unread = db.prepare("SELECT COALESCE(SUM(user_unread_count), 0) AS n FROM feedback WHERE creator_id = ?").get(caller.userId) as { n: number };
      return { feedbacks: rows.map((r) => toProto(r, caller.user)), unreadTotal: unread.n };
    },
    async getFeedback(req: { name: string }, ctx: HandlerContext) {
      const { caller, row } = visible(ctx, req.name);
      return toProto(row, caller.user);
    },
    async markFeedbackRead(req: { name: string }, ctx: HandlerContext) {
      const { caller, row } = visible(ctx, req.name);
      if (row.creator_id === caller.userId) db.prepare("UPDATE feedback SET user_unread_count = 0 WHERE id = ?").run(row.id);
      return toProto(load(row.id)!, caller.user);
    },
    async updateFeedback(req: { feedback?: Feedback; updateMask?: { paths: string[] } }, ctx: HandlerContext) {
      const admin = requireAdmin(app, ctx);
      if (!req.feedback) throw invalid("feedback is required");
      const { row } = visible(ctx, req.feedback.name);
      const paths = req.updateMask?.paths ?? [];
      if (paths.length !== 1 || paths[0] !== "status") throw invalid("update_mask may name status only");
      const status = Feedback_Status[req.feedback.status];
      if (!(FEEDBACK_STATUSES as readonly string[]).includes(status ?? "")) throw invalid("invalid status");
      db.prepare("UPDATE feedback SET status = ?, update_time = ? WHERE id = ?").run(status, nowSec(), row.id);
      return toProto(load(row.id)!, admin.user);
    },
    async createFeedbackReply(req: { parent: string; reply?: FeedbackReply }, ctx: HandlerContext) {
      const { caller, row } = visible(ctx, req.parent);
      if (!req.reply) throw invalid("reply is required");
      // The role comes from the caller's account, never from the request.
      const staff = caller.user.role === "ADMIN";
      if (row.status === "CLOSED" && !staff) throw new ConnectError("this feedback is closed", Code.FailedPrecondition);
      const content = text(req.reply.content);
      const names = attachments(caller.userId, req.reply.attachmentNames);
      const now = nowSec();
      db.transaction(() => {
        db.prepare("INSERT INTO feedback_reply (feedback_id, author_id, author_role, content, attachment_names, create_time) VALUES (?, ?, ?, ?, ?, ?)").run(
          row.id,
          caller.userId,
          staff ? "STAFF" : "USER",
          content,
          JSON.stringify(names),
          now,
        );
        const bump = staff && row.creator_id !== caller.userId;
        db.prepare(`UPDATE feedback SET update_time = ?${bump ? ", user_unread_count = user_unread_count + 1" : ""} WHERE id = ?`).run(now, row.id);
        if (bump) notify(app, row.creator_id, { type: "FEEDBACK_REPLY", senderId: caller.userId, feedbackId: row.id });
      })();
      return create(FeedbackReplySchema, {
        content,
        authorRole: staff ? FeedbackReply_Author.STAFF : FeedbackReply_Author.USER,
        attachmentNames: names,
        createTime: tsFromSec(now),
      });
    },
  };
}
