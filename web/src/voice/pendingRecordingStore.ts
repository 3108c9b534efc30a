// Files that live only in the page's memory (voice takes, files of a draft not yet uploaded) kept in
// IndexedDB, so a reload or a crash brings them back with their draft. Failures are logged, never thrown.

export const DB_NAME = "quorvale-pending-recordings";
export const STORE_NAME = "recordings";
export const SEGMENT_SEPARATOR = "::seg::";
/** Joins a segment's key and the keys of the audio appended to it while its take runs. */
export const PART_SEPARATOR = "::part::";
export const LIFETIME_MS = 604_800_000;
export const SIZE_LIMIT_BYTES = 52_428_800;

export interface StoredFile {
  name: string;
  type: string;
  blob: Blob;
  voiceTranscript?: string;
  pendingTranscript?: boolean;
  voiceDurationSeconds?: number;
}

/** Audio that continues a segment's file (a running take grows by appending, never by rewriting). */
export interface StoredPart {
  blob: Blob;
  voiceDurationSeconds?: number;
}

export interface Entry {
  key: string;
  files: StoredFile[];
  /** Set on an appended piece (its `files` is empty): the bytes that follow its segment's file. */
  part?: StoredPart;
  savedTs: number;
}

export interface StoreDeps {
  indexedDB?: () => IDBFactory | undefined;
  now?: () => number;
  log?: (...args: unknown[]) => void;
}

export function baseKeyOf(key: string): string {
  const i = key.indexOf(SEGMENT_SEPARATOR);
  return i < 0 ? key : key.slice(0, i);
}

function prefixRange(prefix: string): IDBKeyRange {
  return IDBKeyRange.bound(prefix, prefix + "\uffff");
}

function segmentRange(base: string): IDBKeyRange {
  return prefixRange(base + SEGMENT_SEPARATOR);
}

/**
 * Folds appended pieces into their segment's file, in key order (a piece with no segment before it is
 * dropped: its start is gone, so its bytes alone are no file).
 */
function joinParts(entries: Entry[]): Entry[] {
  const out: { entry: Entry; blobs: Blob[]; seconds?: number }[] = [];
  for (const e of entries) {
    const head = out.at(-1);
    if (!e.part) out.push({ entry: e, blobs: [] });
    else if (head?.entry.files?.[0] && e.key.startsWith(head.entry.key + PART_SEPARATOR)) {
      head.blobs.push(e.part.blob);
      if (e.part.voiceDurationSeconds !== undefined) head.seconds = e.part.voiceDurationSeconds;
    }
  }
  return out.map(({ entry, blobs, seconds }) => {
    if (blobs.length === 0) return entry;
    const [file, ...rest] = entry.files;
    const joined: StoredFile = { ...file!, blob: new Blob([file!.blob, ...blobs], { type: file!.type || file!.blob.type }) };
    if (seconds !== undefined) joined.voiceDurationSeconds = seconds;
    return { ...entry, files: [joined, ...rest] };
  });
}

function req<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error("transaction aborted"));
  });
}

function sizeOf(e: Entry): number {
  return (e.files ?? []).reduce((n, f) => n + (f.blob?.size ?? 0), e.part?.blob?.size ?? 0);
}

