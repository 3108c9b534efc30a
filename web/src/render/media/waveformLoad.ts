// Waveforms are computed once per attachment and at most two at a time. Inside the shell a stored
// original is decoded natively (only the 50 ms outline comes back); otherwise the page decodes the
// analysis copy itself. A failed computation is forgotten so that the next view tries again.

import { invoke } from "../../platform/bridge";
import { waveformFromOutline, waveformFromSamples, type WaveformData, type WindowOutline } from "./waveform";

export interface WaveformInput {
  /** Path of the stored original, relative to the data directory (inside the shell only). */
  storedPath?: string | null;
  /** An object address of the bytes, for the page's decoder. */
  analysisUrl?: string | null;
}

export interface WaveformDeps {
  native: (path: string) => Promise<WindowOutline>;
  page: (url: string) => Promise<WaveformData>;
}

const MAX_RUNNING = 2;
let running = 0;
const waiting: Array<() => void> = [];
const cache = new Map<string, Promise<WaveformData>>();

async function inSlot<T>(job: () => Promise<T>): Promise<T> {
  if (running >= MAX_RUNNING) await new Promise<void>((resolve) => waiting.push(resolve));
  else running++;
  try {
    return await job();
  } finally {
    // the slot passes straight to the next in line, so no newcomer can slip in between
    const next = waiting.shift();
    if (next) next();
    else running--;
  }
}

async function decodeInPage(url: string): Promise<WaveformData> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const bytes = await res.arrayBuffer();
  const ctx = new OfflineAudioContext(1, 1, 44_100);
  const audio = await ctx.decodeAudioData(bytes);
  return waveformFromSamples(audio.getChannelData(0), audio.sampleRate);
}

export const defaultWaveformDeps: WaveformDeps = {
  native: (path) => invoke<WindowOutline>("audio_waveform", { path }),
  page: decodeInPage,
};

/** The waveform of an attachment, or null when there is nothing to analyse yet. */
export function loadWaveform(name: string, input: WaveformInput, deps: WaveformDeps = defaultWaveformDeps): Promise<WaveformData> | null {
  const held = cache.get(name);
  if (held) return held;
  const { storedPath, analysisUrl } = input;
  if (!storedPath && !analysisUrl) return null;
  const job = inSlot(async () => {
    if (storedPath) return waveformFromOutline(await deps.native(storedPath));
    return deps.page(analysisUrl!);
  });
  cache.set(name, job);
  job.catch(() => {
    if (cache.get(name) === job) cache.delete(name);
  });
  return job;
}

export function resetWaveforms(): void {
  cache.clear();
}
