// Row shapes of the local tables and the defensive readers of their JSON columns. A damaged value never
// fails a read: it falls back to its empty form and is reported once per row and column.

import { env } from "./env";

export type SyncStatus = "synced" | "dirty" | "pending_create" | "deleted";
export const SYNC_STATUSES: readonly SyncStatus[] = ["synced", "dirty", "pending_create", "deleted"];

export interface MemoRow {
  name: string;
  state: string;
  creator: string;
  create_time: number;
  update_time: number;
  display_time: number;
  content: string;
  visibility: string;
  pinned: number;
  tags: string;
  parent: string | null;
  snippet: string;
  payload: string;
  sync_status: string;
  base_update_time: number;
  local_update_time: number;
  deleted_at: number;
  base_content?: string | null;
}

export interface AttachmentRow {
  name: string;
  memo_name: string;
  filename: string;
  type: string;
  size: number;
  local_path: string | null;
  remote_name: string | null;
  sync_status: string;
  thumb_path: string | null;
  preview_path: string | null;
  voice_transcript: string;
  pending_transcript: number;
  prev_local_name: string | null;
  voice_marks: string;
  voice_marks_pending: number;
  creator: string;
  voice_timeline: string;
  voice_duration_seconds: number;
}

/** The 17 columns of a list read (every column but `base_content`). */
export const MEMO_LIST_COLUMNS =
  "name, state, creator, create_time, update_time, display_time, content, visibility, pinned, tags, parent, snippet, payload, sync_status, base_update_time, local_update_time, deleted_at";

export type JsonObject = Record<string, unknown>;

const reported = new Set<string>();

function reportOnce(key: string, message: string, detail: unknown): void {
  if (reported.has(key)) return;
  if (reported.size > 5000) reported.clear();
  reported.add(key);
  env.warn(`[offline] ${message}`, detail);
}

export function isPlainObject(v: unknown): v is JsonObject {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** Parses a payload column; unreadable text or a non-object reads as {}. */
export function readPayload(text: unknown, rowName = ""): JsonObject {
  if (typeof text !== "string" || text === "") return {};
  try {
    const v: unknown = JSON.parse(text);
    if (isPlainObject(v)) return v;
  } catch {
    /* reported below */
  }
  reportOnce(`payload:${rowName}`, "unreadable payload, read as {}", rowName);
  return {};
}

/** Parses a tag-list column; unreadable text or a non-array reads as []; non-text entries are dropped. */
export function readTags(text: unknown, rowName = ""): string[] {
  if (typeof text !== "string" || text === "") return [];
  try {
    const v: unknown = JSON.parse(text);
    if (Array.isArray(v)) return v.filter((t): t is string => typeof t === "string");
  } catch {
    /* reported below */
  }
  reportOnce(`tags:${rowName}`, "unreadable tag list, read as []", rowName);
  return [];
}

/** True when the tag column holds a readable JSON array. */
export function tagsReadable(text: unknown): boolean {
  if (typeof text !== "string") return false;
  try {
    return Array.isArray(JSON.parse(text));
  } catch {
    return false;
  }
}

/** Mirrors SQLite's `pinned != 0`: only the integer 0 (or a missing value) is "not pinned". */
export function isPinnedValue(v: unknown): boolean {
  if (typeof v === "number") return v !== 0;
  if (typeof v === "bigint") return v !== 0n;
  return v !== null && v !== undefined;
}

export function num(v: unknown): number {
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
}

export function knownSyncStatus(row: Pick<MemoRow, "name" | "sync_status">): SyncStatus | null {
  if ((SYNC_STATUSES as readonly string[]).includes(row.sync_status)) return row.sync_status as SyncStatus;
  reportOnce(`status:${row.name}`, `unknown sync status "${String(row.sync_status)}"`, row.name);
  return null;
}

export function nowSecs(): number {
  return Math.floor(Date.now() / 1000);
}
