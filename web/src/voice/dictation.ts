// Dictation into an editor: the words appear where the cursor is while the user speaks (replacing the
// selection) and become ordinary text, one undo step, when dictation ends. The editor keeps the range and its
// stop button; this controller drives the recording session and feeds the range.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import i18n from "i18next";
import type { EditorActions } from "../editor/host/types";
import { VoiceSession, type RecordingFile, type TranscriptInfo } from "./session";
import { defaultSessionDeps } from "./useVoiceRecording";
import type { SessionLike } from "../composer/voiceEdit/controller";

// ---------------------------------------------------------------- the stop handler

let stopHandler: (() => void) | null = null;

/** Makes `handler` what the anchor's stop button calls; the release clears it only while it is still this one. */
export function registerDictationStop(handler: () => void): () => void {
  stopHandler = handler;
  return () => {
    if (stopHandler === handler) stopHandler = null;
  };
}

/** What the anchor's stop button does. */
export function runDictationStop(): void {
  stopHandler?.();
}

// ---------------------------------------------------------------- the controller

export type DictationPhase = "idle" | "listening" | "finishing";

export interface DictationDeps {
  session: SessionLike & { subscribe?(l: () => void): () => void };
  editor(): EditorActions | null;
  onCommitted(): void;
  notify(key: string): void;
  /** Whether to go on after explaining the microphone (granted at once on the desktop). */
  micRationale(): Promise<boolean>;
  stopLabel(): string;
  revokeUrl(url: string): void;
}

const PERMISSION_DENIED = "Microphone permission denied";

export class DictationController {
  private phase: DictationPhase = "idle";
  private active = false;
  private awaiting = false;
  private lastInterim = "";
  private ops = 0;
  private release: (() => void) | null = null;
  private listeners = new Set<() => void>();
  private unwatch: (() => void) | null = null;

  constructor(private readonly d: DictationDeps) {
    d.session.options = {
      settleTranscript: true,
      onInterimText: (text) => this.interim(text),
      onTranscript: (text, info) => this.transcript(text, info),
      onAudioFile: (file: RecordingFile) => d.revokeUrl(file.previewUrl),
      onError: (e) => this.error(e),
    };
  }

  getPhase = (): DictationPhase => this.phase;

  subscribe = (l: () => void): (() => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };

  isRecording(): boolean {
    return this.phase !== "idle";
  }

  private setPhase(p: DictationPhase): void {
    this.phase = p;
    for (const l of [...this.listeners]) l();
  }

  async toggle(): Promise<void> {
    if (this.phase === "listening") return this.stop();
    if (this.phase !== "idle") return;
    const editor = this.d.editor();
    if (!editor) return;
    const op = ++this.ops;
    if (!(await this.d.micRationale()) || op !== this.ops) return;
    const sel = editor.getSelectionRange();
    this.lastInterim = "";
    this.active = true;
    this.awaiting = true;
    this.setPhase("listening");
    editor.showDictation({ from: Math.min(sel.start, sel.end), to: Math.max(sel.start, sel.end), stopLabel: this.d.stopLabel(), onStop: runDictationStop });
    this.release?.();
    this.release = registerDictationStop(() => void this.stop());
    // An interrupted take ends the dictation as a stop would.
    this.unwatch?.();
    this.unwatch =
      this.d.session.subscribe?.(() => {
        if (this.phase === "listening" && this.d.session.getState().interrupted) void this.stop();
      }) ?? null;
    await this.d.session.start();
  }

  async stop(): Promise<void> {
    if (this.phase !== "listening") return;
    this.active = false;
    this.setPhase("finishing");
    await this.d.session.stop();
  }

  /** Abandons a start still waiting for the rationale and stops a listening dictation. */
  close(): void {
    this.ops++;
    void this.stop();
  }

  dispose(): void {
    this.ops++;
    this.active = false;
    this.awaiting = false;
    this.d.session.cancel();
    if (this.phase !== "idle") this.d.editor()?.showDictation(null);
    this.finish();
  }

  private interim(text: string): void {
    const t = text.trim();
    if (!this.active || t === this.lastInterim) return;
    this.lastInterim = t;
    this.d.editor()?.writeDictation(t);
  }

  private transcript(text: string, info: TranscriptInfo): void {
    if (!this.awaiting) return;
    const final = (text.trim() || this.lastInterim).trim();
    const editor = this.d.editor();
    if (final) {
      editor?.commitDictation(final);
      this.reset();
      this.d.onCommitted();
      return;
    }
    editor?.showDictation(null);
    this.reset();
    this.d.notify(info.transcribeFailed ? "voice-recording.network-failed" : "todo.composer.dictation-empty");
  }

  private error(e: Error): void {
    if (this.phase === "idle") return;
    const editor = this.d.editor();
    // Whatever was shown stays, as committed text.
    if (this.lastInterim) editor?.commitDictation(this.lastInterim);
    else editor?.showDictation(null);
    this.reset();
    this.d.notify(e.message === PERMISSION_DENIED ? "voice-recording.permission-denied" : "voice-edit.record-failed-title");
  }

  private reset(): void {
    this.active = false;
    this.awaiting = false;
    this.finish();
  }

  private finish(): void {
    this.release?.();
    this.release = null;
    this.unwatch?.();
    this.unwatch = null;
    this.setPhase("idle");
  }
}

/** One dictation controller for a composer's editor; `notify` shows a message key. */
export function useDictation(o: { editor: () => EditorActions | null; notify(key: string): void; onCommitted?(): void }) {
  const props = useRef(o);
  props.current = o;
  const controller = useMemo(
    () =>
      new DictationController({
        session: new VoiceSession(defaultSessionDeps()),
        editor: () => props.current.editor(),
        onCommitted: () => {
          if (props.current.onCommitted) props.current.onCommitted();
          // The on-screen keyboard goes away with the focus.
          else (document.activeElement as HTMLElement | null)?.blur?.();
        },
        notify: (key) => props.current.notify(key),
        micRationale: async () => true,
        stopLabel: () => i18n.t("editor.grid-dictate-stop"),
        revokeUrl: (u) => URL.revokeObjectURL(u),
      }),
    [],
  );
  useEffect(() => () => controller.dispose(), [controller]);
  const phase = useSyncExternalStore(controller.subscribe, controller.getPhase, controller.getPhase);
  return useMemo(
    () => ({ isRecording: phase !== "idle", toggle: () => void controller.toggle(), stop: () => void controller.stop(), close: () => controller.close(), micRationale: async () => true }),
    [phase, controller],
  );
}
