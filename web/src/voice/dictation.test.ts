// The dictation controller against a scripted recording session and an editor that records what it is told.
import { describe, expect, it } from "vitest";
import type { EditorActions } from "../editor/host/types";
import type { RecordingFile, TranscriptInfo, VoiceRecordingOptions, VoiceRecordingState } from "./session";
import { DictationController, registerDictationStop, runDictationStop } from "./dictation";

class Session {
  options: VoiceRecordingOptions = {};
  state: VoiceRecordingState = { isRecording: false, isPaused: false, duration: 0, durationPrecise: 0, interrupted: false, backgrounded: false, finalizing: false };
  listeners = new Set<() => void>();
  stopped = 0;
  cancelled = 0;
  final: { text: string; info?: Partial<TranscriptInfo> } | null = { text: "" };
  async start() {}
  async stop(): Promise<RecordingFile | undefined> {
    this.stopped++;
    this.options.onAudioFile?.({ file: new File(["x"], "a.webm"), previewUrl: "blob:a", voiceDurationSeconds: 1 });
    if (this.final) this.options.onTranscript?.(this.final.text, { transcribeFailed: false, heardSpeech: true, ...this.final.info });
    return undefined;
  }
  cancel() {
    this.cancelled++;
  }
  pause() {}
  async resume() {}
  canResume() {
    return true;
  }
  getState() {
    return this.state;
  }
  subscribe(l: () => void) {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }
  interim(t: string) {
    this.options.onInterimText?.(t);
  }
}

function setup(o: { rationale?: () => Promise<boolean>; selection?: { start: number; end: number } } = {}) {
  const calls: unknown[][] = [];
  const notices: string[] = [];
  const revoked: string[] = [];
  let committed = 0;
  const editor = {
    getSelectionRange: () => o.selection ?? { start: 2, end: 5 },
    showDictation: (spec: unknown) => calls.push(["show", spec === null ? null : { ...(spec as object), onStop: typeof (spec as { onStop?: unknown }).onStop }]),
    writeDictation: (t: string) => calls.push(["write", t]),
    commitDictation: (t: string) => calls.push(["commit", t]),
  } as unknown as EditorActions;
  const session = new Session();
  const c = new DictationController({
    session,
    editor: () => editor,
    onCommitted: () => committed++,
    notify: (k) => notices.push(k),
    micRationale: o.rationale ?? (async () => true),
    stopLabel: () => "Stop dictating",
    revokeUrl: (u) => revoked.push(u),
  });
  return { c, session, calls, notices, revoked, committed: () => committed };
}

describe("dictation", () => {
  it("shows the range over the selection, writes each new interim once, commits the transcript", async () => {
    const r = setup();
    await r.c.toggle();
    expect(r.c.getPhase()).toBe("listening");
    r.session.interim(" 你好 ");
    r.session.interim("你好");
    r.session.interim("你好世界");
    r.session.final = { text: " 你好，世界 " };
    await r.c.toggle();
    expect(r.calls).toEqual([
      ["show", { from: 2, to: 5, stopLabel: "Stop dictating", onStop: "function" }],
      ["write", "你好"],
      ["write", "你好世界"],
      ["commit", "你好，世界"],
    ]);
    expect([r.c.getPhase(), r.committed(), r.revoked, r.notices]).toEqual(["idle", 1, ["blob:a"], []]);
  });

  it.each([
    ["an empty transcript commits the last interim", ["一", "一二"], { text: "" }, [["commit", "一二"]], []],
    ["nothing heard clears the range", [], { text: "  " }, [["show", null]], ["todo.composer.dictation-empty"]],
    ["nothing heard, transcription failed", [], { text: "", info: { transcribeFailed: true } }, [["show", null]], ["voice-recording.network-failed"]],
  ])("%s", async (_, interims, final, tail, notices) => {
    const r = setup();
    await r.c.toggle();
    for (const i of interims) r.session.interim(i);
    r.session.final = final;
    await r.c.stop();
    expect(r.calls.slice(1 + interims.length)).toEqual(tail);
    expect([r.notices, r.c.getPhase()]).toEqual([notices, "idle"]);
  });

  it.each([
    ["an error after two interims keeps the second", ["甲", "甲乙"], "Recorder broke", [["commit", "甲乙"]], "voice-edit.record-failed-title"],
    ["a refused microphone before any words", [], "Microphone permission denied", [["show", null]], "voice-recording.permission-denied"],
  ])("%s", async (_, interims, message, tail, notice) => {
    const r = setup();
    await r.c.toggle();
    for (const i of interims) r.session.interim(i);
    r.session.options.onError?.(new Error(message));
    expect(r.calls.slice(1 + interims.length)).toEqual(tail);
    expect([r.notices, r.c.getPhase()]).toEqual([[notice], "idle"]);
    // The session's transcript after the error is not awaited any more.
    r.session.options.onTranscript?.("晚到的", { transcribeFailed: false, heardSpeech: true });
    expect(r.calls.slice(1 + interims.length)).toEqual(tail);
  });

  it("the anchor's stop button and an interruption both stop a listening dictation", async () => {
    const r = setup();
    await r.c.toggle();
    r.session.final = null;
    runDictationStop();
    expect([r.session.stopped, r.c.getPhase()]).toEqual([1, "finishing"]);
    r.session.options.onTranscript?.("好", { transcribeFailed: false, heardSpeech: true });

    await r.c.toggle();
    r.session.state = { ...r.session.state, interrupted: true };
    for (const l of r.session.listeners) l();
    expect([r.session.stopped, r.c.getPhase()]).toEqual([2, "finishing"]);
  });

  it("a close while the rationale is asked abandons the start; unmount cancels and clears", async () => {
    let answer!: (v: boolean) => void;
    const r = setup({ rationale: () => new Promise((res) => (answer = res)) });
    const starting = r.c.toggle();
    r.c.close();
    answer(true);
    await starting;
    expect([r.c.getPhase(), r.calls]).toEqual(["idle", []]);

    const r2 = setup();
    await r2.c.toggle();
    r2.c.dispose();
    expect([r2.session.cancelled, r2.c.getPhase(), r2.calls.at(-1)]).toEqual([1, "idle", ["show", null]]);
  });

  it("a second registration replaces the first, whose release then does nothing", () => {
    const hits: string[] = [];
    const first = registerDictationStop(() => hits.push("first"));
    const second = registerDictationStop(() => hits.push("second"));
    first();
    runDictationStop();
    second();
    runDictationStop();
    expect(hits).toEqual(["second"]);
  });
});
