// The voice note of the detail view and the panes: three sliding pages (transcript, digest, structure) over
// a dock with the recording's player, which saves the marks pressed on it.

import { useMemo, useState, type JSX, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Attachment, Memo } from "@quorvale/proto";
import { AudioPlayer } from "../../render/media/AudioPlayer";
import { seekAudioByName } from "../../render/media/registry";
import { toast } from "../../frame/toast";
import { groupVoiceSegments } from "../anchors";
import type { VoiceNoteModel } from "../voiceNote";
import { VoiceSummaryCard, VoiceSummaryContent } from "../summary/VoiceSummaryCard";
import { AIGeneratedNotice } from "../../ai/AIGeneratedNotice";
import { MindmapView } from "../ai/MindmapView";
import type { VoiceAiTools } from "../ai/VoiceAiTools";
import { useVoiceMarks } from "./marks";
import { inlineAudioSlots, placeInlineAudio } from "./inlineAudio";
import { activeSegmentAt, TranscriptPaper, useAudioTime } from "./TranscriptPaper";

export type VoiceNotePageName = "transcript" | "digest" | "structure";
const PAGES: VoiceNotePageName[] = ["transcript", "digest", "structure"];

// A press on these is not a press on the text.
const NOT_TEXT = "a,button,input,textarea,select,audio,video,img,iframe,.qv-audio,[contenteditable=true],[role=button]";

export interface VoiceNotePageProps {
  memo: Memo;
  model: VoiceNoteModel<Attachment>;
  tools: VoiceAiTools;
  initialPage?: VoiceNotePageName;
  onPageChange?: (page: VoiceNotePageName) => void;
  /** Starts editing the transcript (a press on its plain text). */
  onEditTranscript?: () => void;
  /** The transcript page's content instead of the paper (a clipped article's text). */
  article?: ReactNode;
  /** Offered in the dock's menu: removes the recording from the memo. */
  onDeleteRecording?: () => void;
}

function EmptyState({ title, description, action, running, onGenerate }: { title: string; description: string; action: string; running: boolean; onGenerate: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col items-center gap-2 py-10 text-center" data-testid="voice-note-empty">
      <p className="font-medium">{t(title)}</p>
      <p className="max-w-sm text-sm text-muted-foreground">{t(description)}</p>
      <button type="button" className="mt-2 rounded-md bg-[var(--primary,#6366f1)] px-3 py-1 text-sm text-white disabled:opacity-60" disabled={running} onClick={onGenerate}>
        {running ? t("voice-note.empty.generating") : t(action)}
      </button>
    </div>
  );
}

