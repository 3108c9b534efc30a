import { Code, ConnectError, type ConnectRouter } from "@connectrpc/connect";
import { AttachmentService, MemoService, type Attachment } from "@quorvale/proto";
import type { App } from "../app.js";
import { recordComment } from "../admin.js";
import { cleanFilename, MIME_RE, type AttachmentRow } from "../attachments.js";
import { compileFilter, parseFilter, type FieldSet } from "../filter.js";
import { parseHistoryName } from "../histories.js";
import {
  decodePageToken,
  encodePageToken,
  invalid,
  notFound,
  pageSizeOf,
  RESOURCE_ID_RE,
  secFromTs,
} from "../util.js";

const ATTACHMENT_FIELDS: FieldSet = {
  flags: {},
  numbers: { create_time: "a.create_time", size: "a.size" },
  strings: { type: { column: "a.type" } },
  contains: { filename: "a.filename", type: "a.type" },
  inLists: {},
  sizes: {},
};

const ATTACHMENT_ORDER: Record<string, string> = { create_time: "a.create_time", filename: "a.filename", size: "a.size" };

function attachmentOrder(orderBy: string): string {
  const text = orderBy.trim() || "create_time desc";
  const terms = text.split(",").map((term) => {
    const [field, dir = "desc", extra] = term.trim().split(/\s+/);
    const column = ATTACHMENT_ORDER[field ?? ""];
    if (!column || extra !== undefined || !["asc", "desc"].includes(dir.toLowerCase())) {
      throw invalid(`invalid order_by: ${JSON.stringify(orderBy)}`);
    }
    return `${column} ${dir.toUpperCase()}`;
  });
  return [...terms, "a.id DESC"].join(", ");
}

