// Offline reads: the list query with its paging and ordering, single memos, backlinks, comments and the
// walk corpus; and the sources that choose between the local mirror and the server.

import { create } from "@bufbuild/protobuf";
import {
  ListMemoCommentsResponseSchema,
  ListMemosResponseSchema,
  ListWalkCorpusResponseSchema,
  MemoRelation_MemoSchema,
  MemoRelation_Type,
  MemoRelationSchema,
  WalkCorpusMemoSchema,
  type ListMemoCommentsResponse,
  type ListMemosResponse,
  type ListWalkCorpusResponse,
  type Memo,
  type MemoRelation,
} from "@quorvale/proto";
import { memoLinkContexts, uniqueMemoLinks } from "../format";
import { dbSelect, type SqlValue } from "./db";
import { env, isLocalMirrorEnabled } from "./env";
import {
  compareRowsByOrder,
  evaluateFilterNode,
  isArchivedRequest,
  orderToSql,
  parseOrder,
  planFilter,
  UnsupportedFilterError,
  withDefaultListFilter,
} from "./filter";
import { getLocalStoreUser, loadAttachmentsByMemo, loadAttachmentTypesByMemo } from "./localStore";
import { upsertServerMemo } from "./rowExec";
import { memoRelationMemoFromProto, memoRowToProto } from "./memoMap";
import { isPlainObject, knownSyncStatus, MEMO_LIST_COLUMNS, readPayload, readTags, type MemoRow } from "./rows";
import type { ListMemosRequest } from "./types";

export const DEFAULT_PAGE_SIZE = 50;

export function pageOffset(token: string | undefined): number {
  const n = Number(token ?? "");
  return token && Number.isFinite(n) && n >= 0 ? Math.floor(n) : 0;
}

// A page token of a list the evaluator filters: where the next page starts among the SQL candidates.
const CANDIDATE_CURSOR = /^c(\d+)$/;

const HAS_ATTACHMENT_FLAG = /(^|[^A-Za-z0-9_])has_(image|audio)($|[^A-Za-z0-9_])/;

async function withAttachments(rows: MemoRow[]): Promise<Memo[]> {
  const attachments = await loadAttachmentsByMemo(rows.map((r) => r.name));
  return rows.map((r) => {
    knownSyncStatus(r);
    const memo = memoRowToProto(r);
    memo.attachments = attachments.get(r.name) ?? [];
    return memo;
  });
}

export async function repoListMemos(request: ListMemosRequest): Promise<ListMemosResponse> {
  const user = getLocalStoreUser();
  if (!user) return create(ListMemosResponseSchema, { memos: [], nextPageToken: "" });

  const filter = request.filter ?? "";
  const plan = planFilter(filter);
  // The mirror holds only the signed-in user's memos: a list of another user's memos must come from the server.
  for (const node of plan.nodes) {
    if (node.kind === "creator" && `users/${node.id}` !== user) throw new UnsupportedFilterError(`creator_id == ${node.id}`);
  }

  const where = ["creator = ?", "sync_status != 'deleted'", "state = ?", "(parent IS NULL OR parent = '')"];
  const values: SqlValue[] = [user, isArchivedRequest(request) ? "ARCHIVED" : "NORMAL"];
  for (const c of plan.sql) {
    where.push(`(${c.sql})`);
    values.push(...c.values);
  }
  const pageSize = request.pageSize && request.pageSize > 0 ? Math.floor(request.pageSize) : DEFAULT_PAGE_SIZE;
  const offset = pageOffset(request.pageToken);
  const terms = parseOrder(request.orderBy);
  const orderSql = orderToSql(terms);

  let page: MemoRow[];
  let more: boolean;
  let next = "";
  if (!plan.needsEvaluator && orderSql) {
    const rows = await dbSelect<MemoRow>(
      `SELECT ${MEMO_LIST_COLUMNS} FROM memo WHERE ${where.join(" AND ")} ORDER BY ${orderSql} LIMIT ? OFFSET ?`,
      [...values, pageSize + 1, offset],
    );
    more = rows.length > pageSize;
    page = more ? rows.slice(0, pageSize) : rows;
  } else if (orderSql) {
    // SQL hands the candidates over in order, a chunk at a time, and the evaluator picks; the page ends at its
    // last match and the next one starts where this one stopped among the candidates, so a long list reads
    // each candidate once rather than all of them for every page.
    const attachmentTypesByMemo = HAS_ATTACHMENT_FLAG.test(filter) ? await loadAttachmentTypesByMemo() : undefined;
    const cursor = CANDIDATE_CURSOR.exec(request.pageToken ?? "");
    let position = cursor ? Number(cursor[1]) : 0;
    let skip = cursor ? 0 : offset;
    let chunk = pageSize + 1;
    page = [];
    more = false;
    for (;;) {
      const rows = await dbSelect<MemoRow>(
        `SELECT ${MEMO_LIST_COLUMNS} FROM memo WHERE ${where.join(" AND ")} ORDER BY ${orderSql} LIMIT ? OFFSET ?`,
        [...values, chunk, position],
      );
      let i = 0;
      for (; i < rows.length; i++) {
        if (!plan.nodes.every((n) => evaluateFilterNode(rows[i], n, { attachmentTypesByMemo }))) continue;
        if (skip > 0) skip--;
        else if (page.length < pageSize) page.push(rows[i]);
        else {
          more = true;
          break;
        }
      }
      position += i;
      if (more || rows.length < chunk) break;
      chunk *= 2;
    }
    if (more) next = `c${position}`;
  } else {
    const rows = await dbSelect<MemoRow>(`SELECT ${MEMO_LIST_COLUMNS} FROM memo WHERE ${where.join(" AND ")}`, values);
    const attachmentTypesByMemo = HAS_ATTACHMENT_FLAG.test(filter) ? await loadAttachmentTypesByMemo() : undefined;
    const matching = rows.filter((row) => plan.nodes.every((n) => evaluateFilterNode(row, n, { attachmentTypesByMemo })));
    matching.sort(compareRowsByOrder(terms));
    page = matching.slice(offset, offset + pageSize);
    more = offset + pageSize < matching.length;
  }
  return create(ListMemosResponseSchema, {
    memos: await withAttachments(page),
    nextPageToken: next || (more ? String(offset + pageSize) : ""),
  });
}

