import { Code, ConnectError } from "@connectrpc/connect";
import { create, fromJsonString, toJsonString, type DescMessage, type MessageShape } from "@bufbuild/protobuf";
import {
  LocationSchema,
  Memo_ArticleSchema,
  Memo_LinkCardSchema,
  Memo_ReadingRefSchema,
  Memo_TemplateRefSchema,
  MemoRelation_MemoType,
  MemoRelation_Type,
  MemoRelationSchema,
  MemoSchema,
  MemoTombstoneSchema,
  ReactionSchema,
  State,
  Visibility,
  WalkCorpusMemoSchema,
  type Attachment,
  type ListMemosRequest,
  type Memo,
  type MemoRelation,
  type MemoRelation_Memo,
  type MemoTombstone,
  type Reaction,
  type WalkCorpusMemo,
} from "@quorvale/proto";
import { attachmentToProto, type AttachmentRow, type AttachmentStore } from "./attachments.js";
import { contentFlags, extractTags, linkContexts, memoLinks, snippetOf } from "./content.js";
// The client's own rule, so that the pull after a rename brings the very text its mirror already wrote.
import { removeTagRuns, renameTagRuns } from "../../web/src/format/tags";
import { nextSeq, type Db } from "./db.js";
import { compileFilter, mentionsField, parseFilter, placeholders, stringList, type FieldSet, type Sql } from "./filter.js";
import type { InstanceSettings } from "./instance.js";
import type { MemoHistories } from "./histories.js";
import {
  attachmentUidFromName,
  decodePageToken,
  denied,
  encodePageToken,
  invalid,
  MEMO_UID_RE,
  memoName,
  memoUidFromName,
  notFound,
  nowSec,
  pageSizeOf,
  randomId,
  secFromTs,
  tsFromSec,
  userName,
} from "./util.js";

export interface MemoRow {
  id: number;
  uid: string;
  creator_id: number;
  state: string;
  visibility: string;
  content: string;
  pinned: number;
  create_time: number;
  update_time: number;
  display_time: number;
  parent_uid: string | null;
  collection: number;
  has_link: number;
  has_task_list: number;
  has_code: number;
  has_incomplete_tasks: number;
  snippet: string;
  source: string;
  location: string | null;
  link_card: string | null;
  reading: string | null;
  article: string | null;
  template: string | null;
  seq: number;
}

interface RelationRow {
  memo_uid: string;
  related_uid: string;
  type: string;
  target_anchor: string;
}

// Who is asking and through which session, so the change ping can skip that session.
export interface Caller {
  userId: number;
  sessionId: string | null;
}

export type ChangeListener = (userIds: number[], originSession: string | null) => void;

const CONTENT_MAX_BYTES = 1 << 20;
const VISIBILITY_NAMES = ["PRIVATE", "PROTECTED", "PUBLIC"];
const UPDATE_PATHS = new Set([
  "content",
  "visibility",
  "pinned",
  "state",
  "display_time",
  "create_time",
  "relations",
  "location",
  "collection",
  "attachments",
  // Accepted as the editor sends it with every change of the text or the attachments; the time written
  // is always the server's own.
  "update_time",
]);

const visibilityName = (v: Visibility): string | null =>
  v === Visibility.PRIVATE ? "PRIVATE" : v === Visibility.PROTECTED ? "PROTECTED" : v === Visibility.PUBLIC ? "PUBLIC" : null;
const visibilityEnum = (s: string): Visibility =>
  s === "PUBLIC" ? Visibility.PUBLIC : s === "PROTECTED" ? Visibility.PROTECTED : Visibility.PRIVATE;

function decodeJson<Desc extends DescMessage>(schema: Desc, text: string | null): MessageShape<Desc> | undefined {
  if (!text) return undefined;
  try {
    return fromJsonString(schema, text, { ignoreUnknownFields: true });
  } catch {
    return undefined;
  }
}

