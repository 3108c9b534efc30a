// Downloaded and imported font files, kept in IndexedDB and registered as font faces in this page.
import { loadShellFetch } from "../../api/shellFetch";
import { isShellWindow } from "../../platform/platform";
import { CATALOG_FONTS, IMPORTED_PREFIX, catalogFont, fontUrl, isImportedKey, type CatalogFont } from "./catalog";

export const FONT_DB = "quorvale-fonts";
const FILES = "files";
const META = "meta";

export interface FontMeta {
  size: number;
  imported?: true;
  label?: string;
}

const loaded = new Map<string, FontMeta>();
const listeners = new Set<() => void>();
let version = 0;
const notify = () => {
  version++;
  listeners.forEach((l) => l());
};

export function loadedFonts(): ReadonlyMap<string, FontMeta> {
  return loaded;
}
export function loadedVersion(): number {
  return version;
}
export function subscribeLoadedFonts(l: () => void): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(FONT_DB, 1);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(FILES)) db.createObjectStore(FILES);
      if (!db.objectStoreNames.contains(META)) db.createObjectStore(META);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function tx<T>(db: IDBDatabase, mode: IDBTransactionMode, fn: (files: IDBObjectStore, meta: IDBObjectStore) => IDBRequest<T> | void): Promise<T | undefined> {
  return new Promise((resolve, reject) => {
    const t = db.transaction([FILES, META], mode);
    const req = fn(t.objectStore(FILES), t.objectStore(META));
    t.oncomplete = () => resolve(req ? req.result : undefined);
    t.onerror = () => reject(t.error);
    t.onabort = () => reject(t.error);
  });
}

async function registerFace(family: string, data: ArrayBuffer): Promise<void> {
  const face = new FontFace(family, data);
  await face.load();
  document.fonts.add(face);
  faceRules.delete(family);
}

/** The import key of a file: "imp_" and a base-36 hash of its name and size. */
export function importKeyFor(fileName: string, size: number): string {
  let h = 7;
  for (const ch of `${fileName}:${size}`) h = (Math.imul(31, h) + ch.codePointAt(0)!) >>> 0;
  return `${IMPORTED_PREFIX}${h.toString(36)}`;
}

let startLoad: Promise<void> | undefined;

/** Registers every stored font once per page; a font that cannot be read is skipped. */
export function loadStoredFonts(): Promise<void> {
  startLoad ??= (async () => {
    let db: IDBDatabase;
    try {
      db = await openDb();
    } catch {
      return;
    }
    const keys = ((await tx(db, "readonly", (files) => files.getAllKeys()).catch(() => [])) ?? []) as IDBValidKey[];
    for (const k of keys) {
      const key = String(k);
      const cat = catalogFont(key);
      if (!cat && !isImportedKey(key)) continue;
      try {
        const blob = (await tx(db, "readonly", (files) => files.get(key))) as Blob | undefined;
        if (!blob) continue;
        const meta = ((await tx(db, "readonly", (_f, meta) => meta.get(key))) as FontMeta | undefined) ?? { size: blob.size };
        await registerFace(cat ? cat.family : key, await blob.arrayBuffer());
        loaded.set(key, meta);
      } catch {
        // unreadable: skipped
      }
    }
    db.close();
    notify();
  })();
  return startLoad;
}

async function storeFont(key: string, blob: Blob, meta: FontMeta): Promise<void> {
  try {
    const db = await openDb();
    await tx(db, "readwrite", (files, m) => {
      files.put(blob, key);
      m.put(meta, key);
    });
    db.close();
  } catch {
    // not stored: the face stays loaded for this page
  }
}

const running = new Map<string, { promise: Promise<void>; callbacks: Set<(p: number) => void> }>();

export type Fetcher = (url: string) => Promise<Response>;

/** Inside the shell through its HTTP service (the font host is another origin than the app's), else the page's fetch. */
const defaultFetcher: Fetcher = async (url) => (isShellWindow() ? (await loadShellFetch())(url) : fetch(url));

export function downloadCatalogFont(
  key: string,
  onProgress?: (fraction: number) => void,
  fetcher: Fetcher = defaultFetcher,
): Promise<void> {
  const font = catalogFont(key);
  if (!font) return Promise.reject(new Error(`unknown font: ${key}`));
  const existing = running.get(key);
  if (existing) {
    if (onProgress) existing.callbacks.add(onProgress);
    return existing.promise;
  }
  const callbacks = new Set<(p: number) => void>(onProgress ? [onProgress] : []);
  const promise = runDownload(font, callbacks, fetcher).finally(() => running.delete(key));
  running.set(key, { promise, callbacks });
  return promise;
}

