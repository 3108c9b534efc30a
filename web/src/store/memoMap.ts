// Pure conversions between server messages and local rows, and the payload JSON rules.

import { create, fromJson, toJson, type JsonValue } from "@bufbuild/protobuf";
import type { Timestamp } from "@bufbuild/protobuf/wkt";
import {
  AttachmentSchema,
  MemoRelationSchema,
  MemoRelation_MemoSchema,
  MemoRelation_MemoType,
  MemoRelation_Type,
  MemoSchema,
  Memo_ArticleSchema,
  Memo_LinkCardSchema,
  Memo_PropertySchema,
  Memo_ReadingRefSchema,
  Memo_TemplateRefSchema,
  State,
  Visibility,
  type Attachment,
  type Memo,
  type MemoRelation,
  type MemoRelation_Memo,
} from "@quorvale/proto";
import { isPinnedValue, isPlainObject, num, readPayload, readTags, type AttachmentRow, type JsonObject, type MemoRow } from "./rows";

export const RELATION_CARD_SNIPPET_MAX = 120;

const JSON_READ = { ignoreUnknownFields: true } as const;

export function timestampToSecs(ts: Timestamp | undefined | null): number {
  if (!ts) return 0;
  return Number(ts.seconds);
}

export function secsToTimestamp(secs: number): Timestamp | undefined {
  // A literal message: cheaper than the reflective constructor on the list path.
  return secs > 0 ? { $typeName: "google.protobuf.Timestamp", seconds: BigInt(Math.floor(secs)), nanos: 0 } : undefined;
}

export function visibilityText(v: Visibility | undefined): string {
  if (v === Visibility.PROTECTED) return "PROTECTED";
  if (v === Visibility.PUBLIC) return "PUBLIC";
  return "PRIVATE";
}

export function visibilityFromText(text: unknown): Visibility {
  if (text === "PROTECTED") return Visibility.PROTECTED;
  if (text === "PUBLIC") return Visibility.PUBLIC;
  return Visibility.PRIVATE;
}

export function stateText(s: State | undefined): string {
  return s === State.ARCHIVED ? "ARCHIVED" : "NORMAL";
}

function relationsToJson(relations: MemoRelation[]): JsonValue[] {
  return relations.map((r) => toJson(MemoRelationSchema, r));
}

export function payloadFromMemo(memo: Memo): string {
  const p: JsonObject = {};
  if (memo.source) p.source = memo.source;
  if (memo.relations.length) p.relations = relationsToJson(memo.relations);
  if (memo.property) {
    p.property = {
      hasLink: memo.property.hasLink,
      hasTaskList: memo.property.hasTaskList,
      hasCode: memo.property.hasCode,
      hasIncompleteTasks: memo.property.hasIncompleteTasks,
    };
  }
  if (memo.collection) p.collection = true;
  if (memo.template?.name) p.template = { id: memo.template.id, name: memo.template.name };
  if (memo.reading) p.reading = toJson(Memo_ReadingRefSchema, memo.reading);
  if (memo.linkCard) p.linkCard = toJson(Memo_LinkCardSchema, memo.linkCard);
  if (memo.article) p.article = toJson(Memo_ArticleSchema, memo.article);
  return Object.keys(p).length ? JSON.stringify(p) : "{}";
}

/** Rebuilds a stored payload with new relations; keys this store does not know are dropped. */
export function payloadWithRelations(payloadText: string, relations: MemoRelation[]): string {
  const old = readPayload(payloadText);
  const p: JsonObject = {};
  if (old.source !== undefined) p.source = old.source;
  if (relations.length) p.relations = relationsToJson(relations);
  if (old.property !== undefined) p.property = old.property;
  if (old.collection === true) p.collection = true;
  if (old.template !== undefined) p.template = old.template;
  if (old.reading !== undefined) p.reading = old.reading;
  if (old.linkCard !== undefined) p.linkCard = old.linkCard;
  if (old.article !== undefined) p.article = old.article;
  return Object.keys(p).length ? JSON.stringify(p) : "{}";
}

export function payloadWithReadingEdited(payloadText: string): string {
  const p = readPayload(payloadText);
  if (!isPlainObject(p.reading)) return payloadText;
  return JSON.stringify({ ...p, reading: { ...p.reading, edited: true } });
}

export function parseRelationsFromPayload(payloadText: string, rowName = ""): MemoRelation[] {
  return relationsOf(readPayload(payloadText, rowName));
}

function relationsOf(payload: JsonObject): MemoRelation[] {
  const rel = payload.relations;
  if (!Array.isArray(rel)) return [];
  const out: MemoRelation[] = [];
  for (const r of rel) {
    try {
      out.push(fromJson(MemoRelationSchema, r as JsonValue, JSON_READ));
    } catch {
      /* an entry that does not decode is skipped */
    }
  }
  return out;
}

export function countRelationsInPayload(payloadText: string): number {
  return parseRelationsFromPayload(payloadText).length;
}

export function isContainerPayload(payloadText: string | null | undefined): boolean {
  const p = readPayload(payloadText ?? "");
  return p.collection === true || (p.article !== undefined && p.article !== null);
}

