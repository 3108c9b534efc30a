// Local memo writes: create, update and delete in the mirror with their row states, the rewrite of links
// to a deleted memo, and the mirror side of tag renames.
//
// Every local write advances `local_update_time` strictly (now, or the old stamp + 1 when that is not
// later): guarded write-backs compare that stamp, and two writes in the same second must differ.

import type { Memo, MemoRelation } from "@quorvale/proto";
import { State, Visibility } from "@quorvale/proto";
import { firstTextLine, maskCodeSpans, newTitleLink, newTitleLinkWithAlias, uniqueMemoLinks } from "../format";
import { dbBatch, dbExecute, dbSelect } from "./db";
import { env } from "./env";
import { loadAttachmentsByMemo, localStoreUserName } from "./local-store";
import {
  memoRelationMemoFromProto,
  memoRowToProto,
  parseRelationsFromPayload,
  payloadWithReadingEdited,
  payloadWithRelations,
  referenceRelation,
  visibilityText,
} from "./memo-map";
import { MEMO_LIST_COLUMNS, nowSecs, readTags, tagsReadable, type MemoRow } from "./rows";

/** `base_update_time` of a pending creation the sync has sent at least once (its answer not yet seen). */
export const CREATE_SENT = -1;

/** SQL for the next version stamp of a row. */
export const NEXT_STAMP_SQL = "MAX(?, local_update_time + 1)";

export const LOCAL_WRITABLE_FIELDS = ["content", "visibility", "pinned", "state", "update_time"] as const;

const ID_ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

export function newLocalId(): string {
  const bytes = new Uint8Array(22);
  crypto.getRandomValues(bytes);
  let id = "";
  for (const b of bytes) id += ID_ALPHABET[b % 62];
  return id;
}

export { nowSecs };

const HEADING_LINE = /^ {0,3}#{1,6}(?:[ \t]|$)/;