// SQL of the memo list filter over the alias m.
const MEMO_FIELDS: FieldSet = {
  flags: {
    pinned: "m.pinned = 1",
    has_link: "m.has_link = 1",
    has_task_list: "m.has_task_list = 1",
    has_code: "m.has_code = 1",
    has_incomplete_tasks: "m.has_incomplete_tasks = 1",
    collection: "m.collection = 1",
    has_reading: "m.reading IS NOT NULL",
    has_article: "m.article IS NOT NULL",
    has_image: "EXISTS (SELECT 1 FROM attachment a WHERE a.memo_id = m.id AND substr(a.type, 1, 6) = 'image/')",
    has_audio: "EXISTS (SELECT 1 FROM attachment a WHERE a.memo_id = m.id AND substr(a.type, 1, 6) = 'audio/')",
    has_relation:
      "EXISTS (SELECT 1 FROM memo_relation r WHERE r.type = 'REFERENCE' AND (r.memo_uid = m.uid OR r.related_uid = m.uid))",
  },
  numbers: {
    creator_id: "m.creator_id",
    created_ts: "m.create_time",
    updated_ts: "m.update_time",
    display_ts: "m.display_time",
    created_month: "CAST(strftime('%m', m.create_time, 'unixepoch', 'localtime') AS INTEGER)",
    created_day: "CAST(strftime('%d', m.create_time, 'unixepoch', 'localtime') AS INTEGER)",
  },
  strings: {
    visibility: { column: "m.visibility", allowed: VISIBILITY_NAMES },
  },
  contains: { content: "m.content" },
  inLists: {
    tag: (values) => {
      const tags = stringList(values, "tag").map((t) => t.trim()).filter((t) => t !== "");
      if (tags.length === 0) return { sql: "(0)", params: [] };
      // A parent tag also finds its sub-tags: "a" matches "a" and every tag in ["a/", "a0"). The list
      // travels as one JSON value, so the expression stays as shallow for a thousand tags as for one.
      return {
        sql: `EXISTS (SELECT 1 FROM memo_tag t, json_each(?) q WHERE t.memo_id = m.id
                AND (t.tag = q.value OR (t.tag >= (q.value || '/') AND t.tag < (q.value || '0'))))`,
        params: [JSON.stringify(tags)],
      };
    },
    visibility: (values) => {
      const v = stringList(values, "visibility", VISIBILITY_NAMES);
      return { sql: `(m.visibility IN (${placeholders(v.length)}))`, params: v };
    },
    uid: (values) => {
      const v = stringList(values, "uid");
      // Only ids of the memo id grammar (an empty one matches nothing).
      if (!v.every((u) => u === "" || MEMO_UID_RE.test(u))) throw invalid("invalid filter: uid list takes memo ids");
      return { sql: `(m.uid IN (${placeholders(v.length)}))`, params: v };
    },
    creator_id: (values) => {
      if (!values.every((x) => typeof x === "number")) throw invalid("invalid filter: creator_id list takes numbers");
      return { sql: `(m.creator_id IN (${placeholders(values.length)}))`, params: values };
    },
  },
  sizes: {
    tags: (op, n) => ({
      sql: `((SELECT COUNT(*) FROM memo_tag t WHERE t.memo_id = m.id) ${op === "==" ? "=" : op} ?)`,
      params: [n],
    }),
  },
};

// A memo filter that parses and names only known fields, as a list would run it; throws invalid_argument.
export function checkMemoFilter(text: string): void {
  const tree = parseFilter(text);
  if (tree) compileFilter(tree, MEMO_FIELDS);
}

const ORDER_FIELDS: Record<string, string> = {
  pinned: "m.pinned",
  display_time: "m.display_time",
  create_time: "m.create_time",
  update_time: "m.update_time",
  name: "m.uid",
};

export function orderSql(orderBy: string, fallback: string): string {
  const text = orderBy.trim() || fallback;
  const terms = text.split(",").map((term) => {
    const parts = term.trim().split(/\s+/);
    const column = ORDER_FIELDS[parts[0] ?? ""];
    const dir = (parts[1] ?? "desc").toLowerCase();
    if (!column || parts.length > 2 || (dir !== "asc" && dir !== "desc")) {
      throw invalid(`invalid order_by: ${JSON.stringify(orderBy)}`);
    }
    return `${column} ${dir.toUpperCase()}`;
  });
  // Ties fall back to the order of creation, in the direction of the last term.
  const lastDir = terms[terms.length - 1]!.endsWith("ASC") ? "ASC" : "DESC";
  return [...terms, `m.id ${lastDir}`].join(", ");
}

// The memo feed runs in change-number order: `sq` is the last change sent. A cursor without it
// (the client rewrites cursors to an update time, `uts`, with `mid` 0) restarts at that second.
interface SyncCursor {
  uts: number;
  mid: number;
  dts: number;
  dsq: number;
  sq: number;
}

export function decodeSyncCursor(text: string): SyncCursor {
  const zero = { uts: 0, mid: 0, dts: 0, dsq: 0, sq: 0 };
  if (text === "") return zero;
  const bad = () => invalid("invalid sync cursor");
  if (text.length > 512 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text) || text.length % 4 !== 0) throw bad();
  let obj: unknown;
  try {
    obj = JSON.parse(Buffer.from(text, "base64").toString("utf8"));
  } catch {
    throw bad();
  }
  if (typeof obj !== "object" || obj === null || Array.isArray(obj)) throw bad();
  const out = { ...zero };
  for (const key of Object.keys(zero) as (keyof SyncCursor)[]) {
    const v = (obj as Record<string, unknown>)[key];
    if (v === undefined) continue;
    if (typeof v !== "number" || !Number.isSafeInteger(v) || v < 0) throw bad();
    out[key] = v;
  }
  return out;
}

export function encodeSyncCursor(c: SyncCursor): string {
  return Buffer.from(JSON.stringify({ uts: c.uts, mid: c.mid, dts: c.dts, dsq: c.dsq, sq: c.sq })).toString("base64");
}

export class MemoStore {
  /** Versions of memo texts; set by the app. */
  histories: MemoHistories | null = null;

  constructor(
    private db: Db,
    private attachments: AttachmentStore,
    private instance: InstanceSettings,
    private changed: ChangeListener,
  ) {}

  // ---- reading ----

  row(uid: string): MemoRow | undefined {
    return this.db.prepare("SELECT * FROM memo WHERE uid = ?").get(uid) as MemoRow | undefined;
  }

  canSee(row: MemoRow, viewer: number): boolean {
    if (row.creator_id === viewer) return true;
    if (row.state !== "NORMAL") return false;
    if (row.visibility === "PUBLIC" || row.visibility === "PROTECTED") return true;
    if (row.parent_uid) {
      // The author of a memo sees every comment on it.
      const parent = this.row(row.parent_uid);
      return parent?.creator_id === viewer;
    }
    return false;
  }

