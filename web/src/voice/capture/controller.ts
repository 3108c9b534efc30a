// The voice note: takes recorded one after another, the words live, marks, the polished note, and the
// save into a new memo whose attachments are the recordings. The draft and every take's audio are
// kept, so a reload or a crash brings the note back; the running take's audio is written while it
// grows, so a crash loses at most its last seconds.
import { markAiAssisted } from "../../format/frontmatter";
import type { PendingRecordingStore, StoredFile } from "../pendingRecordingStore";
import type { LiveAudio } from "../recorder";
import type { RecordingFile, TranscriptInfo, GapSplice, VoiceRecordingOptions, VoiceRecordingState } from "../session";
import {
  addMarks,
  DRAFT_KEY,
  insertVoiceParagraphBreaks,
  readDraft,
  readTimeline,
  spreadGapSentences,
  timelineText,
  writeDraft,
  type DraftStorage,
  type Sentence,
  type Style,
} from "./draft";

export type Phase = "idle" | "recording" | "stopped" | "empty" | "error" | "saving" | "saved";
export type PolishState = "none" | "running" | "ok" | "failed";
export type ErrorCode = "permission" | "not-supported" | "record-failed" | "save-failed";

/** How often the running take's audio is written while it grows. */
export const LIVE_AUDIO_INTERVAL_MS = 5_000;

export interface RecordingEntry extends RecordingFile {
  voiceTranscript?: string;
  pendingTranscript: boolean;
}

export interface CaptureState {
  phase: Phase;
  polish: PolishState;
  interrupted: boolean;
  restored: boolean;
  duration: number;
  raw: string;
  interim: string;
  note: string | null;
  style: Style;
  errorCode: ErrorCode | null;
  memoName: string | null;
  hasAudio: boolean;
  marks: number[];
  sentences: Sentence[];
  openSentence: Sentence | null;
}

export interface SessionLike {
  options: VoiceRecordingOptions;
  start(): Promise<void>;
  stop(): Promise<RecordingFile | undefined>;
  pause(): void;
  resume(): Promise<void>;
  cancel(): void;
  getState(): VoiceRecordingState;
  subscribe(l: () => void): () => void;
  liveAudio(from?: number): LiveAudio | undefined;
  visibilityChanged?(hidden: boolean): void;
  durationNow?(): number;
  readonly mediaStream: MediaStream | null;
}

export interface SaveFile {
  file: File;
  previewUrl: string;
  voiceTranscript?: string;
  pendingTranscript?: boolean;
  voiceMarks?: number[];
  voiceTimeline?: string;
  voiceDurationSeconds?: number;
}

export interface CreatedMemo {
  name: string;
}

export interface CaptureDeps {
  session: SessionLike;
  store: Pick<
    PendingRecordingStore,
    | "loadPendingRecordingSegments"
    | "savePendingRecordingSegment"
    | "replacePendingRecordingSegment"
    | "appendPendingRecordingSegment"
    | "clearPendingRecordingSegments"
    | "markSegmentsPending"
    | "clearSegmentsPending"
  >;
  storage: DraftStorage;
  now(): number;
  /** The visibility of the memo a save creates (the user's default). */
  visibility(): number;
  isOfflineMode(): boolean;
  uploadFiles(files: SaveFile[]): Promise<{ name: string }[]>;
  /** The server's create with the uploaded attachments; the answer goes into the query cache by the caller. */
  createMemoOnline(content: string, visibility: number, attachmentNames: string[], files: SaveFile[]): Promise<CreatedMemo>;
  /** The local store's create (a local row when offline). */
  createMemoLocal(content: string, visibility: number): Promise<CreatedMemo>;
  stageFiles(memoName: string, files: SaveFile[]): Promise<unknown>;
  /** Offline: put the locally read memo into the query cache. */
  cacheLocalMemo(name: string): Promise<void>;
  verify(text: string, blobs: Blob[], heardSpeech: boolean): Promise<string>;
  polish?(text: string, signal: AbortSignal): Promise<{ done: boolean; note: string }>;
  objectUrl(blob: Blob): string;
  revokeUrl(url: string): void;
  log(...a: unknown[]): void;
  setInterval(f: () => void, ms: number): unknown;
  clearInterval(h: unknown): void;
}

