// The transcript "paper" of a voice memo: its speech in paragraphs, each led by a time chip that seeks the
// recording, marks between the sentences at their times, the paragraph being played highlighted. When the
// text was edited away from the timeline but still aligns, the memo's own paragraphs are shown instead.
// Text is drawn as text nodes with inline emphasis only.

import { Fragment, useEffect, useState, type JSX, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { subscribeAudioTime } from "../../render/media/registry";
import { anchorTimeText, groupVoiceSegments, type VoiceSegment, type VoiceSentence } from "../anchors";

const INLINE = /(\*\*[^*\n]+\*\*|__[^_\n]+__|\*[^*\n]+\*|_[^_\n]+_|`[^`\n]+`|~~[^~\n]+~~)/;

/** Inline Markdown (bold, italic, code, strike) as elements; everything else stays text. */
export function InlineText({ text }: { text: string }): JSX.Element {
  const parts = text.split(INLINE);
  return (
    <>
      {parts.map((p, i) => {
        if (i % 2 === 0) return <Fragment key={i}>{p}</Fragment>;
        if (p.startsWith("**") || p.startsWith("__")) return <strong key={i}>{p.slice(2, -2)}</strong>;
        if (p.startsWith("~~")) return <del key={i}>{p.slice(2, -2)}</del>;
        if (p.startsWith("`")) return <code key={i}>{p.slice(1, -1)}</code>;
        return <em key={i}>{p.slice(1, -1)}</em>;
      })}
    </>
  );
}

/** The index of the segment being played: the last one starting at or before the time. */
export function activeSegmentAt(segments: readonly VoiceSegment[], time: number | null): number {
  if (time === null) return -1;
  let at = -1;
  segments.forEach((s, i) => {
    if (s.start <= time) at = i;
  });
  return at;
}

/** The play position of an attachment's player, null until it reports one. */
export function useAudioTime(name: string): number | null {
  const [time, setTime] = useState<number | null>(null);
  useEffect(() => (name ? subscribeAudioTime(name, setTime) : undefined), [name]);
  return time;
}

function TimeChip({ time, active, onSeek }: { time: number; active: boolean; onSeek: (t: number) => void }) {
  return (
    <button
      type="button"
      className={`voice-paper-chip mr-2 rounded-full px-1.5 align-baseline font-mono text-[11px] ${active ? "bg-[var(--primary,#6366f1)] text-white" : "bg-secondary text-muted-foreground"}`}
      data-testid="voice-paper-time-chip"
      data-active={active ? "" : undefined}
      onClick={(e) => {
        e.stopPropagation();
        onSeek(time);
      }}
    >
      {anchorTimeText(time)}
    </button>
  );
}

function MarkChip({ time, onSeek }: { time: number; onSeek: (t: number) => void }) {
  const { t } = useTranslation();
  const text = anchorTimeText(time);
  return (
    <button
      type="button"
      className="voice-paper-mark mx-1 inline-flex items-center gap-0.5 rounded px-1 align-baseline font-mono text-[11px] text-[var(--primary,#6366f1)]"
      data-testid="voice-paper-mark"
      aria-label={t("voice-capture.mark-chip", { time: text })}
      onClick={(e) => {
        e.stopPropagation();
        onSeek(time);
      }}
    >
      <svg viewBox="0 0 24 24" width="10" height="10" aria-hidden="true">
        <path fill="currentColor" d="M6 3h12a1 1 0 0 1 1 1v17l-7-4-7 4V4a1 1 0 0 1 1-1z" />
      </svg>
      {text}
    </button>
  );
}

export interface TranscriptPaperProps {
  sentences: readonly VoiceSentence[];
  /** A sentence still being recorded, shown last and provisional. */
  openSentence?: VoiceSentence | null;
  marks: readonly number[];
  activeParagraph?: number;
  onSeek: (seconds: number) => void;
  /** The memo's own paragraphs with the segment each aligns to, when the text left the timeline. */
  alignment?: { paragraphs: string[]; voiceByParagraph: number[] } | null;
  /** Shown after a paragraph (by its index), outside the paragraph's text. */
  extras?: (paragraph: number) => ReactNode;
}

export function TranscriptPaper(p: TranscriptPaperProps): JSX.Element {
  const all = p.openSentence ? [...p.sentences, p.openSentence] : [...p.sentences];
  const segments = groupVoiceSegments(all, p.marks).filter((s) => s.sentences.length > 0);
  const active = p.activeParagraph ?? -1;
  if (p.alignment) {
    return (
      <div className="voice-paper flex flex-col gap-2" data-testid="voice-paper" data-mode="aligned">
        {p.alignment.paragraphs.map((text, i) => {
          const j = p.alignment!.voiceByParagraph[i] ?? -1;
          const seg = j >= 0 ? segments[j] : undefined;
          return (
            <Fragment key={i}>
              <p className="voice-paper-paragraph whitespace-pre-wrap">
                {seg && <TimeChip time={seg.start} active={j === active} onSeek={p.onSeek} />}
                <InlineText text={text} />
                {seg?.marks.map((m) => <MarkChip key={m} time={m} onSeek={p.onSeek} />)}
              </p>
              {p.extras?.(i)}
            </Fragment>
          );
        })}
      </div>
    );
  }
  return (
    <div className="voice-paper flex flex-col gap-2" data-testid="voice-paper" data-mode="timeline">
      {segments.map((seg, i) => {
        const marks = [...seg.marks];
        const recording = !!p.openSentence && seg.sentences.includes(p.openSentence);
        return (
          <Fragment key={i}>
            <p className="voice-paper-paragraph" data-active={i === active ? "" : undefined}>
              <TimeChip time={seg.start} active={i === active} onSeek={p.onSeek} />
              {seg.sentences.map((s, k) => {
                // marks made before the end of this sentence come first
                const before: number[] = [];
                while (marks.length && marks[0]! <= s.end) before.push(marks.shift()!);
                const provisional = s === p.openSentence;
                return (
                  <Fragment key={k}>
                    <span className={provisional ? "opacity-60" : undefined}>
                      <InlineText text={s.text} />
                    </span>
                    {before.map((m) => (
                      <MarkChip key={m} time={m} onSeek={p.onSeek} />
                    ))}{" "}
                  </Fragment>
                );
              })}
              {marks.map((m) => (
                <MarkChip key={m} time={m} onSeek={p.onSeek} />
              ))}
              {recording && <span className="voice-paper-recording ml-1 inline-block h-2 w-2 animate-pulse rounded-full bg-red-500" aria-hidden="true" />}
            </p>
            {p.extras?.(i)}
          </Fragment>
        );
      })}
    </div>
  );
}
