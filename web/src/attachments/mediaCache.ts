// Local copies of attachments for the views: originals and thumbnails stored in the application data
// directory, one download per item shared by every view that asks at the same time, a few downloads at
// once, a growing wait after failures, and the object URLs of the most recently used items in memory.

import type { Attachment } from "@quorvale/proto";
import { dbSelect, type AttachmentRow } from "../store";
import { attachmentEnv as env } from "./env";
import { localAttachmentBlobUrl, removeLocalAttachment, saveAttachmentBuffer } from "./files";
import { mimeFromFileName } from "./names";
import {
  clearAttachmentPath,
  findAttachmentRow,
  setAttachmentLocalPath,
  setAttachmentPreviewPath,
  setAttachmentThumbPath,
  type PathColumn,
} from "./rows";
import { isImageType, thumbSizeOfUrl, type ThumbSize } from "./urls";

export type LoadReason = "ok" | "offline" | "backoff" | "miss";
export interface LoadResult {
  url?: string;
  reason: LoadReason;
}

type Kind = "thumb" | "original";

export const MEDIA_URL_CACHE_MAX = 200;
export const DOWNLOAD_SLOTS: Record<Kind, number> = { thumb: 6, original: 2 };
const BACKOFF_BASE_MS = 30_000;
const BACKOFF_MAX_MS = 900_000;

/** The wait after a failure that had `earlier` consecutive failures before it. */
export function backoffMs(earlier: number): number {
  return Math.min(BACKOFF_BASE_MS * 2 ** earlier, BACKOFF_MAX_MS);
}

const inFlight = new Map<string, Promise<LoadResult>>();
const failures = new Map<string, { count: number; nextAttemptAt: number }>();
const slots: Record<Kind, { busy: number; waiting: (() => void)[] }> = {
  thumb: { busy: 0, waiting: [] },
  original: { busy: 0, waiting: [] },
};
const urls = new Map<string, string>();

// ---- object URLs ----

const urlKey = (name: string, size: ThumbSize | null | undefined) => `${name}|${size ?? "orig"}`;

export function touchMediaUrl(name: string, size?: ThumbSize | null): string | undefined {
  const key = urlKey(name, size);
  const url = urls.get(key);
  if (url !== undefined) {
    urls.delete(key);
    urls.set(key, url);
  }
  return url;
}

export function peekMediaUrl(name: string, size?: ThumbSize | null): string | undefined {
  return urls.get(urlKey(name, size));
}

/** Keeps `url` for the item; the first URL kept for an item wins and a later one is revoked at once. */
export function rememberMediaUrl(name: string, size: ThumbSize | null | undefined, url: string): string {
  const key = urlKey(name, size);
  const held = urls.get(key);
  if (held !== undefined && held !== url) {
    env.revokeObjectURL(url);
    urls.delete(key);
    urls.set(key, held);
    return held;
  }
  urls.delete(key);
  urls.set(key, url);
  while (urls.size > MEDIA_URL_CACHE_MAX) {
    const [oldKey, oldUrl] = urls.entries().next().value as [string, string];
    urls.delete(oldKey);
    env.revokeObjectURL(oldUrl);
  }
  return url;
}

// ---- download slots ----

async function takeSlot(kind: Kind): Promise<void> {
  const s = slots[kind];
  if (s.busy < DOWNLOAD_SLOTS[kind]) {
    s.busy++;
    return;
  }
  // The slot is handed over by the download that frees it.
  await new Promise<void>((resolve) => s.waiting.push(resolve));
}

function freeSlot(kind: Kind): void {
  const s = slots[kind];
  const next = s.waiting.shift();
  if (next) next();
  else s.busy--;
}

// ---- loading ----

interface Item {
  key: string;
  kind: Kind;
  name: string;
  stored: { path: string; column: PathColumn } | null;
  rowType: string;
  url: string;
  storeAs: string;
  type: string;
  accept(bytes: Uint8Array): boolean;
  store(path: string): Promise<boolean>;
}

function blobUrl(bytes: Uint8Array, type: string): string {
  return env.createObjectURL(new Blob([bytes as BlobPart], { type: type || "application/octet-stream" }));
}

function load(item: Item): Promise<LoadResult> {
  const running = inFlight.get(item.key);
  if (running) return running;
  const p = run(item).finally(() => {
    if (inFlight.get(item.key) === p) inFlight.delete(item.key);
  });
  inFlight.set(item.key, p);
  return p;
}

async function run(item: Item): Promise<LoadResult> {
  if (item.stored) {
    try {
      return { url: await localAttachmentBlobUrl(item.stored.path, item.rowType || item.type), reason: "ok" };
    } catch {
      // deleted by hand or unreadable: forget the path and fetch it again
      await clearAttachmentPath(item.name, item.stored.column).catch(() => undefined);
    }
  }
  if (!env.isOnline()) return { reason: "offline" };
  const failed = failures.get(item.key);
  if (failed && failed.nextAttemptAt > env.now()) return { reason: "backoff" };
  return download(item);
}

