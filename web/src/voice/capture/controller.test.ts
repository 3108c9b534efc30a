// The voice note controller over a scripted session, the real pending recordings store (in-memory
// IndexedDB) and a map as local storage: takes, marks, the draft, restores, and the online and local saves.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { createPendingRecordingStore } from "../pendingRecordingStore";
import { INITIAL_STATE, type RecordingFile, type VoiceRecordingOptions, type VoiceRecordingState } from "../session";
import { VoiceCaptureController, type CaptureDeps, type SaveFile, type SessionLike } from "./controller";
import { addMarks, DRAFT_KEY, insertVoiceParagraphBreaks, readDraft, spreadGapSentences, type DraftStorage } from "./draft";

const tick = () => new Promise((r) => setTimeout(r, 0));
const DAY = 86_400_000;
const fill = (n: number, byte: number) => new Array<number>(n).fill(byte);
const chunk = (n: number, byte: number) => new Blob([new Uint8Array(n).fill(byte)], { type: "audio/mp4" });
const bytesOf = async (b: Blob) => [...new Uint8Array(await b.arrayBuffer())];

/** A session whose takes the test scripts: what each take hears and how it ends. */
class ScriptedSession implements SessionLike {
  options: VoiceRecordingOptions = {};
  state: VoiceRecordingState = INITIAL_STATE;
  private listeners = new Set<() => void>();
  takes = 0;
  next: { sentences?: [string, boolean][]; transcript?: string; failed?: boolean; heard?: boolean; duration?: number; bytes?: number; hangStop?: Promise<void> } = {};
  /** The running take's encoded chunks so far. */
  live: Blob[] = [];
  mediaStream = null;
  async start() {
    this.takes++;
    this.set({ ...INITIAL_STATE, isRecording: true });
  }
  set(p: Partial<VoiceRecordingState>) {
    this.state = { ...this.state, ...p };
    for (const l of [...this.listeners]) l();
  }
  /** Plays the scripted take's live part. */
  speak() {
    this.set({ duration: this.next.duration ?? 3, durationPrecise: this.next.duration ?? 3 });
    for (const [text, fin] of this.next.sentences ?? []) {
      this.options.onSentence?.(text, fin);
      this.options.onInterimText?.(text);
    }
  }
  async stop(): Promise<RecordingFile | undefined> {
    const n = this.next;
    const file = new File([new Uint8Array(n.bytes ?? 5_000)], `voice-take-${this.takes}.m4a`, { type: "audio/mp4" });
    const rec = { file, previewUrl: `blob:${this.takes}`, voiceDurationSeconds: n.duration ?? 3 };
    if ((n.bytes ?? 5_000) >= 4_096) this.options.onAudioFile?.(rec);
    if (n.hangStop) {
      this.set({ finalizing: true });
      await n.hangStop;
    }
    this.options.onTranscript?.(n.transcript ?? "", { transcribeFailed: !!n.failed, heardSpeech: n.heard ?? true });
    this.set({ ...INITIAL_STATE, duration: n.duration ?? 3 });
    return rec;
  }
  pause() {
    this.set({ isPaused: true });
  }
  async resume() {
    this.set({ isPaused: false });
  }
  cancel() {
    this.set(INITIAL_STATE);
  }
  getState() {
    return this.state;
  }
  subscribe(l: () => void) {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }
  liveAudio(from = 0) {
    return this.live.length ? { blob: new Blob(this.live.slice(from), { type: "audio/mp4" }), chunks: this.live.length } : undefined;
  }
}

function memoryStorage(): DraftStorage & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return { map, get: (k) => map.get(k) ?? null, set: (k, v) => void map.set(k, v), remove: (k) => void map.delete(k) };
}

interface World {
  db: IDBFactory;
  storage: ReturnType<typeof memoryStorage>;
  clock: { now: number };
  timers: (() => void)[];
  online: { up: boolean; local: boolean; offlineMode: boolean };
  saved: { how: string; content: string; files: SaveFile[] }[];
}

function world(): World {
  return { db: new IDBFactory(), storage: memoryStorage(), clock: { now: 100 * DAY }, timers: [], online: { up: true, local: true, offlineMode: false }, saved: [] };
}