export async function repoGetMemo(name: string): Promise<Memo> {
  const user = getLocalStoreUser();
  const rows = user
    ? await dbSelect<MemoRow>("SELECT * FROM memo WHERE name = ? AND creator = ? AND sync_status != 'deleted' LIMIT 1", [name, user])
    : await dbSelect<MemoRow>("SELECT * FROM memo WHERE name = ? AND sync_status != 'deleted' LIMIT 1", [name]);
  if (rows.length === 0) throw new Error(`memo not found in local store: ${name}`);
  return (await withAttachments(rows))[0];
}

export async function listMemosSource(request: ListMemosRequest): Promise<ListMemosResponse> {
  if (!isLocalMirrorEnabled()) return env.server.listMemos(request);
  try {
    return await repoListMemos(withDefaultListFilter(request));
  } catch (err) {
    if (err instanceof UnsupportedFilterError && env.isOnline()) return env.server.listMemos(request);
    throw err;
  }
}

export async function getMemoSource(name: string): Promise<Memo> {
  if (!isLocalMirrorEnabled()) return env.server.getMemo(name);
  try {
    return await repoGetMemo(name);
  } catch (err) {
    if (!env.isOnline()) throw new Error(`memo unavailable offline: ${name}`);
    env.warn("[offline] getMemoSource local miss, falling back online", name, err);
    return env.server.getMemo(name);
  }
}

/**
 * Memos the server made on its own (not written here): under the shell and online each is read with the
 * memo service's get and stored in the local mirror, so the lists show them before the next pull. A memo
 * that cannot be read is left to that pull. Answers the names stored.
 */
export async function mirrorServerMemos(names: readonly string[]): Promise<string[]> {
  if (!isLocalMirrorEnabled() || !env.isOnline()) return [];
  const stored: string[] = [];
  for (const name of names) {
    try {
      await upsertServerMemo(await env.server.getMemo(name));
      stored.push(name);
    } catch (e) {
      env.warn("[offline] a memo the server made was not mirrored", name, e);
    }
  }
  return stored;
}

function memoId(name: string): string {
  return name.startsWith("memos/") ? name.slice("memos/".length) : "";
}

