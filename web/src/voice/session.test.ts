// The recording session on fakes of the recorder, the taps, the socket and the transcription service:
// which path gives the live text, when the whole take is transcribed again, and what the owner hears.
import { describe, expect, it } from "vitest";
import type { ServerMessage } from "./realtime";
import { VoiceSession, verifyTranscriptAgainstAudio, type ClientLike, type SessionDeps, type TapLike, type TranscribeOptions, type TranscriptInfo } from "./session";
import type { AudioLevel } from "./audio";

const tick = () => new Promise((r) => setTimeout(r, 0));

class FakeRecorder {
  onInterrupt: (() => void) | null = null;
  duration = 0;
  live = true;
  paused = false;
  bytes = 20_000;
  cancelled = false;
  async start() {}
  pause() {
    this.paused = true;
  }
  resume() {
    this.paused = false;
    return true;
  }
  async stop() {
    return new Blob([new Uint8Array(this.bytes)], { type: "audio/mp4" });
  }
  cancel() {
    this.cancelled = true;
  }
  getMediaStream() {
    return {} as MediaStream;
  }
  isTrackLive() {
    return this.live;
  }
  getDuration() {
    return Math.floor(this.duration);
  }
  getDurationPrecise() {
    return this.duration;
  }
  snapshot() {
    return { blob: new Blob([new Uint8Array(10)]), chunks: 1 };
  }
}

class FakeTap implements TapLike {
  log: string[] = [];
  constructor(readonly emit: (...a: never[]) => void) {}
  async start() {
    this.log.push("start");
  }
  pause() {
    this.log.push("pause");
  }
  resume() {
    this.log.push("resume");
  }
  flush() {
    this.log.push("flush");
  }
  stop() {
    this.log.push("stop");
  }
}

interface ClientScript {
  connect?: Promise<void>;
  /** What "finish" answers; a pending promise lets the test decide. */
  finish?: string | Promise<string>;
  open?: boolean;
}

class FakeClient implements ClientLike {
  onEvent: ((m: ServerMessage) => void) | null = null;
  sent: (string | Uint8Array)[] = [];
  closed = false;
  constructor(readonly script: ClientScript) {}
  start(session: string) {
    this.sent.push(`start:${session}`);
  }
  sendPcm(bytes: Uint8Array) {
    this.sent.push(bytes);
  }
  pause() {
    this.sent.push("pause");
  }
  resume() {
    this.sent.push("resume");
  }
  finish() {
    this.sent.push("finish");
    return Promise.resolve(this.script.finish ?? "");
  }
  isOpen() {
    return !this.closed && this.script.open !== false;
  }
  close() {
    this.closed = true;
  }
  emit(m: ServerMessage) {
    this.onEvent?.(m);
  }
}

function harness(o: { clients?: ClientScript[]; online?: boolean; level?: AudioLevel; transcribe?: (f: Blob, o: TranscribeOptions) => Promise<{ text: string }>; connectFails?: boolean } = {}) {
  const recorder = new FakeRecorder();
  const clients: FakeClient[] = [];
  const streamers: FakeTap[] = [];
  const segmenters: FakeTap[] = [];
  const requests: { name: string; o: TranscribeOptions }[] = [];
  const transcripts: [string, TranscriptInfo][] = [];
  const interim: string[] = [];
  const audioFiles: string[] = [];
  const errors: string[] = [];
  const scripts = [...(o.clients ?? [{}])];
  let online = o.online ?? true;
  let sessions = 0;
  const timeouts: (() => void)[] = [];
  const deps: SessionDeps = {
    recorderSupported: () => true,
    workletSupported: () => true,
    createRecorder: () => recorder,
    createStreamer: (send) => {
      const t = new FakeTap(send as never);
      streamers.push(t);
      return t;
    },
    createSegmenter: (onSegment) => {
      const t = new FakeTap(onSegment as never);
      segmenters.push(t);
      return t;
    },
    createClient: () => {
      const c = new FakeClient(scripts.shift() ?? {});
      clients.push(c);
      return c;
    },
    connect: async (c) => {
      if (o.connectFails) throw new Error("refused");
      await (c as FakeClient).script.connect;
    },
    transcribe: async (f, opts) => {
      requests.push({ name: (f as File).name, o: opts });
      return o.transcribe ? o.transcribe(f, opts) : { text: "whole take" };
    },
    online: () => online,
    uuid: () => `session-${++sessions}`,
    now: () => Date.UTC(2026, 0, 5, 8, 3, 11, 120),
    probe: async () => o.level ?? "speech",
    decode: async () => undefined,
    objectUrl: () => "blob:preview",
    markGranted: () => undefined,
    log: () => undefined,
    setInterval: () => 1,
    clearInterval: () => undefined,
    setTimeout: (f) => {
      timeouts.push(f);
      return timeouts.length;
    },
    clearTimeout: () => undefined,
  };
  const session = new VoiceSession(deps, {
    onTranscript: (t, i) => transcripts.push([t, i]),
    onInterimText: (t) => interim.push(t),
    onAudioFile: (f) => audioFiles.push(f.file.name),
    onError: (e) => errors.push(e.message),
  });
  return {
    session,
    recorder,
    clients,
    streamers,
    segmenters,
    requests,
    transcripts,
    interim,
    audioFiles,
    errors,
    setOnline: (v: boolean) => (online = v),
    /** Runs every time-out set so far, as if its time had passed. */
    elapse: () => timeouts.splice(0).forEach((f) => f()),
  };
}