function controller(w: World, session = new ScriptedSession(), verify?: CaptureDeps["verify"]) {
  const store = createPendingRecordingStore({ indexedDB: () => w.db, now: () => w.clock.now, log: () => undefined });
  const logs: string[] = [];
  let n = 0;
  const deps: CaptureDeps = {
    session,
    store,
    storage: w.storage,
    now: () => w.clock.now,
    visibility: () => 1,
    isOfflineMode: () => w.online.offlineMode,
    uploadFiles: async (files) => {
      if (!w.online.up) throw new Error("offline");
      return files.map((_, i) => ({ name: `attachments/up${i}` }));
    },
    createMemoOnline: async (content, _v, names, files) => {
      w.saved.push({ how: `online ${names.join(",")}`, content, files });
      return { name: `memos/online${++n}` };
    },
    createMemoLocal: async (content) => {
      if (!w.online.local) throw new Error("disk full");
      w.saved.push({ how: "local", content, files: [] });
      return { name: `memos/local${++n}` };
    },
    stageFiles: async (_name, files) => {
      w.saved[w.saved.length - 1]!.files = files;
    },
    cacheLocalMemo: async () => undefined,
    verify: verify ?? (async (t) => t),
    objectUrl: () => "blob:restored",
    revokeUrl: () => undefined,
    log: (...a) => logs.push(String(a[0])),
    setInterval: (f) => {
      w.timers.push(f);
      return w.timers.length;
    },
    clearInterval: (h) => {
      w.timers[(h as number) - 1] = () => undefined;
    },
  };
  const c = new VoiceCaptureController(deps);
  return { c, session, store, logs };
}

async function recordTake(h: ReturnType<typeof controller>, take: ScriptedSession["next"], continuing = false) {
  h.session.next = take;
  await (continuing ? h.c.resumeSpeaking() : h.c.start());
  h.session.speak();
  await h.c.stop();
  await tick();
}

describe("draft helpers", () => {
  it("keeps marks at least 0.05 s apart and sorted", () => {
    expect(addMarks([1], [1.04])).toBeUndefined();
    expect(addMarks([1], [1.06, 0.5, -1, Number.NaN])).toEqual([0.5, 1, 1.06]);
  });

  it("breaks paragraphs after 4 s of silence or 10 s of speech, and leaves unmatched text alone", () => {
    const s = (text: string, start: number, end: number) => ({ text, start, end });
    const cases: [string, ReturnType<typeof s>[], string][] = [
      ["One. Two. Three.", [s("One.", 0, 3), s("Two.", 3, 6), s("Three.", 11, 14)], "One. Two.\n\nThree."],
      ["第一句。第二句。", [s("第一句。", 0, 6), s("第二句。", 10, 12)], "第一句。\n\n第二句。"],
      ["A. B. C.", [s("A.", 0, 6), s("B.", 6, 11), s("C.", 11, 12)], "A. B.\n\nC."],
      ["One. Other. Three.", [s("One.", 0, 3), s("Two.", 3, 6), s("Three.", 11, 14)], "One. Other. Three."],
      ["Only.", [s("Only.", 0, 3)], "Only."],
    ];
    for (const [raw, sentences, want] of cases) expect(insertVoiceParagraphBreaks(raw, sentences), raw).toBe(want);
  });

  it("spreads a gap's sentences over it by length", () => {
    expect(spreadGapSentences(["ab。abcd！", "", "x"], [{ start: 10, end: 16 }, { start: 20, end: 22 }, { start: 30, end: 30 }])).toEqual([
      { text: "ab。", start: 10, end: 12.25 },
      { text: "abcd！", start: 12.25, end: 16 },
    ]);
  });

  it("reads back only valid drafts, and removes one older than 7 days", () => {
    const st = memoryStorage();
    const now = 100 * DAY;
    const put = (o: object) => st.set(DRAFT_KEY, JSON.stringify({ version: 1, raw: "hi", note: null, style: "raw", duration: 3, marks: [], timeline: "", updatedAt: now, ...o }));
    const cases: [object, boolean][] = [
      [{}, true],
      [{ version: 2 }, false],
      [{ raw: 3 }, false],
      [{ style: "fancy" }, false],
      [{ note: 5 }, false],
      [{ duration: "3" }, false],
      [{ raw: "  ", marks: [] }, false],
      [{ raw: "", marks: [2] }, true],
      [{ updatedAt: now - 7 * DAY }, true],
      [{ updatedAt: now - 7 * DAY - 1 }, false],
    ];
    for (const [o, ok] of cases) {
      put(o);
      expect(!!readDraft(st, now), JSON.stringify(o)).toBe(ok);
    }
    expect(st.get(DRAFT_KEY)).toBeNull();
    put({ style: "note", note: "  ", marks: [3, -1, 1] });
    expect(readDraft(st, now)).toMatchObject({ style: "raw", note: null, marks: [1, 3], timeline: "" });
  });
});

