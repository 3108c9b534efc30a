// The pending recordings store over an in-memory IndexedDB: segment counters, the size limit, expiry,
// pending marks and the per-key order of operations.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { createPendingRecordingStore, LIFETIME_MS, SEGMENT_SEPARATOR, type Entry, type StoredFile } from "./pendingRecordingStore";

const MiB = 1024 * 1024;

function setup(start = 1_700_000_000_000) {
  let clock = start;
  const logs: string[] = [];
  const db = new IDBFactory();
  const store = createPendingRecordingStore({
    indexedDB: () => db,
    now: () => clock,
    log: (...a) => logs.push(String(a[0])),
  });
  return {
    store,
    logs,
    db,
    setClock: (t: number) => {
      clock = t;
    },
  };
}

function file(name: string, bytes = 8, extra: Partial<StoredFile> = {}): StoredFile {
  return { name, type: "audio/webm", blob: new Blob([new Uint8Array(bytes)]), ...extra };
}

async function allKeys(db: IDBFactory): Promise<string[]> {
  const open = db.open("quorvale-pending-recordings", 1);
  const conn: IDBDatabase = await new Promise((r) => (open.onsuccess = () => r(open.result)));
  const keys: IDBValidKey[] = await new Promise((r) => {
    const q = conn.transaction("recordings").objectStore("recordings").getAllKeys();
    q.onsuccess = () => r(q.result);
  });
  conn.close();
  return keys.map(String);
}

async function allRecords(db: IDBFactory): Promise<Entry[]> {
  const open = db.open("quorvale-pending-recordings", 1);
  const conn: IDBDatabase = await new Promise((r) => (open.onsuccess = () => r(open.result)));
  const all: Entry[] = await new Promise((r) => {
    const q = conn.transaction("recordings").objectStore("recordings").getAll();
    q.onsuccess = () => r(q.result as Entry[]);
  });
  conn.close();
  return all;
}

