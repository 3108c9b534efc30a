// Taps the microphone in parallel with the recorder: the "pcm-tap" worklet of the stream's shared graph
// posts raw blocks, which are joined, decimated to 16 kHz and handed on at a fixed interval (frames for
// the live socket, WAV segments for per-segment transcription). A tap that gets no blocks for too long
// reports a stall.
import { audioContextType, downsampleTo16k, encodePcm16, wavFile } from "./audio";
import { MicGraph } from "./micGraph";

export { PCM_TAP_MODULE } from "./micGraph";

export interface TapPlatform {
  AudioContext?: new () => AudioContext;
  AudioWorkletNode?: typeof AudioWorkletNode;
  now: () => number;
  setInterval: (f: () => void, ms: number) => unknown;
  clearInterval: (h: unknown) => void;
}

function defaultPlatform(): TapPlatform {
  return {
    AudioContext: audioContextType(),
    AudioWorkletNode: typeof AudioWorkletNode === "undefined" ? undefined : AudioWorkletNode,
    now: Date.now,
    setInterval: (f, ms) => setInterval(f, ms),
    clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
  };
}

export interface TapOptions {
  onStall?: () => void;
  stallAfterMs?: number;
  platform?: TapPlatform;
}

export class PcmTapBase {
  private ctx: AudioContext | null = null;
  private graph: MicGraph | null = null;
  private unlisten: (() => void) | null = null;
  private blocks: Float32Array[] = [];
  private count = 0;
  private flushTimer: unknown = null;
  private stallTimer: unknown = null;
  private paused = false;
  private startedAt = 0;
  private lastDataAt = 0;
  private stallFired = false;
  private readonly onStall?: () => void;
  private readonly stallAfterMs: number;
  private readonly platform: TapPlatform;

  constructor(
    private readonly intervalMs: number,
    private readonly onFlush: (samples16k: Float32Array) => void,
    options: TapOptions = {},
  ) {
    this.onStall = options.onStall;
    this.stallAfterMs = options.stallAfterMs ?? 8_000;
    this.platform = options.platform ?? defaultPlatform();
  }

  isSupported(): boolean {
    return !!this.platform.AudioWorkletNode && !!this.platform.AudioContext;
  }

  async start(stream: MediaStream): Promise<void> {
    if (!this.platform.AudioContext || !this.platform.AudioWorkletNode) throw new Error("audio worklet unavailable");
    const graph = MicGraph.acquire(stream, this.platform);
    this.graph = graph;
    this.ctx = graph.ctx;
    try {
      const unlisten = await graph.listen((block) => this.receive(block));
      if (this.graph !== graph) {
        // Stopped while the worklet loaded.
        unlisten();
        return;
      }
      this.unlisten = unlisten;
    } catch (e) {
      if (this.graph === graph) this.stop();
      throw e;
    }
    this.clearTimers();
    this.flushTimer = this.platform.setInterval(() => this.flush(), this.intervalMs);
    this.startedAt = this.lastDataAt = this.platform.now();
    this.stallFired = false;
    this.stallTimer = this.platform.setInterval(() => this.checkStall(), 1_000);
  }

  /** @internal the worklet's message handler */
  receive(block: Float32Array): void {
    if (this.paused || !(block instanceof Float32Array)) return;
    this.blocks.push(block);
    this.count += block.length;
  }

  pause(): void {
    this.paused = true;
  }

  resume(): void {
    this.paused = false;
    this.lastDataAt = this.platform.now();
    this.stallFired = false;
  }

  flush(): void {
    if (!this.ctx || this.paused || this.count === 0) return;
    const joined = new Float32Array(this.count);
    let at = 0;
    for (const b of this.blocks) {
      joined.set(b, at);
      at += b.length;
    }
    this.blocks = [];
    this.count = 0;
    const out = downsampleTo16k(joined, this.ctx.sampleRate);
    this.lastDataAt = this.platform.now();
    this.onFlush(out);
  }

  private checkStall(): void {
    if (this.paused || this.stallFired) return;
    const now = this.platform.now();
    if (now - this.startedAt < 3_000) return;
    if (now - this.lastDataAt > this.stallAfterMs) {
      this.stallFired = true;
      this.onStall?.();
    }
  }

  private clearTimers(): void {
    if (this.flushTimer !== null) this.platform.clearInterval(this.flushTimer);
    if (this.stallTimer !== null) this.platform.clearInterval(this.stallTimer);
    this.flushTimer = this.stallTimer = null;
  }

  stop(): void {
    this.clearTimers();
    this.unlisten?.();
    // The graph closes with its last user (the meter or another tap may still be on it).
    this.graph?.release();
    this.ctx = this.graph = this.unlisten = null;
    this.blocks = [];
    this.count = 0;
    this.paused = false;
  }
}

/** The most samples one socket frame carries: 100 ms at 16 kHz (3,200 bytes). */
export const FRAME_SAMPLES = 1_600;

/**
 * 100 ms frames of raw PCM for the live socket. A flush that gathered more (the page's timers ran late,
 * a busy page can hold them for seconds) goes out as several frames: the server takes messages of up to
 * 64 KB and closes the socket on a larger one, which would end the live text for the rest of the take.
 */
export class PcmRealtimeStreamer extends PcmTapBase {
  constructor(send: (frame: Uint8Array) => void, options: TapOptions = {}) {
    super(
      100,
      (s) => {
        for (let at = 0; at < s.length; at += FRAME_SAMPLES) send(encodePcm16(s.subarray(at, at + FRAME_SAMPLES)));
      },
      options,
    );
  }
}

/** 4-second WAV segments for per-segment transcription, numbered from 1. */
export class PcmSegmenter extends PcmTapBase {
  private seq = 0;
  constructor(onSegment: (file: File, seq: number) => void, options: TapOptions = {}) {
    super(
      4_000,
      (s) => {
        this.seq += 1;
        onSegment(wavFile(s, `seg-${this.seq}.wav`), this.seq);
      },
      options,
    );
  }
}
