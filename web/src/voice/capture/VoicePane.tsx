// The voice pane of the workspace: status, the scrolling level display, the live transcript with its
// marks, receipts of restored or failed notes, and the keys (Space stops, P pauses, M marks, Escape asks).
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useMicrophoneLevel } from "../useMicrophoneLevel";
import { clockText, markTimeText, type Sentence } from "./draft";
import { useVoiceCapture, type VoiceCaptureValue } from "./captureContext";

export const PX_PER_SECOND = 36;
const BUCKET_PX = 5;
const MARK_LABEL_MS = 1_400;
/** Level samples come every 50 ms. */
const SAMPLE_MS = 50;
/**
 * The display moves in steps of one bar (5 px, about 139 ms) and draws only when it has moved: each draw
 * costs a composite of the whole window (under software compositing most of a take's CPU).
 */
export const STEP_SECONDS = BUCKET_PX / PX_PER_SECOND;

/** The recording time the display shows: `now` down to its step, so bars, ticks and marks move a bar at a time. */
export function displayTime(now: number): number {
  return Math.floor(now / STEP_SECONDS) * STEP_SECONDS;
}

export interface LevelSample {
  t: number;
  level: number;
}

/** Bars of the level display: the highest level per 5-pixel bucket, newest at the centre. */
export function levelBars(samples: LevelSample[], now: number, width: number): { x: number; level: number }[] {
  const centre = width / 2;
  const buckets = new Map<number, number>();
  for (const s of samples) {
    const x = centre - (now - s.t) * PX_PER_SECOND;
    if (x < 0 || x > centre) continue;
    const b = Math.floor(x / BUCKET_PX);
    buckets.set(b, Math.max(buckets.get(b) ?? 0, s.level));
  }
  return [...buckets.entries()].sort((a, b) => a[0] - b[0]).map(([b, level]) => ({ x: b * BUCKET_PX, level }));
}

function LevelDisplay({ v }: { v: VoiceCaptureValue }) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const samples = useRef<LevelSample[]>([]);
  const drawnAt = useRef(-1);
  const paused = v.session.isPaused;
  const marks = useRef(v.state.marks);
  marks.current = v.state.marks;
  // The box and colour, read when the canvas is laid out or resized, not per draw: reading them while
  // the clock's text has just changed would force a style and layout pass ten times a second.
  const box = useRef<{ w: number; h: number; colour: string } | null>(null);
  const draw = useCallback(() => {
    const c = canvas.current;
    if (!c || !box.current) return;
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    const { w, h } = box.current;
    if (c.width !== Math.round(w * ratio)) c.width = Math.round(w * ratio);
    if (c.height !== Math.round(h * ratio)) c.height = Math.round(h * ratio);
    const g = c.getContext("2d");
    if (!g) return;
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, w, h);
    const now = displayTime(v.controller.recordingTime());
    drawnAt.current = now;
    const keep = w / 2 / PX_PER_SECOND;
    samples.current = samples.current.filter((s) => now - s.t <= keep);
    const base = h * 0.36;
    g.fillStyle = box.current.colour;
    for (const bar of levelBars(samples.current, now, w)) {
      const bh = Math.max(1.5, bar.level * 0.3 * h);
      g.globalAlpha = paused ? 0.35 : 0.4 + 0.6 * bar.level;
      g.fillRect(bar.x, base - bh / 2, 3, bh);
    }
    g.globalAlpha = 0.5;
    g.font = "10px sans-serif";
    const first = Math.ceil((now - keep * 2) * 2) / 2;
    // Ticks up to the play-head: the right half is time not yet recorded.
    for (let t = Math.max(0, first); t <= now; t += 0.5) {
      const x = w / 2 - (now - t) * PX_PER_SECOND;
      const long = Math.round(t * 2) % 4 === 0;
      g.fillRect(x, h - (long ? 12 : 6), 1, long ? 12 : 6);
      if (long) g.fillText(clockText(t), x + 2, h - 14);
    }
    g.globalAlpha = 1;
    for (const m of marks.current) {
      const x = w / 2 - (now - m) * PX_PER_SECOND;
      if (x < 0 || x > w) continue;
      g.fillRect(x, 4, 1, base);
      g.fillRect(x, 4, 7, 5);
    }
    g.globalAlpha = 1;
    g.fillRect(w / 2, 0, 1, h);
  }, [v.controller, paused]);
  useMicrophoneLevel(
    v.controller.mediaStream,
    (level) => {
      const t = v.controller.recordingTime();
      samples.current.push({ t, level });
      if (displayTime(t) !== drawnAt.current) draw();
    },
    { paused, intervalMs: SAMPLE_MS },
  );
  useLayoutEffect(() => {
    const c = canvas.current;
    if (!c) return;
    const measure = () => {
      box.current = { w: c.clientWidth, h: c.clientHeight, colour: getComputedStyle(c).color || "#e11d48" };
      draw();
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(c);
    return () => observer.disconnect();
  }, [draw]);
  useEffect(() => {
    draw();
  }, [draw, v.state.marks]);
  // A layer of its own: a draw repaints the canvas only, not the part of the page under it.
  return <canvas ref={canvas} data-testid="voice-level" className="block h-24 w-full text-rose-500 [will-change:transform]" aria-hidden />;
}