async function download(item: Item): Promise<LoadResult> {
  await takeSlot(item.kind);
  try {
    const res = await env.fetchWithAuth(item.url);
    if (!res.ok) {
      await res.arrayBuffer().catch(() => undefined);
      throw new Error(`HTTP ${res.status}`);
    }
    const bytes = new Uint8Array(await res.arrayBuffer());
    failures.delete(item.key);
    const type = item.type || mimeFromFileName(item.storeAs);
    if (!item.accept(bytes)) return { url: blobUrl(bytes, type), reason: "ok" };
    const path = await saveAttachmentBuffer(item.storeAs, bytes);
    if (await item.store(path)) return { url: await localAttachmentBlobUrl(path, type), reason: "ok" };
    await removeLocalAttachment(path);
    return { url: blobUrl(bytes, type), reason: "ok" };
  } catch {
    const count = failures.get(item.key)?.count ?? 0;
    failures.set(item.key, { count: count + 1, nextAttemptAt: env.now() + backoffMs(count) });
    return { reason: "miss" };
  } finally {
    freeSlot(item.kind);
  }
}

export async function loadAttachmentOriginal(name: string, url: string, filename: string, type: string): Promise<LoadResult> {
  if (!env.isShell()) return { reason: "miss" };
  const row = await findAttachmentRow(name);
  return load({
    key: `${name}|original`,
    kind: "original",
    name,
    stored: row?.local_path ? { path: row.local_path, column: "local_path" } : null,
    rowType: row?.type ?? "",
    url,
    storeAs: filename,
    type,
    accept: () => true,
    store: (path) => setAttachmentLocalPath(name, path),
  });
}

const THUMB_COLUMN: Record<ThumbSize, PathColumn | null> = { 256: "thumb_path", 640: null, 1280: "preview_path" };

export async function loadAttachmentThumbnail(name: string, url: string, filename: string, type: string, originalSize: number): Promise<LoadResult> {
  if (!env.isShell()) return { reason: "miss" };
  const size = thumbSizeOfUrl(url);
  const column = THUMB_COLUMN[size];
  const row = await findAttachmentRow(name);
  const storedPath = column ? row?.[column] : null;
  return load({
    key: `${name}|thumb${size}`,
    kind: "thumb",
    name,
    stored: column && storedPath ? { path: storedPath, column } : null,
    rowType: row?.type ?? "",
    url,
    storeAs: `thumb${size}_${filename}`,
    type,
    accept: (bytes) => {
      if (!column) return false;
      if (originalSize > 0 && bytes.length >= originalSize / 2) {
        env.warn(
          `[attachment] 缩略图 ${name} 返回 ${bytes.length} 字节，接近原图 ${originalSize} 字节，疑似服务端不支持该缩略图档位（新客户端连老服务端），跳过落库`,
        );
        return false;
      }
      return true;
    },
    store: async (path) => {
      if (!column) return false;
      const now = await findAttachmentRow(name);
      const old = now?.[column];
      if (old && old !== path) await removeLocalAttachment(old);
      return column === "thumb_path" ? setAttachmentThumbPath(name, path) : setAttachmentPreviewPath(name, path);
    },
  });
}

/** The stored original as an object URL; never downloads. */
export async function localOriginalUrl(name: string, type: string): Promise<string | undefined> {
  if (!env.isShell()) return undefined;
  const row = await findAttachmentRow(name);
  if (!row?.local_path) return undefined;
  try {
    return await localAttachmentBlobUrl(row.local_path, row.type || type || mimeFromFileName(row.filename));
  } catch {
    await clearAttachmentPath(name, "local_path").catch(() => undefined);
    return undefined;
  }
}

// ---- list pre-warming ----

let lastPages: readonly unknown[] = [];

/** Fills the URL cache from stored 256-pixel thumbnails for the list pages added since the last call. */
export async function prewarmListThumbnails(pages: readonly { memos: readonly { attachments: readonly Attachment[] }[] }[]): Promise<void> {
  const prefix = lastPages.length <= pages.length && lastPages.every((p, i) => p === pages[i]);
  const fresh = prefix ? pages.slice(lastPages.length) : pages;
  lastPages = pages;
  if (fresh.length === 0 || !env.isShell()) return;
  const names = new Set<string>();
  for (const page of fresh) {
    for (const memo of page.memos) {
      for (const a of memo.attachments) if (isImageType(a.type) && touchMediaUrl(a.name, 256) === undefined) names.add(a.name);
    }
  }
  if (names.size === 0) return;
  try {
    const list = [...names];
    const marks = list.map(() => "?").join(", ");
    const rows = await dbSelect<Pick<AttachmentRow, "name" | "thumb_path" | "type">>(
      `SELECT name, thumb_path, type FROM attachment WHERE thumb_path IS NOT NULL AND (name IN (${marks}) OR remote_name IN (${marks}))`,
      [...list, ...list],
    );
    await Promise.all(
      rows.map(async (r) => {
        try {
          rememberMediaUrl(r.name, 256, await localAttachmentBlobUrl(r.thumb_path!, r.type || "image/jpeg"));
        } catch {
          await clearAttachmentPath(r.name, "thumb_path").catch(() => undefined);
        }
      }),
    );
  } catch {
    // pre-warming is a shortcut only
  }
}

/** Forgets everything held in memory (tests). */
export function resetMediaCache(): void {
  inFlight.clear();
  failures.clear();
  urls.clear();
  lastPages = [];
  for (const s of Object.values(slots)) {
    s.busy = 0;
    s.waiting = [];
  }
}