/** A controller with no take: idle, nothing heard, nothing saved. */
export const INITIAL_CAPTURE: CaptureState = {
  phase: "idle",
  polish: "none",
  interrupted: false,
  restored: false,
  duration: 0,
  raw: "",
  interim: "",
  note: null,
  style: "raw",
  errorCode: null,
  memoName: null,
  hasAudio: false,
  marks: [],
  sentences: [],
  openSentence: null,
};

function errorCodeOf(e: unknown): ErrorCode {
  const m = String((e as Error)?.message ?? e).toLowerCase();
  if (m.includes("permission")) return "permission";
  if (m.includes("not supported") || m.includes("no supported audio format")) return "not-supported";
  return "record-failed";
}

function toStored(e: RecordingEntry): StoredFile {
  return {
    name: e.file.name,
    type: e.file.type,
    blob: e.file,
    ...(e.voiceTranscript !== undefined ? { voiceTranscript: e.voiceTranscript } : {}),
    ...(e.pendingTranscript ? { pendingTranscript: true } : {}),
    voiceDurationSeconds: e.voiceDurationSeconds,
  };
}

export class VoiceCaptureController {
  private s: CaptureState = INITIAL_CAPTURE;
  private listeners = new Set<() => void>();
  private op = 0;
  private polishSeq = 0;
  private polishAbort: AbortController | null = null;
  private discarded = false;
  private stopping = false;
  private restore: Promise<void>;
  private entries: RecordingEntry[] = [];
  private takeFirstEntry = 0;
  private takeTimelineStart = 0;
  private durationBase = 0;
  private take: { transcript: string; heardSpeech: boolean; transcribeFailed: boolean; splice?: GapSplice } = { transcript: "", heardSpeech: true, transcribeFailed: false };
  // The running take's audio as stored while it grows (its segment key and how many of the recorder's
  // chunks it holds), and the writer's timer.
  private liveKey: string | undefined;
  private liveChunks = 0;
  private liveTimer: unknown = null;
  private liveWrite: Promise<void> = Promise.resolve();
  private unsubscribe: () => void;

  constructor(private readonly d: CaptureDeps) {
    this.d.session.options = this.sessionOptions();
    this.unsubscribe = this.d.session.subscribe(() => this.onSessionState());
    this.restore = this.mount();
  }

  getState = (): CaptureState => this.s;
  subscribe = (l: () => void): (() => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };
  recordings(): readonly RecordingEntry[] {
    return this.entries;
  }
  sessionState(): VoiceRecordingState {
    return this.d.session.getState();
  }
  sessionSubscribe(l: () => void): () => void {
    return this.d.session.subscribe(l);
  }
  /** The page was hidden or shown: the running take's audio is written, and the session pauses. */
  visibilityChanged(hidden: boolean): void {
    if (hidden) void this.writeLiveAudio();
    this.d.session.visibilityChanged?.(hidden);
  }
  get mediaStream(): MediaStream | null {
    return this.d.session.mediaStream;
  }
  /** Settles once the stored draft and takes have been read. */
  restored(): Promise<void> {
    return this.restore;
  }

  private set(patch: Partial<CaptureState>): void {
    this.s = { ...this.s, ...patch };
    for (const l of [...this.listeners]) l();
  }

  private sessionOptions(): VoiceRecordingOptions {
    return {
      settleTranscript: false,
      lockscreenCapture: false,
      onInterimText: (text) => {
        if (this.s.phase !== "recording") return;
        this.set({ interim: text });
        this.saveDraft();
      },
      onSentence: (text, isFinal) => this.onSentence(text, isFinal),
      onGapClosed: () => {
        const open = this.s.openSentence;
        if (open) this.set({ sentences: [...this.s.sentences, open], openSentence: null });
      },
      onAudioFile: (f) => this.onAudioFile(f),
      onTranscript: (text, info) => this.onTranscript(text, info),
      onError: (e) => this.onError(e),
    };
  }

  private sentenceTime(): number {
    return this.durationBase + this.d.session.getState().duration;
  }

  private onSentence(text: string, isFinal: boolean): void {
    if (this.s.phase !== "recording" || !text.trim()) return;
    const t = this.sentenceTime();
    const open = this.s.openSentence;
    if (!isFinal) this.set({ openSentence: { text, start: open ? open.start : t, end: t } });
    else this.set({ sentences: [...this.s.sentences, { text, start: open ? open.start : t, end: t }], openSentence: null });
  }

