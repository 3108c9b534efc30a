// What the composer shows of a spoken command: the recording indicator above the editor, and in place of the
// toolbar the tray of the running phase, the dictation notice with its style switch and template fill, or the
// audio-saved notice.
import { useContext, useState, type ReactNode } from "react";
import { QueryClientContext } from "@tanstack/react-query";
import { AuthContext } from "../../api/session/AuthProvider";
import { useTranslation } from "react-i18next";
import { TemplateFillButton } from "../../templates/TemplateFill";
import { useMicrophoneLevel } from "../../voice/useMicrophoneLevel";
import type { VoiceEditHandle } from "./useVoiceEdit";

const BARS = 32;

/** The level history: a new value enters at the right, never below 0.05. */
export function pushLevel(levels: number[], level: number): number[] {
  return [...levels.slice(1), Math.max(0.05, Math.min(1, level))];
}

export function elapsedText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export function VoiceRecordingIndicator({ voice }: { voice: VoiceEditHandle }) {
  const { t } = useTranslation();
  const [levels, setLevels] = useState<number[]>(() => Array(BARS).fill(0.05));
  const meta = voice.recordingMeta;
  useMicrophoneLevel(voice.mediaStream, (level) => setLevels((l) => pushLevel(l, level)), { paused: meta.isPaused, intervalMs: 100 });
  return (
    <div className="flex items-center gap-3 rounded-md bg-secondary/60 px-3 py-2" data-testid="voice-edit-indicator">
      <div className="flex h-6 flex-1 items-center gap-[2px]" aria-hidden="true">
        {levels.map((level, i) => (
          <span key={i} className="w-[3px] rounded-full bg-primary" style={{ height: `${Math.max(0.075, level) * 100}%`, opacity: 0.18 + 0.62 * level }} />
        ))}
      </div>
      <span className="flex items-center gap-1.5 text-xs tabular-nums text-muted-foreground">
        <span className={`h-2 w-2 rounded-full bg-red-500 ${meta.isPaused ? "" : "animate-pulse"}`} />
        {elapsedText(meta.duration)}
      </span>
      {meta.interrupted && (
        <span className="flex items-center gap-2 text-xs" data-testid="voice-edit-interrupted">
          {t("voice-recording.interrupted", { duration: elapsedText(meta.duration) })}
          {meta.canResume && (
            <button type="button" className="rounded px-2 py-0.5 hover:bg-secondary" onClick={meta.resume}>
              {t("voice-recording.resume")}
            </button>
          )}
          <button type="button" className="rounded px-2 py-0.5 hover:bg-secondary" onClick={voice.stop}>
            {t("voice-recording.finish-keep")}
          </button>
        </span>
      )}
    </div>
  );
}

/**
 * The notice's template fill. The templates are the signed-in user's: a composer mounted outside the session and
 * the query cache offers none rather than failing.
 */
function DictationTemplateFill({ voice, source }: { voice: VoiceEditHandle; source: string }) {
  const auth = useContext(AuthContext);
  const queries = useContext(QueryClientContext);
  if (!auth || !queries) return null;
  // The template gets what was said, not the tidied note.
  return <TemplateFillButton source={source} onApply={(text, missing, label) => voice.applyDictationTemplate(text, missing, label)} compact />;
}

const ERROR_TEXTS: Record<string, [string, string]> = {
  pin_failed: ["voice-edit.pin-failed-title", "voice-edit.pin-failed-desc"],
  record_failed: ["voice-edit.record-failed-title", "voice-edit.record-failed-desc"],
  text_too_long: ["voice-edit.text-too-long-title", "voice-edit.text-too-long-desc"],
  ai_disabled: ["voice-edit.ai-disabled-title", "voice-edit.ai-disabled-desc"],
  timeout: ["voice-edit.timeout-title", "voice-edit.timeout-desc"],
};

