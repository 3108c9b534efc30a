// A voice memo as the views need it: which audio attachment is its recording, the transcript body of its
// text, its sentences and marks, and the summary and mind map kept inside the text.

import { audioMarkerOfLine, readAiCache, removeAiCacheLines, stripVoiceSummaryBlock, parseVoiceSummary, type MindMap, type VoiceSummary } from "../format";
import { readTimeline } from "./capture/draft";
import { layoutVoiceAnchors, type VoiceAnchorInput, type VoiceSentence } from "./anchors";

export interface VoiceAttachmentLike {
  name: string;
  type: string;
  voiceTimeline?: string;
  voiceMarks?: readonly number[];
}

const isAudio = (a: VoiceAttachmentLike) => a.type.toLowerCase().startsWith("audio/");
const squeeze = (s: string) => s.replace(/\s+/g, "");

/** The memo text without the summary block, AI cache lines and audio marker lines. */
export function transcriptBody(content: string): string {
  const text = stripVoiceSummaryBlock(removeAiCacheLines(content));
  return text
    .split("\n")
    .filter((l) => audioMarkerOfLine(l.replace(/\r$/, "")) === null)
    .join("\n")
    .trim();
}

/** The recording: the audio whose timeline is the transcript, else the first with a timeline, else the first audio. */
export function voiceAttachmentOf<A extends VoiceAttachmentLike>(content: string, attachments: readonly A[]): A | undefined {
  const audio = attachments.filter(isAudio);
  if (audio.length === 0) return undefined;
  const withTimeline = audio.filter((a) => readTimeline(a.voiceTimeline).length > 0);
  if (withTimeline.length > 1) {
    const body = squeeze(transcriptBody(content));
    const same = withTimeline.find((a) => squeeze(readTimeline(a.voiceTimeline).map((s) => s.text).join("")) === body);
    if (same) return same;
  }
  return withTimeline[0] ?? audio[0];
}

/** The chip input of a memo's editor, or null when its recording has no timeline. */
export function voiceAnchorInputOf(content: string, attachments: readonly VoiceAttachmentLike[]): VoiceAnchorInput | null {
  const a = voiceAttachmentOf(content, attachments);
  const sentences: VoiceSentence[] = a ? readTimeline(a.voiceTimeline) : [];
  if (!a || sentences.length === 0) return null;
  return { attachmentName: a.name, sentences, marks: [...(a.voiceMarks ?? [])].filter(Number.isFinite) };
}

export interface CachedVoiceAi {
  summary: VoiceSummary | null;
  mindmap: MindMap | null;
}

/** The cached summary and mind map: the cache line first, else a summary block written in the text. */
export function cachedVoiceAi(content: string): CachedVoiceAi {
  const cache = readAiCache(content);
  return { summary: cache?.summary ?? parseVoiceSummary(content), mindmap: cache?.mindmap ?? null };
}

/** A mark toggle: a mark within 0.6 s of the time goes, otherwise the time is added (sorted). */
export function toggleMark(marks: readonly number[], time: number): number[] {
  const near = marks.findIndex((m) => Math.abs(m - time) <= 0.6);
  if (near !== -1) return marks.filter((_, i) => i !== near);
  return [...marks, time].sort((a, b) => a - b);
}

export interface VoiceNoteModel<A extends VoiceAttachmentLike = VoiceAttachmentLike> {
  attachment: A;
  sentences: VoiceSentence[];
  marks: number[];
  /** The transcript body of the text. */
  content: string;
  /** The text is the timeline's (white space aside). */
  matches: boolean;
  /** When it is not: the memo's paragraphs and the segment of each (-1 for none), if they align reliably. */
  alignment: { paragraphs: string[]; voiceByParagraph: number[] } | null;
  cached: CachedVoiceAi;
  /** A summary block written in the text (shown as its card). */
  block: VoiceSummary | null;
}

/** The voice note of a memo, or null when it has no audio with a timeline. */
export function voiceNoteModel<A extends VoiceAttachmentLike>(content: string, attachments: readonly A[], marks?: readonly number[]): VoiceNoteModel<A> | null {
  const attachment = voiceAttachmentOf(content, attachments);
  const sentences = attachment ? readTimeline(attachment.voiceTimeline) : [];
  if (!attachment || sentences.length === 0) return null;
  const own = [...(marks ?? attachment.voiceMarks ?? [])].filter(Number.isFinite).sort((a, b) => a - b);
  const body = transcriptBody(content);
  const matches = squeeze(body) === squeeze(sentences.map((s) => s.text).join(""));
  let alignment: VoiceNoteModel["alignment"] = null;
  if (!matches) {
    const lines = body.split("\n");
    const { paragraphs, match } = layoutVoiceAnchors(lines, sentences, own);
    if (match.reliable) alignment = { paragraphs: paragraphs.map((p) => p.lines.map((i) => lines[i]).join("\n")), voiceByParagraph: match.voiceByParagraph };
  }
  return { attachment, sentences, marks: own, content: body, matches, alignment, cached: cachedVoiceAi(content), block: parseVoiceSummary(content) };
}

/**
 * The voice note of a clipped article that carries a recording: its transcript page shows the article, so
 * the recording need not have a timeline. Null without audio.
 */
export function clipVoiceNoteModel<A extends VoiceAttachmentLike>(content: string, attachments: readonly A[]): VoiceNoteModel<A> | null {
  const attachment = voiceAttachmentOf(content, attachments);
  if (!attachment) return null;
  const marks = [...(attachment.voiceMarks ?? [])].filter(Number.isFinite).sort((a, b) => a - b);
  return {
    attachment,
    sentences: readTimeline(attachment.voiceTimeline),
    marks,
    content: transcriptBody(content),
    matches: false,
    alignment: null,
    cached: cachedVoiceAi(content),
    block: parseVoiceSummary(content),
  };
}