  private onSessionState(): void {
    const st = this.d.session.getState();
    if (st.interrupted && !this.s.interrupted) {
      this.set({ interrupted: true });
      if (this.s.phase === "recording") void this.stop();
    } else this.set({});
  }

  private async mount(): Promise<void> {
    const draft = readDraft(this.d.storage, this.d.now());
    if (draft) {
      this.set({
        phase: "stopped",
        restored: true,
        raw: draft.raw,
        note: draft.note,
        style: draft.style,
        duration: draft.duration,
        marks: draft.marks,
        sentences: readTimeline(draft.timeline),
        polish: draft.note ? "ok" : "none",
      });
    }
    const files = await this.d.store.loadPendingRecordingSegments(DRAFT_KEY);
    if (this.discarded || files.length === 0) return;
    this.entries = files.map((f) => {
      const file = new File([f.blob], f.name, { type: f.type });
      return {
        file,
        previewUrl: this.d.objectUrl(file),
        voiceDurationSeconds: f.voiceDurationSeconds ?? 0,
        ...(f.voiceTranscript !== undefined ? { voiceTranscript: f.voiceTranscript } : {}),
        pendingTranscript: !!f.pendingTranscript,
      };
    });
    const patch: Partial<CaptureState> = { hasAudio: true };
    if (!draft && this.s.phase === "idle") Object.assign(patch, { restored: true, phase: "stopped" });
    // The draft's duration counts finished takes only; a take cut by a crash still holds its stored seconds.
    const stored = this.entries.reduce((sum, e) => sum + e.voiceDurationSeconds, 0);
    if (this.s.restored && stored > this.s.duration) patch.duration = stored;
    this.set(patch);
  }

  private saveDraft(): void {
    const raw = this.s.phase === "recording" && this.s.interim ? [this.s.raw, this.s.interim].filter(Boolean).join(" ") : this.s.raw;
    writeDraft(
      this.d.storage,
      { raw, note: this.s.note, style: this.s.style, duration: this.s.duration, marks: this.s.marks, timeline: timelineText(this.s.sentences) },
      this.d.now(),
    );
  }

  private deleteDraft(): void {
    try {
      this.d.storage.remove(DRAFT_KEY);
    } catch {
      // nothing more to do
    }
  }

  private cancelPolish(): void {
    this.polishAbort?.abort();
    this.polishAbort = null;
    this.polishSeq++;
  }

  private revokeAll(): void {
    for (const e of this.entries) this.d.revokeUrl(e.previewUrl);
    this.entries = [];
  }

  start(): Promise<void> {
    const p = this.s.phase;
    if (p === "recording" || p === "saving" || p === "saved" || this.stopping) return Promise.resolve();
    return this.begin(false);
  }

  resumeSpeaking(): Promise<void> {
    const p = this.s.phase;
    if (p !== "stopped" && p !== "empty" && p !== "error") return Promise.resolve();
    return this.begin(true);
  }

  private async begin(continuing: boolean): Promise<void> {
    const op = ++this.op;
    await this.restore;
    if (op !== this.op) return;
    this.cancelPolish();
    this.take = { transcript: "", heardSpeech: true, transcribeFailed: false };
    const patch: Partial<CaptureState> = { polish: "none", note: null, style: "raw", interim: "", interrupted: false, errorCode: null, restored: false };
    if (continuing) {
      this.durationBase = this.s.duration;
      this.set(patch);
      this.saveDraft();
    } else {
      this.revokeAll();
      this.durationBase = 0;
      Object.assign(patch, { raw: "", duration: 0, memoName: null, marks: [], sentences: [], openSentence: null, hasAudio: false });
      this.set(patch);
      this.deleteDraft();
      void this.d.store.clearPendingRecordingSegments(DRAFT_KEY);
    }
    this.takeTimelineStart = this.s.sentences.length;
    this.takeFirstEntry = this.entries.length;
    this.set({ phase: "recording" });
    // The writer runs from the recorder's start, not from the end of the socket's handshake (which may
    // take seconds): a crash meanwhile would lose the take's first seconds.
    this.startLiveAudio();
    try {
      await this.d.session.start();
    } catch (e) {
      this.onError(e instanceof Error ? e : new Error("Failed to start voice recording"));
      return;
    }
    if (op === this.op && !this.d.session.getState().isRecording) this.stopLiveAudio();
  }

