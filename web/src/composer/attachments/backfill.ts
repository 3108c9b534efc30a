// Attachments uploaded for a memo after its composer stopped listening (another memo opened, the editor
// gone, the app quitting): kept in local storage, shared by every window, until a composer of that memo
// takes them and appends their markers.

import type { Attachment } from "@quorvale/proto";

export const BACKFILL_KEY = "quorvale.inline-image-backfill.v1";

export interface BackfillAttachment {
  name: string;
  filename: string;
  type: string;
  /** Decimal digits. */
  size: string;
  poster?: Omit<BackfillAttachment, "poster">;
}

export interface BackfillEntry {
  memoName: string;
  attachments: BackfillAttachment[];
}

export interface Uploaded {
  attachment: Attachment;
  poster?: Attachment;
}

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

const storage = (): Storage | null => (typeof localStorage === "undefined" ? null : localStorage);

const isText = (v: unknown): v is string => typeof v === "string";

function validAttachment(v: unknown, withPoster: boolean): v is BackfillAttachment {
  if (!v || typeof v !== "object") return false;
  const a = v as Record<string, unknown>;
  if (!isText(a.name) || a.name === "" || !isText(a.filename) || !isText(a.type) || !isText(a.size) || !/^[0-9]+$/.test(a.size)) return false;
  if (a.poster === undefined) return true;
  return withPoster && validAttachment(a.poster, false);
}

function validEntry(v: unknown): v is BackfillEntry {
  if (!v || typeof v !== "object") return false;
  const e = v as Record<string, unknown>;
  return isText(e.memoName) && e.memoName !== "" && Array.isArray(e.attachments) && e.attachments.length > 0 && e.attachments.every((a) => validAttachment(a, true));
}

export function readBackfill(store: Storage | null = storage()): BackfillEntry[] {
  try {
    const parsed: unknown = JSON.parse(store?.getItem(BACKFILL_KEY) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter(validEntry) : [];
  } catch {
    return [];
  }
}

function write(entries: BackfillEntry[], store: Storage | null): void {
  try {
    store?.setItem(BACKFILL_KEY, JSON.stringify(entries));
  } catch (e) {
    console.warn("[inline-image] 回填队列写入失败", e);
  }
}

const stored = (a: Attachment): Omit<BackfillAttachment, "poster"> => ({ name: a.name, filename: a.filename, type: a.type, size: String(a.size ?? 0n) });

const listeners = new Set<(memoName: string) => void>();

export function enqueueBackfill(memoName: string, uploaded: Uploaded[], store: Storage | null = storage()): void {
  if (!memoName || uploaded.length === 0) return;
  const entries = readBackfill(store);
  let entry = entries.find((e) => e.memoName === memoName);
  if (!entry) {
    entry = { memoName, attachments: [] };
    entries.push(entry);
  }
  for (const u of uploaded) {
    if (!u.attachment.name || entry.attachments.some((a) => a.name === u.attachment.name)) continue;
    entry.attachments.push(u.poster?.name ? { ...stored(u.attachment), poster: stored(u.poster) } : stored(u.attachment));
  }
  write(
    entries.filter((e) => e.attachments.length > 0),
    store,
  );
  for (const l of [...listeners]) {
    try {
      l(memoName);
    } catch (e) {
      console.warn("[inline-image] 回填订阅者抛错", e);
    }
  }
}

/**
 * The memo's entry. It stays queued until `confirmBackfill` names its attachments after the save that
 * carries them succeeded: a save that fails, or a page that dies first, leaves them for the next composer.
 */
export function takeBackfill(memoName: string, store: Storage | null = storage()): BackfillEntry | null {
  return readBackfill(store).find((e) => e.memoName === memoName) ?? null;
}

/** Drops the attachments a successful save carried into the memo. */
export function confirmBackfill(memoName: string, names: readonly string[], store: Storage | null = storage()): void {
  const entries = readBackfill(store);
  const entry = entries.find((e) => e.memoName === memoName);
  if (!entry) return;
  entry.attachments = entry.attachments.filter((a) => !names.includes(a.name));
  write(
    entries.filter((e) => e.attachments.length > 0),
    store,
  );
}

export function subscribeBackfill(listener: (memoName: string) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
