// The audio helpers, the tap's buffering and stall rule, and the recorder's clock and errors, on fakes
// of the platform's audio types.
import { describe, expect, it } from "vitest";
import {
  audioExtensionForType,
  downsampleTo16k,
  encodePcm16,
  encodeWav,
  isNearSilent,
  levelOf,
  mixDown,
  probeAudioLevel,
  recordingFileName,
  shouldShowMicrophoneRationale,
  sliceSeconds,
} from "./audio";
import { FRAME_SAMPLES, PcmRealtimeStreamer, PcmSegmenter, PcmTapBase, type TapPlatform } from "./pcmTap";
import { AudioRecorder, type RecorderPlatform } from "./recorder";

const ramp = (n: number) => Float32Array.from({ length: n }, (_, i) => i);

describe("audio helpers", () => {
  it("decimates to 16 kHz by taking the nearest earlier sample", () => {
    const input = ramp(48_000);
    const at48 = downsampleTo16k(input, 48_000);
    expect(at48.length).toBe(16_000);
    expect([at48[0], at48[1], at48[2], at48[15_999]]).toEqual([0, 3, 6, 47_997]);
    expect(downsampleTo16k(input, 16_000)).toBe(input);
    expect(downsampleTo16k(ramp(44_100), 44_100).length).toBe(Math.floor(44_100 / 2.75625));
  });

  it("encodes PCM with the asymmetric scale and clamps first", () => {
    const bytes = encodePcm16(Float32Array.from([-1, 1, -2, 2, 0, 0.5, -0.5]));
    const v = new DataView(bytes.buffer);
    expect(Array.from({ length: 7 }, (_, i) => v.getInt16(i * 2, true))).toEqual([-32_768, 32_767, -32_768, 32_767, 0, 16_384, -16_384]);
  });

  it("writes a 44-byte WAV header", () => {
    const wav = encodeWav(new Float32Array(16_000).fill(0.25));
    const v = new DataView(wav.buffer);
    const text = (at: number) => String.fromCharCode(...wav.slice(at, at + 4));
    expect(wav.length).toBe(32_044);
    expect([text(0), v.getUint32(4, true), text(8), text(12), text(36), v.getUint32(40, true)]).toEqual([
      "RIFF",
      32_036,
      "WAVE",
      "fmt ",
      "data",
      32_000,
    ]);
    expect([v.getUint32(16, true), v.getUint16(20, true), v.getUint16(22, true), v.getUint32(24, true), v.getUint32(28, true)]).toEqual([
      16, 1, 1, 16_000, 32_000,
    ]);
    expect([v.getUint16(32, true), v.getUint16(34, true), v.getInt16(44, true)]).toEqual([2, 16, 8_192]);
  });

  it("mixes channels down, cuts ranges and tells levels", async () => {
    const stereo = mixDown([new Float32Array(100).fill(0.5), new Float32Array(100).fill(-0.5)]);
    expect(levelOf(stereo)).toBe("silent");
    expect(await probeAudioLevel(new Blob([new Uint8Array(4)]), async () => ({ sampleRate: 16_000, samples: stereo }))).toBe("silent");
    expect(await probeAudioLevel(new Blob([new Uint8Array(4)]), async () => undefined)).toBeUndefined();
    const levels = [0.02, 0.005, 0.002].map((a) => levelOf(new Float32Array(10).fill(a)));
    expect(levels).toEqual(["speech", "quiet", "silent"]);
    expect([isNearSilent(new Float32Array(0)), isNearSilent(new Float32Array(4).fill(0.0029)), isNearSilent(new Float32Array(4).fill(0.003))]).toEqual([
      true,
      true,
      false,
    ]);
    const audio = { sampleRate: 32_000, samples: ramp(64_000) };
    const cut = sliceSeconds(audio, { start: 0.5, end: 1.0 });
    expect([cut.length, cut[0], cut[cut.length - 1]]).toEqual([8_000, 16_000, 31_998]);
    expect(sliceSeconds(audio, { start: 1.9, end: 5 }).length).toBe(1_600);
    expect(sliceSeconds(audio, { start: 3, end: 2 }).length).toBe(0);
  });

  it("names recordings by type and end time", () => {
    const cases: [string, string][] = [
      ["audio/mp4", "m4a"],
      ["audio/x-m4a", "m4a"],
      ["audio/ogg;codecs=opus", "ogg"],
      ["audio/wav", "wav"],
      ["audio/mpeg", "mp3"],
      ["AUDIO/WEBM;codecs=opus", "webm"],
      ["", "webm"],
    ];
    for (const [type, ext] of cases) expect(audioExtensionForType(type), type).toBe(ext);
    expect(recordingFileName(new Date("2026-01-05T08:03:11.120Z"), "audio/webm")).toBe("voice-2026-01-05T08-03-11-120Z.webm");
  });

  it("never shows the microphone rationale on the desktop", () => {
    for (const p of ["granted", "denied", "prompt", undefined]) expect(shouldShowMicrophoneRationale("desktop", p)).toBe(false);
    expect(shouldShowMicrophoneRationale("android", "denied")).toBe(true);
    expect(shouldShowMicrophoneRationale("android", "granted")).toBe(false);
  });
});