/** Hashtags of the content outside heading lines, each once, as a JSON array. */
export function contentTags(content: string): string {
  const tags: string[] = [];
  const seen = new Set<string>();
  for (const line of content.split("\n")) {
    if (HEADING_LINE.test(line)) continue;
    for (const m of line.matchAll(/#([^#\s]\S*)/g)) {
      if (!seen.has(m[1])) {
        seen.add(m[1]);
        tags.push(m[1]);
      }
    }
  }
  return JSON.stringify(tags);
}

/** First line, at most 100 UTF-16 units, no ellipsis. */
export function localSnippet(content: string): string {
  return content.split("\n", 1)[0].slice(0, 100);
}

/** Snippet rule of the tag rename: the first line, over 120 characters cut to 120 and "…". */
function renameSnippet(content: string): string {
  const first = Array.from(content.split("\n", 1)[0]);
  return first.length > 120 ? first.slice(0, 120).join("") + "…" : first.join("");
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

async function payloadForContent(name: string, storedPayload: string, content: string): Promise<string> {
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

export async function createLocalMemo(input: LocalMemoInput): Promise<Memo> {
  const creator = input.creator !== undefined ? input.creator : localStoreUserName();
  if (!/^users\/[^/]+$/.test(creator)) throw new Error("Cannot create a local memo without a creator");
  const t = nowSecs();
  const name = `memos/${newLocalId()}`;
  const content = input.content ?? "";
  const basePayload = input.template ? JSON.stringify({ template: { id: input.template.id, name: input.template.name } }) : "{}";
  const row: MemoRow = {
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
  await dbExecute(
    "INSERT INTO memo (name, state, creator, create_time, update_time, display_time, content, visibility, pinned, tags, parent, " +
      "snippet, payload, sync_status, base_update_time, local_update_time, deleted_at, base_content) " +
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    [
      row.name, row.state, row.creator, row.create_time, row.update_time, row.display_time, row.content, row.visibility,
      row.pinned, row.tags, row.parent, row.snippet, row.payload, row.sync_status, row.base_update_time,
      row.local_update_time, row.deleted_at, row.base_content,
    ],
  );
  return memoRowToProto(row);
}

export interface LocalMemoChanges {
  content?: string;
  visibility?: Visibility;
  pinned?: boolean;
  state?: State;
}

async function readRow(name: string): Promise<MemoRow | undefined> {
  return (await dbSelect<MemoRow>("SELECT * FROM memo WHERE name = ? LIMIT 1", [name]))[0];
}

export async function updateLocalMemo(name: string, changes: LocalMemoChanges): Promise<Memo> {
  const row = await readRow(name);
  if (!row) throw new Error(`memo not found in local store: ${name}`);
  const t = nowSecs();
  const content = changes.content !== undefined ? changes.content : row.content;
  const visibility =
    changes.visibility === Visibility.PRIVATE || changes.visibility === Visibility.PROTECTED || changes.visibility === Visibility.PUBLIC
      ? visibilityText(changes.visibility)
      : row.visibility;
  const pinned = changes.pinned !== undefined ? (changes.pinned ? 1 : 0) : row.pinned;
  const state = changes.state === State.NORMAL ? "NORMAL" : changes.state === State.ARCHIVED ? "ARCHIVED" : row.state;
  let tags = row.tags;
  let snippet = row.snippet;
  let payload = row.payload;
  if (changes.content !== undefined) {
    tags = contentTags(content);
    snippet = localSnippet(content);
    payload = await payloadForContent(name, row.payload, content);
    if (changes.content !== row.content) payload = payloadWithReadingEdited(payload);
  }
  const status = row.sync_status === "pending_create" ? "pending_create" : "dirty";
  await dbExecute(
    "UPDATE memo SET content = ?, visibility = ?, pinned = ?, state = ?, tags = ?, snippet = ?, payload = ?, " +
      `update_time = ?, display_time = ?, local_update_time = ${NEXT_STAMP_SQL}, sync_status = ? WHERE name = ?`,
    [content, visibility, pinned, state, tags, snippet, payload, t, t, t, status, name],
  );
  const updated = await readRow(name);
  if (!updated) throw new Error(`memo not found in local store: ${name}`);
  const memo = memoRowToProto(updated);
  memo.attachments = (await loadAttachmentsByMemo([name])).get(name) ?? [];
  return memo;
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const isSpaceOrTab = (c: string | undefined) => c === " " || c === "\t";

/** Replaces every link to the memo id outside code by an unresolved link to the title (or alias), or removes it. */
export function unlinkMemoReferences(content: string, id: string, title: string): string {
  if (!content) return content;
  const pattern = new RegExp(`\\[\\[memo:${escapeRegExp(id)}(?:#[^\\]|\\n]*)?(?:\\|([^\\]\\n]*))?\\]\\]`, "g");
  const masked = maskCodeSpans(content);
  const cleanTitle = title.trim();
  let out = "";
  let pos = 0;
  let prevLinkEnd = 0;
  for (const m of content.matchAll(pattern)) {
    const start = m.index!;
    const end = start + m[0].length;
    const segmentStart = Math.max(prevLinkEnd, content.lastIndexOf("\n", start - 1) + 1);
    prevLinkEnd = end;
    if (masked.slice(start, end) !== m[0]) continue; // inside code
    out += content.slice(pos, start);
    pos = end;
    const alias = (m[1] ?? "").trim();
    if (cleanTitle) {
      out += alias ? newTitleLinkWithAlias(cleanTitle, alias) : newTitleLink(cleanTitle);
    } else if (alias) {
      out += newTitleLinkWithAlias("", alias);
    } else {
      let cut = start;
      while (cut > segmentStart && isSpaceOrTab(content[cut - 1])) cut--;
      out = out.slice(0, out.length - (start - cut));
      if (cut === segmentStart) {
        while (isSpaceOrTab(content[pos])) pos++;
      }
    }
  }
  return out + content.slice(pos);
}

type FilePaths = { local_path: string | null; thumb_path: string | null; preview_path: string | null };

async function removeFiles(files: FilePaths[]): Promise<void> {
  for (const f of files) {
    for (const path of [f.local_path, f.thumb_path, f.preview_path]) {
      if (!path) continue;
      try {
        await env.removeDataFile(path);
      } catch {
        /* a file that cannot be removed does not keep the rows */
      }
    }
  }
}

export async function hardDeleteLocalMemo(name: string): Promise<void> {
  const files = await dbSelect<FilePaths>("SELECT local_path, thumb_path, preview_path FROM attachment WHERE memo_name = ?", [name]);
  await removeFiles(files);
  await dbBatch([
    { query: "DELETE FROM attachment WHERE memo_name = ?", values: [name] },
    { query: "DELETE FROM memo WHERE name = ?", values: [name] },
  ]);
}

/**
 * Rewrites one row's content under a guard on what was read; when the row changed in between, reads it
 * again and tries once more, so an edit made meanwhile is never overwritten with older text.
 */
async function rewriteRow(
  name: string,
  first: MemoRow,
  rewrite: (row: MemoRow) => Promise<{ sql: string; values: unknown[] } | null>,
): Promise<boolean> {
  let row: MemoRow | undefined = first;
  for (let attempt = 0; attempt < 2 && row; attempt++) {
    const update = await rewrite(row);
    if (!update) return false;
    const res = await dbExecute(`${update.sql} WHERE name = ? AND local_update_time = ? AND content = ?`, [
      ...(update.values as never[]),
      name,
      row.local_update_time,
      row.content,
    ]);
    if (res.rowsAffected > 0) return true;
    row = await readRow(name);
  }
  return false;
}

export async function deleteLocalMemo(name: string): Promise<void> {
  const target = (await dbSelect<{ sync_status: string; content: string; creator: string; base_update_time: number }>(
    "SELECT sync_status, content, creator, base_update_time FROM memo WHERE name = ? LIMIT 1",
    [name],
  ))[0];
  if (!target) return;
  const id = name.startsWith("memos/") ? name.slice("memos/".length) : name;
  const title = Array.from(firstTextLine(target.content ?? "").replaceAll("[[", "[ ["))
    .slice(0, 100)
    .join("")
    .trim();

  // Only the signed-in user's rows: rows another account left in this database are not ours to edit.
  const owner = localStoreUserName() || target.creator;
  const linking = await dbSelect<MemoRow>(
    "SELECT * FROM memo WHERE creator = ? AND name != ? AND sync_status != 'deleted' AND instr(content, ?) > 0",
    [owner, name, `[[memo:${id}`],
  );
  for (const row of linking) {
    await rewriteRow(row.name, row, async (current) => {
      if (current.sync_status === "deleted") return null;
      const content = unlinkMemoReferences(current.content, id, title);
      if (content === current.content) return null;
      const t = nowSecs();
      return {
        sql:
          "UPDATE memo SET content = ?, tags = ?, snippet = ?, payload = ?, update_time = ?, display_time = ?, " +
          `local_update_time = ${NEXT_STAMP_SQL}, sync_status = ?`,
        values: [
          content,
          contentTags(content),
          localSnippet(content),
          await payloadForContent(current.name, current.payload, content),
          t,
          t,
          t,
          current.sync_status === "pending_create" ? "pending_create" : "dirty",
        ],
      };
    });
  }

  // A never-sent creation just goes away. One already sent (CREATE_SENT) may have reached the server with
  // its answer lost, so its deletion must go there too, or the memo would come back with the next pull.
  // The sync may send it while this runs: the row is tested when it is removed, not when it was read.
  if (target.sync_status === "pending_create") {
    const files = await dbSelect<{ local_path: string | null; thumb_path: string | null; preview_path: string | null }>(
      "SELECT local_path, thumb_path, preview_path FROM attachment WHERE memo_name = ?",
      [name],
    );
    const [removed] = await dbBatch([
      { query: "DELETE FROM memo WHERE name = ? AND sync_status = 'pending_create' AND base_update_time != ?", values: [name, CREATE_SENT] },
      { query: "DELETE FROM attachment WHERE memo_name = ? AND NOT EXISTS (SELECT 1 FROM memo WHERE name = ?)", values: [name, name] },
    ]);
    if (removed.rowsAffected > 0) {
      await removeFiles(files);
      return;
    }
  }
  const t = nowSecs();
  await dbExecute(`UPDATE memo SET sync_status = 'deleted', deleted_at = ?, local_update_time = ${NEXT_STAMP_SQL} WHERE name = ?`, [
    t,
    t,
    name,
  ]);
}

type TagMapper = (tag: string) => string | null;

function tagRunPattern(): RegExp {
  return /#(\S+)/g;
}

function matchesTag(run: string, tag: string): boolean {
  return run === tag || run.startsWith(tag + "/");
}

async function rewriteTagRows(
  tag: string,
  rewriteContent: (content: string) => string,
  mapTag: TagMapper,
): Promise<number> {
  const user = localStoreUserName();
  if (!user || !tag) return 0;
  const rows = await dbSelect<MemoRow>(
    "SELECT * FROM memo WHERE deleted_at = 0 AND state = 'NORMAL' AND creator = ?",
    [user],
  );
  let changed = 0;
  for (const row of rows) {
    const tags = readTags(row.tags, row.name);
    if (!tags.some((t) => matchesTag(t, tag)) && !row.content.includes(`#${tag}`)) continue;
    const done = await rewriteRow(row.name, row, async (current) => {
      const content = rewriteContent(current.content);
      const currentTags = readTags(current.tags, current.name);
      let newTags: string;
      if (tagsReadable(current.tags)) {
        const mapped: string[] = [];
        for (const t of currentTags) {
          const m = mapTag(t);
          if (m !== null && !mapped.includes(m)) mapped.push(m);
        }
        newTags = JSON.stringify(mapped);
        if (content === current.content && mapped.length === currentTags.length && mapped.every((t, i) => t === currentTags[i])) {
          return null;
        }
      } else {
        // An unreadable tag list is rebuilt from the text rather than written back damaged.
        newTags = contentTags(content);
        if (content === current.content) return null;
      }
      const t = nowSecs();
      return {
        sql:
          "UPDATE memo SET content = ?, tags = ?, snippet = ?, update_time = ?, display_time = ?, " +
          "base_content = CASE WHEN sync_status = 'synced' THEN ? ELSE base_content END",
        values: [content, newTags, renameSnippet(content), t, t, content],
      };
    });
    if (done) changed++;
  }
  return changed;
}

/** Mirror side of a tag rename (or merge) the server has already made; only the signed-in user's rows. */
export async function renameTagInMirror(oldTag: string, newTag: string): Promise<number> {
  const map = (run: string) => (run === oldTag ? newTag : run.startsWith(oldTag + "/") ? newTag + run.slice(oldTag.length) : run);
  return rewriteTagRows(
    oldTag,
    (content) => content.replace(tagRunPattern(), (whole, run: string) => (matchesTag(run, oldTag) ? `#${map(run)}` : whole)),
    map,
  );
}

/** Mirror side of removing a tag from its memos (the memos themselves stay). */
export async function stripTagInMirror(tag: string): Promise<number> {
  const strip = (content: string) => {
    let out = "";
    let pos = 0;
    for (const m of content.matchAll(tagRunPattern())) {
      if (!matchesTag(m[1], tag)) continue;
      const start = m.index!;
      const end = start + m[0].length;
      out += content.slice(pos, start);
      if (isSpaceOrTab(content[end])) {
        pos = end + 1;
      } else {
        if (isSpaceOrTab(out[out.length - 1])) out = out.slice(0, -1);
        pos = end;
      }
    }
    return out + content.slice(pos);
  };
  return rewriteTagRows(tag, strip, (t) => (matchesTag(t, tag) ? null : t));
}