export async function listMemoRelationsSource(name: string): Promise<MemoRelation[]> {
  if (!isLocalMirrorEnabled()) return env.server.listMemoRelations(name);
  const user = getLocalStoreUser();
  const id = memoId(name);
  if (!user || !id) return [];
  const rows = await dbSelect<MemoRow>(
    `SELECT ${MEMO_LIST_COLUMNS} FROM memo WHERE creator = ? AND sync_status != 'deleted' AND state = 'NORMAL' AND name != ? AND instr(content, ?) > 0`,
    [user, name, `[[memo:${id}`],
  );
  const out: MemoRelation[] = [];
  for (const row of rows) {
    const links = uniqueMemoLinks(row.content).filter((l) => l.uid === id);
    if (links.length === 0) continue;
    const card = memoRelationMemoFromProto(memoRowToProto(row));
    const contexts = memoLinkContexts(row.content, id, 3, 200);
    for (const link of links) {
      out.push(
        create(MemoRelationSchema, {
          memo: card,
          relatedMemo: create(MemoRelation_MemoSchema, { name }),
          type: MemoRelation_Type.REFERENCE,
          targetAnchor: link.anchor,
          contexts,
        }),
      );
    }
  }
  return out;
}

async function localComments(name: string): Promise<ListMemoCommentsResponse> {
  const user = getLocalStoreUser();
  const rows = user
    ? await dbSelect<MemoRow>(
        "SELECT * FROM memo WHERE parent = ? AND creator = ? AND sync_status != 'deleted' ORDER BY display_time ASC",
        [name, user],
      )
    : [];
  const memos = await withAttachments(rows);
  return create(ListMemoCommentsResponseSchema, { memos, nextPageToken: "", totalSize: memos.length });
}

export async function listMemoCommentsSource(name: string): Promise<ListMemoCommentsResponse> {
  if (!isLocalMirrorEnabled()) return env.server.listMemoComments(name);
  if (env.isOnline()) {
    const answer = await env.server.listMemoComments(name);
    for (const comment of answer.memos) {
      await upsertServerMemo({ ...comment, parent: name });
    }
    return answer;
  }
  try {
    return await localComments(name);
  } catch (err) {
    if (env.isOnline()) {
      env.warn("[offline] listMemoCommentsSource local miss, falling back online", name, err);
      return env.server.listMemoComments(name);
    }
    return create(ListMemoCommentsResponseSchema, { memos: [], nextPageToken: "", totalSize: 0 });
  }
}

export async function listWalkCorpusSource(request: { pageSize?: number; pageToken?: string }): Promise<ListWalkCorpusResponse> {
  if (!isLocalMirrorEnabled()) return env.server.listWalkCorpus(request);
  const page = await repoListMemos(withDefaultListFilter({ pageSize: request.pageSize, pageToken: request.pageToken }));
  return create(ListWalkCorpusResponseSchema, {
    memos: page.memos.map((m) =>
      create(WalkCorpusMemoSchema, {
        name: m.name,
        content: m.content,
        tags: [...m.tags],
        createTime: m.createTime,
        source: m.source,
        hasAttachments: m.attachments.length > 0,
        relations: m.relations
          .filter((r) => r.type === MemoRelation_Type.REFERENCE && r.relatedMemo)
          .map((r) =>
            create(MemoRelationSchema, {
              type: r.type,
              relatedMemo: create(MemoRelation_MemoSchema, { name: r.relatedMemo!.name }),
            }),
          ),
      }),
    ),
    nextPageToken: page.nextPageToken,
  });
}

export async function findReadingProgressMemo(tag: string): Promise<Memo | undefined> {
  const user = getLocalStoreUser();
  if (!user) return undefined;
  const rows = await dbSelect<MemoRow>(
    `SELECT ${MEMO_LIST_COLUMNS} FROM memo WHERE creator = ? AND sync_status != 'deleted' AND state = 'NORMAL' ` +
      "AND instr(payload, 'weread') > 0 AND instr(tags, ?) > 0 AND (instr(payload, '\"progress\"') > 0 OR instr(payload, '\"finish\"') > 0)",
    [user, JSON.stringify(tag)],
  );
  let candidate: MemoRow | undefined;
  for (const row of rows) {
    let payload: unknown;
    let tags: unknown;
    try {
      payload = JSON.parse(row.payload);
      tags = JSON.parse(row.tags);
    } catch {
      continue;
    }
    if (!isPlainObject(payload) || !Array.isArray(tags)) continue;
    const reading = readPayload(row.payload).reading;
    const itemType = isPlainObject(reading) ? reading.itemType : undefined;
    if (payload.source === "weread" && (itemType === "progress" || itemType === "finish") && readTags(row.tags).includes(tag)) {
      candidate = row;
      if (itemType === "finish") break;
    }
  }
  return candidate ? memoRowToProto(candidate) : undefined;
}
