// One recording session: a take recorded with the recorder, live text over the realtime socket (else
// 4-second WAV segments over HTTP), and at the end the best transcript it can get: the socket's final
// text, or the whole take transcribed over HTTP when that is missing or thin; a take that cannot be
// transcribed now (offline, or the service failed after a background gap) is reported as owed.
import { isNearSilent, probeAudioLevel, recordingFileName, sliceSeconds, wavFile, type AudioLevel, type DecodedAudio, PROBE_LIMIT_BYTES } from "./audio";
import { filterFinalText, isBeepTranscript, isKnownHallucination, lastCodePoints, needsHttpFinalFallback, SegmentGate } from "./rules";
import type { ServerMessage } from "./realtime";
import type { LiveAudio } from "./recorder";

export const MIN_RECORDING_BYTES = 4_096;

export interface RecordingFile {
  file: File;
  previewUrl: string;
  voiceDurationSeconds: number;
}

export interface Gap {
  start: number;
  end: number;
}

export interface GapSplice {
  gaps: Gap[];
  texts: string[];
}

export interface TranscriptInfo {
  transcribeFailed: boolean;
  heardSpeech: boolean;
  gapSplice?: GapSplice;
}

export interface VoiceRecordingState {
  isRecording: boolean;
  isPaused: boolean;
  duration: number;
  durationPrecise: number;
  interrupted: boolean;
  backgrounded: boolean;
  finalizing: boolean;
}

export const INITIAL_STATE: VoiceRecordingState = {
  isRecording: false,
  isPaused: false,
  duration: 0,
  durationPrecise: 0,
  interrupted: false,
  backgrounded: false,
  finalizing: false,
};

export interface VoiceRecordingOptions {
  onTranscript?: (text: string, info: TranscriptInfo) => void;
  onAudioFile?: (file: RecordingFile) => void;
  onError?: (error: Error) => void;
  onRealtimeError?: (code: string) => void;
  onInterimText?: (text: string) => void;
  onSentence?: (text: string, isFinal: boolean) => void;
  onGapClosed?: () => void;
  settleTranscript?: boolean;
  lockscreenCapture?: boolean;
}

export interface RecorderLike {
  onInterrupt: (() => void) | null;
  start(): Promise<void>;
  pause(): void;
  resume(): boolean;
  stop(): Promise<Blob | undefined>;
  cancel(): void;
  getMediaStream(): MediaStream | null;
  isTrackLive(): boolean;
  getDuration(): number;
  getDurationPrecise(): number;
  /** The take encoded so far, from chunk `from` on. */
  snapshot(from?: number): LiveAudio;
}

export interface TapLike {
  start(stream: MediaStream): Promise<void>;
  pause(): void;
  resume(): void;
  flush(): void;
  stop(): void;
}

export interface ClientLike {
  onEvent: ((m: ServerMessage) => void) | null;
  start(session: string): void;
  sendPcm(bytes: Uint8Array): void;
  pause(): void;
  resume(): void;
  finish(): Promise<string>;
  isOpen(): boolean;
  close(): void;
}

export interface TranscribeOptions {
  mode: "segment" | "final";
  session?: string;
  seq?: number;
  context?: string;
  timeoutMs?: number;
}

export interface SessionDeps {
  recorderSupported(): boolean;
  workletSupported(): boolean;
  createRecorder(): RecorderLike;
  createStreamer(send: (frame: Uint8Array) => void, onStall: () => void): TapLike;
  createSegmenter(onSegment: (file: File, seq: number) => void, onStall: () => void): TapLike;
  createClient(): ClientLike;
  /** Refreshes a token about to expire, builds the address and connects. */
  connect(client: ClientLike): Promise<void>;
  transcribe(file: Blob, o: TranscribeOptions): Promise<{ text: string }>;
  online(): boolean;
  uuid(): string;
  now(): number;
  probe(blob: Blob): Promise<AudioLevel>;
  decode(blob: Blob): Promise<DecodedAudio | undefined>;
  objectUrl(blob: Blob): string;
  markGranted(): void;
  log(...args: unknown[]): void;
  setInterval(f: () => void, ms: number): unknown;
  clearInterval(h: unknown): void;
  setTimeout(f: () => void, ms: number): unknown;
  clearTimeout(h: unknown): void;
}

/** How long the live socket's handshake may take before the take goes on without it. */
export const CONNECT_TIMEOUT_MS = 15_000;

