// Pure audio helpers around a take: 16 kHz decimation, PCM and WAV encoding, cutting and loudness tests,
// plus the decoder (the only one that needs the platform).

export const TARGET_RATE = 16_000;
export const PROBE_LIMIT_BYTES = 10_485_760;

/** Nearest earlier sample, no filtering: cheap enough for every 100 ms flush; aliasing is fine for speech. */
export function downsampleTo16k(samples: Float32Array, rate: number): Float32Array {
  if (rate === TARGET_RATE) return samples;
  const ratio = rate / TARGET_RATE;
  const out = new Float32Array(Math.floor(samples.length / ratio));
  for (let i = 0; i < out.length; i++) out[i] = samples[Math.floor(i * ratio)];
  return out;
}

function pcmValue(x: number): number {
  const c = Math.max(-1, Math.min(1, x));
  return Math.round(c < 0 ? c * 32_768 : c * 32_767);
}

/** Signed 16-bit little-endian mono. */
export function encodePcm16(samples: Float32Array): Uint8Array {
  const out = new Uint8Array(samples.length * 2);
  const view = new DataView(out.buffer);
  for (let i = 0; i < samples.length; i++) view.setInt16(i * 2, pcmValue(samples[i]), true);
  return out;
}

export function encodeWav(samples: Float32Array, rate: number = TARGET_RATE): Uint8Array {
  const out = new Uint8Array(44 + samples.length * 2);
  const v = new DataView(out.buffer);
  const ascii = (at: number, s: string) => {
    for (let i = 0; i < s.length; i++) out[at + i] = s.charCodeAt(i);
  };
  ascii(0, "RIFF");
  v.setUint32(4, 36 + samples.length * 2, true);
  ascii(8, "WAVE");
  ascii(12, "fmt ");
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, rate, true);
  v.setUint32(28, rate * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  ascii(36, "data");
  v.setUint32(40, samples.length * 2, true);
  out.set(encodePcm16(samples), 44);
  return out;
}

export function wavFile(samples: Float32Array, name: string): File {
  return new File([encodeWav(samples) as BlobPart], name, { type: "audio/wav" });
}

export interface DecodedAudio {
  sampleRate: number;
  samples: Float32Array;
}

/** Averages the channels sample by sample. */
export function mixDown(channels: Float32Array[]): Float32Array {
  if (channels.length === 1) return channels[0];
  const n = channels.length ? channels[0].length : 0;
  const out = new Float32Array(n);
  for (const ch of channels) for (let i = 0; i < n; i++) out[i] += ch[i] / channels.length;
  return out;
}

type AudioContextCtor = new () => AudioContext;
export function audioContextType(): AudioContextCtor | undefined {
  const w = globalThis as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  return w.AudioContext ?? w.webkitAudioContext;
}

export async function decodeAudioMono(blob: Blob): Promise<DecodedAudio | undefined> {
  const Ctor = audioContextType();
  if (!Ctor) return undefined;
  let ctx: AudioContext | undefined;
  try {
    ctx = new Ctor();
    const buffer = await ctx.decodeAudioData(await blob.arrayBuffer());
    const channels: Float32Array[] = [];
    for (let c = 0; c < buffer.numberOfChannels; c++) channels.push(buffer.getChannelData(c));
    return { sampleRate: buffer.sampleRate, samples: mixDown(channels) };
  } catch {
    return undefined;
  } finally {
    void ctx?.close().catch(() => undefined);
  }
}

export function sliceSeconds(audio: DecodedAudio, range: { start: number; end: number }): Float32Array {
  const from = Math.max(0, Math.floor(range.start * audio.sampleRate));
  const to = Math.min(audio.samples.length, Math.ceil(range.end * audio.sampleRate));
  if (to <= from) return new Float32Array(0);
  return downsampleTo16k(audio.samples.slice(from, to), audio.sampleRate);
}

export function rms(samples: Float32Array): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  return Math.sqrt(sum / samples.length);
}

export function isNearSilent(samples: Float32Array): boolean {
  return samples.length === 0 || rms(samples) < 0.003;
}

export type AudioLevel = "speech" | "quiet" | "silent" | undefined;

export function levelOf(samples: Float32Array): Exclude<AudioLevel, undefined> {
  const r = rms(samples);
  return r >= 0.01 ? "speech" : r >= 0.004 ? "quiet" : "silent";
}

export async function probeAudioLevel(blob: Blob, decode = decodeAudioMono): Promise<AudioLevel> {
  if (blob.size > PROBE_LIMIT_BYTES) return undefined;
  const d = await decode(blob);
  return d ? levelOf(d.samples) : undefined;
}

const EXTENSIONS: [string, string][] = [
  ["mp4", "m4a"],
  ["m4a", "m4a"],
  ["ogg", "ogg"],
  ["wav", "wav"],
  ["mpeg", "mp3"],
  ["webm", "webm"],
];

export function audioExtensionForType(type: string): string {
  const t = type.toLowerCase();
  return EXTENSIONS.find(([key]) => t.includes(key))?.[1] ?? "webm";
}

/** "voice-2026-01-05T08-03-11-120Z.webm" for a take that ended then. */
export function recordingFileName(endedAt: Date, type: string): string {
  return `voice-${endedAt.toISOString().replace(/[:.]/g, "-")}.${audioExtensionForType(type)}`;
}

export const MIC_GRANT_KEY = "quorvale_mic_granted";

export function markMicrophoneGranted(now = Date.now()): void {
  try {
    localStorage.setItem(MIC_GRANT_KEY, String(now));
  } catch {
    // storage may be unavailable; the mark only steers a phone's rationale dialog
  }
}

export function shouldShowMicrophoneRationale(platform: string, permission: string | undefined): boolean {
  if (platform !== "android" && platform !== "harmony") return false;
  if (permission === "granted") return false;
  if (permission === "denied") return true;
  try {
    return localStorage.getItem(MIC_GRANT_KEY) === null;
  } catch {
    return true;
  }
}