const ready: ServerMessage = { type: "ready" };
const partial = (text: string, isFinal: boolean): ServerMessage => ({ type: "partial", text, isFinal });

describe("socket takes", () => {
  it("keeps a complete socket result and sends no whole-take request", async () => {
    const h = harness({ clients: [{ finish: "你好世界" }] });
    await h.session.start();
    const [c] = h.clients;
    expect(c.sent[0]).toBe("start:session-1");
    c.emit(ready);
    c.emit(partial("你好", false));
    c.emit(partial("你好世界", true));
    c.emit(partial("第二句", false));
    expect(h.interim).toEqual(["你好", "你好世界", "你好世界 第二句"]);
    c.emit({ type: "done", text: "你好世界" });
    h.recorder.duration = 5;
    const file = await h.session.stop();
    expect(file?.file.name).toBe("voice-2026-01-05T08-03-11-120Z.m4a");
    expect(file?.voiceDurationSeconds).toBe(5);
    expect(h.requests).toEqual([]);
    expect(h.transcripts).toEqual([["你好世界", { transcribeFailed: false, heardSpeech: true }]]);
    expect(c.sent.slice(-1)).toEqual(["finish"]);
    expect(c.closed).toBe(true);
    expect(h.session.getState()).toMatchObject({ isRecording: false, duration: 5 });
  });

  it("transcribes the whole take with the take's session id when the socket's result is missing or thin", async () => {
    const cases: { name: string; events: ServerMessage[]; finish: string; duration: number; want: string }[] = [
      { name: "no ready", events: [partial("hello there", true)], finish: "hello there", duration: 4, want: "whole take" },
      { name: "empty done", events: [ready, partial("hello", true)], finish: "", duration: 4, want: "whole take" },
      { name: "one ideograph after 5 s", events: [ready, partial("好", true)], finish: "好", duration: 5, want: "whole take" },
    ];
    for (const c of cases) {
      const h = harness({ clients: [{ finish: c.finish }] });
      await h.session.start();
      for (const e of c.events) h.clients[0].emit(e);
      h.clients[0].emit({ type: "done", text: c.finish });
      h.recorder.duration = c.duration;
      await h.session.stop();
      expect(h.requests.map((r) => [r.name, r.o.mode, r.o.session]), c.name).toEqual([["voice-2026-01-05T08-03-11-120Z.m4a", "final", "session-1"]]);
      expect(h.transcripts[0][0], c.name).toBe(c.want);
    }
  });

  it("drops a known hallucination from the whole take when text exists, and a beep always", async () => {
    // No "ready": the socket's text is kept only until the whole take is transcribed.
    const cases: { answer: string; done: string; partial: boolean; want: string }[] = [
      { answer: "Thank you for watching.", done: "hi", partial: true, want: "hi" },
      { answer: "Thank you for watching.", done: "", partial: false, want: "" },
      { answer: "Thank you for watching.", done: "", partial: true, want: "Thank you for watching." },
      { answer: "beep beep", done: "hi", partial: true, want: "hi" },
    ];
    for (const c of cases) {
      const h = harness({ clients: [{ finish: c.done }], transcribe: async () => ({ text: c.answer }) });
      await h.session.start();
      if (c.partial) h.clients[0].emit(partial("hi", true));
      await h.session.stop();
      expect(h.transcripts[0][0], JSON.stringify(c)).toBe(c.want);
    }
  });

  it("falls back to segments on an error message, numbering them and carrying the live text", async () => {
    const answers = ["第一段", "", "第三段"];
    const h = harness({ clients: [{}], transcribe: async (_f, o) => ({ text: o.mode === "segment" ? answers[o.seq! - 1] : "whole" }) });
    const realtimeErrors: string[] = [];
    h.session.options.onRealtimeError = (code) => realtimeErrors.push(code);
    await h.session.start();
    h.clients[0].emit(ready);
    h.clients[0].emit({ type: "error", code: "upstream" });
    expect(realtimeErrors).toEqual(["upstream"]);
    expect(h.clients[0].closed).toBe(true);
    expect(h.streamers[0].log).toContain("stop");
    expect(h.segmenters.length).toBe(1);
    const onSegment = h.segmenters[0].emit as unknown as (f: File, seq: number) => void;
    for (let seq = 1; seq <= 3; seq++) {
      onSegment(new File([new Uint8Array(44)], `seg-${seq}.wav`, { type: "audio/wav" }), seq);
      await tick();
    }
    expect(h.requests.map((r) => [r.name, r.o.mode, r.o.session, r.o.seq, r.o.context ?? ""])).toEqual([
      ["seg-1.wav", "segment", "session-1", 1, ""],
      ["seg-2.wav", "segment", "session-1", 2, "第一段"],
      ["seg-3.wav", "segment", "session-1", 3, "第一段"],
    ]);
    expect(h.interim).toEqual(["第一段", "第一段", "第一段第三段"]);
    // The segment texts are live only: the take's text comes from the whole-take transcription.
    await h.session.stop();
    expect(h.transcripts[0]).toEqual(["whole", { transcribeFailed: false, heardSpeech: false }]);
  });

  it("falls back to segments when the socket cannot be opened", async () => {
    const h = harness({ connectFails: true });
    await h.session.start();
    expect(h.segmenters.length).toBe(1);
    expect(h.clients[0].closed).toBe(true);
    expect(h.session.getState().isRecording).toBe(true);
  });

  it("falls back to segments when the handshake is never answered, and closes a socket that opens late", async () => {
    let open!: () => void;
    const h = harness({ clients: [{ connect: new Promise<void>((r) => (open = r)) }] });
    const starting = h.session.start();
    await tick();
    // The clock runs while the handshake waits.
    expect(h.session.getState().isRecording).toBe(true);
    expect(h.segmenters).toEqual([]);
    h.elapse();
    await starting;
    expect(h.segmenters.length).toBe(1);
    expect(h.clients[0].closed).toBe(true);
    open();
    await tick();
    expect(h.streamers).toEqual([]);
    expect(h.clients[0].sent).toEqual([]);
  });
});