/** Checks a transcript against the loudness of its recordings: a take without a voice keeps no text. */
export async function verifyTranscriptAgainstAudio(
  text: string,
  o: { blobs: Blob[]; heardSpeech: boolean },
  probe: (b: Blob) => Promise<AudioLevel> = probeAudioLevel,
  log: (...a: unknown[]) => void = console.info,
): Promise<string> {
  if (!text) return text;
  if (o.blobs.length === 0) return o.heardSpeech ? text : "";
  const levels: AudioLevel[] = [];
  let quiet = false;
  for (const b of o.blobs) {
    const level = await probe(b);
    levels.push(level);
    if (level === undefined || level === "speech") return text;
    if (level === "quiet") quiet = true;
  }
  if (quiet) {
    if (o.heardSpeech && !isBeepTranscript(text) && !isKnownHallucination(text)) return text;
    log("[voice] 整轮文字判成没人声", { reason: "quiet", length: text.length, heardSpeech: o.heardSpeech, levels });
    return "";
  }
  log("[voice] 整轮文字判成没人声", { reason: "silent", length: text.length, heardSpeech: o.heardSpeech, levels });
  return "";
}

export class VoiceSession {
  private state: VoiceRecordingState = INITIAL_STATE;
  private listeners = new Set<() => void>();
  private generation = 0;
  private recorder: RecorderLike | null = null;
  private client: ClientLike | null = null;
  private streamer: TapLike | null = null;
  private segmenter: TapLike | null = null;
  private stream: MediaStream | null = null;
  private clock: unknown = null;
  private sessionId = "";
  // Per take.
  private committed = "";
  private interim = "";
  private finals = 0;
  private gotReady = false;
  private gotPartial = false;
  private gotDone = false;
  private fallbackStarted = false;
  private backgrounded = false;
  private hadBackgroundGap = false;
  private returnedFromBackground = false;
  private textSinceReturn = false;
  private gapStart: number | null = null;
  private gaps: Gap[] = [];
  private segmentTexts = new Map<number, string>();
  private gate = new SegmentGate();
  private context = "";

  constructor(
    private readonly deps: SessionDeps,
    public options: VoiceRecordingOptions = {},
  ) {}

  getState = (): VoiceRecordingState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get mediaStream(): MediaStream | null {
    return this.stream;
  }

  /** The running take's audio as encoded so far, from chunk `from` on (nothing when idle). */
  liveAudio(from = 0): LiveAudio | undefined {
    return this.recorder?.snapshot(from);
  }

  /** The running take's recording time now (the state's copy is refreshed every 500 ms). */
  durationNow(): number {
    return this.recorder ? this.recorder.getDurationPrecise() : this.state.durationPrecise;
  }

  canResume(): boolean {
    return !!this.recorder?.isTrackLive();
  }

  private set(patch: Partial<VoiceRecordingState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }

  private resetTake(): void {
    this.committed = this.interim = "";
    this.finals = 0;
    this.gotReady = this.gotPartial = this.gotDone = false;
    this.fallbackStarted = this.backgrounded = this.hadBackgroundGap = false;
    this.returnedFromBackground = this.textSinceReturn = false;
    this.gapStart = null;
    this.gaps = [];
    this.segmentTexts = new Map();
    this.gate = new SegmentGate();
    this.context = "";
  }

  private heardSpeech(): boolean {
    return this.gotPartial || this.finals > 0;
  }

  async start(): Promise<void> {
    if (!this.deps.recorderSupported()) {
      this.options.onError?.(new Error("Voice recording is not supported in this browser"));
      return;
    }
    const gen = ++this.generation;
    this.teardown();
    this.set({ ...INITIAL_STATE, isRecording: true });
    this.resetTake();
    try {
      const rec = this.deps.createRecorder();
      rec.onInterrupt = () => this.interrupt();
      this.recorder = rec;
      await rec.start();
      if (gen !== this.generation) return;
      this.deps.markGranted();
      this.stream = rec.getMediaStream();
      this.sessionId = this.deps.uuid();
      this.set({});
      // The clock runs from the recorder's start, not from the socket's: a slow handshake still shows time.
      this.startClock();
      if (this.stream) {
        const ok = await this.openLeg(gen);
        if (!ok && gen === this.generation) this.startFallback();
      } else this.startFallback();
    } catch (e) {
      if (gen !== this.generation) return;
      this.teardown();
      this.options.onError?.(e instanceof Error ? e : new Error("Failed to start voice recording"));
      this.set({ isRecording: false });
    }
  }

