// The pure rules of a take's transcript: recogniser hallucinations, when the live result is too thin to
// keep, and how failing segment requests back off.

export function normalizeTranscriptForFilter(text: string): string {
  return text.replace(/[\s\p{P}\p{S}]/gu, "").toLowerCase();
}

export function isBeepTranscript(text: string): boolean {
  return /^(beep)+$/.test(normalizeTranscriptForFilter(text));
}

const HALLUCINATIONS = new Set([
  "thankyou",
  "thanksforwatching",
  "thankyouforwatching",
  "thanksforlistening",
  "thankyouforlistening",
  "谢谢观看",
  "谢谢收看",
  "感谢观看",
  "感谢收看",
  // The credit lines subtitled videos end with, which recognisers produce from silence.
  "请不吝点赞订阅转发打赏支持明镜与点点栏目",
  "字幕由amaraorg社区提供",
]);

export function isKnownHallucination(text: string): boolean {
  return HALLUCINATIONS.has(normalizeTranscriptForFilter(text));
}

/** The final text of a take after the beep and hallucination checks. */
export function filterFinalText(text: string, heardSpeech: boolean): string {
  const t = text.trim();
  if (isBeepTranscript(t) || (isKnownHallucination(t) && !heardSpeech)) return "";
  return t;
}

export interface RealtimeFlags {
  hadBackgroundGap: boolean;
  gotReady: boolean;
  gotPartial: boolean;
  gotDone: boolean;
  durationSeconds: number;
}

function letterCount(text: string): number {
  let n = 0;
  for (const ch of text) if (/[\u4e00-\u9fa5A-Za-z]/.test(ch)) n++;
  return n;
}

/** Whether the whole take must be transcribed again over HTTP after a socket take. */
export function needsHttpFinalFallback(flags: RealtimeFlags, result: string): boolean {
  if (flags.hadBackgroundGap) return true;
  if (!flags.gotReady || !flags.gotPartial || !flags.gotDone) return true;
  if (!result.trim()) return true;
  return flags.durationSeconds >= 3 && letterCount(result) < 2;
}

/** The last `n` code points of a text (the context sent with a segment). */
export function lastCodePoints(text: string, n: number): string {
  const cps = Array.from(text);
  return cps.slice(Math.max(0, cps.length - n)).join("");
}

export const MAX_SEGMENTS = 90;
export const MAX_SEGMENTS_IN_FLIGHT = 2;

/**
 * Bookkeeping of per-segment requests: which segment is sent, and the back-off after consecutive
 * failures (2 -> skip the next 3, 3 -> skip the next 6, 4 -> no more segments this take).
 */
export class SegmentGate {
  private failures = 0;
  private skip = 0;
  private inFlight = 0;
  private stopped = false;

  /** Whether this segment goes out; when true the caller must report its end with `settle`. */
  admit(seq: number): boolean {
    if (this.stopped || this.failures >= 4 || seq > MAX_SEGMENTS) return false;
    if (this.skip > 0) {
      this.skip -= 1;
      return false;
    }
    if (this.inFlight >= MAX_SEGMENTS_IN_FLIGHT) return false;
    this.inFlight += 1;
    return true;
  }

  /** Returns true when the segmenter must be stopped for the rest of the take. */
  settle(ok: boolean): boolean {
    this.inFlight = Math.max(0, this.inFlight - 1);
    if (ok) {
      this.failures = 0;
      this.skip = 0;
      return false;
    }
    this.failures += 1;
    if (this.failures >= 4) {
      this.stopped = true;
      return true;
    }
    if (this.failures === 2) this.skip = 3;
    if (this.failures === 3) this.skip = 6;
    return false;
  }

  isStopped(): boolean {
    return this.stopped;
  }
}