  visible(name: string, viewer: number): MemoRow {
    const uid = memoUidFromName(name);
    const row = this.row(uid);
    if (!row || !this.canSee(row, viewer)) throw notFound(`memo not found: ${name}`);
    return row;
  }

  owned(name: string, viewer: number): MemoRow {
    const row = this.visible(name, viewer);
    if (row.creator_id !== viewer) throw denied(`memo belongs to another user: ${name}`);
    return row;
  }

  private rowsByUids(uids: string[]): Map<string, MemoRow> {
    const out = new Map<string, MemoRow>();
    const unique = [...new Set(uids)];
    for (let i = 0; i < unique.length; i += 500) {
      const chunk = unique.slice(i, i + 500);
      for (const r of this.db.prepare(`SELECT * FROM memo WHERE uid IN (${placeholders(chunk.length)})`).all(...chunk) as MemoRow[]) {
        out.set(r.uid, r);
      }
    }
    return out;
  }

  private tagsOf(ids: number[]): Map<number, string[]> {
    const out = new Map<number, string[]>();
    for (let i = 0; i < ids.length; i += 500) {
      const chunk = ids.slice(i, i + 500);
      const rows = this.db
        .prepare(`SELECT memo_id, tag FROM memo_tag WHERE memo_id IN (${placeholders(chunk.length)}) ORDER BY rowid`)
        .all(...chunk) as { memo_id: number; tag: string }[];
      for (const r of rows) out.set(r.memo_id, [...(out.get(r.memo_id) ?? []), r.tag]);
    }
    return out;
  }

  private relationRows(uids: string[]): RelationRow[] {
    const out: RelationRow[] = [];
    for (let i = 0; i < uids.length; i += 400) {
      const chunk = uids.slice(i, i + 400);
      const ph = placeholders(chunk.length);
      out.push(
        ...(this.db
          .prepare(
            `SELECT DISTINCT memo_uid, related_uid, type, target_anchor FROM memo_relation
             WHERE memo_uid IN (${ph}) OR related_uid IN (${ph})`,
          )
          .all(...chunk, ...chunk) as RelationRow[]),
      );
    }
    return out;
  }

  private relationCard(row: MemoRow, tags: string[]): MemoRelation_Memo {
    const reading = decodeJson(Memo_ReadingRefSchema, row.reading);
    return {
      $typeName: "memos.api.v1.MemoRelation.Memo",
      name: memoName(row.uid),
      snippet: row.snippet,
      type: row.article
        ? MemoRelation_MemoType.ARTICLE
        : row.reading
          ? MemoRelation_MemoType.READING
          : row.link_card
            ? MemoRelation_MemoType.LINK
            : MemoRelation_MemoType.NOTE,
      createdTs: tsFromSec(row.create_time),
      readingItemType: reading?.itemType ?? "",
      source: row.source,
      tags,
    };
  }

  private relationsFor(rows: MemoRow[], viewer: number): Map<string, MemoRelation[]> {
    const out = new Map<string, MemoRelation[]>();
    if (rows.length === 0) return out;
    const rels = this.relationRows(rows.map((r) => r.uid));
    if (rels.length === 0) return out;
    const ends = this.rowsByUids(rels.flatMap((r) => [r.memo_uid, r.related_uid]));
    const endTags = this.tagsOf([...ends.values()].map((r) => r.id));
    const seen = new Set<string>();
    for (const rel of rels) {
      const from = ends.get(rel.memo_uid);
      const to = ends.get(rel.related_uid);
      if (!from || !to || !this.canSee(from, viewer) || !this.canSee(to, viewer)) continue;
      const key = `${rel.memo_uid}|${rel.related_uid}|${rel.type}|${rel.target_anchor}`;
      if (seen.has(key)) continue;
      seen.add(key);
      const relation = create(MemoRelationSchema, {
        memo: this.relationCard(from, endTags.get(from.id) ?? []),
        relatedMemo: this.relationCard(to, endTags.get(to.id) ?? []),
        type: rel.type === "COMMENT" ? MemoRelation_Type.COMMENT : MemoRelation_Type.REFERENCE,
        targetAnchor: rel.target_anchor,
        contexts: rel.type === "REFERENCE" ? linkContexts(from.content, to.uid) : [],
      });
      for (const uid of new Set([rel.memo_uid, rel.related_uid])) {
        out.set(uid, [...(out.get(uid) ?? []), relation]);
      }
    }
    return out;
  }

  private reactionsFor(ids: number[]): Map<number, Reaction[]> {
    const out = new Map<number, Reaction[]>();
    for (let i = 0; i < ids.length; i += 500) {
      const chunk = ids.slice(i, i + 500);
      const rows = this.db
        .prepare(
          `SELECT r.*, m.uid AS memo_uid FROM reaction r JOIN memo m ON m.id = r.memo_id
           WHERE r.memo_id IN (${placeholders(chunk.length)}) ORDER BY r.id`,
        )
        .all(...chunk) as { id: number; memo_id: number; memo_uid: string; creator_id: number; reaction_type: string; create_time: number }[];
      for (const r of rows) {
        out.set(r.memo_id, [...(out.get(r.memo_id) ?? []), reactionProto(r)]);
      }
    }
    return out;
  }