/** Finished sentences, the open one and the live text, in paragraphs broken at the marks. */
function Transcript({ v }: { v: VoiceCaptureValue }) {
  const { state } = v;
  const box = useRef<HTMLDivElement | null>(null);
  const follow = useRef(true);
  const parts: { text: string; start: number }[] = state.sentences.map((s: Sentence) => ({ text: s.text, start: s.start }));
  if (state.openSentence) parts.push({ text: state.openSentence.text, start: state.openSentence.start });
  const paragraphs: string[][] = [[]];
  let markIndex = 0;
  for (const p of parts) {
    let broke = false;
    while (markIndex < state.marks.length && state.marks[markIndex]! <= p.start) {
      markIndex++;
      broke = true;
    }
    if (broke && paragraphs[paragraphs.length - 1]!.length) paragraphs.push([]);
    paragraphs[paragraphs.length - 1]!.push(p.text);
  }
  const live = state.phase === "recording" && !state.openSentence && state.interim ? state.interim : "";
  const plain = parts.length === 0 ? [state.raw, state.phase === "recording" ? state.interim : ""].filter(Boolean).join(" ") : "";
  useLayoutEffect(() => {
    const el = box.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  });
  return (
    <div
      ref={box}
      data-testid="voice-transcript"
      className="min-h-0 flex-1 overflow-y-auto px-6 py-4 text-base leading-relaxed"
      onScroll={(e) => {
        const el = e.currentTarget;
        follow.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 40;
      }}
    >
      {parts.length > 0
        ? paragraphs.map((p, i) => (
            <p key={i} className="mb-3">
              {p.join(" ")}
            </p>
          ))
        : plain && <p className="mb-3">{plain}</p>}
      {live && parts.length > 0 && <p className="opacity-60">{live}</p>}
    </div>
  );
}