  // The running take's audio, written while it grows: a crash mid-take keeps all but its last seconds.
  private startLiveAudio(): void {
    this.stopLiveAudio();
    this.liveKey = undefined;
    this.liveChunks = 0;
    this.liveTimer = this.d.setInterval(() => void this.writeLiveAudio(), LIVE_AUDIO_INTERVAL_MS);
  }

  private stopLiveAudio(): void {
    if (this.liveTimer !== null) this.d.clearInterval(this.liveTimer);
    this.liveTimer = null;
  }

  /**
   * Writes the running take's new audio now (also on the exit flush and when the page is hidden): the first
   * write stores a segment, later ones append only the chunks since, so a long take costs each write what it adds.
   */
  writeLiveAudio(): Promise<void> {
    if (this.s.phase !== "recording" || this.liveTimer === null) return this.liveWrite;
    this.liveWrite = this.liveWrite.then(async () => {
      // Read when the write before has settled, so each write starts where the stored audio ends.
      if (this.liveTimer === null) return;
      const live = this.d.session.liveAudio(this.liveChunks);
      if (!live || live.blob.size === 0) return;
      const seconds = Math.floor(this.d.session.getState().durationPrecise);
      const type = live.blob.type || "audio/webm";
      let stored: boolean;
      if (this.liveKey) stored = await this.d.store.appendPendingRecordingSegment(this.liveKey, { blob: live.blob, voiceDurationSeconds: seconds });
      else {
        const file: StoredFile = {
          name: `voice-partial-${this.d.now()}.${type.includes("mp4") ? "m4a" : type.includes("ogg") ? "ogg" : "webm"}`,
          type,
          blob: live.blob,
          pendingTranscript: true,
          voiceDurationSeconds: seconds,
        };
        this.liveKey = await this.d.store.savePendingRecordingSegment(DRAFT_KEY, file);
        stored = !!this.liveKey;
      }
      // What failed is written again with the next chunks.
      if (stored) this.liveChunks = live.chunks;
    });
    return this.liveWrite;
  }

  private async dropLiveAudio(): Promise<void> {
    this.stopLiveAudio();
    await this.liveWrite;
    // The finished take replaces the partial copy: its key holds the whole take from now on.
  }

  private onAudioFile(f: RecordingFile): void {
    this.entries = [...this.entries, { ...f, pendingTranscript: true }];
    this.set({ hasAudio: true });
    const stored = toStored(this.entries[this.entries.length - 1]!);
    const key = this.liveKey;
    this.liveKey = undefined;
    this.liveWrite = this.liveWrite.then(async () => {
      if (key) await this.d.store.replacePendingRecordingSegment(key, stored);
      else await this.d.store.savePendingRecordingSegment(DRAFT_KEY, stored);
    });
  }

  private onTranscript(text: string, info: TranscriptInfo): void {
    this.take = { transcript: text, heardSpeech: info.heardSpeech ?? true, transcribeFailed: info.transcribeFailed, splice: info.gapSplice };
    if (!info.transcribeFailed) {
      const end = this.entries.length;
      for (let i = this.takeFirstEntry; i < end; i++) this.entries[i] = { ...this.entries[i]!, pendingTranscript: false };
      const first = this.takeFirstEntry;
      this.liveWrite = this.liveWrite.then(() => this.d.store.clearSegmentsPending(DRAFT_KEY, first, end));
    }
  }

  private onError(e: Error): void {
    if (this.s.phase === "idle" || this.s.phase === "saved") return;
    this.op++;
    this.stopLiveAudio();
    this.set({ interrupted: false, errorCode: errorCodeOf(e), phase: this.s.raw.trim() ? "stopped" : "error" });
  }

  addMarks(times: number[]): void {
    if (this.s.phase !== "recording" && this.s.phase !== "stopped") return;
    const next = addMarks(this.s.marks, times);
    if (!next) return;
    this.set({ marks: next });
    this.saveDraft();
  }

  /** Seconds from the start of the note to now in the running take (the total when not recording). */
  recordingTime(): number {
    if (this.s.phase !== "recording") return this.s.duration;
    return this.durationBase + (this.d.session.durationNow?.() ?? this.d.session.getState().durationPrecise);
  }