export function VoiceNotePage(p: VoiceNotePageProps): JSX.Element {
  const { t } = useTranslation();
  const [page, setPage] = useState<VoiceNotePageName>(p.initialPage ?? "transcript");
  const name = p.model.attachment.name;
  const { marks, toggle } = useVoiceMarks(name, p.model.marks, () => toast.error(t("audio-player.mark-save-failed")));
  const time = useAudioTime(name);
  const segments = groupVoiceSegments(p.model.sentences, marks).filter((s) => s.sentences.length > 0);
  const go = (next: VoiceNotePageName) => {
    setPage(next);
    p.onPageChange?.(next);
  };
  const index = PAGES.indexOf(page);
  const summary = p.tools.summary.memo?.name === p.memo.name && p.tools.summary.result ? p.tools.summary.result : p.model.cached.summary;
  const mindmap = p.tools.mindmap.memo?.name === p.memo.name && p.tools.mindmap.result ? p.tools.mindmap.result : p.model.cached.mindmap;
  const summaryRunning = p.tools.summary.memo?.name === p.memo.name && p.tools.summary.open && p.tools.summary.status === "loading";
  const mindmapRunning = p.tools.mindmap.memo?.name === p.memo.name && p.tools.mindmap.open && p.tools.mindmap.status === "loading";

  // The memo's other recordings play inline after the paragraphs their markers follow.
  const paperParagraphs = p.model.matches || !p.model.alignment ? segments.length : p.model.alignment.paragraphs.length;
  const inline = useMemo(() => placeInlineAudio(inlineAudioSlots(p.memo.content, name), paperParagraphs), [p.memo.content, name, paperParagraphs]);
  const inlinePlayers = (at: number) => {
    const names = inline.get(at);
    if (!names) return null;
    return (
      <div className="voice-paper-inline-audio my-1 flex flex-col gap-1" data-testid="voice-paper-inline-audio">
        {names.map((n, i) => {
          const a = p.memo.attachments.find((x) => x.name === n);
          return a ? (
            <AudioPlayer key={`${n}-${i}`} attachment={a} layout="bar" />
          ) : (
            <div key={`${n}-${i}`} className="qv-media-unavailable">
              {t("memo.audio-unavailable")}
            </div>
          );
        })}
      </div>
    );
  };

  const pages: Record<VoiceNotePageName, ReactNode> = {
    transcript: (
      <div
        className="voice-note-transcript"
        onClick={(e) => {
          if ((e.target as Element).closest(NOT_TEXT) || window.getSelection()?.toString()) return;
          p.onEditTranscript?.();
        }}
      >
        {p.model.block && <VoiceSummaryCard summary={p.model.block} />}
        {p.article ?? (
          <>
            {inlinePlayers(-1)}
            <TranscriptPaper
              sentences={p.model.sentences}
              marks={marks}
              activeParagraph={activeSegmentAt(segments, time)}
              onSeek={(s) => seekAudioByName(name, s)}
              alignment={p.model.matches ? null : p.model.alignment}
              extras={inlinePlayers}
            />
          </>
        )}
      </div>
    ),
    digest: summary ? (
      <div className="voice-note-digest">
        <VoiceSummaryContent summary={summary} variant="sheet" />
        <AIGeneratedNotice className="mt-3" />
      </div>
    ) : (
      <EmptyState
        title="voice-note.empty.digest"
        description="voice-note.empty.digest-description"
        action="voice-note.empty.generate-digest"
        running={summaryRunning}
        onGenerate={() => p.tools.openSummary(p.memo)}
      />
    ),
    structure: mindmap ? (
      <MindmapView map={mindmap} onRegenerate={() => p.tools.openMindmap(p.memo, true)} />
    ) : (
      <EmptyState
        title="voice-note.empty.structure"
        description="voice-note.empty.mindmap-description"
        action="voice-note.empty.generate-mindmap"
        running={mindmapRunning}
        onGenerate={() => p.tools.openMindmap(p.memo)}
      />
    ),
  };

  return (
    <div className="voice-note flex flex-col gap-2" data-testid="voice-note" data-page={page}>
      <div role="tablist" className="flex gap-1">
        {PAGES.map((n) => (
          <button
            key={n}
            type="button"
            role="tab"
            aria-selected={n === page}
            data-testid={`voice-note-tab-${n}`}
            className={`rounded-full px-3 py-0.5 text-sm ${n === page ? "bg-secondary font-medium" : "text-muted-foreground"}`}
            onClick={() => go(n)}
          >
            {t(`voice-note.page.${n}`)}
          </button>
        ))}
      </div>
      <div style={{ overflow: "hidden" }}>
        <div style={{ display: "flex", transform: `translateX(-${index * 100}%)`, transition: "transform 300ms ease-out" }}>
          {PAGES.map((n) => (
            <section key={n} style={{ flex: "0 0 100%", minWidth: 0, padding: "0 2px" }} data-voice-page={n} aria-hidden={n !== page} inert={n !== page}>
              {pages[n]}
            </section>
          ))}
        </div>
      </div>
      <div className="voice-note-dock sticky bottom-0 rounded-lg border border-border bg-[var(--card,white)] p-2" data-voice-memo={name} aria-label={t("voice-note.dock.label")} role="region">
        <AudioPlayer attachment={p.model.attachment} layout="dock" marks={marks} onToggleMark={toggle} onDeleteAudio={p.onDeleteRecording} />
      </div>
    </div>
  );
}
