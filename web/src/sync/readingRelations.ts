// The local copy of the reading assistant's relations: one GET per call from the stored cursor.

import { dbExecute, getSyncState, isLocalMirrorEnabled, isOnline, setSyncState, syncStateKey } from "../store";
import { syncEnv } from "./env";

export interface ReadingRelationRecord {
  memo: string;
  related: string;
  kind?: string;
  crossBook?: boolean;
  reason?: string;
  source?: string;
  status?: string;
  lineHash?: string;
  updatedTs?: number;
}

export interface ReadingRelationsAnswer {
  relations: ReadingRelationRecord[];
  maxTs: number;
}

export interface ReadingRelationRow {
  memo: string;
  related: string;
  kind: string;
  cross_book: number;
  reason: string;
  source: string;
  status: string;
  line_hash: string;
  updated_ts: number;
}

const text = (v: unknown, fallback: string) => (typeof v === "string" && v !== "" ? v : fallback);

export function relationRecordToRow(r: ReadingRelationRecord): ReadingRelationRow {
  return {
    memo: String(r.memo ?? ""),
    related: String(r.related ?? ""),
    kind: text(r.kind, "support"),
    cross_book: r.crossBook === true ? 1 : 0,
    reason: text(r.reason, ""),
    source: text(r.source, "ai"),
    status: text(r.status, "pending"),
    line_hash: text(r.lineHash, ""),
    updated_ts: typeof r.updatedTs === "number" && Number.isFinite(r.updatedTs) ? r.updatedTs : 0,
  };
}

function relationsPath(since: number): string {
  return `relations-sync?since=${since}`;
}

export async function fetchReadingRelations(since = 0): Promise<ReadingRelationsAnswer> {
  const headers: Record<string, string> = {};
  const token = syncEnv.getAccessToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await syncEnv.fetch(`${syncEnv.apiBaseUrl()}/api/v1/reading-ai/${relationsPath(since)}`, { headers });
  if (res.status < 200 || res.status > 299) {
    try {
      await res.body?.cancel();
    } catch {
      // only the status counts
    }
    throw new Error(`reading-ai ${relationsPath(since)}: ${res.status}`);
  }
  const body = (await res.json()) as Partial<ReadingRelationsAnswer> | null;
  return {
    relations: Array.isArray(body?.relations) ? body.relations : [],
    maxTs: typeof body?.maxTs === "number" ? body.maxTs : 0,
  };
}

export async function upsertReadingRelation(row: ReadingRelationRow): Promise<void> {
  await dbExecute(
    "INSERT INTO reading_relation (memo, related, kind, cross_book, reason, source, status, line_hash, updated_ts) " +
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(memo, related) DO UPDATE SET kind = excluded.kind, " +
      "cross_book = excluded.cross_book, reason = excluded.reason, source = excluded.source, status = excluded.status, " +
      "line_hash = excluded.line_hash, updated_ts = excluded.updated_ts",
    [row.memo, row.related, row.kind, row.cross_book, row.reason, row.source, row.status, row.line_hash, row.updated_ts],
  );
}

export async function syncReadingRelations(user: string): Promise<number> {
  if (!isLocalMirrorEnabled() || !user || !isOnline()) return 0;
  const key = syncStateKey("reading_relation_cursor", user);
  const stored = Number(await getSyncState(key));
  const since = Number.isFinite(stored) && stored > 0 ? stored : 0;
  const answer = await fetchReadingRelations(since);
  for (const record of answer.relations) await upsertReadingRelation(relationRecordToRow(record));
  if (answer.maxTs > since) await setSyncState(key, String(answer.maxTs));
  return answer.relations.length;
}