// A tap with a hand-driven clock and timers; start() is bypassed, the context is faked to 48 kHz.
function tapHarness(stallAfterMs?: number) {
  let now = 0;
  const timers: { f: () => void; ms: number; next: number }[] = [];
  const platform: TapPlatform = {
    now: () => now,
    setInterval: (f, ms) => {
      const t = { f, ms, next: now + ms };
      timers.push(t);
      return t;
    },
    clearInterval: (h) => timers.splice(timers.indexOf(h as (typeof timers)[number]), 1),
  };
  const flushed: Float32Array[] = [];
  let stalls = 0;
  const tap = new PcmTapBase(100, (s) => flushed.push(s), { platform, stallAfterMs, onStall: () => stalls++ });
  const internals = tap as unknown as { ctx: { sampleRate: number; close: () => Promise<void> }; startedAt: number; lastDataAt: number };
  internals.ctx = { sampleRate: 48_000, close: async () => undefined };
  (tap as unknown as { flushTimer: unknown }).flushTimer = platform.setInterval(() => tap.flush(), 100);
  (tap as unknown as { stallTimer: unknown }).stallTimer = platform.setInterval(() => (tap as unknown as { checkStall(): void }).checkStall(), 1_000);
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = timers.filter((t) => t.next <= end).sort((a, b) => a.next - b.next)[0];
      if (!due) break;
      now = due.next;
      due.next += due.ms;
      due.f();
    }
    now = end;
  };
  return { tap, flushed, advance, stalls: () => stalls };
}

describe("PCM tap", () => {
  it("joins blocks, decimates them, and drops what arrives while paused", () => {
    const h = tapHarness();
    h.tap.receive(ramp(3));
    h.tap.receive(Float32Array.from([3, 4, 5]));
    h.advance(100);
    expect(h.flushed.map((f) => Array.from(f))).toEqual([[0, 3]]);
    h.tap.pause();
    h.tap.receive(ramp(6));
    h.tap.flush();
    h.tap.resume();
    h.advance(100);
    expect(h.flushed.length).toBe(1);
  });

  it("reports a stall once, never in the first 3 s, and restarts the window on resume", () => {
    const h = tapHarness();
    h.advance(3_000);
    expect(h.stalls()).toBe(0);
    h.advance(5_000); // 8 s without a block: not yet over the limit
    expect(h.stalls()).toBe(0);
    h.advance(1_000);
    expect(h.stalls()).toBe(1);
    h.advance(5_000);
    expect(h.stalls()).toBe(1);
    h.tap.resume();
    h.advance(8_000);
    expect(h.stalls()).toBe(1);
    h.advance(1_000);
    expect(h.stalls()).toBe(2);
  });

  it("keeps the stall away while blocks flow", () => {
    const h = tapHarness(2_000);
    for (let i = 0; i < 100; i++) {
      h.tap.receive(ramp(4_800));
      h.advance(100);
    }
    expect(h.stalls()).toBe(0);
  });

  it("sends a late flush as 100 ms frames, every sample once and in order", () => {
    // Flushes at 16 kHz: on time, one timer late by 2.5 s (a frame of it whole would pass the server's 64 KB),
    // and one a sample past a frame's length.
    for (const samples of [1_600, 40_000, 1_601]) {
      const frames: Uint8Array[] = [];
      const streamer = new PcmRealtimeStreamer((f) => frames.push(f));
      (streamer as unknown as { ctx: { sampleRate: number } }).ctx = { sampleRate: 16_000 };
      const input = Float32Array.from({ length: samples }, (_, i) => ((i % 200) - 100) / 100);
      streamer.receive(input);
      streamer.flush();
      expect(frames.map((f) => f.length), String(samples)).toEqual(
        Array.from({ length: Math.ceil(samples / FRAME_SAMPLES) }, (_, i) => 2 * Math.min(FRAME_SAMPLES, samples - i * FRAME_SAMPLES)),
      );
      expect(Math.max(...frames.map((f) => f.length))).toBeLessThanOrEqual(3_200);
      const joined = new Uint8Array(frames.reduce((n, f) => n + f.length, 0));
      frames.reduce((at, f) => (joined.set(f, at), at + f.length), 0);
      expect(Buffer.compare(joined, encodePcm16(input)), String(samples)).toBe(0);
    }
  });

  it("numbers WAV segments from 1", () => {
    const seen: [string, number, number][] = [];
    const seg = new PcmSegmenter((f, n) => seen.push([f.name, n, f.size]));
    (seg as unknown as { ctx: { sampleRate: number } }).ctx = { sampleRate: 16_000 };
    for (let i = 0; i < 2; i++) {
      seg.receive(new Float32Array(16_000));
      seg.flush();
    }
    expect(seen).toEqual([
      ["seg-1.wav", 1, 32_044],
      ["seg-2.wav", 2, 32_044],
    ]);
  });
});