export function protoToMemoRow(memo: Memo): MemoRow {
  const updateTime = timestampToSecs(memo.updateTime);
  const displayTime = timestampToSecs(memo.displayTime);
  return {
    name: memo.name,
    state: stateText(memo.state),
    creator: memo.creator,
    create_time: timestampToSecs(memo.createTime),
    update_time: updateTime,
    display_time: displayTime || updateTime,
    content: memo.content,
    visibility: visibilityText(memo.visibility),
    pinned: memo.pinned ? 1 : 0,
    tags: JSON.stringify(memo.tags ?? []),
    parent: memo.parent ? memo.parent : null,
    snippet: memo.snippet,
    payload: payloadFromMemo(memo),
    sync_status: "synced",
    base_update_time: updateTime,
    local_update_time: 0,
    deleted_at: 0,
    base_content: memo.content,
  };
}

function decode<T>(fn: () => T): T | undefined {
  try {
    return fn();
  } catch {
    return undefined;
  }
}

export function memoRowToProto(row: MemoRow): Memo {
  const payload = readPayload(row.payload, row.name);
  const property = isPlainObject(payload.property)
    ? create(Memo_PropertySchema, {
        hasLink: payload.property.hasLink === true,
        hasTaskList: payload.property.hasTaskList === true,
        hasCode: payload.property.hasCode === true,
        hasIncompleteTasks: payload.property.hasIncompleteTasks === true,
      })
    : undefined;
  const template = isPlainObject(payload.template) && typeof payload.template.name === "string" && payload.template.name
    ? create(Memo_TemplateRefSchema, {
        id: typeof payload.template.id === "string" ? payload.template.id : "",
        name: payload.template.name,
      })
    : undefined;
  const obj = (v: unknown) => (isPlainObject(v) ? (v as JsonValue) : undefined);
  const reading = obj(payload.reading);
  const linkCard = obj(payload.linkCard);
  const article = obj(payload.article);
  // Fields are assigned onto a default message: much cheaper than an init object for every list row.
  const memo = create(MemoSchema);
  memo.name = row.name;
  memo.state = row.state === "ARCHIVED" ? State.ARCHIVED : State.NORMAL;
  memo.creator = typeof row.creator === "string" ? row.creator : "";
  memo.createTime = secsToTimestamp(num(row.create_time));
  memo.updateTime = secsToTimestamp(num(row.update_time));
  memo.displayTime = secsToTimestamp(num(row.display_time));
  memo.content = typeof row.content === "string" ? row.content : "";
  memo.visibility = visibilityFromText(row.visibility);
  memo.tags = readTags(row.tags, row.name);
  memo.pinned = isPinnedValue(row.pinned);
  memo.relations = relationsOf(payload);
  memo.property = property;
  memo.snippet = typeof row.snippet === "string" ? row.snippet : "";
  memo.source = typeof payload.source === "string" ? payload.source : "";
  memo.collection = payload.collection === true;
  memo.template = template;
  memo.reading = reading === undefined ? undefined : decode(() => fromJson(Memo_ReadingRefSchema, reading, JSON_READ));
  memo.linkCard = linkCard === undefined ? undefined : decode(() => fromJson(Memo_LinkCardSchema, linkCard, JSON_READ));
  memo.article = article === undefined ? undefined : decode(() => fromJson(Memo_ArticleSchema, article, JSON_READ));
  if (row.parent !== null && row.parent !== undefined) memo.parent = row.parent;
  return memo;
}

export function memoRelationMemoFromProto(memo: Memo): MemoRelation_Memo {
  const head = Array.from(memo.content).slice(0, RELATION_CARD_SNIPPET_MAX).join("").trim();
  const type = memo.article
    ? MemoRelation_MemoType.ARTICLE
    : memo.reading
      ? MemoRelation_MemoType.READING
      : memo.linkCard
        ? MemoRelation_MemoType.LINK
        : MemoRelation_MemoType.NOTE;
  return create(MemoRelation_MemoSchema, {
    name: memo.name,
    snippet: head || memo.snippet,
    type,
    createdTs: memo.createTime,
    readingItemType: memo.reading?.itemType ?? "",
    source: memo.source,
    tags: [...memo.tags],
  });
}

export function referenceRelation(from: string, related: MemoRelation_Memo, anchor: string): MemoRelation {
  return create(MemoRelationSchema, {
    memo: create(MemoRelation_MemoSchema, { name: from }),
    relatedMemo: related,
    type: MemoRelation_Type.REFERENCE,
    targetAnchor: anchor,
  });
}

export function attachmentRowToProto(row: Pick<AttachmentRow, "name" | "memo_name" | "filename" | "type" | "size" | "voice_transcript" | "pending_transcript" | "voice_marks" | "voice_timeline">): Attachment {
  return create(AttachmentSchema, {
    name: row.name,
    memo: row.memo_name,
    filename: row.filename ?? "",
    type: row.type ?? "",
    size: BigInt(Math.trunc(num(row.size))),
    voiceTranscript: row.voice_transcript ?? "",
    voiceTranscriptPending: Number(row.pending_transcript) === 1,
    voiceMarks: parseVoiceMarks(row.voice_marks),
    voiceTimeline: row.voice_timeline ?? "",
  });
}

export function parseVoiceMarks(text: unknown): number[] {
  if (typeof text !== "string" || !text) return [];
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? v.filter((x): x is number => typeof x === "number" && Number.isFinite(x)) : [];
  } catch {
    return [];
  }
}