export function registerMemoServices(router: ConnectRouter, app: App): void {
  const memos = app.memos;

  router.service(MemoService, {
    async createMemo(req, ctx) {
      const caller = app.caller(ctx);
      if (!req.memo) throw invalid("memo is required");
      return memos.createMemo(caller, req.memo, req.memoId);
    },
    async listMemos(req, ctx) {
      return memos.list(app.caller(ctx).userId, req);
    },
    async listWalkCorpus(req, ctx) {
      return memos.walkCorpus(app.caller(ctx).userId, req.pageSize, req.pageToken);
    },
    async syncMemos(req, ctx) {
      return memos.sync(app.caller(ctx).userId, req.cursor, req.pageSize);
    },
    async getMemo(req, ctx) {
      const viewer = app.caller(ctx).userId;
      return memos.toProto(memos.visible(req.name, viewer), viewer);
    },
    async updateMemo(req, ctx) {
      const caller = app.caller(ctx);
      if (!req.memo) throw invalid("memo is required");
      const expected = req.expectedUpdateTime ? secFromTs(req.expectedUpdateTime) : null;
      return memos.updateMemo(caller, req.memo, req.updateMask?.paths ?? [], expected);
    },
    async deleteMemo(req, ctx) {
      memos.deleteMemo(app.caller(ctx), req.name);
      return {};
    },
    async renameMemoTag(req, ctx) {
      memos.renameTag(app.caller(ctx), req.parent, req.oldTag, req.newTag);
      return {};
    },
    async deleteMemoTag(req, ctx) {
      memos.deleteTag(app.caller(ctx), req.parent, req.tag, req.deleteRelatedMemos);
      return {};
    },
    async setMemoAttachments(req, ctx) {
      memos.setAttachments(app.caller(ctx), req.name, req.attachments);
      return {};
    },
    async listMemoAttachments(req, ctx) {
      return memos.attachmentsOf(app.caller(ctx).userId, req.name, req.pageSize, req.pageToken);
    },
    async listMemoRelations(req, ctx) {
      return { relations: memos.relations(app.caller(ctx).userId, req.name) };
    },
    async createMemoComment(req, ctx) {
      const caller = app.caller(ctx);
      if (!req.comment) throw invalid("comment is required");
      const comment = memos.createComment(caller, req.name, req.comment, req.targetAnchor);
      recordComment(app, caller.userId, comment.name.slice("memos/".length), req.name.slice("memos/".length));
      return comment;
    },
    async listMemoComments(req, ctx) {
      return memos.comments(app.caller(ctx).userId, req.name, req.pageSize, req.pageToken, req.orderBy);
    },
    async listMemoReactions(req, ctx) {
      return { reactions: memos.reactions(app.caller(ctx).userId, req.name) };
    },
    async upsertMemoReaction(req, ctx) {
      if (!req.reaction) throw invalid("reaction is required");
      return memos.upsertReaction(app.caller(ctx), req.name, req.reaction);
    },
    async deleteMemoReaction(req, ctx) {
      memos.deleteReaction(app.caller(ctx), req.name);
      return {};
    },
    // Versions are the owner's only: an older text may hold what a shared memo no longer shows.
    async listMemoHistories(req, ctx) {
      const row = memos.owned(req.name, app.caller(ctx).userId);
      return app.histories.list(row.uid, req.pageSize, req.pageToken);
    },
    async getMemoHistory(req, ctx) {
      const { memoName, id } = parseHistoryName(req.name);
      return app.histories.get(memos.owned(memoName, app.caller(ctx).userId).uid, id);
    },
    async createMemoHistory(req, ctx) {
      const row = memos.owned(req.name, app.caller(ctx).userId);
      memos.checkContent(req.content);
      return app.histories.add(row.uid, row.creator_id, "MANUAL", req.content);
    },
    async restoreMemoHistory(req, ctx) {
      const caller = app.caller(ctx);
      const { memoName, id } = parseHistoryName(req.name);
      return app.db.transaction(() => {
        const current = memos.owned(memoName, caller.userId);
        const version = app.histories.get(current.uid, id);
        app.histories.add(current.uid, current.creator_id, "PRE_RESTORE", current.content);
        const restored = memos.updateMemo(caller, { ...memos.toProto(current, caller.userId), content: version.content }, ["content"], null, false);
        app.histories.add(current.uid, current.creator_id, "RESTORE", version.content);
        return restored;
      })();
    },
  });

  const store = app.attachments;
  const canRead = (row: AttachmentRow, viewer: number): boolean => {
    if (row.creator_id === viewer) return true;
    const memoUid = store.memoUidOf(row.memo_id);
    const memo = memoUid ? memos.row(memoUid) : undefined;
    return memo !== undefined && memos.canSee(memo, viewer);
  };

  router.service(AttachmentService, {
    async createAttachment(req, ctx) {
      const caller = app.caller(ctx);
      const a = req.attachment;
      if (!a) throw invalid("attachment is required");
      const filename = cleanFilename(a.filename);
      if (!filename) throw invalid("filename is required");
      const type = a.type || "application/octet-stream";
      if (!MIME_RE.test(type)) throw invalid(`invalid type: ${JSON.stringify(a.type)}`);
      if (req.attachmentId && !RESOURCE_ID_RE.test(req.attachmentId)) throw invalid("invalid attachment_id");
      const linkOnly = a.content.length === 0 && a.externalLink !== "";
      if (a.externalLink && !/^https?:\/\//i.test(a.externalLink)) throw invalid("external_link must be an http(s) address");
      if (!linkOnly && a.size !== 0n && a.size !== BigInt(a.content.length)) throw invalid("size does not match the content");
      const limit = uploadLimit(app);
      if (a.content.length > limit) throw new ConnectError("file too large", Code.ResourceExhausted);
      const memoId = a.memo ? memos.owned(a.memo, caller.userId).id : null;
      const uid = store.newUid(req.attachmentId);
      if (store.row(uid)) throw new ConnectError(`attachment already exists: attachments/${uid}`, Code.AlreadyExists);
      if (!linkOnly) app.files.write(uid, Buffer.from(a.content));
      const row = store.insert({
        uid,
        creatorId: caller.userId,
        filename,
        type,
        size: linkOnly ? Number(a.size) : a.content.length,
        externalLink: a.externalLink,
        stored: !linkOnly,
        memoId,
        voiceDurationSeconds: Math.max(0, a.voiceDurationSeconds),
      });
      app.changed([caller.userId], caller.sessionId);
      return store.toProto(row);
    },

    async listAttachments(req, ctx) {
      const caller = app.caller(ctx);
      const size = pageSizeOf(req.pageSize, 50, 1000);
      const offset = decodePageToken(req.pageToken);
      const tree = parseFilter(req.filter);
      const where = tree ? compileFilter(tree, ATTACHMENT_FIELDS) : { sql: "1", params: [] };
      const params = [caller.userId, ...where.params];
      const rows = app.db
        .prepare(`SELECT a.* FROM attachment a WHERE a.creator_id = ? AND ${where.sql} ORDER BY ${attachmentOrder(req.orderBy)} LIMIT ? OFFSET ?`)
        .all(...params, size + 1, offset) as AttachmentRow[];
      const total = (app.db.prepare(`SELECT COUNT(*) AS n FROM attachment a WHERE a.creator_id = ? AND ${where.sql}`).get(...params) as {
        n: number;
      }).n;
      return {
        attachments: rows.slice(0, size).map((r) => store.toProto(r)),
        nextPageToken: rows.length > size ? encodePageToken(offset + size) : "",
        totalSize: total,
      };
    },

    async getAttachment(req, ctx) {
      const viewer = app.caller(ctx).userId;
      const row = store.row(req.name.replace(/^attachments\//, ""));
      if (!row || !req.name.startsWith("attachments/") || !canRead(row, viewer)) throw notFound(`attachment not found: ${req.name}`);
      return store.toProto(row);
    },

    async updateAttachment(req, ctx) {
      const caller = app.caller(ctx);
      const a: Attachment | undefined = req.attachment;
      if (!a) throw invalid("attachment is required");
      const row = store.owned(a.name, caller.userId);
      const paths = req.updateMask?.paths ?? [];
      if (paths.length === 0) throw invalid("update_mask is required");
      const set: string[] = [];
      const params: unknown[] = [];
      for (const p of paths) {
        switch (p) {
          case "voice_marks":
            if (a.voiceMarks.length > 10_000 || !a.voiceMarks.every(Number.isFinite)) throw invalid("invalid voice_marks");
            set.push("voice_marks = ?");
            params.push(JSON.stringify(a.voiceMarks));
            break;
          case "voice_timeline":
            set.push("voice_timeline = ?");
            params.push(a.voiceTimeline);
            break;
          case "voice_transcript":
            set.push("voice_transcript = ?, voice_transcript_pending = 0");
            params.push(a.voiceTranscript);
            break;
          case "voice_duration_seconds":
            if (a.voiceDurationSeconds < 0) throw invalid("voice_duration_seconds must not be negative");
            set.push("voice_duration_seconds = ?");
            params.push(a.voiceDurationSeconds);
            break;
          case "filename": {
            const name = cleanFilename(a.filename);
            if (!name) throw invalid("filename is required");
            set.push("filename = ?");
            params.push(name);
            break;
          }
          default:
            throw invalid(`field cannot be updated: ${JSON.stringify(p)}`);
        }
      }
      app.db.prepare(`UPDATE attachment SET ${set.join(", ")} WHERE id = ?`).run(...params, row.id);
      app.changed([caller.userId], caller.sessionId);
      return store.toProto(store.row(row.uid)!);
    },

    async deleteAttachment(req, ctx) {
      const caller = app.caller(ctx);
      const row = store.owned(req.name, caller.userId);
      app.db.prepare("DELETE FROM attachment WHERE id = ?").run(row.id);
      app.files.remove(row.uid);
      app.changed([caller.userId], caller.sessionId);
      return {};
    },
  });
}

export function uploadLimit(app: App): number {
  const mb = Number(app.instance.storage().uploadSizeLimitMb);
  const fromSetting = mb > 0 ? mb * 1024 * 1024 : Infinity;
  return Math.min(fromSetting, app.opts.maxUploadBytes);
}