describe("pending recordings store", () => {
  it("numbers segments by time, never going backwards, and loads them in that order", async () => {
    const { store, db, setClock } = setup(5_000);
    for (const [t, name] of [
      [5_000, "a"],
      [5_000, "b"], // same millisecond
      [4_000, "c"], // the clock stepped back
    ] as const) {
      setClock(t);
      await store.savePendingRecordingSegment("draft", file(name));
    }
    const keys = await allKeys(db);
    expect(keys).toEqual([`draft${SEGMENT_SEPARATOR}5000`, `draft${SEGMENT_SEPARATOR}5001`, `draft${SEGMENT_SEPARATOR}5002`]);
    setClock(5_000);
    expect((await store.loadPendingRecordingSegments("draft")).map((f) => f.name)).toEqual(["a", "b", "c"]);
  });

  it("keeps the store under 50 MiB by evicting other drafts, oldest first, never the one written", async () => {
    const { store, logs, setClock } = setup();
    const t0 = 1_700_000_000_000;
    setClock(t0);
    await store.savePendingRecordings("first", [file("one", 30 * MiB)]);
    setClock(t0 + 10);
    await store.savePendingRecordings("second", [file("two", 30 * MiB)]);
    expect(await store.loadPendingRecordings("first")).toEqual([]);
    expect((await store.loadPendingRecordings("second")).map((f) => f.blob.size)).toEqual([30 * MiB]);
    expect(logs).not.toContain("pendingRecordingStore: 单条录音已超过 50MB 上限,仍保留");

    setClock(t0 + 20);
    await store.savePendingRecordingSegment("big", file("huge", 60 * MiB));
    expect((await store.loadPendingRecordingSegments("big")).map((f) => f.blob.size)).toEqual([60 * MiB]);
    expect(await store.loadPendingRecordings("second")).toEqual([]);
    expect(logs).toContain("pendingRecordingStore: 单条录音已超过 50MB 上限,仍保留");
  });

  it("expires entries older than 7 days on load", async () => {
    const cases = [
      { age: LIFETIME_MS, kept: true },
      { age: LIFETIME_MS + 1, kept: false },
    ];
    for (const { age, kept } of cases) {
      const { store, db, setClock } = setup(1_000);
      await store.savePendingRecordings("d", [file("x")]);
      await store.savePendingRecordingSegment("v", file("s"));
      setClock(1_000 + age);
      expect((await store.loadPendingRecordings("d")).length, `age ${age}`).toBe(kept ? 1 : 0);
      expect((await store.loadPendingRecordingSegments("v")).length, `age ${age}`).toBe(kept ? 1 : 0);
      expect((await allKeys(db)).length, `age ${age}`).toBe(kept ? 2 : 0);
    }
  });

  it("marks and clears pending transcripts by the index across base entry and segments", async () => {
    const { store } = setup();
    await store.savePendingRecordings("v", [file("base")]);
    await store.savePendingRecordingSegment("v", file("s1"));
    await store.savePendingRecordingSegment("v", file("s2"));
    await store.markSegmentsPending("v", 2);
    expect((await store.loadPendingRecordingSegments("v")).map((f) => [f.name, !!f.pendingTranscript])).toEqual([
      ["base", false],
      ["s1", false],
      ["s2", true],
    ]);
    await store.markSegmentsPending("v", 0);
    await store.clearSegmentsPending("v", 1, 2);
    expect((await store.loadPendingRecordingSegments("v")).map((f) => !!f.pendingTranscript)).toEqual([true, false, true]);
  });

  it("clears a base's segments together with its own entry, and nothing of other bases", async () => {
    const { store, db } = setup();
    await store.savePendingRecordings("v", [file("base")]);
    await store.savePendingRecordingSegment("v", file("s1"));
    await store.savePendingRecordingSegment("other", file("o"));
    await store.clearPendingRecordingSegments("v");
    expect(await allKeys(db)).toEqual([expect.stringMatching(/^other::seg::/)]);
  });

  it("grows a segment by appended pieces: joined in order on load, each stored on its own, gone with the segment", async () => {
    const filled = (n: number, byte: number) => new Blob([new Uint8Array(n).fill(byte)]);
    const bytes = async (b: Blob) => [...new Uint8Array(await b.arrayBuffer())];
    const { store, db, setClock } = setup(1_000);
    await store.savePendingRecordingSegment("v", file("done", 8));
    const key = (await store.savePendingRecordingSegment("v", { ...file("running", 0), blob: filled(3, 1), pendingTranscript: true, voiceDurationSeconds: 1 }))!;
    setClock(2_000);
    await store.appendPendingRecordingSegment(key, { blob: filled(2, 2), voiceDurationSeconds: 5 });
    await store.appendPendingRecordingSegment(key, { blob: filled(1, 3), voiceDurationSeconds: 10 });
    await store.savePendingRecordingSegment("v", file("after", 4));
    // Each piece is a record of its own holding only its bytes (nothing rewritten).
    const raw = await allRecords(db);
    expect(raw.filter((r) => r.part).map((r) => r.part!.blob.size)).toEqual([2, 1]);
    expect(raw.find((r) => r.key === key)!.files[0]!.blob.size).toBe(3);

    const loaded = await store.loadPendingRecordingSegments("v");
    expect(loaded.map((f) => [f.name, f.blob.size, f.voiceDurationSeconds, !!f.pendingTranscript])).toEqual([
      ["done", 8, undefined, false],
      ["running", 6, 10, true],
      ["after", 4, undefined, false],
    ]);
    expect(await bytes(loaded[1]!.blob)).toEqual([1, 1, 1, 2, 2, 3]);
    // Pieces are no files of their own: the index of a pending mark counts files.
    await store.markSegmentsPending("v", 2);
    expect((await store.loadPendingRecordingSegments("v")).map((f) => !!f.pendingTranscript)).toEqual([false, true, true]);

    // The finished take replaces the partial copy and its pieces in one write.
    await store.replacePendingRecordingSegment(key, file("whole", 7));
    expect((await store.loadPendingRecordingSegments("v")).map((f) => [f.name, f.blob.size])).toEqual([
      ["done", 8],
      ["whole", 7],
      ["after", 4],
    ]);
    expect((await allRecords(db)).filter((r) => r.part)).toEqual([]);
  });

  it("drops a piece whose segment is gone or expired, and counts pieces against the size limit", async () => {
    const { store, db, setClock } = setup(1_000);
    // A piece with no segment before it (its start was never stored).
    await store.appendPendingRecordingSegment(`v${SEGMENT_SEPARATOR}900`, { blob: new Blob([new Uint8Array(5)]) });
    const key = (await store.savePendingRecordingSegment("v", file("old", 3)))!;
    setClock(1_000 + LIFETIME_MS);
    await store.appendPendingRecordingSegment(key, { blob: new Blob([new Uint8Array(5)]) });
    expect((await store.loadPendingRecordingSegments("v")).map((f) => [f.name, f.blob.size])).toEqual([["old", 8]]);
    // The segment expires: its piece (itself still young) goes with it; the orphan stays unread.
    setClock(1_001 + LIFETIME_MS);
    expect(await store.loadPendingRecordingSegments("v")).toEqual([]);
    expect((await allKeys(db)).filter((k) => k.startsWith(key))).toEqual([]);

    // Another draft is evicted once pieces take the store over 50 MiB.
    const t = 10 * LIFETIME_MS;
    setClock(t);
    await store.savePendingRecordings("other", [file("o", 20 * MiB)]);
    setClock(t + 1);
    const big = (await store.savePendingRecordingSegment("take", file("t", 20 * MiB)))!;
    expect((await store.loadPendingRecordings("other")).length).toBe(1);
    await store.appendPendingRecordingSegment(big, { blob: new Blob([new Uint8Array(20 * MiB)]) });
    expect(await store.loadPendingRecordings("other")).toEqual([]);
    expect((await store.loadPendingRecordingSegments("take")).map((f) => f.blob.size)).toEqual([40 * MiB]);
  });

  it("orders operations per key: a load issued right after a save sees it, and settleAll waits for all", async () => {
    const { store } = setup();
    void store.savePendingRecordings("k", [file("first")]);
    void store.savePendingRecordingSegment("v", file("seg", 4, { voiceTranscript: "hi", voiceDurationSeconds: 3 }));
    const loaded = store.loadPendingRecordings("k");
    await store.settleAll();
    expect((await loaded).map((f) => f.name)).toEqual(["first"]);
    const [seg] = await store.loadPendingRecordingSegments("v");
    expect(seg).toMatchObject({ name: "seg", voiceTranscript: "hi", voiceDurationSeconds: 3 });
    expect(new Uint8Array(await seg.blob.arrayBuffer()).length).toBe(4);
  });

  it("logs failures and never rejects when there is no IndexedDB", async () => {
    const logs: string[] = [];
    const store = createPendingRecordingStore({ indexedDB: () => undefined, log: (m) => logs.push(String(m)) });
    await store.savePendingRecordings("k", [file("a")]);
    expect(await store.loadPendingRecordingSegments("k")).toEqual([]);
    await store.markSegmentsPending("k", 0);
    expect(logs).toEqual(["savePendingRecordings failed", "loadPendingRecordingSegments failed", "writePendingMarks failed"]);
  });
});
