// Local memo writes: create, update and delete in the mirror with their row states, the rewrite of links
// to a deleted memo, and the mirror side of tag renames.
//
// Every local write advances `local_update_time` strictly (now, or the old stamp + 1 when that is not
// later): guarded write-backs compare that stamp, and two writes in the same second must differ.

import type { Memo } from "@quorvale/proto";
import { State, Visibility } from "@quorvale/proto";
import { firstTextLine, maskCodeSpans, newTitleLink, newTitleLinkWithAlias, removeTagRuns, renameTagPath, renameTagRuns, runHasTag } from "../format";
import { dbBatch, dbSelect, type SqlStatement } from "./db";
import { loadAttachmentsByMemo, localStoreUserName } from "./localStore";
import { buildLocalMemoRow, contentTags, localSnippet, payloadForContent, type LocalMemoInput } from "./localRow";
import { memoRowToProto, payloadWithReadingEdited, visibilityText } from "./memoMap";
import { applyRowEvent, insertLocalMemoRow, readMemoRow } from "./rowExec";
import { nowSecs, readTags, tagsReadable, type MemoRow } from "./rows";

export const LOCAL_WRITABLE_FIELDS = ["content", "visibility", "pinned", "state", "update_time"] as const;

export { nowSecs };

/** Snippet rule of the tag rename: the first line, over 120 characters cut to 120 and "…". */
function renameSnippet(content: string): string {
  const first = Array.from(content.split("\n", 1)[0]);
  return first.length > 120 ? first.slice(0, 120).join("") + "…" : first.join("");
}

export async function createLocalMemo(input: LocalMemoInput): Promise<Memo> {
  const row = await buildLocalMemoRow(input);
  await insertLocalMemoRow(row);
  return memoRowToProto(row);
}

export interface LocalMemoChanges {
  content?: string;
  visibility?: Visibility;
  pinned?: boolean;
  state?: State;
}

/** A local write found no row for the memo (the mirror has not got it). */
export class MissingLocalMemoError extends Error {
  constructor(name: string) {
    super(`memo not found in local store: ${name}`);
  }
}

export async function updateLocalMemo(name: string, changes: LocalMemoChanges): Promise<Memo> {
  const outcome = await applyRowEvent(name, { kind: "local-edit" }, async (row) => {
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
    return {
      sets: ["content = ?", "visibility = ?", "pinned = ?", "state = ?", "tags = ?", "snippet = ?", "payload = ?", "update_time = ?", "display_time = ?"],
      values: [content, visibility, pinned, state, tags, snippet, payload, t, t],
    };
  });
  if (!outcome.row) throw new MissingLocalMemoError(name);
  if (!outcome.done) throw new Error(`memo kept changing while it was written: ${name}`);
  const updated = await readMemoRow(name);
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

export async function deleteLocalMemo(name: string): Promise<void> {
  const target = await readMemoRow(name);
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
    await applyRowEvent(row.name, { kind: "local-edit" }, async (current) => {
      if (current.sync_status === "deleted") return null;
      const content = unlinkMemoReferences(current.content, id, title);
      if (content === current.content) return null;
      const t = nowSecs();
      return {
        sets: ["content = ?", "tags = ?", "snippet = ?", "payload = ?", "update_time = ?", "display_time = ?"],
        values: [content, contentTags(content), localSnippet(content), await payloadForContent(current.name, current.payload, content), t, t],
      };
    });
  }

  // A never-sent creation just goes; one already sent may have reached the server with its answer lost, so
  // its deletion must go there too, or the memo would come back with the next pull. The sync may send it
  // while this runs: the row is tested when it is written, not when it was read.
  await applyRowEvent(name, { kind: "local-delete" });
}

type TagMapper = (tag: string) => string | null;

