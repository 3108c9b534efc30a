// The parts of a memo row a local write derives from its text (tags, snippet, reference relations), the
// row of a new local memo, and its id.

import type { Memo, MemoRelation } from "@quorvale/proto";
import type { Visibility } from "@quorvale/proto";
import { storedTags, uniqueMemoLinks } from "../format";
import { dbSelect } from "./db";
import { localStoreUserName } from "./storeUser";
import {
  memoRelationMemoFromProto,
  memoRowToProto,
  parseRelationsFromPayload,
  payloadWithRelations,
  referenceRelation,
  visibilityText,
} from "./memoMap";
import { MEMO_LIST_COLUMNS, nowSecs, type MemoRow } from "./rows";

/** SQL for the next version stamp of a row. */
export const NEXT_STAMP_SQL = "MAX(?, local_update_time + 1)";

const ID_ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const ID_LENGTH = 22;
/** The largest multiple of 62 a byte can hold: bytes from here on are drawn again, so every letter is as likely. */
const ID_BYTE_LIMIT = 248;

export function newLocalId(): string {
  let id = "";
  const bytes = new Uint8Array(32);
  while (id.length < ID_LENGTH) {
    crypto.getRandomValues(bytes);
    for (const b of bytes) {
      if (b >= ID_BYTE_LIMIT) continue;
      id += ID_ALPHABET[b % 62];
      if (id.length === ID_LENGTH) break;
    }
  }
  return id;
}


/** Hashtags of the content outside heading lines, each once, as a JSON array. */
/** The stored tag list (JSON) of a text written here. */
export function contentTags(content: string): string {
  return JSON.stringify(storedTags(content));
}

/** First line, at most 100 UTF-16 units, no ellipsis. */
export function localSnippet(content: string): string {
  return content.split("\n", 1)[0].slice(0, 100);
}

export async function localReferenceRelations(name: string, content: string): Promise<MemoRelation[]> {
  const selfId = name.startsWith("memos/") ? name.slice("memos/".length) : name;
  const links = uniqueMemoLinks(content).filter((l) => l.uid && l.uid !== selfId);
  if (links.length === 0) return [];
  const targets = [...new Set(links.map((l) => `memos/${l.uid}`))];
  const placeholders = targets.map(() => "?").join(", ");
  const cards = new Map<string, ReturnType<typeof memoRelationMemoFromProto> | null>();
  try {
    const rows = await dbSelect<MemoRow>(
      `SELECT ${MEMO_LIST_COLUMNS} FROM memo WHERE name IN (${placeholders}) AND sync_status != 'deleted'`,
      targets,
    );
    for (const r of rows) cards.set(r.name, memoRelationMemoFromProto(memoRowToProto(r)));
  } catch {
    const rows = await dbSelect<{ name: string }>(
      `SELECT name FROM memo WHERE name IN (${placeholders}) AND sync_status != 'deleted'`,
      targets,
    );
    for (const r of rows) cards.set(r.name, null);
  }
  const out: MemoRelation[] = [];
  for (const link of links) {
    const target = `memos/${link.uid}`;
    if (!cards.has(target)) continue;
    const card = cards.get(target) ?? memoRelationMemoFromProto({ name: target } as Memo);
    out.push(referenceRelation(name, card, link.anchor));
  }
  return out;
}

/** Relations of other memos pointing here, kept from the stored payload, then the new ones, without duplicates. */
export function mergeIncomingRelations(name: string, storedPayload: string, relations: MemoRelation[]): MemoRelation[] {
  const incoming = parseRelationsFromPayload(storedPayload).filter(
    (r) => r.relatedMemo?.name === name && r.memo?.name !== name,
  );
  const seen = new Set<string>();
  const out: MemoRelation[] = [];
  for (const r of [...incoming, ...relations]) {
    const key = JSON.stringify([r.memo?.name ?? "", r.relatedMemo?.name ?? "", r.type, r.targetAnchor]);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(r);
  }
  return out;
}

export async function payloadForContent(name: string, storedPayload: string, content: string): Promise<string> {
  const relations = mergeIncomingRelations(name, storedPayload, await localReferenceRelations(name, content));
  return payloadWithRelations(storedPayload, relations);
}

export interface LocalMemoInput {
  content: string;
  visibility?: Visibility;
  creator?: string;
  parent?: string;
  template?: { id: string; name: string };
}

/** The row of a new local memo, not yet written: a pending creation with no base. */
export async function buildLocalMemoRow(input: LocalMemoInput, name = `memos/${newLocalId()}`): Promise<MemoRow> {
  const creator = input.creator !== undefined ? input.creator : localStoreUserName();
  if (!/^users\/[^/]+$/.test(creator)) throw new Error("Cannot create a local memo without a creator");
  const t = nowSecs();
  const content = input.content ?? "";
  const basePayload = input.template ? JSON.stringify({ template: { id: input.template.id, name: input.template.name } }) : "{}";
  return {
    name,
    state: "NORMAL",
    creator,
    create_time: t,
    update_time: t,
    display_time: t,
    content,
    visibility: visibilityText(input.visibility),
    pinned: 0,
    tags: contentTags(content),
    parent: input.parent ? input.parent : null,
    snippet: localSnippet(content),
    payload: payloadWithRelations(basePayload, await localReferenceRelations(name, content)),
    sync_status: "pending_create",
    base_update_time: 0,
    local_update_time: t,
    deleted_at: 0,
    base_content: "",
  };
}