  private async openLeg(gen: number): Promise<boolean> {
    const client = this.deps.createClient();
    client.onEvent = (m) => this.handleEvent(client, m);
    try {
      // A handshake nobody answers would leave the take without live text: past the time-out the
      // segments take over, and a socket that opens later is closed.
      let timer: unknown = null;
      const opened = await Promise.race([
        this.deps.connect(client).then(() => true),
        new Promise<false>((resolve) => (timer = this.deps.setTimeout(() => resolve(false), CONNECT_TIMEOUT_MS))),
      ]).finally(() => this.deps.clearTimeout(timer));
      if (!opened) {
        client.onEvent = null;
        client.close();
        return false;
      }
      if (gen !== this.generation) {
        client.onEvent = null;
        client.close();
        return false;
      }
      client.start(this.sessionId);
      this.client = client;
      if (!this.deps.workletSupported() || !this.stream) {
        client.close();
        this.client = null;
        return false;
      }
      const streamer = this.deps.createStreamer(
        (frame) => client.sendPcm(frame),
        () => this.interrupt(),
      );
      this.streamer = streamer;
      try {
        await streamer.start(this.stream);
      } catch {
        streamer.stop();
        if (this.streamer === streamer) this.streamer = null;
        client.close();
        if (this.client === client) this.client = null;
        return false;
      }
      if (gen === this.generation && this.client === client) {
        if (this.state.isPaused || this.backgrounded) streamer.pause();
        return true;
      }
      streamer.stop();
      if (this.streamer === streamer) this.streamer = null;
      return false;
    } catch {
      if (this.client === client) this.client = null;
      client.onEvent = null;
      client.close();
      return false;
    }
  }

  private handleEvent(client: ClientLike, m: ServerMessage): void {
    if (client !== this.client) return;
    switch (m.type) {
      case "ready":
        this.gotReady = true;
        break;
      case "partial": {
        const { text, isFinal } = m as { text: string; isFinal: boolean };
        this.gotPartial = true;
        this.textSinceReturn = true;
        if (isFinal) {
          this.committed += `${text} `;
          this.interim = "";
          this.finals += 1;
        } else this.interim = text;
        this.options.onSentence?.(text, isFinal);
        this.options.onInterimText?.((this.committed + this.interim).trim());
        break;
      }
      case "done":
        this.gotDone = true;
        break;
      case "error":
        this.options.onRealtimeError?.((m as { code: string }).code);
        this.streamer?.stop();
        this.streamer = null;
        client.onEvent = null;
        client.close();
        this.client = null;
        this.startFallback();
        break;
    }
  }

  /** Outside the shells the browser's recogniser would come first; the desktop always uses segments. */
  private startFallback(): void {
    if (this.fallbackStarted) return;
    this.fallbackStarted = true;
    if (!this.stream || !this.deps.workletSupported()) return;
    const segmenter = this.deps.createSegmenter(
      (file, seq) => this.transcribeSegment(file, seq),
      () => this.interrupt(),
    );
    this.segmenter = segmenter;
    segmenter.start(this.stream).then(
      () => {
        if (this.segmenter === segmenter && this.state.isPaused) segmenter.pause();
      },
      (e) => {
        this.deps.log("[voice] segment transcription unavailable:", e);
        if (this.segmenter === segmenter) this.segmenter = null;
        segmenter.stop();
      },
    );
  }

  private transcribeSegment(file: File, seq: number): void {
    const gate = this.gate;
    if (!gate.admit(seq)) return;
    const session = this.sessionId;
    this.deps
      .transcribe(file, { mode: "segment", session, seq, timeoutMs: 30_000, context: this.context || undefined })
      .then(
        (r) => {
          if (session !== this.sessionId) return;
          gate.settle(true);
          if (r.text) this.segmentTexts.set(seq, r.text);
          const joined = [...this.segmentTexts.entries()]
            .sort((a, b) => a[0] - b[0])
            .map(([, t]) => t)
            .join("");
          this.context = lastCodePoints(joined, 200);
          this.options.onInterimText?.(joined);
        },
        () => {
          if (session !== this.sessionId) return;
          if (gate.settle(false)) {
            this.segmenter?.stop();
            this.segmenter = null;
          }
        },
      );
  }