/** The tray for the current phase, or null when the toolbar shows as usual. */
export function voiceEditTray(voice: VoiceEditHandle, offline: boolean, t: (key: string, o?: Record<string, unknown>) => string): ReactNode | null {
  const dismiss = (
    <button type="button" className="rounded-md px-2 py-1 text-xs hover:bg-secondary" data-testid="voice-edit-dismiss" onClick={voice.discard}>
      {t("voice-edit.dismiss")}
    </button>
  );
  const card = (phase: string, title: string, desc: ReactNode, actions: ReactNode = dismiss) => (
    <div className="flex w-full items-center gap-3 rounded-md bg-secondary/60 px-3 py-2 text-sm" data-testid="voice-edit-tray" data-phase={phase} role="status">
      <div className="min-w-0 flex-1">
        <div className="font-medium" data-testid="voice-edit-title">
          {title}
        </div>
        {desc && (
          <div className="truncate text-xs text-muted-foreground" data-testid="voice-edit-desc">
            {desc}
          </div>
        )}
      </div>
      {actions}
    </div>
  );
  switch (voice.phase) {
    case "idle":
      return null;
    case "recording":
      return card(
        "recording",
        t(offline ? "voice-edit.listening-offline" : "voice-edit.listening"),
        voice.liveTranscript || t(offline ? "voice-edit.offline-hint" : "voice-edit.listening-hint"),
        <span className="flex items-center gap-1">
          <button type="button" className="rounded-md px-2 py-1 text-xs hover:bg-secondary" onClick={voice.cancel}>
            {t("voice-edit.cancel")}
          </button>
          <button
            type="button"
            className="rounded-md px-2 py-1 text-xs hover:bg-secondary"
            onClick={voice.recordingMeta.isPaused ? voice.recordingMeta.resume : voice.recordingMeta.pause}
          >
            {t(voice.recordingMeta.isPaused ? "voice-recording.resume" : "voice-edit.pause")}
          </button>
          <button type="button" className="rounded-md bg-primary px-2 py-1 text-xs text-primary-foreground" data-testid="voice-edit-stop" onClick={voice.stop}>
            {t("voice-edit.stop")}
          </button>
        </span>,
      );
    case "transcribing":
      return card("transcribing", t("voice-edit.transcribing"), null, null);
    case "resolving":
      return card("resolving", t("voice-edit.resolving"), null, dismiss);
    case "unresolved":
      return card(
        "unresolved",
        t("voice-edit.unresolved-title"),
        <>
          {voice.unresolvedReason && <span data-testid="voice-edit-reason">{voice.unresolvedReason} </span>}
          {voice.heard && <span>{t("voice-edit.heard", { text: voice.heard })}</span>}
        </>,
      );
    case "stale":
      return card("stale", t("voice-edit.stale-title"), t("voice-edit.stale-desc"));
    case "noop":
      return card("noop", t("voice-edit.noop-title"), t(voice.noopPinned ? "voice-edit.noop-already-pinned" : "voice-edit.noop-already-unpinned"));
    case "error": {
      const [title, desc] = ERROR_TEXTS[voice.errorCode ?? ""] ?? ["voice-edit.failed-title", "voice-edit.failed-desc"];
      return card("error", t(title), t(desc));
    }
    case "applied": {
      if (voice.audioSaved)
        return card("audio-saved", t("voice-edit.audio-saved-title"), t(offline ? "voice-edit.audio-saved-desc" : "voice-edit.audio-saved-desc-online"));
      const d = voice.dictation;
      if (!d) return null;
      const styleButton = (style: "verbatim" | "note", label: string, disabled: boolean) => (
        <button
          type="button"
          role="radio"
          aria-checked={d.style === style}
          data-polish-style={style}
          disabled={disabled}
          className={`rounded px-2 py-0.5 text-xs disabled:opacity-40 ${d.style === style ? "bg-card shadow-sm" : "hover:bg-secondary"}`}
          onClick={() => voice.setStyle(style)}
        >
          {label}
        </button>
      );
      return card(
        d.polishing ? "polishing" : "dictated",
        t(d.polishing ? "voice-edit.polishing" : offline ? "voice-edit.dictated-offline" : "voice-edit.dictated"),
        null,
        <span className="flex items-center gap-2">
          <span role="radiogroup" aria-label={t("voice-polish.style-group")} className="flex items-center gap-0.5 rounded-md bg-secondary p-0.5">
            {styleButton("verbatim", t("voice-polish.style-verbatim"), false)}
            {styleButton("note", t("voice-polish.style-note"), d.polishing || !d.result?.draft)}
          </span>
          <DictationTemplateFill voice={voice} source={d.raw} />
          {dismiss}
        </span>,
      );
    }
  }
}
