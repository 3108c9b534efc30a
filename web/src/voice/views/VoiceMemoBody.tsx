// A voice memo's body in a list card: the transcript paper (folding like other content) with its chips
// seeking the player below it, which saves the marks pressed on it.

import { useRef, type JSX } from "react";
import { useTranslation } from "react-i18next";
import type { Attachment } from "@quorvale/proto";
import { AudioPlayer } from "../../render/media/AudioPlayer";
import { useFold } from "../../render/MemoContent";
import { seekAudioByName } from "../../render/media/registry";
import { toast } from "../../frame/toast";
import { groupVoiceSegments } from "../anchors";
import type { VoiceNoteModel } from "../voiceNote";
import { useVoiceMarks } from "./marks";
import { VoiceSummaryCard } from "../summary/VoiceSummaryCard";
import { activeSegmentAt, TranscriptPaper, useAudioTime } from "./TranscriptPaper";

export function VoiceMemoBody({ model, compact }: { model: VoiceNoteModel<Attachment>; compact?: boolean }): JSX.Element {
  const { t } = useTranslation();
  const name = model.attachment.name;
  const { marks, toggle } = useVoiceMarks(name, model.marks, () => toast.error(t("audio-player.mark-save-failed")));
  const time = useAudioTime(name);
  const segments = groupVoiceSegments(model.sentences, marks).filter((s) => s.sentences.length > 0);
  const ref = useRef<HTMLDivElement>(null);
  const fold = useFold(!!compact, ref);
  return (
    <div className="voice-memo-body flex flex-col gap-2" data-voice-memo={name}>
      {model.block && <VoiceSummaryCard summary={model.block} />}
      <div ref={ref} style={fold.style}>
        <TranscriptPaper
          sentences={model.sentences}
          marks={marks}
          activeParagraph={activeSegmentAt(segments, time)}
          onSeek={(s) => seekAudioByName(name, s)}
          alignment={model.matches ? null : model.alignment}
        />
      </div>
      {fold.folded && (
        <button type="button" className="memo-fold-toggle self-start" onClick={() => fold.setExpanded((v) => !v)}>
          {fold.expanded ? `${t("memo.show-less")} ▴` : `${t("memo.show-more")} ▾`}
        </button>
      )}
      <AudioPlayer attachment={model.attachment} layout="bar" mini marks={marks} onToggleMark={toggle} />
    </div>
  );
}
