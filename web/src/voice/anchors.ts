// Where a voice memo's paragraphs came from in its recording: speech grouped into segments (paragraph
// breaks plus the marks made while recording), the memo's own paragraphs, and a match between the two
// that is trusted only when most segments find their paragraph.

import { audioMarkerOfLine, isAiCacheLine, locateVoiceSummary } from "../format";

export interface VoiceSentence {
  text: string;
  start: number;
  end: number;
}

export interface VoiceAnchorInput {
  attachmentName: string;
  sentences: VoiceSentence[];
  marks: number[];
}

export interface VoiceSegment {
  start: number;
  end: number;
  sentences: VoiceSentence[];
  marks: number[];
}

export interface SpeechParagraph {
  head: number;
  lines: number[];
  speech: number[];
}

export interface ParagraphMatch {
  voiceByParagraph: number[];
  reliable: boolean;
}

const SILENCE_BREAK = 4;
const LONG_PARAGRAPH = 10;
const MIN_SIMILARITY = 0.7;

/** Speech grouped into segments; marks go to the segment open when they were made. */
export function groupVoiceSegments(sentences: readonly VoiceSentence[], marks: readonly number[]): VoiceSegment[] {
  const sorted = marks.filter((m) => Number.isFinite(m)).sort((a, b) => a - b);
  const out: VoiceSegment[] = [];
  // Segments that got marks before their first sentence, with the last such mark.
  const earlyMark = new Map<VoiceSegment, number>();
  let open: VoiceSegment | null = null;
  let k = 0;
  let paragraphStart = 0;
  const attach = (m: number) => {
    if (!open) {
      open = { start: m, end: m, sentences: [], marks: [] };
      out.push(open);
    }
    open.marks.push(m);
    if (open.sentences.length === 0) earlyMark.set(open, m);
  };
  sentences.forEach((s, i) => {
    while (k < sorted.length && sorted[k]! < s.start) attach(sorted[k++]!);
    if (i === 0) paragraphStart = s.start;
    else {
      const prev = sentences[i - 1]!;
      if (s.start - prev.end >= SILENCE_BREAK || prev.end - paragraphStart >= LONG_PARAGRAPH) {
        paragraphStart = s.start;
        if (open && (open as VoiceSegment).sentences.length > 0) open = null;
      }
    }
    if (!open) {
      open = { start: s.start, end: s.end, sentences: [], marks: [] };
      out.push(open);
    } else if (open.sentences.length === 0) {
      open.start = s.start;
    }
    open.sentences.push(s);
    open.end = Math.max(open.end, s.end);
    while (k < sorted.length && sorted[k]! <= s.end) attach(sorted[k++]!);
  });
  while (k < sorted.length) attach(sorted[k++]!);
  for (const [seg, last] of earlyMark) seg.end = Math.max(seg.end, last);
  return out;
}

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const HASHTAG_LINE = /^[ \t]*#[^\s#]+(?:[ \t]+#[^\s#]+)*[ \t]*$/;