describe("voice note", () => {
  it("records takes one after another, timing sentences from the start of the note", async () => {
    const w = world();
    const h = controller(w);
    await h.c.restored();
    await recordTake(h, { sentences: [["first", false], ["first one.", true]], transcript: "first one.", duration: 3 });
    expect(h.c.getState()).toMatchObject({ phase: "stopped", raw: "first one.", duration: 3 });
    await recordTake(h, { sentences: [["second one.", true]], transcript: "second one.", duration: 2 }, true);
    const s = h.c.getState();
    expect(s.raw).toBe("first one. second one.");
    expect(s.duration).toBe(5);
    expect(s.sentences).toEqual([
      { text: "first one.", start: 3, end: 3 },
      { text: "second one.", start: 5, end: 5 },
    ]);
    expect(JSON.parse(w.storage.get(DRAFT_KEY)!)).toMatchObject({ raw: "first one. second one.", duration: 5 });
    expect((await h.store.loadPendingRecordingSegments(DRAFT_KEY)).map((f) => [f.name, !!f.pendingTranscript])).toEqual([
      ["voice-take-1.m4a", false],
      ["voice-take-2.m4a", false],
    ]);
  });

  it("keeps an offline take as owed audio and saves it with the pending flag", async () => {
    const w = world();
    const h = controller(w);
    await recordTake(h, { transcript: "spoken online.", duration: 4 });
    await recordTake(h, { transcript: "", failed: true, duration: 2 }, true);
    expect(h.c.getState()).toMatchObject({ phase: "stopped", raw: "spoken online." });
    expect((await h.store.loadPendingRecordingSegments(DRAFT_KEY)).map((f) => !!f.pendingTranscript)).toEqual([false, true]);
    w.online.offlineMode = true;
    expect(await h.c.save()).toBe(true);
    expect(w.saved).toHaveLength(1);
    expect(w.saved[0]!.how).toBe("local");
    expect(w.saved[0]!.files.map((f) => [f.file.name, f.pendingTranscript])).toEqual([
      ["voice-take-1.m4a", false],
      ["voice-take-2.m4a", true],
    ]);
    expect(h.c.getState()).toMatchObject({ phase: "saved", memoName: "memos/local1", raw: "" });
    expect(w.storage.get(DRAFT_KEY)).toBeNull();
    expect(await h.store.loadPendingRecordingSegments(DRAFT_KEY)).toEqual([]);
  });

  it("ends an empty take as empty, and an audio-only owed take as stopped", async () => {
    const w = world();
    const h = controller(w);
    await recordTake(h, { transcript: "", bytes: 100 });
    expect(h.c.getState().phase).toBe("empty");
    await recordTake(h, { transcript: "", failed: true }, true);
    expect(h.c.getState()).toMatchObject({ phase: "stopped", hasAudio: true, raw: "" });
  });

  it("drops a take's text and sentences that the audio check rejects", async () => {
    const w = world();
    const h = controller(w, new ScriptedSession(), async () => "");
    await recordTake(h, { sentences: [["thank you.", true]], transcript: "thank you." });
    expect(h.c.getState()).toMatchObject({ phase: "empty", raw: "", sentences: [] });
  });

  it("saves online with marks and the timeline on the first recording, falling back to the local save", async () => {
    const w = world();
    const h = controller(w);
    h.session.next = { sentences: [["One.", true], ["Two.", true]], transcript: "One. Two.", duration: 3 };
    await h.c.start();
    h.session.set({ durationPrecise: 1.5 });
    expect(h.c.markNow()).toBe(1.5);
    h.session.pause();
    expect(h.c.markNow()).toBeUndefined();
    h.session.set({ isPaused: false });
    h.session.speak();
    await h.c.stop();
    await recordTake(h, { transcript: "Three.", sentences: [["Three.", true]], duration: 2 }, true);
    expect(await h.c.save()).toBe(true);
    const [saved] = w.saved;
    expect(saved!.how).toBe("online attachments/up0,attachments/up1");
    expect(saved!.content).toBe("One. Two. Three.");
    expect(saved!.files.map((f) => [f.voiceMarks, f.voiceTimeline ? JSON.parse(f.voiceTimeline).sentences.length : f.voiceTimeline])).toEqual([
      [[1.5], 3],
      [[], ""],
    ]);

    w.online.up = false;
    const again = controller(w);
    await recordTake(again, { transcript: "later." });
    expect(await again.c.save()).toBe(true);
    expect(w.saved.at(-1)!.how).toBe("local");
    expect(again.logs).toContain("[dictation] online save failed, falling back to local:");
  });

  it("keeps the draft and the takes when both saves fail", async () => {
    const w = world();
    const h = controller(w);
    await recordTake(h, { transcript: "keep me." });
    w.online.up = false;
    w.online.local = false;
    expect(await h.c.save()).toBe(false);
    expect(h.c.getState()).toMatchObject({ phase: "stopped", errorCode: "save-failed", raw: "keep me." });
    expect(JSON.parse(w.storage.get(DRAFT_KEY)!).raw).toBe("keep me.");
    expect((await h.store.loadPendingRecordingSegments(DRAFT_KEY)).length).toBe(1);
  });

  it("saves the polished note marked as AI-generated", async () => {
    const w = world();
    const session = new ScriptedSession();
    const h = controller(w, session);
    (h.c as unknown as { d: CaptureDeps }).d.polish = async () => ({ done: true, note: "---\ntitle: x\n---\nTidy." });
    await recordTake(h, { transcript: "raw words." });
    await h.c.polishNow();
    expect(h.c.getState()).toMatchObject({ style: "note", polish: "ok" });
    expect(h.c.content()).toBe("---\ntitle: x\nai: generated\n---\nTidy.");
  });

  it("saves while the last take is still transcribed, leaving that take to the server", async () => {
    const w = world();
    const h = controller(w);
    await recordTake(h, { transcript: "first." });
    let finish!: () => void;
    h.session.next = { transcript: "late words.", hangStop: new Promise<void>((r) => (finish = r)) };
    await h.c.resumeSpeaking();
    h.session.speak();
    const stopping = h.c.stop();
    await tick();
    expect(h.c.canSave()).toBe(true);
    expect(await h.c.save()).toBe(true);
    finish();
    await stopping;
    expect(w.saved[0]!.content).toBe("first.");
    expect(w.saved[0]!.files.map((f) => f.pendingTranscript)).toEqual([false, true]);
    expect(h.c.getState().phase).toBe("saved");
  });
});