function Dialog(props: { title: string; body: string; actions: { label: string; testId: string; onClick(): void; primary?: boolean }[]; onDismiss(): void }) {
  const ref = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    ref.current?.querySelector<HTMLButtonElement>("button")?.focus();
    return () => before?.focus?.();
  }, []);
  return (
    <div className="absolute inset-0 z-10 flex items-center justify-center bg-black/30" data-testid="voice-dialog">
      <div
        ref={ref}
        role="alertdialog"
        aria-label={props.title}
        className="w-80 rounded-lg bg-background p-5 shadow-lg"
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            props.onDismiss();
          } else if (e.key === "Tab") {
            const buttons = [...(ref.current?.querySelectorAll("button") ?? [])];
            const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
            const next = buttons[(i + (e.shiftKey ? -1 : 1) + buttons.length) % buttons.length];
            e.preventDefault();
            next?.focus();
          }
          e.stopPropagation();
        }}
      >
        <h3 className="mb-2 font-semibold">{props.title}</h3>
        <p className="mb-4 text-sm opacity-70">{props.body}</p>
        <div className="flex justify-end gap-2">
          {props.actions.map((a) => (
            <button key={a.testId} type="button" data-testid={a.testId} className={`rounded px-3 py-1 text-sm ${a.primary ? "bg-rose-600 text-white" : "border"}`} onClick={a.onClick}>
              {a.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

const ERROR_KEYS: Record<string, string> = {
  permission: "voice-recording.permission-denied",
  "not-supported": "voice-recording.not-supported",
  "save-failed": "voice-capture.save-failed",
  "record-failed": "voice-recording.start-failed",
};

export function statusKey(v: Pick<VoiceCaptureValue, "state" | "session">): string {
  const { state, session } = v;
  if (state.phase === "stopped" && state.restored && !state.interrupted) return "voice-capture.state-recorded";
  if (session.finalizing) return "voice-capture.backfilling";
  if (state.phase === "recording") return session.isPaused ? "voice-capture.state-paused" : "voice-capture.state-recording";
  if (state.phase === "saving") return "voice-recording.saving";
  if (state.phase === "saved") return "voice-capture.state-saved";
  if (state.phase === "empty" || state.phase === "error") return "voice-capture.state-empty";
  return "voice-capture.state-recorded";
}

export function badgeKey(v: Pick<VoiceCaptureValue, "state" | "session">): string {
  const { state, session } = v;
  if (state.errorCode === "save-failed") return "voice-capture.badge-failed";
  if (state.restored) return "voice-capture.badge-restored";
  if (state.phase === "saving") return "voice-capture.badge-saving";
  if (state.phase === "recording") return session.isPaused ? "voice-capture.badge-paused" : "voice-capture.badge-recording";
  if (state.phase === "empty" || state.phase === "error") return "voice-capture.state-empty";
  return "voice-capture.badge-restored";
}

export function VoicePane({ onClose }: { onClose(): void }) {
  const { t } = useTranslation();
  const v = useVoiceCapture();
  const [dialog, setDialog] = useState<"recording" | "draft" | null>(null);
  const [markLabel, setMarkLabel] = useState<string | null>(null);
  const root = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    if (!v) return;
    v.setPaneShown(true);
    root.current?.focus({ preventScroll: true });
    return () => v.setPaneShown(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [v?.setPaneShown]);

  useEffect(() => {
    if (!markLabel) return;
    const timer = setTimeout(() => setMarkLabel(null), MARK_LABEL_MS);
    return () => clearTimeout(timer);
  }, [markLabel]);

  if (!v) return null;
  const { state, session, controller } = v;
  const recording = state.phase === "recording";
  const backfilling = session.finalizing;

  const discardAndClose = () => {
    setDialog(null);
    controller.discard();
    onClose();
  };
  const askClose = () => {
    if (state.phase === "saving" || state.phase === "saved") {
      if (state.phase === "saved") onClose();
      return;
    }
    if (recording) setDialog("recording");
    else if (state.phase === "stopped" && (state.raw.trim() || state.hasAudio || state.marks.length)) setDialog("draft");
    else discardAndClose();
  };
  const mark = () => {
    if (backfilling) return;
    const at = controller.markNow();
    if (at !== undefined) setMarkLabel(t("voice-capture.marked-toast", { time: markTimeText(at) }));
  };
  const togglePause = () => {
    if (!recording) return;
    if (session.isPaused) void controller.resume();
    else controller.pause();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.ctrlKey || e.metaKey || e.altKey || dialog) return;
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (key === "Escape") askClose();
    else if (key === " " && recording) void controller.stop();
    else if (key === "p") togglePause();
    else if (key === "m") mark();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  const receipt = state.phase === "stopped" && (state.errorCode === "save-failed" || state.restored);
  const errorKey = state.errorCode ? (ERROR_KEYS[state.errorCode] ?? "voice-recording.error") : null;
  let hint: ReactNode = null;
  if (state.phase === "empty" || state.phase === "error") hint = t(errorKey ?? "voice-capture.empty-hint");
  else if (state.phase === "stopped" && !state.raw.trim() && state.hasAudio) hint = t("voice-capture.audio-only-hint");

  return (
    <div ref={root} tabIndex={-1} className="relative flex h-full flex-col outline-none" data-testid="voice-pane" data-phase={state.phase} onKeyDown={onKeyDown}>
      <div className="flex items-center gap-2 px-6 pt-4">
        <h2 className="text-lg font-semibold">{t("voice-capture.title")}</h2>
        <span className="rounded bg-rose-600/10 px-2 py-0.5 text-xs text-rose-600" data-testid="voice-badge">
          {t(badgeKey(v))}
        </span>
        <span className="flex-1" />
        <span className="text-sm opacity-70" data-testid="voice-status">
          {t(statusKey(v))} · {clockText(recording ? controller.recordingTime() : state.duration)}
        </span>
        <button type="button" className="ml-2 text-sm" data-testid="voice-close" aria-label={t("voice-capture.close")} onClick={askClose}>
          ✕
        </button>
      </div>
      {recording && <LevelDisplay v={v} />}
      {markLabel && (
        <div className="px-6 text-sm text-rose-600" data-testid="voice-mark-label">
          {markLabel}
        </div>
      )}
      {receipt && (
        <div className="mx-6 mt-4 rounded border p-3" data-testid="voice-receipt">
          <div className="font-medium">{t(state.errorCode === "save-failed" ? "voice-capture.receipt-failed-title" : "voice-capture.receipt-restored-title")}</div>
          <div className="text-sm opacity-70">{state.errorCode === "save-failed" ? t("voice-capture.save-failed") : t("voice-capture.receipt-sub", { count: state.marks.length })}</div>
        </div>
      )}
      <Transcript v={v} />
      {hint && (
        <p className="px-6 pb-2 text-sm opacity-70" data-testid="voice-hint">
          {hint}
        </p>
      )}
      <div className="flex items-center gap-2 border-t px-6 py-3">
        {recording ? (
          <>
            <button type="button" data-testid="voice-pause" className="rounded border px-3 py-1 text-sm" onClick={togglePause}>
              {t(session.isPaused ? "voice-capture.resume" : "voice-capture.pause")}
            </button>
            <button type="button" data-testid="voice-mark" className="rounded border px-3 py-1 text-sm" disabled={session.isPaused} onClick={mark}>
              {t("voice-capture.mark")}
            </button>
            <span className="flex-1 text-xs opacity-50">{t("voice-capture.keys-hint")}</span>
            <button type="button" data-testid="voice-stop" className="rounded bg-rose-600 px-3 py-1 text-sm text-white" onClick={() => void controller.stop()}>
              {t("voice-capture.stop")}
            </button>
          </>
        ) : receipt || state.phase === "stopped" ? (
          <>
            <button type="button" data-testid="voice-receipt-discard" className="rounded border px-3 py-1 text-sm" onClick={discardAndClose}>
              {t("voice-capture.receipt-discard")}
            </button>
            <span className="flex-1" />
            <button type="button" data-testid="voice-receipt-save" className="rounded bg-rose-600 px-3 py-1 text-sm text-white" onClick={() => void controller.save()}>
              {t(state.errorCode === "save-failed" ? "voice-capture.receipt-retry" : "voice-capture.receipt-save")}
            </button>
          </>
        ) : null}
      </div>
      {dialog === "recording" && (
        <Dialog
          title={t("voice-capture.discard-title")}
          body={t("voice-capture.discard-body")}
          onDismiss={() => setDialog(null)}
          actions={[
            { label: t("voice-capture.discard-action"), testId: "voice-dialog-discard", onClick: discardAndClose },
            { label: t(backfilling ? "voice-capture.cancel" : "voice-capture.confirm-continue"), testId: "voice-dialog-continue", onClick: () => setDialog(null) },
            ...(backfilling
              ? []
              : [
                  {
                    label: t("voice-capture.confirm-stop-save"),
                    testId: "voice-dialog-stop",
                    primary: true,
                    onClick: () => {
                      setDialog(null);
                      void controller.stop();
                    },
                  },
                ]),
          ]}
        />
      )}
      {dialog === "draft" && (
        <Dialog
          title={t("voice-capture.draft-close-title")}
          body={t("voice-capture.draft-close-body")}
          onDismiss={() => setDialog(null)}
          actions={[
            { label: t("voice-capture.cancel"), testId: "voice-dialog-cancel", onClick: () => setDialog(null) },
            { label: t("voice-capture.discard-action"), testId: "voice-dialog-discard", onClick: discardAndClose },
            {
              label: t("voice-recording.save-note"),
              testId: "voice-dialog-save",
              primary: true,
              onClick: () => {
                setDialog(null);
                void controller.save();
              },
            },
          ]}
        />
      )}
    </div>
  );
}

/** The live card's line: the open sentence, else the last one, else the first line of the text. */
export function liveLine(v: Pick<VoiceCaptureValue, "state">, listening: string): string {
  const s = v.state;
  if (s.openSentence) return s.openSentence.text;
  const last = s.sentences[s.sentences.length - 1];
  if (last) return last.text;
  const first = s.raw.split("\n")[0]?.slice(0, 80);
  return first || listening;
}

/** The strip over a memo in the pane, or the sidebar's card (its narrow column gives the text a line of its own), while a voice note is live. */
export function VoiceLiveStrip({ testId = "voice-strip", card = false }: { testId?: string; card?: boolean }) {
  const { t } = useTranslation();
  const v = useVoiceCapture();
  if (!v || !v.hasLiveCard || !v.paneRegistered) return null;
  const badge = <span className="shrink-0 rounded bg-rose-600/10 px-2 text-xs text-rose-600">{t(badgeKey(v))}</span>;
  const line = (
    <span className="min-w-0 flex-1 truncate" data-testid="voice-live-line">
      {liveLine(v, t("voice-edit.listening"))}
    </span>
  );
  const meta = (
    <span className="truncate text-xs opacity-60">
      {t("voice-capture.live-meta", { duration: clockText(v.state.phase === "recording" ? v.controller.recordingTime() : v.state.duration), count: v.state.marks.length })}
    </span>
  );
  const back = (
    <button type="button" className="shrink-0 text-xs underline" onClick={() => v.openVoicePane()}>
      {t("voice-capture.strip-back")}
    </button>
  );
  if (card) {
    return (
      <div className="mx-2 mb-1 flex flex-col gap-1 rounded-md border border-rose-600/20 bg-rose-600/5 px-3 py-2 text-sm" data-testid={testId}>
        <div className="flex min-w-0 items-center gap-2">
          {badge}
          {meta}
        </div>
        <div className="flex min-w-0">{line}</div>
        <div className="flex justify-end">{back}</div>
      </div>
    );
  }
  return (
    <div className="flex items-center gap-2 border-b bg-rose-600/5 px-4 py-2 text-sm" data-testid={testId}>
      {badge}
      {line}
      {meta}
      {back}
    </div>
  );
}
