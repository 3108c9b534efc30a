// The loudness outline of a recording: 96 peaks for the bars, an envelope of 50 ms windows scaled so
// that its 95th percentile is 1, and the silent stretches that skip-silence jumps over. Two roads lead
// here: the page's own decoder hands every sample of channel 0; the shell's decoder hands only each
// window's largest sample and RMS (an hour of float samples would be 690 MB in the page). With the
// windows alone, a peak bucket's edges are rounded to whole windows, which moves an edge by at most
// 25 ms and cannot be seen in 96 bars.

export const PEAK_COUNT = 96;
const SILENCE_LEVEL = 0.06;
const SILENCE_MIN_SECONDS = 0.8;

export interface WaveformData {
  peaks: number[];
  /** One value per window; none for an all-silent recording. */
  envelope: number[] | null;
  /** Seconds per envelope window. */
  windowSeconds: number;
  silences: Array<[number, number]>;
}

/** What the shell's decoder answers: per window of `windowSamples`, the largest |sample| and the RMS. */
export interface WindowOutline {
  sampleRate: number;
  windowSamples: number;
  frames: number;
  maxima: number[];
  rms: number[];
}

export const windowLength = (sampleRate: number) => Math.max(1, Math.round(sampleRate / 20));

/** Each value divided by the largest; all zero stays zero. */
function scaleToLargest(values: number[]): number[] {
  let top = 0;
  for (const v of values) if (v > top) top = v;
  return top > 0 ? values.map((v) => v / top) : values.map(() => 0);
}

/** 96 equal buckets of the samples, each the largest absolute sample, scaled by the largest bucket. */
export function peaksFromSamples(samples: ArrayLike<number>, count = PEAK_COUNT): number[] {
  const n = samples.length;
  const out = new Array<number>(count).fill(0);
  if (n === 0) return out;
  for (let b = 0; b < count; b++) {
    const start = Math.floor((b * n) / count);
    const end = Math.max(start + 1, Math.floor(((b + 1) * n) / count));
    let top = 0;
    for (let i = start; i < end && i < n; i++) {
      const a = Math.abs(samples[i]!);
      if (a > top) top = a;
    }
    out[b] = top;
  }
  return scaleToLargest(out);
}

/** The same buckets from window maxima: each bucket's sample edges rounded to the nearest window. */
export function peaksFromWindows(outline: WindowOutline, count = PEAK_COUNT): number[] {
  const w = outline.maxima;
  const out = new Array<number>(count).fill(0);
  if (w.length === 0) return out;
  const edge = (b: number) => Math.min(w.length, Math.round(Math.floor((b * outline.frames) / count) / outline.windowSamples));
  for (let b = 0; b < count; b++) {
    const start = Math.min(edge(b), w.length - 1);
    const end = Math.max(start + 1, edge(b + 1));
    let top = 0;
    for (let i = start; i < end; i++) if (w[i]! > top) top = w[i]!;
    out[b] = top;
  }
  return scaleToLargest(out);
}

/** Root mean square of windows of round(rate / 20) samples; a shorter last window counts its own samples. */
export function windowRms(samples: ArrayLike<number>, sampleRate: number): number[] {
  const size = windowLength(sampleRate);
  const out: number[] = [];
  for (let start = 0; start < samples.length; start += size) {
    const end = Math.min(samples.length, start + size);
    let sum = 0;
    for (let i = start; i < end; i++) sum += samples[i]! * samples[i]!;
    out.push(Math.sqrt(sum / (end - start)));
  }
  return out;
}

/** Divides by the value at the 95th percentile of the sorted windows; none when that value is 0. */
export function normaliseEnvelope(rms: number[]): number[] | null {
  if (rms.length === 0) return null;
  const sorted = [...rms].sort((a, b) => a - b);
  const p95 = sorted[Math.floor((sorted.length - 1) * 0.95)]!;
  if (!(p95 > 0)) return null;
  return rms.map((v) => v / p95);
}

/** Runs of windows below 0.06 lasting at least 0.8 s, as [start, end) in seconds. */
export function silentRanges(envelope: number[] | null, windowSeconds: number): Array<[number, number]> {
  if (!envelope || !(windowSeconds > 0)) return [];
  const out: Array<[number, number]> = [];
  let from = -1;
  const close = (to: number) => {
    // a small tolerance: 16 windows of 50 ms are 0.8 s, whatever the float sum says
    if (from >= 0 && (to - from) * windowSeconds >= SILENCE_MIN_SECONDS - 1e-9) out.push([from * windowSeconds, to * windowSeconds]);
    from = -1;
  };
  for (let i = 0; i < envelope.length; i++) {
    if (envelope[i]! < SILENCE_LEVEL) {
      if (from < 0) from = i;
    } else close(i);
  }
  close(envelope.length);
  return out;
}

export function waveformFromSamples(samples: ArrayLike<number>, sampleRate: number): WaveformData {
  const envelope = normaliseEnvelope(windowRms(samples, sampleRate));
  const windowSeconds = windowLength(sampleRate) / sampleRate;
  return { peaks: peaksFromSamples(samples), envelope, windowSeconds, silences: silentRanges(envelope, windowSeconds) };
}

export function waveformFromOutline(outline: WindowOutline): WaveformData {
  const envelope = normaliseEnvelope(outline.rms);
  const windowSeconds = outline.windowSamples / outline.sampleRate;
  return { peaks: peaksFromWindows(outline), envelope, windowSeconds, silences: silentRanges(envelope, windowSeconds) };
}

/** Where playback goes for a wanted time: the end of the silent range holding it, else the time itself. */
export function skipSilence(time: number, silences: Array<[number, number]>): number {
  for (const [start, end] of silences) if (time >= start && time < end) return end;
  return time;
}

/** Bars drawn for a width: max(12, floor((width + 2) / 5)), at most the placeholder count. */
export function barCount(width: number, placeholder: number): number {
  return Math.min(placeholder, Math.max(12, Math.floor((width + 2) / 5)));
}

/** Peaks resampled to `bars` by the largest of each group; placeholder heights of 0.35 without peaks. */
export function barHeights(peaks: number[] | null, bars: number): number[] {
  if (!peaks || peaks.length === 0) return new Array<number>(bars).fill(0.35);
  const out: number[] = [];
  for (let b = 0; b < bars; b++) {
    const start = Math.floor((b * peaks.length) / bars);
    const end = Math.max(start + 1, Math.floor(((b + 1) * peaks.length) / bars));
    let top = 0;
    for (let i = start; i < end && i < peaks.length; i++) top = Math.max(top, peaks[i]!);
    out.push(Math.max(8, Math.round(100 * top)) / 100);
  }
  return out;
}