function closesFence(line: string, fence: string): boolean {
  const m = /^ {0,3}(`+|~+)[ \t]*$/.exec(line);
  return !!m && m[1]![0] === fence[0] && m[1]!.length >= fence.length;
}

/** The memo's paragraphs over its lines (special lines already blanked). */
export function splitSpeechParagraphs(lines: readonly string[]): SpeechParagraph[] {
  const out: SpeechParagraph[] = [];
  let current: SpeechParagraph | null = null;
  let waiting: number[] = [];
  let fence: string | null = null;
  const addCode = (i: number) => {
    const target = current ?? out[out.length - 1];
    if (target) target.lines.push(i);
    else waiting.push(i);
  };
  lines.forEach((line, i) => {
    if (fence !== null) {
      addCode(i);
      if (closesFence(line, fence)) {
        fence = null;
        current = null;
      }
      return;
    }
    const open = FENCE_OPEN.exec(line);
    if (open) {
      fence = open[1]!;
      addCode(i);
      return;
    }
    if (line.trim() === "") {
      current = null;
      return;
    }
    if (HASHTAG_LINE.test(line)) return;
    if (!current) {
      current = { head: waiting[0] ?? i, lines: [...waiting, i], speech: [i] };
      waiting = [];
      out.push(current);
    } else {
      current.lines.push(i);
      current.speech.push(i);
    }
  });
  return out;
}

export function speechText(p: SpeechParagraph, lines: readonly string[]): string {
  return p.speech.map((i) => lines[i]).join("\n").trim();
}

const squeeze = (s: string) => s.replace(/\s+/g, "");

function codePoints(s: string): Uint32Array {
  const a = new Uint32Array(s.length);
  let n = 0;
  for (const ch of s) a[n++] = ch.codePointAt(0)!;
  return a.subarray(0, n);
}

function lcsLength(a: Uint32Array, b: Uint32Array): number {
  if (a.length < b.length) [a, b] = [b, a];
  const row = new Uint32Array(b.length + 1);
  for (let i = 0; i < a.length; i++) {
    let diag = 0;
    const c = a[i];
    for (let j = 0; j < b.length; j++) {
      const up = row[j + 1]!;
      row[j + 1] = c === b[j] ? diag + 1 : up > row[j]! ? up : row[j]!;
      diag = up;
    }
  }
  return row[b.length]!;
}

/** 2 × LCS / (sum of lengths), over code points; 1 for equal texts, 0 when one is empty. */
export function textSimilarity(a: string, b: string): number {
  if (a === b) return 1;
  const x = codePoints(a);
  const y = codePoints(b);
  if (x.length === 0 || y.length === 0) return 0;
  return (2 * lcsLength(x, y)) / (x.length + y.length);
}

/**
 * Similarities are the costly part and a keystroke changes one paragraph: they are kept per segment and
 * paragraph text, so a new document version recomputes only the paragraphs that changed.
 */
export class SimilarityCache {
  private map = new Map<string, number>();
  constructor(private readonly limit = 20_000) {}
  get(segment: number, segText: string, paraText: string): number {
    const key = `${segment}\u0000${paraText}`;
    let v = this.map.get(key);
    if (v === undefined) {
      // Cheap bound first: the LCS is at most the shorter length.
      const la = [...paraText].length;
      const lb = [...segText].length;
      v = la + lb === 0 || (2 * Math.min(la, lb)) / (la + lb) < MIN_SIMILARITY ? 0 : textSimilarity(segText, paraText);
      if (this.map.size >= this.limit) this.map.clear();
      this.map.set(key, v);
    }
    return v;
  }
}

/** A segment index per paragraph (-1 for none) and whether the match can be trusted. */
export function matchParagraphsToSegments(paragraphs: readonly string[], segments: readonly VoiceSegment[], cache?: SimilarityCache): ParagraphMatch {
  const voiceByParagraph = paragraphs.map(() => -1);
  if (paragraphs.length === 0 || segments.length === 0) return { voiceByParagraph, reliable: false };
  if (paragraphs.length === segments.length) return { voiceByParagraph: paragraphs.map((_, i) => i), reliable: true };
  const texts = paragraphs.map(squeeze);
  const sims = cache ?? new SimilarityCache();
  let cursor = 0;
  let matched = 0;
  segments.forEach((seg, j) => {
    if (cursor >= texts.length) return;
    const segText = squeeze(seg.sentences.map((s) => s.text).join(" "));
    let at = -1;
    for (let p = cursor; p < texts.length; p++) {
      if (texts[p] === segText) {
        at = p;
        break;
      }
    }
    if (at === -1) {
      let best = MIN_SIMILARITY;
      for (let p = cursor; p < texts.length; p++) {
        const s = sims.get(j, segText, texts[p]!);
        if (s >= best && (at === -1 || s > best)) {
          best = s;
          at = p;
        }
      }
    }
    if (at === -1) return;
    voiceByParagraph[at] = j;
    cursor = at + 1;
    matched++;
  });
  return { voiceByParagraph, reliable: matched >= 1 && matched * 2 >= segments.length };
}

/** The memo's lines with the summary block, audio marker lines and AI cache lines blanked. */
export function blankedLines(text: string): string[] {
  return blankLines(text.split("\n"));
}

/** The same over lines already split (changed in place and returned). */
export function blankLines(lines: string[]): string[] {
  for (let i = 0; i < lines.length; i++) if (lines[i]!.endsWith("\r")) lines[i] = lines[i]!.slice(0, -1);
  // The summary block stands at the top: only a text with its heading is read for it.
  const block = lines.some((l) => l.includes("· AI**")) ? locateVoiceSummary(lines.join("\n")) : null;
  if (block) for (let i = block.startLine - 1; i < block.endLine && i < lines.length; i++) lines[i] = "";
  for (let i = 0; i < lines.length; i++) {
    const l = lines[i]!;
    if (l.includes("<!--") && (audioMarkerOfLine(l) !== null || isAiCacheLine(l))) lines[i] = "";
  }
  return lines;
}

export interface VoiceAnchorLayout {
  paragraphs: SpeechParagraph[];
  segments: VoiceSegment[];
  match: ParagraphMatch;
}

/** Paragraphs, speech segments and their match for a text; segments without sentences take no part. */
export function layoutVoiceAnchors(lines: readonly string[], sentences: readonly VoiceSentence[], marks: readonly number[], cache?: SimilarityCache): VoiceAnchorLayout {
  const paragraphs = splitSpeechParagraphs(lines);
  const segments = groupVoiceSegments(sentences, marks).filter((s) => s.sentences.length > 0);
  const match = matchParagraphsToSegments(
    paragraphs.map((p) => speechText(p, lines)),
    segments,
    cache,
  );
  return { paragraphs, segments, match };
}

export function hasReliableVoiceMatch(text: string, sentences: readonly VoiceSentence[], marks: readonly number[]): boolean {
  if (sentences.length === 0) return false;
  return layoutVoiceAnchors(blankedLines(text), sentences, marks).match.reliable;
}

/** "m:ss" in whole seconds. */
export function anchorTimeText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}