  private startClock(): void {
    this.stopClock();
    this.clock = this.deps.setInterval(() => this.updateDuration(), 500);
  }

  private stopClock(): void {
    if (this.clock !== null) this.deps.clearInterval(this.clock);
    this.clock = null;
  }

  private updateDuration(): void {
    if (!this.recorder) return;
    this.set({ duration: this.recorder.getDuration(), durationPrecise: this.recorder.getDurationPrecise() });
  }

  /** The microphone stopped delivering (the recorder's notice or a tap's stall). */
  interrupt(): void {
    if (!this.recorder || !this.state.isRecording) return;
    this.recorder.pause();
    this.stopClock();
    this.updateDuration();
    this.segmenter?.pause();
    this.streamer?.pause();
    this.client?.pause();
    this.set({ isPaused: true, interrupted: true });
  }

  pause(): void {
    if (!this.recorder || !this.state.isRecording) return;
    this.recorder.pause();
    this.segmenter?.pause();
    this.streamer?.pause();
    this.client?.pause();
    this.stopClock();
    this.updateDuration();
    this.set({ isPaused: true });
  }

  async resume(): Promise<void> {
    const rec = this.recorder;
    if (!rec || !this.state.isRecording) return;
    if (!rec.isTrackLive() || !rec.resume()) return;
    this.segmenter?.resume();
    this.streamer?.resume();
    this.client?.resume();
    this.startClock();
    this.set({ isPaused: false, interrupted: false });
    if (this.client && !this.client.isOpen()) await this.replaceLeg();
  }

  private async replaceLeg(): Promise<void> {
    const gen = this.generation;
    const old = this.client;
    if (old) {
      old.onEvent = null;
      old.close();
    }
    this.client = null;
    this.streamer?.stop();
    this.streamer = null;
    const ok = await this.openLeg(gen);
    if (!ok && gen === this.generation) this.startFallback();
  }

  enterBackgrounded(): void {
    if (!this.recorder || !this.state.isRecording || this.state.isPaused) return;
    this.backgrounded = this.hadBackgroundGap = true;
    this.gapStart = this.recorder.getDurationPrecise();
    this.segmenter?.pause();
    this.streamer?.pause();
    this.client?.pause();
    this.set({ backgrounded: true });
  }

  async exitBackgrounded(): Promise<void> {
    if (!this.backgrounded) return;
    this.backgrounded = false;
    this.set({ backgrounded: false });
    const precise = this.recorder?.getDurationPrecise() ?? 0;
    if (this.gapStart !== null && precise > this.gapStart) this.gaps.push({ start: this.gapStart, end: precise });
    this.gapStart = null;
    this.returnedFromBackground = true;
    this.textSinceReturn = false;
    this.options.onGapClosed?.();
    if (this.state.isPaused) return;
    if (this.fallbackStarted) {
      this.segmenter?.resume();
      return;
    }
    await this.replaceLeg();
  }

  /** The page was hidden or shown again. */
  visibilityChanged(hidden: boolean): void {
    if (hidden) {
      if (this.options.lockscreenCapture) this.enterBackgrounded();
      else if (this.state.isRecording && !this.state.isPaused) {
        this.pause();
        this.set({ interrupted: true });
      }
    } else void this.exitBackgrounded();
  }