describe("restores", () => {
  it("brings back a draft with its takes, and stored takes alone as an audio-only note", async () => {
    const w = world();
    const first = controller(w);
    await recordTake(first, { transcript: "remember this." });
    first.c.dispose();
    const back = controller(w);
    await back.c.restored();
    expect(back.c.getState()).toMatchObject({ phase: "stopped", restored: true, raw: "remember this.", hasAudio: true });
    expect(back.c.recordings().length).toBe(1);

    w.clock.now += 7 * DAY + 1;
    const old = controller(w);
    await old.c.restored();
    // The draft expired; the stored take (written 7 days and 1 ms ago) too.
    expect(old.c.getState()).toMatchObject({ phase: "idle", restored: false });
    expect(w.storage.get(DRAFT_KEY)).toBeNull();
  });

  it("keeps the running take's audio while it grows, so a crash mid-take restores it as owed", async () => {
    const w = world();
    const h = controller(w);
    await recordTake(h, { transcript: "one." });
    await recordTake(h, { transcript: "two." }, true);
    h.session.next = { transcript: "three." };
    await h.c.resumeSpeaking();
    h.session.set({ durationPrecise: 6.4 });
    h.session.live = [chunk(3_000, 1)];
    w.timers.forEach((f) => f());
    await h.c.writeLiveAudio();
    h.session.live.push(chunk(2_000, 2), chunk(1_000, 3));
    await h.c.writeLiveAudio();
    // The process dies here: nothing more is written.
    const after = controller(w);
    await after.c.restored();
    // The duration counts the cut take's stored seconds too.
    expect(after.c.getState()).toMatchObject({ phase: "stopped", restored: true, raw: "one. two.", duration: 12 });
    expect(after.c.recordings().map((r) => [r.file.size, r.pendingTranscript, r.voiceDurationSeconds])).toEqual([
      [5_000, false, 3],
      [5_000, false, 3],
      [6_000, true, 6],
    ]);
    expect(await bytesOf(after.c.recordings()[2]!.file)).toEqual([...fill(3_000, 1), ...fill(2_000, 2), ...fill(1_000, 3)]);
    expect(await after.c.save()).toBe(true);
    expect(w.saved.at(-1)!.files.map((f) => f.pendingTranscript)).toEqual([false, false, true]);
  });

  it("appends only the new chunks to the stored take, and writes again what a failed write missed", async () => {
    const w = world();
    const h = controller(w);
    const appended: number[] = [];
    let failNext = false;
    const append = h.store.appendPendingRecordingSegment;
    h.store.appendPendingRecordingSegment = async (key, part) => {
      appended.push(part.blob.size);
      if (failNext) {
        failNext = false;
        return false;
      }
      return append(key, part);
    };
    h.session.next = { transcript: "long." };
    await h.c.start();
    const writes: [number, boolean][] = [
      [1_000, false],
      [200, false],
      [300, true], // lost: written again with the next chunk
      [400, false],
      [500, false],
    ];
    for (const [n, fails] of writes) {
      h.session.live.push(chunk(n, h.session.live.length + 1));
      failNext = fails;
      await h.c.writeLiveAudio();
    }
    // The first write stores the segment; each later one carries its own chunks only.
    expect(appended).toEqual([200, 300, 700, 500]);
    const stored = await h.store.loadPendingRecordingSegments(DRAFT_KEY);
    expect(stored.map((f) => [f.blob.size, !!f.pendingTranscript])).toEqual([[2_400, true]]);
    expect(await bytesOf(stored[0]!.blob)).toEqual([...fill(1_000, 1), ...fill(200, 2), ...fill(300, 3), ...fill(400, 4), ...fill(500, 5)]);
  });

  it("keeps the running take's audio while the live socket's handshake still hangs, and writes nothing for a take that fails to start", async () => {
    const w = world();
    let open!: () => void;
    const session = new (class extends ScriptedSession {
      override async start() {
        await super.start();
        await new Promise<void>((r) => (open = r));
      }
    })();
    const h = controller(w, session);
    const started = h.c.start();
    while (!open) await tick();
    h.session.live = [chunk(3_000, 1)];
    w.timers.forEach((f) => f());
    await h.c.writeLiveAudio();
    expect((await h.store.loadPendingRecordingSegments(DRAFT_KEY)).map((f) => [f.blob.size, !!f.pendingTranscript])).toEqual([[3_000, true]]);
    open();
    await started;
    h.session.speak();
    await h.c.stop();

    // A start that ends without a recording stops the writer.
    const failing = new (class extends ScriptedSession {
      override async start() {
        this.options.onError?.(new Error("Microphone permission denied"));
      }
    })();
    const w2 = world();
    const f = controller(w2, failing);
    failing.live = [chunk(3_000, 1)];
    await f.c.start();
    w2.timers.forEach((t) => t());
    await f.c.writeLiveAudio();
    expect(f.c.getState().errorCode).toBe("permission");
    expect(await f.store.loadPendingRecordingSegments(DRAFT_KEY)).toEqual([]);
  });

  it("replaces the partial copy with the finished take", async () => {
    const w = world();
    const h = controller(w);
    h.session.next = { transcript: "whole." };
    await h.c.start();
    h.session.live = [chunk(3_000, 1)];
    await h.c.writeLiveAudio();
    h.session.live.push(chunk(1_000, 2));
    await h.c.writeLiveAudio();
    h.session.speak();
    await h.c.stop();
    expect((await h.store.loadPendingRecordingSegments(DRAFT_KEY)).map((f) => [f.name, f.blob.size, !!f.pendingTranscript])).toEqual([["voice-take-1.m4a", 5_000, false]]);
  });
});