  toProtos(rows: MemoRow[], viewer: number): Memo[] {
    const ids = rows.map((r) => r.id);
    const tags = this.tagsOf(ids);
    const atts = this.attachments.byMemoIds(ids);
    const rels = this.relationsFor(rows, viewer);
    const reacts = this.reactionsFor(ids);
    return rows.map((r) =>
      create(MemoSchema, {
        name: memoName(r.uid),
        state: r.state === "ARCHIVED" ? State.ARCHIVED : State.NORMAL,
        creator: userName(r.creator_id),
        createTime: tsFromSec(r.create_time),
        updateTime: tsFromSec(r.update_time),
        displayTime: tsFromSec(r.display_time),
        content: r.content,
        visibility: visibilityEnum(r.visibility),
        tags: tags.get(r.id) ?? [],
        pinned: r.pinned === 1,
        attachments: (atts.get(r.id) ?? []).map((a) => attachmentToProto(a, r.uid)),
        relations: rels.get(r.uid) ?? [],
        reactions: reacts.get(r.id) ?? [],
        property: {
          hasLink: r.has_link === 1,
          hasTaskList: r.has_task_list === 1,
          hasCode: r.has_code === 1,
          hasIncompleteTasks: r.has_incomplete_tasks === 1,
        },
        parent: r.parent_uid ? memoName(r.parent_uid) : undefined,
        snippet: r.snippet,
        location: decodeJson(LocationSchema, r.location),
        source: r.source,
        linkCard: decodeJson(Memo_LinkCardSchema, r.link_card),
        reading: decodeJson(Memo_ReadingRefSchema, r.reading),
        article: decodeJson(Memo_ArticleSchema, r.article),
        collection: r.collection === 1,
        template: decodeJson(Memo_TemplateRefSchema, r.template),
      }),
    );
  }

  toProto(row: MemoRow, viewer: number): Memo {
    return this.toProtos([row], viewer)[0]!;
  }

  // ---- writing helpers ----

  // The update time is the clock's, except that each write of a memo moves it on by at least a
  // second: it is the version a stale write is told apart by. The feed is ordered by the change
  // number, so update times of different memos need not be in write order.
  private nextUpdateTime(previous: number): number {
    return Math.max(nowSec(), previous + 1);
  }

  private nextDeleteTime(creatorId: number): number {
    const u = this.db.prepare("SELECT tomb_clock FROM user WHERE id = ?").get(creatorId) as { tomb_clock: number };
    const t = Math.max(nowSec(), u.tomb_clock);
    this.db.prepare("UPDATE user SET tomb_clock = ? WHERE id = ?").run(t, creatorId);
    return t;
  }

  checkContent(content: string): void {
    if (Buffer.byteLength(content) > CONTENT_MAX_BYTES) throw invalid("content too long");
    const limit = this.instance.memoRelated().contentLengthLimit;
    if (limit > 0 && Array.from(content).length > limit) throw invalid(`content too long: the limit is ${limit} characters`);
  }

  private checkVisibility(v: Visibility): string {
    const name = visibilityName(v);
    if (!name) throw invalid("visibility must be PRIVATE, PROTECTED or PUBLIC");
    if (name === "PUBLIC" && this.instance.memoRelated().disallowPublicVisibility) {
      throw invalid("public visibility is not allowed on this instance");
    }
    return name;
  }

  private writeContentDerived(row: { id: number; uid: string }, content: string): void {
    this.db.prepare("DELETE FROM memo_tag WHERE memo_id = ?").run(row.id);
    const insertTag = this.db.prepare("INSERT OR IGNORE INTO memo_tag (memo_id, tag) VALUES (?, ?)");
    for (const tag of extractTags(content)) insertTag.run(row.id, tag);
    const f = contentFlags(content);
    this.db
      .prepare(
        "UPDATE memo SET has_link = ?, has_task_list = ?, has_code = ?, has_incomplete_tasks = ?, snippet = ? WHERE id = ?",
      )
      .run(+f.hasLink, +f.hasTaskList, +f.hasCode, +f.hasIncompleteTasks, snippetOf(content), row.id);
    this.db.prepare("DELETE FROM memo_relation WHERE memo_uid = ? AND type = 'REFERENCE' AND origin = 'content'").run(row.uid);
    const insertRel = this.db.prepare(
      "INSERT OR IGNORE INTO memo_relation (memo_uid, related_uid, type, target_anchor, origin) VALUES (?, ?, 'REFERENCE', ?, 'content')",
    );
    for (const link of memoLinks(content)) {
      if (link.uid !== row.uid) insertRel.run(row.uid, link.uid, link.anchor);
    }
  }

  private writeExplicitRelations(uid: string, relations: MemoRelation[]): void {
    this.db.prepare("DELETE FROM memo_relation WHERE memo_uid = ? AND type = 'REFERENCE' AND origin = 'explicit'").run(uid);
    const insert = this.db.prepare(
      "INSERT OR IGNORE INTO memo_relation (memo_uid, related_uid, type, target_anchor, origin) VALUES (?, ?, 'REFERENCE', ?, 'explicit')",
    );
    for (const rel of relations) {
      if (rel.type === MemoRelation_Type.COMMENT) continue;
      const target = rel.relatedMemo?.name ?? "";
      const related = memoUidFromName(target);
      if (related !== uid) insert.run(uid, related, rel.targetAnchor.slice(0, 256));
    }
  }

