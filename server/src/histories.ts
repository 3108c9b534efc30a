// Versions of a memo's text. AUTO versions are taken by the stand-in's own policy: the text a memo had
// before a content change is kept when the memo's newest version is older than the interval (tests set
// it; null turns it off). A restore keeps the text it replaces (PRE_RESTORE) and the restored one (RESTORE).
import { create } from "@bufbuild/protobuf";
import { MemoHistory_Source, MemoHistorySchema, type MemoHistory } from "@quorvale/proto";
import type { Db } from "./db.js";
import { decodePageToken, encodePageToken, invalid, memoName, nowSec, notFound, pageSizeOf, tsFromSec, userName, MEMO_UID_RE } from "./util.js";

export interface HistoryPolicy {
  /** Seconds since the newest version before a content change keeps the old text; null: never. */
  autoIntervalSeconds: number | null;
}

export type HistorySource = "AUTO" | "MANUAL" | "RESTORE" | "PRE_RESTORE";

interface HistoryRow {
  id: number;
  memo_uid: string;
  creator_id: number;
  create_time: number;
  source: HistorySource;
  content: string;
}

const NAME_RE = /^memos\/([^/]+)\/histories\/([1-9][0-9]{0,15})$/;
const PAGE_DEFAULT = 40;
const PAGE_MAX = 100;

/** The memo id and version number of "memos/{memo}/histories/{history}". */
export function parseHistoryName(name: string): { memoName: string; id: number } {
  const m = NAME_RE.exec(name);
  if (!m || !MEMO_UID_RE.test(m[1]!)) throw invalid(`invalid history name: ${JSON.stringify(name)}`);
  return { memoName: memoName(m[1]!), id: Number(m[2]) };
}

/** Code points that are not white space. */
export function characterCount(content: string): number {
  let n = 0;
  for (const ch of content) if (!/\s/u.test(ch)) n++;
  return n;
}

export class MemoHistories {
  policy: HistoryPolicy = { autoIntervalSeconds: 600 };

  constructor(private db: Db) {}

  add(memoUid: string, creatorId: number, source: HistorySource, content: string): MemoHistory {
    const info = this.db
      .prepare("INSERT INTO memo_history (memo_uid, creator_id, create_time, source, content) VALUES (?, ?, ?, ?, ?)")
      .run(memoUid, creatorId, nowSec(), source, content);
    return this.toProto(this.db.prepare("SELECT * FROM memo_history WHERE id = ?").get(info.lastInsertRowid) as HistoryRow);
  }

  /** Runs inside a memo's content update, with the memo as it was before. */
  beforeContentChange(memo: { uid: string; creator_id: number; content: string }, next: string): void {
    const interval = this.policy.autoIntervalSeconds;
    if (interval === null || memo.content === next || memo.content.trim() === "") return;
    const newest = this.db.prepare("SELECT MAX(create_time) AS t FROM memo_history WHERE memo_uid = ?").get(memo.uid) as { t: number | null };
    if (newest.t !== null && nowSec() - newest.t < interval) return;
    this.add(memo.uid, memo.creator_id, "AUTO", memo.content);
  }

  /** Newest first. */
  list(memoUid: string, pageSize: number, pageToken: string): { histories: MemoHistory[]; nextPageToken: string } {
    const size = pageSizeOf(pageSize, PAGE_DEFAULT, PAGE_MAX);
    const offset = decodePageToken(pageToken);
    const rows = this.db
      .prepare("SELECT * FROM memo_history WHERE memo_uid = ? ORDER BY id DESC LIMIT ? OFFSET ?")
      .all(memoUid, size + 1, offset) as HistoryRow[];
    const more = rows.length > size;
    return { histories: rows.slice(0, size).map((r) => this.toProto(r)), nextPageToken: more ? encodePageToken(offset + size) : "" };
  }

  get(memoUid: string, id: number): MemoHistory {
    const row = this.db.prepare("SELECT * FROM memo_history WHERE id = ? AND memo_uid = ?").get(id, memoUid) as HistoryRow | undefined;
    if (!row) throw notFound(`history not found: memos/${memoUid}/histories/${id}`);
    return this.toProto(row);
  }

  removeAll(memoUid: string): void {
    this.db.prepare("DELETE FROM memo_history WHERE memo_uid = ?").run(memoUid);
  }

  private toProto(r: HistoryRow): MemoHistory {
    return create(MemoHistorySchema, {
      name: `memos/${r.memo_uid}/histories/${r.id}`,
      creator: userName(r.creator_id),
      createTime: tsFromSec(r.create_time),
      source: MemoHistory_Source[r.source] ?? MemoHistory_Source.SOURCE_UNSPECIFIED,
      content: r.content,
      characterCount: characterCount(r.content),
    });
  }
}