  async stop(): Promise<RecordingFile | undefined> {
    const rec = this.recorder;
    if (!rec) return undefined;
    const gen = ++this.generation;
    this.stopClock();
    this.segmenter?.flush();
    this.segmenter?.stop();
    this.segmenter = null;
    this.streamer?.flush();
    this.streamer?.stop();
    this.streamer = null;
    const whole = rec.getDuration();
    const precise = rec.getDurationPrecise();
    if (this.gapStart !== null && precise > this.gapStart) this.gaps.push({ start: this.gapStart, end: precise });
    this.gapStart = null;
    const gaps = [...this.gaps];
    this.gaps = [];
    const session = this.sessionId;
    const heard = this.heardSpeech();
    let recording: RecordingFile | undefined;
    try {
      const blob = await rec.stop();
      if (blob && blob.size >= MIN_RECORDING_BYTES) {
        const file = new File([blob], recordingFileName(new Date(this.deps.now()), blob.type), { type: blob.type });
        recording = { file, previewUrl: this.deps.objectUrl(file), voiceDurationSeconds: whole };
        this.options.onAudioFile?.(recording);
      }
      const offline = !this.deps.online();
      const client = this.client;
      const clientOpen = !!client && client.isOpen();
      const last = gaps[gaps.length - 1];
      if (
        last &&
        this.hadBackgroundGap &&
        (!clientOpen || (this.returnedFromBackground && !this.textSinceReturn && precise - last.end > 0.5))
      )
        last.end = precise;

      let text: string;
      let needWhole: boolean;
      if (client && !offline) {
        const result = await client.finish();
        client.onEvent = null;
        client.close();
        if (this.client === client) this.client = null;
        text = filterFinalText(result, heard);
        needWhole = needsHttpFinalFallback(
          { hadBackgroundGap: this.hadBackgroundGap, gotReady: this.gotReady, gotPartial: this.gotPartial, gotDone: this.gotDone, durationSeconds: whole },
          result,
        );
      } else {
        if (client) {
          client.onEvent = null;
          client.close();
        }
        this.client = null;
        text = (this.committed + this.interim).trim();
        // The live text stands for the take only when the server's recogniser accepted the session and
        // finished a sentence; a running guess, or words from a session never accepted, are no transcript.
        needWhole = !text || this.hadBackgroundGap || !this.gotReady || this.finals === 0;
      }

      let transcribeFailed = false;
      let splice: GapSplice | undefined;
      if (needWhole && recording) {
        if (offline) transcribeFailed = true;
        else {
          if (gen === this.generation) this.set({ finalizing: true });
          if (this.hadBackgroundGap && gaps.length > 0 && !this.fallbackStarted && this.finals > 0) splice = await this.transcribeGaps(blob!, gaps, session);
          if (!splice) {
            try {
              const answer = (await this.deps.transcribe(recording.file, { mode: "final", session })).text.trim();
              const drop = isBeepTranscript(answer) || (isKnownHallucination(answer) && (!!text || !heard));
              if (answer && !drop) text = answer;
              else if (!answer && this.hadBackgroundGap) transcribeFailed = true;
            } catch (e) {
              this.deps.log("[voice] whole-take transcription failed:", e);
              transcribeFailed = true;
            }
          }
        }
      }
      if (text && this.options.settleTranscript !== false) {
        const checked = await verifyTranscriptAgainstAudio(text, { blobs: recording ? [recording.file] : [], heardSpeech: heard }, this.deps.probe, this.deps.log);
        if (!checked) {
          text = "";
          transcribeFailed = false;
        }
      }
      this.options.onTranscript?.(text, { transcribeFailed: !!recording && transcribeFailed, heardSpeech: heard, ...(splice ? { gapSplice: splice } : {}) });
    } catch (e) {
      this.options.onError?.(e instanceof Error ? e : new Error("Failed to stop voice recording"));
    }
    if (gen === this.generation) {
      const duration = whole || this.state.duration;
      this.committed = this.interim = "";
      this.backgrounded = false;
      this.teardown();
      this.set({ ...INITIAL_STATE, duration });
    }
    return recording;
  }

  private async transcribeGaps(blob: Blob, all: Gap[], session: string): Promise<GapSplice | undefined> {
    const gaps = all.filter((g) => g.end - g.start >= 0.2);
    if (gaps.length === 0 || blob.size > PROBE_LIMIT_BYTES) return undefined;
    const audio = await this.deps.decode(blob);
    if (!audio) return undefined;
    const texts: string[] = [];
    for (const g of gaps) {
      const cut = sliceSeconds(audio, g);
      if (isNearSilent(cut)) {
        texts.push("");
        continue;
      }
      try {
        const t = (await this.deps.transcribe(wavFile(cut, `gap-${Math.floor(g.start * 1000)}.wav`), { mode: "final", session })).text.trim();
        if (!t) return undefined;
        texts.push(t);
      } catch {
        return undefined;
      }
    }
    return { gaps, texts };
  }

  /** Abandons the take: no file, no transcript, no callbacks. */
  cancel(): void {
    this.generation += 1;
    this.teardown();
    this.set(INITIAL_STATE);
  }

  private teardown(): void {
    this.stopClock();
    this.segmenter?.stop();
    this.segmenter = null;
    this.streamer?.stop();
    this.streamer = null;
    if (this.client) {
      this.client.onEvent = null;
      this.client.close();
    }
    this.client = null;
    this.recorder?.cancel();
    this.recorder = null;
    this.stream = null;
  }
}