describe("offline, failures and silence", () => {
  it("owes the transcript of an offline take and sends nothing", async () => {
    const h = harness({ clients: [{ finish: "never asked" }] });
    await h.session.start();
    h.setOnline(false);
    await h.session.stop();
    expect(h.requests).toEqual([]);
    expect(h.clients[0].sent).not.toContain("finish");
    expect(h.transcripts).toEqual([["", { transcribeFailed: true, heardSpeech: false }]]);
  });

  it("keeps the live text offline without asking again", async () => {
    const h = harness();
    await h.session.start();
    h.clients[0].emit({ type: "ready" });
    h.clients[0].emit(partial("离线也有字", true));
    h.setOnline(false);
    await h.session.stop();
    expect(h.transcripts).toEqual([["离线也有字", { transcribeFailed: false, heardSpeech: true }]]);
  });

  it("owes the transcript offline unless an accepted session finished a sentence", async () => {
    const cases: { name: string; events: ServerMessage[]; text: string; failed: boolean }[] = [
      { name: "an unfinished sentence, no ready", events: [partial("alpha bravo", false)], text: "alpha bravo", failed: true },
      { name: "finished sentences, no ready", events: [partial("alpha.", true), partial("bravo", false)], text: "alpha. bravo", failed: true },
      { name: "ready and an unfinished sentence", events: [{ type: "ready" }, partial("alpha", false), partial("alpha bravo", false)], text: "alpha bravo", failed: true },
      { name: "a finished sentence and an unfinished one", events: [{ type: "ready" }, partial("One.", true), partial("two", false)], text: "One. two", failed: false },
    ];
    for (const c of cases) {
      const h = harness({ clients: [{ finish: "never asked" }] });
      await h.session.start();
      for (const m of c.events) h.clients[0].emit(m);
      h.setOnline(false);
      await h.session.stop();
      expect(h.requests, c.name).toEqual([]);
      expect(h.clients[0].sent, c.name).not.toContain("finish");
      expect(h.transcripts, c.name).toEqual([[c.text, { transcribeFailed: c.failed, heardSpeech: true }]]);
    }
  });

  it("ends a silent take with the empty text even after a failed request", async () => {
    for (const level of ["silent", "speech"] as const) {
      const h = harness({ level, clients: [{ finish: "noise" }], transcribe: async () => Promise.reject(new Error("HTTP 503")) });
      await h.session.start();
      h.clients[0].emit(partial("noise", false));
      await h.session.stop();
      expect(h.requests.length).toBe(1);
      expect(h.transcripts, level).toEqual([level === "silent" ? ["", { transcribeFailed: false, heardSpeech: true }] : ["noise", { transcribeFailed: true, heardSpeech: true }]]);
    }
  });

  it("gives no recording file for a take under 4,096 bytes", async () => {
    const h = harness();
    await h.session.start();
    h.recorder.bytes = 4_095;
    expect(await h.session.stop()).toBeUndefined();
    expect(h.audioFiles).toEqual([]);
    expect(h.transcripts[0][1].transcribeFailed).toBe(false);
  });

  it("still reports a take cancelled while its final text is awaited, without resetting the new state", async () => {
    let answer!: (t: string) => void;
    const h = harness({ clients: [{ finish: new Promise<string>((r) => (answer = r)) }] });
    await h.session.start();
    h.clients[0].emit(ready);
    const stopping = h.session.stop();
    await tick();
    h.session.cancel();
    answer("late");
    await stopping;
    expect(h.transcripts.length).toBe(1);
    expect(h.session.getState()).toMatchObject({ isRecording: false, duration: 0 });
  });

  it("discards a connection that opens after the take was stopped", async () => {
    let open!: () => void;
    const h = harness({ clients: [{ connect: new Promise<void>((r) => (open = r)) }] });
    const starting = h.session.start();
    await tick();
    await h.session.stop();
    open();
    await starting;
    expect(h.clients[0].closed).toBe(true);
    expect(h.clients[0].sent).toEqual([]);
    expect(h.streamers).toEqual([]);
  });
});