// A media recorder whose state the test drives.
class FakeMediaRecorder {
  static supported = new Set(["audio/ogg;codecs=opus"]);
  static isTypeSupported(t: string) {
    return FakeMediaRecorder.supported.has(t);
  }
  state: "inactive" | "recording" | "paused" = "inactive";
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(
    _s: MediaStream,
    readonly o: { mimeType: string },
  ) {}
  get mimeType() {
    return this.o.mimeType;
  }
  start() {
    this.state = "recording";
  }
  pause() {
    this.state = "paused";
  }
  resume() {
    this.state = "recording";
  }
  stop() {
    this.state = "inactive";
    this.ondataavailable?.({ data: new Blob([new Uint8Array(5)]) });
    this.onstop?.();
  }
}

function fakeStream() {
  const track = { readyState: "live", stop() { this.readyState = "ended"; }, addEventListener() {} };
  return { getAudioTracks: () => [track], getTracks: () => [track] } as unknown as MediaStream;
}

function recorderHarness(getUserMedia: RecorderPlatform["getUserMedia"] = async () => fakeStream()) {
  let now = 1_000;
  const rec = new AudioRecorder({ MediaRecorder: FakeMediaRecorder as unknown as typeof MediaRecorder, getUserMedia, now: () => now });
  return { rec, at: (t: number) => (now = t), inner: () => (rec as unknown as { recorder: FakeMediaRecorder }).recorder };
}

describe("AudioRecorder", () => {
  it("leaves pauses out of the clock, also a pause still running at stop", async () => {
    const h = recorderHarness();
    await h.rec.start();
    h.at(3_000);
    h.rec.pause();
    h.at(10_000);
    expect(h.rec.getDurationPrecise()).toBe(2);
    expect(h.rec.resume()).toBe(true);
    h.at(11_500);
    expect([h.rec.getDurationPrecise(), h.rec.getDuration()]).toEqual([3.5, 3]);
    h.rec.pause();
    h.at(20_000);
    const blob = await h.rec.stop();
    expect([blob?.type, blob?.size, h.rec.isRecording()]).toEqual(["audio/ogg;codecs=opus", 5, false]);
  });

  it("pauses and resumes only in the media recorder's matching state", async () => {
    const h = recorderHarness();
    await h.rec.start();
    h.inner().state = "paused";
    h.rec.pause();
    expect(h.rec.isPaused()).toBe(false);
    h.inner().state = "recording";
    h.rec.pause();
    h.inner().state = "inactive";
    expect(h.rec.resume()).toBe(false);
    expect(h.rec.isPaused()).toBe(true);
  });

  it("turns start failures into plain messages", async () => {
    const named = (name: string, message = "x") => Object.assign(new Error(message), { name });
    const cases: [unknown, string][] = [
      [named("NotAllowedError"), "Microphone permission denied"],
      [named("PermissionDeniedError"), "Microphone permission denied"],
      [named("NotFoundError"), "No microphone found"],
      [named("AbortError", "device busy"), "Failed to start audio recording: device busy"],
      ["nope", "Failed to start audio recording"],
    ];
    for (const [thrown, message] of cases) {
      const h = recorderHarness(async () => {
        throw thrown;
      });
      await expect(h.rec.start()).rejects.toThrow(message);
    }
    FakeMediaRecorder.supported = new Set();
    await expect(recorderHarness().rec.start()).rejects.toThrow("No supported audio format found");
    FakeMediaRecorder.supported = new Set(["audio/ogg;codecs=opus"]);
    const none = new AudioRecorder({ now: Date.now });
    await expect(none.start()).rejects.toThrow("MediaRecorder API is not supported in this browser");
  });
});