  /** A mark at the running take's recording time; none while paused. */
  markNow(): number | undefined {
    const st = this.d.session.getState();
    if (this.s.phase !== "recording" || st.isPaused) return undefined;
    const t = this.recordingTime();
    this.addMarks([t]);
    return t;
  }

  pause(): void {
    if (this.s.phase === "recording") this.d.session.pause();
  }

  resume(): Promise<void> {
    return this.s.phase === "recording" ? this.d.session.resume() : Promise.resolve();
  }

  async stop(): Promise<void> {
    if (this.s.phase !== "recording" || this.stopping) return;
    this.stopping = true;
    const op = ++this.op;
    const interrupted = this.s.interrupted || this.d.session.getState().interrupted;
    this.take = { transcript: "", heardSpeech: true, transcribeFailed: false };
    await this.dropLiveAudio();
    try {
      await this.d.session.stop();
    } catch (e) {
      this.onError(e as Error);
    }
    this.stopping = false;
    if (op !== this.op) return;
    await this.liveWrite;
    const st = this.d.session.getState();
    const total = this.durationBase + st.duration;
    let sentences = this.s.sentences;
    let transcript = this.take.transcript;
    const splice = this.take.splice;
    if (splice && !this.take.transcribeFailed) {
      const fromGaps = spreadGapSentences(
        splice.texts,
        splice.gaps.map((g) => ({ start: g.start + this.durationBase, end: g.end + this.durationBase })),
      );
      const open = this.s.openSentence;
      const takeSentences = [...sentences.slice(this.takeTimelineStart), ...fromGaps, ...(open && open.end >= open.start ? [open] : [])].sort((a, b) => a.start - b.start);
      sentences = [...sentences.slice(0, this.takeTimelineStart), ...takeSentences];
      transcript = takeSentences.map((s) => s.text).join("");
    }
    let text = (transcript.trim() ? transcript : this.s.interim).trim();
    const takeEntries = this.entries.slice(this.takeFirstEntry);
    let rejected = false;
    if (this.take.transcribeFailed) text = "";
    else if (text) {
      const checked = await this.d.verify(text, takeEntries.map((e) => e.file), this.take.heardSpeech);
      if (op !== this.op) return;
      if (!checked) rejected = true;
      text = checked;
    }
    const raw = [this.s.raw.trim(), text.trim()].filter(Boolean).join(" ");
    if (this.take.transcribeFailed || rejected) sentences = sentences.slice(0, this.takeTimelineStart);
    this.set({ duration: total, interim: "", interrupted, sentences, openSentence: null });
    if (this.take.transcribeFailed && takeEntries.length > 0) {
      for (let i = this.takeFirstEntry; i < this.entries.length; i++) this.entries[i] = { ...this.entries[i]!, pendingTranscript: true };
      void this.d.store.markSegmentsPending(DRAFT_KEY, this.takeFirstEntry);
    }
    if (!text) {
      if (this.s.raw.trim()) {
        this.set({ note: null, phase: "stopped" });
        this.saveDraft();
        return;
      }
      this.set({ polish: "none", restored: false });
      if (this.take.transcribeFailed && this.entries.length > 0) {
        if (this.s.marks.length) this.saveDraft();
        else this.deleteDraft();
        this.set({ phase: "stopped" });
        return;
      }
      this.deleteDraft();
      if (this.entries.length === 0) void this.d.store.clearPendingRecordingSegments(DRAFT_KEY);
      this.set({ phase: "empty" });
      return;
    }
    this.set({ raw, note: null, phase: "stopped" });
    this.saveDraft();
  }

  setStyle(style: Style): void {
    this.set({ style });
    this.saveDraft();
  }

  async polishNow(): Promise<void> {
    if (this.s.phase !== "stopped" || !this.s.raw.trim() || !this.d.polish) return;
    this.set({ style: "note" });
    this.polishAbort?.abort();
    const abort = new AbortController();
    this.polishAbort = abort;
    const seq = ++this.polishSeq;
    this.set({ polish: "running" });
    try {
      const r = await this.d.polish(this.s.raw, abort.signal);
      if (seq !== this.polishSeq) return;
      const note = r.done ? r.note.trim() : "";
      if (note) {
        this.set({ note, polish: "ok" });
        this.saveDraft();
      } else this.set({ polish: "failed" });
    } catch {
      if (seq === this.polishSeq) this.set({ polish: "failed" });
    }
  }