  private linkAttachments(memo: MemoRow, attachments: Attachment[], unknown: (name: string) => ConnectError): void {
    const uids = [...new Set(attachments.map((a) => attachmentUidFromName(a.name)))];
    const rows: AttachmentRow[] = [];
    for (const uid of uids) {
      const row = this.attachments.row(uid);
      if (!row) throw unknown(`attachments/${uid}`);
      if (row.creator_id !== memo.creator_id) throw denied(`attachment belongs to another user: attachments/${uid}`);
      rows.push(row);
    }
    this.db.prepare("UPDATE attachment SET memo_id = NULL WHERE memo_id = ?").run(memo.id);
    const link = this.db.prepare("UPDATE attachment SET memo_id = ? WHERE id = ?");
    for (const r of rows) link.run(memo.id, r.id);
  }

  // ---- writes ----

  createMemo(caller: Caller, memo: Memo, memoId: string, parent?: { uid: string; anchor: string }): Memo {
    const uid = memoId === "" ? randomId(22) : memoId;
    if (!MEMO_UID_RE.test(uid)) throw invalid(`invalid memo_id: ${JSON.stringify(memoId)}`);
    this.checkContent(memo.content);
    const visibility =
      memo.visibility === Visibility.VISIBILITY_UNSPECIFIED ? "PRIVATE" : this.checkVisibility(memo.visibility);
    // A memo written offline arrives later: the times its writer gave are kept.
    const givenTime = (field: "create_time" | "display_time", ts: Memo["createTime"]): number | null => {
      if (!ts) return null;
      const sec = secFromTs(ts);
      if (sec <= 0) throw invalid(`${field} must be a time after 1970`);
      return sec;
    };
    const givenCreate = givenTime("create_time", memo.createTime);
    const givenDisplay = givenTime("display_time", memo.displayTime);
    const notified = new Set([caller.userId]);
    const row = this.db.transaction(() => {
      if (this.row(uid)) throw new ConnectError(`memo already exists: memos/${uid}`, Code.AlreadyExists);
      const tomb = this.db.prepare("SELECT creator_id, last_update_time FROM memo_tombstone WHERE uid = ?").get(uid) as
        | { creator_id: number; last_update_time: number }
        | undefined;
      if (tomb && tomb.creator_id !== caller.userId) {
        throw new ConnectError(`memo already exists: memos/${uid}`, Code.AlreadyExists);
      }
      // A memo deleted elsewhere may come back under its id; its old tombstone no longer applies.
      if (tomb) this.db.prepare("DELETE FROM memo_tombstone WHERE uid = ?").run(uid);
      const now = nowSec();
      // A memo back under its old id goes on from the old one's last version: a device still holding a
      // version from before the deletion must not find its guarded write accepted.
      const ut = this.nextUpdateTime(tomb?.last_update_time ?? 0);
      const template = memo.template && (memo.template.id || memo.template.name) ? toJsonString(Memo_TemplateRefSchema, memo.template) : null;
      const info = this.db
        .prepare(
          `INSERT INTO memo (uid, creator_id, state, visibility, content, pinned, create_time, update_time, display_time,
             parent_uid, collection, location, template, seq)
           VALUES (?, ?, 'NORMAL', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        )
        .run(
          uid,
          caller.userId,
          visibility,
          memo.content,
          memo.pinned ? 1 : 0,
          givenCreate ?? now,
          ut,
          givenDisplay ?? givenCreate ?? now,
          parent?.uid ?? null,
          memo.collection ? 1 : 0,
          memo.location ? toJsonString(LocationSchema, memo.location) : null,
          template,
          nextSeq(this.db),
        );
      const created = this.db.prepare("SELECT * FROM memo WHERE id = ?").get(info.lastInsertRowid) as MemoRow;
      this.writeContentDerived(created, memo.content);
      if (memo.relations.length > 0) this.writeExplicitRelations(uid, memo.relations);
      if (parent) {
        this.db
          .prepare(
            "INSERT OR IGNORE INTO memo_relation (memo_uid, related_uid, type, target_anchor, origin) VALUES (?, ?, 'COMMENT', ?, 'explicit')",
          )
          .run(uid, parent.uid, parent.anchor.slice(0, 256));
        const p = this.row(parent.uid);
        if (p) notified.add(p.creator_id);
      }
      if (memo.attachments.length > 0) this.linkAttachments(created, memo.attachments, (n) => invalid(`attachment not found: ${n}`));
      return this.row(uid)!;
    })();
    this.changed([...notified], caller.sessionId);
    return this.toProto(row, caller.userId);
  }

  /** `autoHistory` false: the caller keeps the versions itself (a restore). */
  updateMemo(caller: Caller, memo: Memo, paths: string[], expected: number | null, autoHistory = true): Memo {
    if (paths.length === 0) throw invalid("update_mask is required");
    for (const p of paths) if (!UPDATE_PATHS.has(p)) throw invalid(`field cannot be updated: ${JSON.stringify(p)}`);
    const mask = new Set(paths);
    if (mask.has("content")) this.checkContent(memo.content);
    const visibility = mask.has("visibility") ? this.checkVisibility(memo.visibility) : null;
    if (mask.has("state") && memo.state !== State.NORMAL && memo.state !== State.ARCHIVED) {
      throw invalid("state must be NORMAL or ARCHIVED");
    }
    for (const f of ["display_time", "create_time"] as const) {
      if (mask.has(f) && secFromTs(f === "display_time" ? memo.displayTime : memo.createTime) <= 0) {
        throw invalid(`${f} must be a time after 1970`);
      }
    }
    const row = this.db.transaction(() => {
      const current = this.owned(memo.name, caller.userId);
      if (expected !== null && expected !== current.update_time) {
        throw new ConnectError(
          `memo was changed since the expected update time (now ${new Date(current.update_time * 1000).toISOString()})`,
          Code.FailedPrecondition,
        );
      }
      const set: string[] = [];
      const params: unknown[] = [];
      const put = (column: string, value: unknown) => {
        set.push(`${column} = ?`);
        params.push(value);
      };
      if (mask.has("content")) {
        if (autoHistory) this.histories?.beforeContentChange(current, memo.content);
        put("content", memo.content);
      }
      if (visibility) put("visibility", visibility);
      if (mask.has("pinned")) put("pinned", memo.pinned ? 1 : 0);
      if (mask.has("state")) put("state", memo.state === State.ARCHIVED ? "ARCHIVED" : "NORMAL");
      if (mask.has("display_time")) put("display_time", secFromTs(memo.displayTime));
      if (mask.has("create_time")) put("create_time", secFromTs(memo.createTime));
      if (mask.has("location")) put("location", memo.location ? toJsonString(LocationSchema, memo.location) : null);
      if (mask.has("collection")) put("collection", memo.collection ? 1 : 0);
      put("update_time", this.nextUpdateTime(current.update_time));
      put("seq", nextSeq(this.db));
      this.db.prepare(`UPDATE memo SET ${set.join(", ")} WHERE id = ?`).run(...params, current.id);
      if (mask.has("content")) this.writeContentDerived(current, memo.content);
      if (mask.has("relations")) this.writeExplicitRelations(current.uid, memo.relations);
      if (mask.has("attachments")) this.linkAttachments(current, memo.attachments, (n) => notFound(`attachment not found: ${n}`));
      return this.row(current.uid)!;
    })();
    this.changed([caller.userId], caller.sessionId);
    return this.toProto(row, caller.userId);
  }

  deleteMemo(caller: Caller, name: string): void {
    const notified = new Set([caller.userId]);
    this.db.transaction(() => this.removeWithComments(this.owned(name, caller.userId), notified))();
    this.changed([...notified], caller.sessionId);
  }

  /** Deletes a memo and its comments, leaving tombstones for the pulls; their owners go into `notified`. */
  private removeWithComments(row: MemoRow, notified: Set<number>): void {
    const comments = this.db.prepare("SELECT * FROM memo WHERE parent_uid = ?").all(row.uid) as MemoRow[];
    for (const victim of [...comments, row]) {
      this.db.prepare("DELETE FROM memo_relation WHERE memo_uid = ?").run(victim.uid);
      this.db.prepare("DELETE FROM memo_relation WHERE related_uid = ? AND type = 'COMMENT'").run(victim.uid);
      this.db.prepare("DELETE FROM memo WHERE id = ?").run(victim.id);
      this.histories?.removeAll(victim.uid);
      this.db
        .prepare("INSERT OR REPLACE INTO memo_tombstone (uid, creator_id, delete_time, seq, last_update_time) VALUES (?, ?, ?, ?, ?)")
        .run(victim.uid, victim.creator_id, this.nextDeleteTime(victim.creator_id), nextSeq(this.db), victim.update_time);
      notified.add(victim.creator_id);
    }
  }

  // ---- tags ----

  /** The caller's memos carrying the tag or one of its child tags. */
  private taggedBy(userId: number, tag: string): MemoRow[] {
    return this.db
      .prepare(
        "SELECT m.* FROM memo m WHERE m.creator_id = ? AND EXISTS (SELECT 1 FROM memo_tag t WHERE t.memo_id = m.id " +
          "AND (t.tag = ? OR substr(t.tag, 1, length(?) + 1) = ? || '/')) ORDER BY m.id",
      )
      .all(userId, tag, tag, tag) as MemoRow[];
  }

  private checkTagRequest(parent: string, ...tags: string[]): void {
    if (parent !== "memos/-") throw invalid('parent must be "memos/-"');
    for (const tag of tags) {
      if (!tag || /[\s#]/.test(tag) || tag.startsWith("/") || tag.endsWith("/")) throw invalid(`invalid tag: ${JSON.stringify(tag)}`);
    }
  }

  private rewriteContent(row: MemoRow, content: string): void {
    if (content === row.content) return;
    this.db
      .prepare("UPDATE memo SET content = ?, update_time = ?, seq = ? WHERE id = ?")
      .run(content, this.nextUpdateTime(row.update_time), nextSeq(this.db), row.id);
    this.writeContentDerived(row, content);
  }

  renameTag(caller: Caller, parent: string, oldTag: string, newTag: string): void {
    this.checkTagRequest(parent, oldTag, newTag);
    if (oldTag === newTag) return;
    this.db.transaction(() => {
      for (const row of this.taggedBy(caller.userId, oldTag)) this.rewriteContent(row, renameTagRuns(row.content, oldTag, newTag));
    })();
    this.changed([caller.userId], caller.sessionId);
  }

  deleteTag(caller: Caller, parent: string, tag: string, withMemos: boolean): void {
    this.checkTagRequest(parent, tag);
    const notified = new Set([caller.userId]);
    this.db.transaction(() => {
      for (const row of this.taggedBy(caller.userId, tag)) {
        if (!withMemos) this.rewriteContent(row, removeTagRuns(row.content, tag));
        // a comment may have gone with its memo already
        else if (this.db.prepare("SELECT 1 FROM memo WHERE id = ?").get(row.id)) this.removeWithComments(row, notified);
      }
    })();
    this.changed([...notified], caller.sessionId);
  }

  setAttachments(caller: Caller, name: string, attachments: Attachment[]): void {
    this.db.transaction(() => {
      const row = this.owned(name, caller.userId);
      this.linkAttachments(row, attachments, (n) => notFound(`attachment not found: ${n}`));
    })();
    this.changed([caller.userId], caller.sessionId);
  }

  // ---- lists ----

  private page(sqlText: string, params: unknown[], pageSize: number, offset: number): { rows: MemoRow[]; next: string } {
    const rows = this.db.prepare(`${sqlText} LIMIT ? OFFSET ?`).all(...params, pageSize + 1, offset) as MemoRow[];
    const more = rows.length > pageSize;
    return { rows: rows.slice(0, pageSize), next: more ? encodePageToken(offset + pageSize) : "" };
  }

  list(viewer: number, req: ListMemosRequest): { memos: Memo[]; nextPageToken: string } {
    const pageSize = pageSizeOf(req.pageSize, 50, 1000);
    const offset = decodePageToken(req.pageToken);
    const archived = req.state === State.ARCHIVED;
    const tree = parseFilter(req.filter);
    const where: Sql[] = [
      // The unary plus keeps the planner on the time indexes, which serve the usual orders.
      { sql: "+m.parent_uid IS NULL AND m.state = ?", params: [archived ? "ARCHIVED" : "NORMAL"] },
      archived
        ? { sql: "m.creator_id = ?", params: [viewer] }
        : { sql: "(m.creator_id = ? OR m.visibility IN ('PUBLIC', 'PROTECTED'))", params: [viewer] },
    ];
    if (tree) where.push(compileFilter(tree, MEMO_FIELDS));
    if (req.onlyCollections) where.push({ sql: "m.collection = 1", params: [] });
    else if (!archived && !mentionsField(tree, ["collection", "has_article"])) {
      // Ordinary lists leave collections and articles out unless asked for them.
      where.push({ sql: "m.collection = 0 AND m.article IS NULL", params: [] });
    }
    const order = orderSql(req.orderBy, "display_time desc");
    const { rows, next } = this.page(
      `SELECT m.* FROM memo m WHERE ${where.map((w) => w.sql).join(" AND ")} ORDER BY ${order}`,
      where.flatMap((w) => w.params),
      pageSize,
      offset,
    );
    return { memos: this.toProtos(rows, viewer), nextPageToken: next };
  }

  comments(viewer: number, name: string, pageSize: number, pageToken: string, orderBy: string) {
    const parent = this.visible(name, viewer);
    const size = pageSizeOf(pageSize, 50, 1000);
    const offset = decodePageToken(pageToken);
    const visibleSql =
      "m.parent_uid = ? AND (m.creator_id = ? OR ? = ? OR (m.state = 'NORMAL' AND m.visibility IN ('PUBLIC', 'PROTECTED')))";
    const params = [parent.uid, viewer, parent.creator_id, viewer];
    const { rows, next } = this.page(
      `SELECT m.* FROM memo m WHERE ${visibleSql} ORDER BY ${orderSql(orderBy, "create_time asc")}`,
      params,
      size,
      offset,
    );
    const total = (this.db.prepare(`SELECT COUNT(*) AS n FROM memo m WHERE ${visibleSql}`).get(...params) as { n: number }).n;
    return { memos: this.toProtos(rows, viewer), nextPageToken: next, totalSize: total };
  }

  createComment(caller: Caller, name: string, comment: Memo, anchor: string): Memo {
    const parent = this.visible(name, caller.userId);
    if (parent.parent_uid) throw invalid("comments cannot be commented on");
    const body = create(MemoSchema, {
      ...comment,
      visibility: comment.visibility === Visibility.VISIBILITY_UNSPECIFIED ? visibilityEnum(parent.visibility) : comment.visibility,
      collection: false,
    });
    return this.createMemo(caller, body, "", { uid: parent.uid, anchor });
  }

  relations(viewer: number, name: string): MemoRelation[] {
    const row = this.visible(name, viewer);
    return this.relationsFor([row], viewer).get(row.uid) ?? [];
  }

  attachmentsOf(viewer: number, name: string, pageSize: number, pageToken: string) {
    const row = this.visible(name, viewer);
    const size = pageSizeOf(pageSize, 100, 1000);
    const offset = decodePageToken(pageToken);
    const rows = this.db
      .prepare("SELECT * FROM attachment WHERE memo_id = ? ORDER BY id LIMIT ? OFFSET ?")
      .all(row.id, size + 1, offset) as AttachmentRow[];
    return {
      attachments: rows.slice(0, size).map((a) => attachmentToProto(a, row.uid)),
      nextPageToken: rows.length > size ? encodePageToken(offset + size) : "",
    };
  }

  walkCorpus(viewer: number, pageSize: number, pageToken: string): { memos: WalkCorpusMemo[]; nextPageToken: string } {
    const size = pageSizeOf(pageSize, 100, 1000);
    const { rows, next } = this.page(
      `SELECT m.* FROM memo m WHERE m.creator_id = ? AND m.state = 'NORMAL' AND m.parent_uid IS NULL
         AND m.collection = 0 AND m.article IS NULL ORDER BY m.display_time DESC, m.uid DESC`,
      [viewer],
      size,
      decodePageToken(pageToken),
    );
    const memos = this.toProtos(rows, viewer).map((m) =>
      create(WalkCorpusMemoSchema, {
        name: m.name,
        content: m.content,
        tags: m.tags,
        createTime: m.createTime,
        relations: m.relations.filter((r) => r.type === MemoRelation_Type.REFERENCE && r.relatedMemo),
        source: m.source,
        hasAttachments: m.attachments.length > 0,
      }),
    );
    return { memos, nextPageToken: next };
  }

  // ---- the change feed ----

  sync(viewer: number, cursorText: string, pageSize: number): { memos: Memo[]; tombstones: MemoTombstone[]; nextCursor: string } {
    const cursor = decodeSyncCursor(cursorText);
    const size = pageSizeOf(pageSize, 100, 1000);
    // From a time position the first page holds the earliest changes at or after it; pages after
    // it continue by change number, which may bring a memo of an earlier second again (harmless).
    const rows = (
      cursor.sq > 0
        ? this.db.prepare("SELECT * FROM memo WHERE creator_id = ? AND seq > ? ORDER BY seq LIMIT ?").all(viewer, cursor.sq, size)
        : this.db
            .prepare(
              `SELECT * FROM memo WHERE creator_id = ? AND (update_time > ? OR (update_time = ? AND seq > ?))
               ORDER BY seq LIMIT ?`,
            )
            .all(viewer, cursor.uts, cursor.uts, cursor.mid, size)
    ) as MemoRow[];
    const tombs =
      rows.length < size
        ? (this.db
            .prepare(
              `SELECT * FROM memo_tombstone WHERE creator_id = ? AND (delete_time > ? OR (delete_time = ? AND seq > ?))
               ORDER BY delete_time, seq LIMIT ?`,
            )
            .all(viewer, cursor.dts, cursor.dts, cursor.dsq, size - rows.length) as {
            uid: string;
            delete_time: number;
            seq: number;
          }[])
        : [];
    if (rows.length === 0 && tombs.length === 0) return { memos: [], tombstones: [], nextCursor: "" };
    const lastMemo = rows[rows.length - 1];
    const lastTomb = tombs[tombs.length - 1];
    const next = {
      uts: lastMemo?.update_time ?? cursor.uts,
      mid: lastMemo?.seq ?? cursor.mid,
      sq: lastMemo?.seq ?? cursor.sq,
      dts: lastTomb?.delete_time ?? cursor.dts,
      dsq: lastTomb?.seq ?? cursor.dsq,
    };
    return {
      memos: this.toProtos(rows, viewer),
      tombstones: tombs.map((t) =>
        create(MemoTombstoneSchema, { name: memoName(t.uid), deleteTime: tsFromSec(t.delete_time) }),
      ),
      // Every non-empty page carries a cursor; only the empty page after the last item ends the walk.
      nextCursor: encodeSyncCursor(next),
    };
  }

  // ---- reactions ----

  upsertReaction(caller: Caller, name: string, reaction: Reaction): Reaction {
    const row = this.visible(name, caller.userId);
    if (reaction.contentId !== "" && reaction.contentId !== name) throw invalid("reaction content_id does not match the memo");
    const allowed = this.instance.memoRelated().reactions;
    if (!allowed.includes(reaction.reactionType)) throw invalid(`reaction not allowed: ${JSON.stringify(reaction.reactionType)}`);
    this.db
      .prepare("INSERT OR IGNORE INTO reaction (memo_id, creator_id, reaction_type, create_time) VALUES (?, ?, ?, ?)")
      .run(row.id, caller.userId, reaction.reactionType, nowSec());
    const r = this.db
      .prepare("SELECT r.*, ? AS memo_uid FROM reaction r WHERE memo_id = ? AND creator_id = ? AND reaction_type = ?")
      .get(row.uid, row.id, caller.userId, reaction.reactionType) as Parameters<typeof reactionProto>[0];
    this.changed([row.creator_id], caller.sessionId);
    return reactionProto(r);
  }

  deleteReaction(caller: Caller, name: string): void {
    const m = /^memos\/([^/]+)\/reactions\/([1-9][0-9]{0,15})$/.exec(name);
    if (!m) throw invalid(`invalid reaction name: ${JSON.stringify(name)}`);
    const memo = this.visible(`memos/${m[1]}`, caller.userId);
    const r = this.db.prepare("SELECT * FROM reaction WHERE id = ? AND memo_id = ?").get(Number(m[2]), memo.id) as
      | { creator_id: number }
      | undefined;
    if (!r) throw notFound(`reaction not found: ${name}`);
    if (r.creator_id !== caller.userId) throw denied("reaction belongs to another user");
    this.db.prepare("DELETE FROM reaction WHERE id = ?").run(Number(m[2]));
    this.changed([memo.creator_id], caller.sessionId);
  }

  reactions(viewer: number, name: string): Reaction[] {
    const row = this.visible(name, viewer);
    return this.reactionsFor([row.id]).get(row.id) ?? [];
  }
}

function reactionProto(r: { id: number; memo_uid: string; creator_id: number; reaction_type: string; create_time: number }): Reaction {
  return create(ReactionSchema, {
    name: `memos/${r.memo_uid}/reactions/${r.id}`,
    creator: userName(r.creator_id),
    contentId: memoName(r.memo_uid),
    reactionType: r.reaction_type,
    createTime: tsFromSec(r.create_time),
  });
}

