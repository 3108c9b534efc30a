// The text draft store: what a composer holds, kept in the web view's local storage under a per-user key so
// that a reload, a hidden page or a quit never loses typing. Writes are debounced per key; `flush` writes
// everything at once and synchronously (it has to finish inside "pagehide").

import { contentSignature, hasMeaningfulContent } from "./signature";

export interface DraftMeta {
  savedAt: number;
  baseSignature?: string;
}

export interface DraftSaveOptions {
  /** Store a text that is not meaningful instead of removing the draft (emptying an existing memo). */
  blankExisting?: boolean;
  /** The text the draft was written against. */
  baseContent?: string;
}

/** The part of `Storage` the store uses. */
export interface DraftStorage {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface DraftStoreOptions {
  storage?: () => DraftStorage | null;
  now?: () => number;
  debounceMs?: number;
  /** Told about every storage error; the store itself keeps going. */
  onError?: (key: string, error: unknown) => void;
}

interface PendingWrite {
  timer: ReturnType<typeof setTimeout> | null;
  content: string;
  version: number;
  options: DraftSaveOptions;
}

export const META_SUFFIX = ":meta";

export interface DraftStore {
  key(userPrefix: string, cacheKey: string | undefined, memoName?: string): string;
  save(key: string, content: string, options?: DraftSaveOptions): void;
  flush(): void;
  has(key: string): boolean;
  load(key: string): string;
  loadMeta(key: string): DraftMeta | null;
  copyMeta(fromKey: string, toKey: string): void;
  version(key: string): number;
  clearIfUnchanged(key: string, version: number, savedContent?: string): boolean;
  clear(key: string): void;
  dropMemoDrafts(memoName: string): void;
  /** Keys whose last write failed and waits for the next flush. */
  failedKeys(): string[];
}

function defaultStorage(): DraftStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function parseDraftMeta(raw: string | null): DraftMeta | null {
  if (raw == null) return null;
  try {
    const v = JSON.parse(raw) as unknown;
    if (!v || typeof v !== "object" || typeof (v as DraftMeta).savedAt !== "number") return null;
    const meta: DraftMeta = { savedAt: (v as DraftMeta).savedAt };
    const sig = (v as DraftMeta).baseSignature;
    if (typeof sig === "string") meta.baseSignature = sig;
    return meta;
  } catch {
    return null;
  }
}

export function createDraftStore(opts: DraftStoreOptions = {}): DraftStore {
  const storage = opts.storage ?? defaultStorage;
  const now = opts.now ?? Date.now;
  const debounceMs = opts.debounceMs ?? 100;
  const report = opts.onError ?? ((key, e) => console.error("[draft] storage error for", key, e));
  const versions = new Map<string, number>();
  const pending = new Map<string, PendingWrite>();
  // What this page last wrote under a key (null: removed). Another window writing the same key leaves a
  // different text there, and a save here must not delete that newer draft.
  const written = new Map<string, string | null>();
  // Writes that failed (storage full, storage gone); retried at the next flush and never silently dropped.
  const failed = new Map<string, PendingWrite>();

  const bump = (key: string) => {
    const v = (versions.get(key) ?? 0) + 1;
    versions.set(key, v);
    return v;
  };

  function perform(key: string, w: PendingWrite): void {
    if ((versions.get(key) ?? 0) !== w.version) return;
    const s = storage();
    if (!s) return;
    try {
      if (hasMeaningfulContent(w.content) || w.options.blankExisting) {
        s.setItem(key, w.content);
        const meta: DraftMeta = { savedAt: now() };
        if (w.options.baseContent !== undefined) meta.baseSignature = contentSignature(w.options.baseContent);
        s.setItem(key + META_SUFFIX, JSON.stringify(meta));
        written.set(key, w.content);
      } else {
        s.removeItem(key);
        s.removeItem(key + META_SUFFIX);
        written.set(key, null);
      }
      failed.delete(key);
    } catch (e) {
      failed.set(key, { ...w, timer: null });
      report(key, e);
    }
  }

  function read(key: string): string | null {
    try {
      return storage()?.getItem(key) ?? null;
    } catch (e) {
      report(key, e);
      return null;
    }
  }

  function remove(key: string): void {
    const s = storage();
    if (!s) return;
    try {
      s.removeItem(key);
      s.removeItem(key + META_SUFFIX);
      written.set(key, null);
    } catch (e) {
      report(key, e);
    }
  }

  const store: DraftStore = {
    key(userPrefix, cacheKey, memoName) {
      if (memoName) return `${userPrefix}-memo-draft:${memoName}`;
      return `${userPrefix}-${cacheKey ?? ""}`;
    },

    save(key, content, options = {}) {
      const old = pending.get(key);
      if (old?.timer) clearTimeout(old.timer);
      const w: PendingWrite = { timer: null, content, version: bump(key), options };
      failed.delete(key);
      w.timer = setTimeout(() => {
        if (pending.get(key) === w) pending.delete(key);
        perform(key, w);
      }, debounceMs);
      pending.set(key, w);
    },

    flush() {
      const all = [...failed.entries(), ...pending.entries()];
      pending.clear();
      for (const [key, w] of all) {
        if (w.timer) clearTimeout(w.timer);
        // One failing key must not stop the others.
        perform(key, w);
      }
    },

    has(key) {
      return read(key) !== null;
    },

    load(key) {
      return read(key) ?? "";
    },

    loadMeta(key) {
      return parseDraftMeta(read(key + META_SUFFIX));
    },

    copyMeta(fromKey, toKey) {
      const raw = read(fromKey + META_SUFFIX);
      if (parseDraftMeta(raw) === null || raw === null) return;
      try {
        storage()?.setItem(toKey + META_SUFFIX, raw);
      } catch (e) {
        report(toKey, e);
      }
    },

    version(key) {
      return versions.get(key) ?? 0;
    },

    clearIfUnchanged(key, version, savedContent) {
      if ((versions.get(key) ?? 0) !== version) return false;
      const stored = read(key);
      const mine = written.has(key) ? written.get(key) === stored : savedContent === undefined;
      if (stored !== null && stored !== savedContent && !mine) {
        // Another window wrote this key after us: its draft is newer than what we saved.
        const p = pending.get(key);
        if (p?.timer) clearTimeout(p.timer);
        pending.delete(key);
        failed.delete(key);
        return false;
      }
      store.clear(key);
      return true;
    },

    clear(key) {
      bump(key);
      const p = pending.get(key);
      if (p?.timer) clearTimeout(p.timer);
      pending.delete(key);
      failed.delete(key);
      remove(key);
    },

    dropMemoDrafts(memoName) {
      const s = storage();
      if (!s) return;
      const suffix = `-memo-draft:${memoName}`;
      const texts: string[] = [];
      const metas: string[] = [];
      try {
        for (let i = 0; i < s.length; i++) {
          const k = s.key(i);
          if (k === null) continue;
          if (k.endsWith(suffix)) texts.push(k);
          else if (k.endsWith(suffix + META_SUFFIX)) metas.push(k);
        }
      } catch (e) {
        report(suffix, e);
      }
      for (const k of texts) store.clear(k);
      for (const k of metas) {
        try {
          s.removeItem(k);
        } catch (e) {
          report(k, e);
        }
      }
    },

    failedKeys() {
      return [...failed.keys()];
    },
  };
  return store;
}

/** The page's store. */
export const draftStore: DraftStore = createDraftStore();