  /** The content a save writes. */
  content(): string {
    if (this.s.style === "note" && this.s.note) return markAiAssisted(this.s.note).content;
    return insertVoiceParagraphBreaks(this.s.raw, this.s.sentences);
  }

  canSave(): boolean {
    return this.s.phase === "stopped" || (this.s.phase === "recording" && this.d.session.getState().finalizing);
  }

  async save(): Promise<boolean> {
    if (!this.canSave()) return false;
    const content = this.content();
    if (!content.trim() && this.entries.length === 0) return false;
    if (this.s.phase === "recording") {
      // The last take is still being transcribed: save what there is, the server transcribes that take.
      this.set({ interim: "", openSentence: null });
      this.saveDraft();
      for (let i = this.takeFirstEntry; i < this.entries.length; i++) this.entries[i] = { ...this.entries[i]!, pendingTranscript: true };
      void this.d.store.markSegmentsPending(DRAFT_KEY, this.takeFirstEntry);
    }
    const op = ++this.op;
    this.stopping = false;
    this.set({ phase: "saving", errorCode: null });
    await this.restore;
    await this.liveWrite;
    const timeline = timelineText(this.s.sentences);
    const files: SaveFile[] = this.entries.map((e, i) => ({
      file: e.file,
      previewUrl: e.previewUrl,
      ...(e.voiceTranscript !== undefined ? { voiceTranscript: e.voiceTranscript } : {}),
      pendingTranscript: e.pendingTranscript,
      voiceDurationSeconds: e.voiceDurationSeconds,
      ...(this.s.marks.length ? { voiceMarks: i === 0 ? this.s.marks : [] } : {}),
      ...(timeline ? { voiceTimeline: i === 0 ? timeline : "" } : {}),
    }));
    const visibility = this.d.visibility();
    let name: string | undefined;
    const offline = this.d.isOfflineMode();
    if (!offline) {
      try {
        const uploaded = await this.d.uploadFiles(files);
        name = (await this.d.createMemoOnline(content, visibility, uploaded.map((a) => a.name), files)).name;
      } catch (e) {
        this.d.log("[dictation] online save failed, falling back to local:", e);
      }
    }
    if (!name) {
      try {
        const memo = await this.d.createMemoLocal(content, visibility);
        if (files.length) await this.d.stageFiles(memo.name, files);
        if (offline) await this.d.cacheLocalMemo(memo.name);
        name = memo.name;
      } catch (e) {
        this.d.log("[dictation] local save failed:", e);
      }
    }
    if (op !== this.op) return !!name;
    if (!name) {
      this.set({ phase: "stopped", errorCode: "save-failed" });
      return false;
    }
    this.cancelPolish();
    this.deleteDraft();
    await this.d.store.clearPendingRecordingSegments(DRAFT_KEY);
    this.revokeAll();
    this.set({ ...INITIAL_CAPTURE, memoName: name, phase: "saved", duration: this.s.duration });
    return true;
  }

  discard(): void {
    this.op++;
    this.discarded = true;
    this.stopping = false;
    this.cancelPolish();
    this.stopLiveAudio();
    this.d.session.cancel();
    this.revokeAll();
    this.deleteDraft();
    this.liveKey = undefined;
    void this.liveWrite.then(() => this.d.store.clearPendingRecordingSegments(DRAFT_KEY));
    this.durationBase = 0;
    this.set(INITIAL_CAPTURE);
    // A discarded note may start again; only a restore still running is ignored.
    this.restore = this.restore.then(() => {
      this.discarded = false;
    });
  }

  /** The host goes away: the draft and the stored takes stay for the next mount. */
  dispose(): void {
    this.cancelPolish();
    this.stopLiveAudio();
    this.d.session.cancel();
    for (const e of this.entries) this.d.revokeUrl(e.previewUrl);
    this.unsubscribe();
  }

  /** Whether the sidebar's live card shows. */
  hasLiveCard(): boolean {
    return this.s.restored || (this.s.phase !== "idle" && this.s.phase !== "saved");
  }
}