describe("pause, interruption and resume", () => {
  it("pauses the taps and the socket, and reopens a dropped socket on resume with the same session", async () => {
    const h = harness({ clients: [{}, {}] });
    await h.session.start();
    h.recorder.onInterrupt?.();
    expect(h.session.getState()).toMatchObject({ isPaused: true, interrupted: true });
    expect(h.streamers[0].log).toContain("pause");
    expect(h.clients[0].sent).toContain("pause");
    h.clients[0].close();
    await h.session.resume();
    expect(h.session.getState()).toMatchObject({ isPaused: false, interrupted: false });
    expect(h.clients.length).toBe(2);
    expect(h.clients[1].sent[0]).toBe("start:session-1");
  });

  it("does not resume when the microphone track is gone", async () => {
    const h = harness();
    await h.session.start();
    h.session.pause();
    h.recorder.live = false;
    await h.session.resume();
    expect(h.session.getState().isPaused).toBe(true);
  });

  it("pauses a running take when the page is hidden without background capture", async () => {
    const h = harness();
    await h.session.start();
    h.session.visibilityChanged(true);
    expect(h.session.getState()).toMatchObject({ isPaused: true, interrupted: true });
  });
});

describe("verifying a transcript against the audio", () => {
  it("keeps or drops the text by the recordings' levels and heard speech", async () => {
    const blob = new Blob([new Uint8Array(1)]);
    const cases: { levels: AudioLevel[]; heard: boolean; text: string; want: string }[] = [
      { levels: ["silent", "speech"], heard: false, text: "hi", want: "hi" },
      { levels: [undefined], heard: false, text: "hi", want: "hi" },
      { levels: ["quiet"], heard: true, text: "hi", want: "hi" },
      { levels: ["quiet"], heard: true, text: "Thank you.", want: "" },
      { levels: ["quiet"], heard: false, text: "hi", want: "" },
      { levels: ["silent", "silent"], heard: true, text: "hi", want: "" },
      { levels: [], heard: true, text: "hi", want: "hi" },
      { levels: [], heard: false, text: "hi", want: "" },
    ];
    for (const c of cases) {
      const queue = [...c.levels];
      const got = await verifyTranscriptAgainstAudio(c.text, { blobs: c.levels.map(() => blob), heardSpeech: c.heard }, async () => queue.shift(), () => undefined);
      expect(got, JSON.stringify(c)).toBe(c.want);
    }
  });
});