async function runDownload(font: CatalogFont, callbacks: Set<(p: number) => void>, fetcher: Fetcher): Promise<void> {
  const progress = (p: number) => callbacks.forEach((cb) => cb(p));
  let res: Response;
  try {
    res = await fetcher(fontUrl(font));
  } catch (e) {
    throw new Error((e as Error)?.message || "network");
  }
  if (!res.ok) throw new Error(String(res.status));
  const total = Number(res.headers.get("content-length")) || font.bytes;
  const chunks: Uint8Array[] = [];
  let read = 0;
  if (res.body) {
    const reader = res.body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value);
      read += value.byteLength;
      progress(Math.min(0.99, read / total));
    }
  } else {
    const buf = new Uint8Array(await res.arrayBuffer());
    chunks.push(buf);
    read = buf.byteLength;
  }
  progress(1);
  const blob = new Blob(chunks as BlobPart[], { type: "font/woff2" });
  await registerFace(font.family, await blob.arrayBuffer());
  await storeFont(font.key, blob, { size: blob.size });
  loaded.set(font.key, { size: blob.size });
  notify();
}

export async function importFontFile(file: File): Promise<{ key: string; meta: FontMeta }> {
  const key = importKeyFor(file.name, file.size);
  try {
    await registerFace(key, await file.arrayBuffer());
  } catch (e) {
    throw new Error((e as Error)?.message || "unsupported");
  }
  const meta: FontMeta = { size: file.size, imported: true, label: file.name.replace(/\.[^.]+$/, "") };
  await storeFont(key, file, meta);
  loaded.set(key, meta);
  notify();
  return { key, meta };
}

export async function deleteStoredFont(key: string): Promise<void> {
  try {
    const db = await openDb();
    await tx(db, "readwrite", (files, meta) => {
      files.delete(key);
      meta.delete(key);
    });
    db.close();
  } finally {
    loaded.delete(key);
    faceRules.delete(catalogFont(key)?.family ?? key);
    notify();
  }
}

/** The font format by the file's first four bytes. */
export function sniffFontFormat(bytes: Uint8Array): { mime: string; format: string } | null {
  const tag = String.fromCharCode(...bytes.slice(0, 4));
  if (tag === "wOF2") return { mime: "font/woff2", format: "woff2" };
  if (tag === "wOFF") return { mime: "font/woff", format: "woff" };
  if (tag === "OTTO") return { mime: "font/otf", format: "opentype" };
  if (tag === "true" || (bytes[0] === 0 && bytes[1] === 1 && bytes[2] === 0 && bytes[3] === 0))
    return { mime: "font/ttf", format: "truetype" };
  return null;
}

function base64(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

/** An @font-face rule with the file embedded, for image export; null for a file of unknown format. */
export function embeddedFontFaceRule(family: string, bytes: Uint8Array): string | null {
  const fmt = sniffFontFormat(bytes);
  if (!fmt) return null;
  return `@font-face { font-family: "${family}"; src: url("data:${fmt.mime};base64,${base64(bytes)}") format("${fmt.format}"); }`;
}

const faceRules = new Map<string, Promise<string | null>>();

/** The stored file of a family this page registered from one (a catalog font or an imported key), or null. */
async function storedFileOf(family: string): Promise<Blob | null> {
  const key = CATALOG_FONTS.find((f) => f.family === family)?.key ?? (isImportedKey(family) ? family : undefined);
  if (!key || !loaded.has(key)) return null;
  const db = await openDb();
  try {
    return ((await tx(db, "readonly", (files) => files.get(key))) as Blob | undefined) ?? null;
  } finally {
    db.close();
  }
}

/**
 * The @font-face rule embedding the first family of the memo font (the "--memo-font-family" variable as
 * `el` sees it) when this page registered that family from a stored file; null for a system or theme font,
 * whose data the page cannot read. Made once per family: a font's file is megabytes.
 */
export function memoFontFaceRule(el: Element): Promise<string | null> {
  const stack = getComputedStyle(el).getPropertyValue("--memo-font-family");
  const first = stack.split(",")[0]?.trim().replace(/^(["'])(.*)\1$/, "$2") ?? "";
  if (!first) return Promise.resolve(null);
  let rule = faceRules.get(first);
  if (!rule) {
    rule = storedFileOf(first)
      .then(async (file) => (file ? embeddedFontFaceRule(first, new Uint8Array(await file.arrayBuffer())) : null))
      .catch(() => null);
    faceRules.set(first, rule);
    // Only a rule made is kept: a family whose file is not stored yet is looked up again next time.
    void rule.then((r) => r === null && faceRules.delete(first));
  }
  return rule;
}

export { CATALOG_FONTS };