/** `text` as a GLOB pattern matching just itself. */
const globLiteral = (text: string) => text.replace(/[*?[]/g, (c) => `[${c}]`);

/** What a tag rewrite reads of a row (the rest, payloads above all, would only travel). */
const TAG_REWRITE_COLUMNS = "name, content, tags, local_update_time";
type TagRewriteRow = Pick<MemoRow, "name" | "content" | "tags" | "local_update_time">;

/** Rows a batch re-reads by name at a time (well under SQLite's limit of bound values). */
const REREAD_CHUNK = 500;

async function readOwnRows(names: string[], user: string): Promise<TagRewriteRow[]> {
  const rows: TagRewriteRow[] = [];
  for (let i = 0; i < names.length; i += REREAD_CHUNK) {
    const part = names.slice(i, i + REREAD_CHUNK);
    rows.push(
      ...(await dbSelect<TagRewriteRow>(
        `SELECT ${TAG_REWRITE_COLUMNS} FROM memo WHERE deleted_at = 0 AND state = 'NORMAL' AND creator = ? AND name IN (${part.map(() => "?").join(", ")})`,
        [user, ...part],
      )),
    );
  }
  return rows;
}

/**
 * Rewrites a tag in every affected row of the signed-in user: one batch of updates, each guarded by what was
 * read, so a row edited in between is left alone by that batch, then read again and rewritten from its new
 * text (an edit made meanwhile is never overwritten with older text).
 */
async function rewriteTagRows(
  tag: string,
  rewriteContent: (content: string) => string,
  mapTag: TagMapper,
): Promise<number> {
  const user = localStoreUserName();
  if (!user || !tag) return 0;
  // Only rows the rewrite can change: the tag's run in the text (followed by the end, "/" or anything but an
  // ASCII word character: a little wider than the rule, which the rows' own test narrows) or the tag or a child
  // in a readable list. "#work" in every "#workshop" memo would otherwise read them all.
  const run = `*#${globLiteral(tag)}`;
  let rows = await dbSelect<TagRewriteRow>(
    `SELECT ${TAG_REWRITE_COLUMNS} FROM memo WHERE deleted_at = 0 AND state = 'NORMAL' AND creator = ? AND (content GLOB ? OR content GLOB ? OR ` +
      "(json_valid(tags) AND EXISTS (SELECT 1 FROM json_each(memo.tags) WHERE value = ? OR substr(value, 1, ?) = ?)))",
    [user, run, `${run}[^A-Za-z0-9_-]*`, tag, tag.length + 1, `${tag}/`],
  );
  const plan = (row: TagRewriteRow): SqlStatement | null => {
    const tags = readTags(row.tags, row.name);
    if (!tags.some((t) => runHasTag(t, tag)) && !row.content.includes(`#${tag}`)) return null;
    const content = rewriteContent(row.content);
    let newTags: string;
    if (tagsReadable(row.tags)) {
      const mapped: string[] = [];
      for (const t of tags) {
        const m = mapTag(t);
        if (m !== null && !mapped.includes(m)) mapped.push(m);
      }
      newTags = JSON.stringify(mapped);
      if (content === row.content && mapped.length === tags.length && mapped.every((t, i) => t === tags[i])) return null;
    } else {
      // An unreadable tag list is rebuilt from the text rather than written back damaged.
      newTags = contentTags(content);
      if (content === row.content) return null;
    }
    const t = nowSecs();
    return {
      query:
        "UPDATE memo SET content = ?, tags = ?, snippet = ?, update_time = ?, display_time = ?, " +
        "base_content = CASE WHEN sync_status = 'synced' THEN ? ELSE base_content END " +
        "WHERE name = ? AND local_update_time = ? AND content = ?",
      values: [content, newTags, renameSnippet(content), t, t, content, row.name, row.local_update_time, row.content],
    };
  };
  let changed = 0;
  // A row edited again and again between reads is given up after a few rounds rather than chased for ever.
  for (let round = 0; round < 3 && rows.length > 0; round++) {
    const planned: Array<{ name: string; statement: SqlStatement }> = [];
    for (const row of rows) {
      const statement = plan(row);
      if (statement) planned.push({ name: row.name, statement });
    }
    if (planned.length === 0) break;
    const results = await dbBatch(planned.map((p) => p.statement));
    const missed: string[] = [];
    results.forEach((r, i) => (r.rowsAffected > 0 ? changed++ : missed.push(planned[i].name)));
    rows = missed.length > 0 ? await readOwnRows(missed, user) : [];
  }
  return changed;
}

/** Mirror side of a tag rename (or merge) the server has already made; only the signed-in user's rows. */
export async function renameTagInMirror(oldTag: string, newTag: string): Promise<number> {
  return rewriteTagRows(oldTag, (content) => renameTagRuns(content, oldTag, newTag), (t) => renameTagPath(t, oldTag, newTag));
}

/** Mirror side of removing a tag from its memos (the memos themselves stay). */
export async function stripTagInMirror(tag: string): Promise<number> {
  return rewriteTagRows(tag, (content) => removeTagRuns(content, tag), (t) => (runHasTag(t, tag) ? null : t));
}
