// The voice note's text side: the sentence timeline, the draft kept in local storage, marks, the gap
// sentences spread over their spans and the paragraph breaks a saved transcript gets from its timeline.

export const DRAFT_KEY = "quorvale.dictation-draft.v1";
export const DRAFT_LIFETIME_MS = 604_800_000;

export interface Sentence {
  text: string;
  start: number;
  end: number;
}

export type Style = "raw" | "note";

export interface VoiceDraft {
  version: 1;
  raw: string;
  note: string | null;
  style: Style;
  duration: number;
  marks: number[];
  timeline: string;
  liveActivityStartedAt: number | null;
  updatedAt: number;
}

export function timelineText(sentences: Sentence[]): string {
  return sentences.length === 0 ? "" : JSON.stringify({ sentences });
}

export function readTimeline(text: string | undefined | null): Sentence[] {
  if (!text) return [];
  try {
    const v = JSON.parse(text) as { sentences?: unknown };
    if (!v || !Array.isArray(v.sentences)) return [];
    return v.sentences.filter(
      (s): s is Sentence =>
        !!s &&
        typeof (s as Sentence).text === "string" &&
        (s as Sentence).text.trim() !== "" &&
        Number.isFinite((s as Sentence).start) &&
        Number.isFinite((s as Sentence).end),
    );
  } catch {
    return [];
  }
}

export interface DraftStorage {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
}

export function writeDraft(storage: DraftStorage, d: Omit<VoiceDraft, "version" | "updatedAt" | "liveActivityStartedAt">, now: number): void {
  if (!d.raw.trim() && d.marks.length === 0) return;
  const draft: VoiceDraft = {
    version: 1,
    raw: d.raw,
    note: d.note,
    style: d.style,
    duration: Math.max(0, Math.round(d.duration)),
    marks: d.marks,
    timeline: d.timeline,
    liveActivityStartedAt: null,
    updatedAt: now,
  };
  try {
    storage.set(DRAFT_KEY, JSON.stringify(draft));
  } catch (e) {
    console.error("[dictation] draft not written:", e);
  }
}

export function readDraft(storage: DraftStorage, now: number): VoiceDraft | undefined {
  let v: Partial<VoiceDraft> & Record<string, unknown>;
  try {
    const text = storage.get(DRAFT_KEY);
    if (!text) return undefined;
    v = JSON.parse(text) as typeof v;
  } catch {
    return undefined;
  }
  if (!v || typeof v !== "object" || v.version !== 1 || typeof v.raw !== "string") return undefined;
  if (v.style !== "raw" && v.style !== "note") return undefined;
  if (v.note !== null && typeof v.note !== "string") return undefined;
  if (!Number.isFinite(v.duration) || !Number.isFinite(v.updatedAt)) return undefined;
  const marks = (Array.isArray(v.marks) ? v.marks : []).filter((m): m is number => typeof m === "number" && Number.isFinite(m) && m >= 0).sort((a, b) => a - b);
  if (!v.raw.trim() && marks.length === 0) return undefined;
  if (now - (v.updatedAt as number) > DRAFT_LIFETIME_MS) {
    try {
      storage.remove(DRAFT_KEY);
    } catch {
      // nothing more to do
    }
    return undefined;
  }
  const note = typeof v.note === "string" && v.note.trim() ? v.note : null;
  return {
    version: 1,
    raw: v.raw,
    note,
    style: v.style === "note" && note ? "note" : "raw",
    duration: v.duration as number,
    marks,
    timeline: typeof v.timeline === "string" ? v.timeline : "",
    liveActivityStartedAt: null,
    updatedAt: v.updatedAt as number,
  };
}

/** Adds the times not within 0.05 s of an existing mark; answers the new list, or nothing when unchanged. */
export function addMarks(marks: number[], times: number[]): number[] | undefined {
  const out = [...marks];
  let changed = false;
  for (const t of times) {
    if (!Number.isFinite(t) || t < 0) continue;
    if (out.some((m) => Math.abs(m - t) < 0.05)) continue;
    out.push(t);
    changed = true;
  }
  return changed ? out.sort((a, b) => a - b) : undefined;
}

const TERMINATORS = "。！？!?；;…";

function cutSentences(text: string): string[] {
  const out: string[] = [];
  const re = new RegExp(`[^${TERMINATORS}\\n\\r]+[${TERMINATORS}]*`, "gu");
  for (const m of text.matchAll(re)) {
    const s = m[0].trim();
    if (s) out.push(s);
  }
  return out;
}

/** Each gap's text cut into sentences that share the gap's span by their length in code points. */
export function spreadGapSentences(texts: string[], gaps: { start: number; end: number }[]): Sentence[] {
  const out: Sentence[] = [];
  gaps.forEach((gap, i) => {
    const text = texts[i] ?? "";
    const length = gap.end - gap.start;
    if (!text || length <= 0) return;
    const parts = cutSentences(text);
    const total = parts.reduce((n, p) => n + Array.from(p).length, 0);
    if (total === 0) return;
    let at = gap.start;
    parts.forEach((p, k) => {
      const end = k === parts.length - 1 ? gap.end : at + (length * Array.from(p).length) / total;
      out.push({ text: p, start: at, end });
      at = end;
    });
  });
  return out;
}

/** Offsets in `raw` where each sentence starts, matching non-space characters; nothing when one does not match. */
function locate(raw: string, sentences: Sentence[]): number[] | undefined {
  const offsets: number[] = [];
  let at = 0;
  for (const s of sentences) {
    const chars = Array.from(s.text.replace(/\s+/g, ""));
    while (at < raw.length && /\s/.test(raw[at]!)) at++;
    const start = at;
    for (const ch of chars) {
      while (at < raw.length && /\s/.test(raw[at]!)) at++;
      if (!raw.startsWith(ch, at)) return undefined;
      at += ch.length;
    }
    offsets.push(start);
  }
  return offsets;
}

/** An empty line before a sentence after 4 s of silence, or when the paragraph has run 10 s. */
export function insertVoiceParagraphBreaks(raw: string, sentences: Sentence[]): string {
  if (sentences.length < 2) return raw;
  const offsets = locate(raw, sentences);
  if (!offsets) return raw;
  const breaks: number[] = [];
  let paragraphStart = sentences[0]!.start;
  for (let i = 1; i < sentences.length; i++) {
    const prev = sentences[i - 1]!;
    const cur = sentences[i]!;
    if (cur.start - prev.end >= 4 || prev.end - paragraphStart >= 10) {
      breaks.push(offsets[i]!);
      paragraphStart = cur.start;
    }
  }
  let out = raw;
  for (const off of breaks.reverse()) {
    let from = off;
    while (from > 0 && /\s/.test(out[from - 1]!)) from--;
    out = `${out.slice(0, from)}\n\n${out.slice(off)}`;
  }
  return out;
}

/** "m:ss" of a time in seconds (marks). */
export function markTimeText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** "h:mm:ss" of a time in seconds, for the ruler and the durations. */
export function clockText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return `${h}:${String(m).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;
}