export function createPendingRecordingStore(deps: StoreDeps = {}) {
  const factory = deps.indexedDB ?? (() => (typeof indexedDB === "undefined" ? undefined : indexedDB));
  const now = deps.now ?? Date.now;
  const log = deps.log ?? ((...a: unknown[]) => console.error(...a));
  const queues = new Map<string, Promise<unknown>>();
  let lastCounter = 0;

  function open(): Promise<IDBDatabase> {
    return new Promise((resolve, reject) => {
      const f = factory();
      if (!f) {
        reject(new Error("indexedDB unavailable"));
        return;
      }
      let settled = false;
      const r = f.open(DB_NAME, 1);
      r.onupgradeneeded = () => {
        if (!r.result.objectStoreNames.contains(STORE_NAME)) r.result.createObjectStore(STORE_NAME, { keyPath: "key" });
      };
      r.onsuccess = () => {
        // An open that went through after it was reported blocked is not wanted any more.
        if (settled) r.result.close();
        else {
          settled = true;
          resolve(r.result);
        }
      };
      r.onerror = () => {
        if (settled) return;
        settled = true;
        reject(r.error ?? new Error("indexedDB open failed"));
      };
      r.onblocked = () => {
        if (settled) return;
        settled = true;
        reject(new Error("indexedDB open blocked by another connection"));
      };
    });
  }

  async function withDb<T>(work: (db: IDBDatabase) => Promise<T>): Promise<T> {
    const db = await open();
    try {
      return await work(db);
    } finally {
      db.close();
    }
  }

  function enqueue<T>(key: string, op: () => Promise<T>): Promise<T> {
    const prev = queues.get(key) ?? Promise.resolve();
    const next = prev.then(op, op);
    queues.set(key, next);
    const drop = () => {
      if (queues.get(key) === next) queues.delete(key);
    };
    next.then(drop, drop);
    return next;
  }

  function waitFor(key: string): Promise<void> {
    const q = queues.get(key);
    return q ? q.then(
        () => undefined,
        () => undefined,
      ) : Promise.resolve();
  }

  async function put(db: IDBDatabase, entry: Entry): Promise<void> {
    const tx = db.transaction(STORE_NAME, "readwrite");
    tx.objectStore(STORE_NAME).put(entry);
    await done(tx);
  }

  async function enforceLimit(db: IDBDatabase, key: string): Promise<void> {
    const tx = db.transaction(STORE_NAME, "readonly");
    const all = (await req(tx.objectStore(STORE_NAME).getAll())) as Entry[];
    let total = all.reduce((n, e) => n + sizeOf(e), 0);
    if (total <= SIZE_LIMIT_BYTES) return;
    const base = baseKeyOf(key);
    const own = all.filter((e) => baseKeyOf(e.key) === base).reduce((n, e) => n + sizeOf(e), 0);
    if (own > SIZE_LIMIT_BYTES) log("pendingRecordingStore: 单条录音已超过 50MB 上限,仍保留");
    const others = all.filter((e) => baseKeyOf(e.key) !== base).sort((a, b) => a.savedTs - b.savedTs);
    const doomed: string[] = [];
    for (const e of others) {
      if (total <= SIZE_LIMIT_BYTES) break;
      doomed.push(e.key);
      total -= sizeOf(e);
    }
    if (doomed.length === 0) return;
    const del = db.transaction(STORE_NAME, "readwrite");
    const s = del.objectStore(STORE_NAME);
    for (const k of doomed) s.delete(k);
    await done(del);
  }

  function nextCounter(): number {
    lastCounter = Math.max(now(), lastCounter + 1);
    return lastCounter;
  }

  async function readAllOfBase(db: IDBDatabase, base: string): Promise<{ baseEntry?: Entry; segments: Entry[] }> {
    const tx = db.transaction(STORE_NAME, "readonly");
    const s = tx.objectStore(STORE_NAME);
    const baseEntry = (await req(s.get(base))) as Entry | undefined;
    const segments = ((await req(s.getAll(segmentRange(base)))) as Entry[]).sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
    return { baseEntry, segments };
  }

  const expired = (e: Entry) => now() - e.savedTs > LIFETIME_MS;

  async function writeMarks(base: string, change: (file: StoredFile, index: number) => boolean): Promise<void> {
    await withDb(async (db) => {
      const { baseEntry, segments } = await readAllOfBase(db, base);
      const entries = [...(baseEntry ? [baseEntry] : []), ...segments];
      const changed: Entry[] = [];
      let index = 0;
      for (const e of entries) {
        let touched = false;
        for (const f of e.files ?? []) if (change(f, index++)) touched = true;
        if (touched) changed.push(e);
      }
      if (changed.length === 0) return;
      const tx = db.transaction(STORE_NAME, "readwrite");
      const s = tx.objectStore(STORE_NAME);
      for (const e of changed) s.put(e);
      await done(tx);
    });
  }

  function logged<T>(text: string, fallback: T, work: () => Promise<T>): Promise<T> {
    return work().catch((e) => {
      log(text, e);
      return fallback;
    });
  }

  return {
    savePendingRecordings(key: string, files: StoredFile[]): Promise<void> {
      return enqueue(key, () =>
        logged("savePendingRecordings failed", undefined, () =>
          withDb(async (db) => {
            await put(db, { key, files, savedTs: now() });
            await enforceLimit(db, key);
          }),
        ),
      );
    },

    clearPendingRecordings(key: string): Promise<void> {
      return enqueue(key, () =>
        logged("clearPendingRecordings failed", undefined, () =>
          withDb(async (db) => {
            const tx = db.transaction(STORE_NAME, "readwrite");
            tx.objectStore(STORE_NAME).delete(key);
            await done(tx);
          }),
        ),
      );
    },

    async loadPendingRecordings(key: string): Promise<StoredFile[]> {
      await waitFor(key);
      return logged("loadPendingRecordings failed", [] as StoredFile[], () =>
        withDb(async (db) => {
          const tx = db.transaction(STORE_NAME, "readonly");
          const e = (await req(tx.objectStore(STORE_NAME).get(key))) as Entry | undefined;
          if (!e) return [];
          if (expired(e)) {
            const del = db.transaction(STORE_NAME, "readwrite");
            del.objectStore(STORE_NAME).delete(key);
            await done(del);
            return [];
          }
          return e.files ?? [];
        }),
      );
    },

    /** Stores one file as a new segment of `base`; answers the segment's key (nothing on failure). */
    savePendingRecordingSegment(base: string, file: StoredFile): Promise<string | undefined> {
      const key = base + SEGMENT_SEPARATOR + nextCounter();
      return enqueue(base, () =>
        logged("savePendingRecordingSegment failed", undefined as string | undefined, () =>
          withDb(async (db) => {
            await put(db, { key, files: [file], savedTs: now() });
            await enforceLimit(db, key);
            return key;
          }),
        ),
      );
    },

    /** Rewrites one segment in place, with the pieces appended to it (the finished take replaces its partial copy). */
    replacePendingRecordingSegment(key: string, file: StoredFile): Promise<void> {
      return enqueue(baseKeyOf(key), () =>
        logged("savePendingRecordingSegment failed", undefined, () =>
          withDb(async (db) => {
            // One transaction: a crash leaves either the partial copy with its pieces or the whole file.
            const tx = db.transaction(STORE_NAME, "readwrite");
            const s = tx.objectStore(STORE_NAME);
            s.delete(prefixRange(key + PART_SEPARATOR));
            s.put({ key, files: [file], savedTs: now() });
            await done(tx);
            await enforceLimit(db, key);
          }),
        ),
      );
    },

    /**
     * Appends bytes to a stored segment's file (the running take's new audio, so each write costs what it adds);
     * answers whether they were stored.
     */
    appendPendingRecordingSegment(key: string, part: StoredPart): Promise<boolean> {
      const partKey = key + PART_SEPARATOR + String(nextCounter()).padStart(16, "0");
      return enqueue(baseKeyOf(key), () =>
        logged("appendPendingRecordingSegment failed", false, () =>
          withDb(async (db) => {
            await put(db, { key: partKey, files: [], part, savedTs: now() });
            await enforceLimit(db, partKey);
            return true;
          }),
        ),
      );
    },

    clearPendingRecordingSegments(base: string): Promise<void> {
      return enqueue(base, () =>
        logged("clearPendingRecordingSegments failed", undefined, () =>
          withDb(async (db) => {
            const tx = db.transaction(STORE_NAME, "readwrite");
            const s = tx.objectStore(STORE_NAME);
            s.delete(segmentRange(base));
            s.delete(base);
            await done(tx);
          }),
        ),
      );
    },

    markSegmentsPending(base: string, first: number): Promise<void> {
      return enqueue(base, () =>
        logged("writePendingMarks failed", undefined, () =>
          writeMarks(base, (f, i) => {
            if (i < first || f.pendingTranscript) return false;
            f.pendingTranscript = true;
            return true;
          }),
        ),
      );
    },

    clearSegmentsPending(base: string, first: number, end: number): Promise<void> {
      return enqueue(base, () =>
        logged("writePendingMarks failed", undefined, () =>
          writeMarks(base, (f, i) => {
            if (i < first || i >= end || !f.pendingTranscript) return false;
            delete f.pendingTranscript;
            return true;
          }),
        ),
      );
    },

    async loadPendingRecordingSegments(base: string): Promise<StoredFile[]> {
      await waitFor(base);
      return logged("loadPendingRecordingSegments failed", [] as StoredFile[], () =>
        withDb(async (db) => {
          const { baseEntry, segments } = await readAllOfBase(db, base);
          // A piece goes with its segment: kept while the segment is, dropped with it.
          const staleHeads = segments.filter((e) => !e.part && expired(e)).map((e) => e.key);
          const isStale = (e: Entry) => staleHeads.some((k) => e.key === k || e.key.startsWith(k + PART_SEPARATOR));
          const stale = segments.filter(isStale).map((e) => e.key);
          const baseFresh = baseEntry && !expired(baseEntry) ? baseEntry : undefined;
          if (baseEntry && !baseFresh) stale.push(baseEntry.key);
          if (stale.length) {
            const tx = db.transaction(STORE_NAME, "readwrite");
            const s = tx.objectStore(STORE_NAME);
            for (const k of stale) s.delete(k);
            await done(tx);
          }
          return [...(baseFresh?.files ?? []), ...joinParts(segments.filter((e) => !isStale(e))).flatMap((e) => e.files ?? [])];
        }),
      );
    },

    /** Settles when every operation queued so far, on every key, has settled (the exit flush waits on it). */
    settleAll(): Promise<void> {
      return Promise.all([...queues.values()].map((p) => p.then(() => undefined, () => undefined))).then(() => undefined);
    },
  };
}

export type PendingRecordingStore = ReturnType<typeof createPendingRecordingStore>;

export const pendingRecordingStore = createPendingRecordingStore();
