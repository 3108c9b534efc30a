// The audio player of attachments and voice memos, in the layouts of each place it is shown. It loads
// nothing until it comes near the viewport; the waveform, skip-silence and marks work on the outline of
// ./waveform.

import { useCallback, useEffect, useImperativeHandle, useRef, useState, type Ref } from "react";
import { useTranslation } from "react-i18next";
import type { Attachment } from "@quorvale/proto";
import { downloadFeedback, downloadWithAuth } from "../../memo/download";
import { useToast } from "../../memo/toast";
import { claimPlayback, publishAudioTime, registerPlayer, registerSeeker, releasePlayback } from "./registry";
import { fileAddressOf, originalUrl, storedOriginalPath } from "./sources";
import { clockText, dockClockText, rulerTicks } from "./text";
import { skipSilence, type WaveformData } from "./waveform";
import { loadWaveform } from "./waveformLoad";
import { WaveformBars } from "./Waveform";
import "./media.css";

export type AudioLayout = "default" | "bar" | "compact" | "read" | "mobile" | "dock";

export interface AudioPlayerHandle {
  seekToRatio(ratio: number): void;
}

export interface AudioPlayerProps {
  attachment?: Attachment;
  layout?: AudioLayout;
  mini?: boolean;
  resolveSrc?: (a: Attachment) => Promise<string | null | undefined> | string | null | undefined;
  marks?: number[];
  onToggleMark?: (seconds: number) => void;
  onDeleteAudio?: () => void;
  ref?: Ref<AudioPlayerHandle>;
}

const SPEEDS = [1, 1.5, 2];
const JUMP = 15;
const MARK_NEAR = 0.6;

/** True once the element has come within 200 px of the viewport (at once without an observer). */
function useNearViewport(ref: React.RefObject<HTMLElement | null>): boolean {
  const [near, setNear] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    if (near || !ref.current) return;
    const io = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), { rootMargin: "200px" });
    io.observe(ref.current);
    return () => io.disconnect();
  }, [near, ref]);
  return near;
}

export function AudioPlayer({ attachment, layout = "default", mini, resolveSrc, marks, onToggleMark, onDeleteAudio, ref }: AudioPlayerProps) {
  const { t } = useTranslation();
  const toast = useToast();
  const rootRef = useRef<HTMLDivElement>(null);
  const audioRef = useRef<HTMLAudioElement>(null);
  const near = useNearViewport(rootRef);
  const name = attachment?.name ?? "";
  const [src, setSrc] = useState<string>();
  const [wave, setWave] = useState<WaveformData | null>(null);
  const [playing, setPlaying] = useState(false);
  const [duration, setDuration] = useState<number | null>(null);
  const [current, setCurrent] = useState(0);
  const [speed, setSpeed] = useState(0);
  const [skip, setSkip] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const skipRef = useRef(skip);
  skipRef.current = skip;
  const waveRef = useRef(wave);
  waveRef.current = wave;

  // A new attachment starts from nothing: source, outline and times.
  useEffect(() => {
    setSrc(undefined);
    setWave(null);
    setPlaying(false);
    setDuration(null);
    setCurrent(0);
  }, [name]);

  useEffect(() => {
    if (!near || !attachment) return;
    let live = true;
    (async () => {
      const own = resolveSrc ? await resolveSrc(attachment) : null;
      const url = own || (await originalUrl(attachment).catch(() => null));
      if (!live || !url) return;
      setSrc(url);
      const stored = await storedOriginalPath(attachment.name);
      // the same bytes a second time, for analysis only
      const job = loadWaveform(attachment.name, { storedPath: stored, analysisUrl: url });
      job?.then((w) => live && setWave(w), () => undefined);
    })();
    return () => {
      live = false;
    };
    // the attachment's identity is its name; a new object for the same name changes nothing
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [near, name]);

  const pause = useCallback(() => audioRef.current?.pause(), []);
  useEffect(() => () => releasePlayback(pause), [pause]);

  const seekTo = useCallback((seconds: number) => {
    const el = audioRef.current;
    if (!el) return;
    const end = Number.isFinite(el.duration) ? el.duration : seconds;
    let target = Math.min(Math.max(0, seconds), end);
    if (skipRef.current && waveRef.current) target = Math.min(skipSilence(target, waveRef.current.silences), end);
    el.currentTime = target;
    setCurrent(target);
  }, []);

  const seekToRatio = useCallback(
    (ratio: number) => {
      const el = audioRef.current;
      if (!el || !Number.isFinite(el.duration)) return;
      seekTo(Math.min(1, Math.max(0, ratio)) * el.duration);
    },
    [seekTo],
  );
  useImperativeHandle(ref, () => ({ seekToRatio }), [seekToRatio]);
  useEffect(() => (name ? registerSeeker(name, seekTo) : undefined), [name, seekTo]);
  const playFrom = useCallback(
    (seconds: number) => {
      const el = audioRef.current;
      if (!el) return;
      seekTo(seconds);
      claimPlayback(name, pause);
      void el.play().catch(() => undefined);
    },
    [name, pause, seekTo],
  );
  useEffect(() => (name ? registerPlayer(name, playFrom) : undefined), [name, playFrom]);

  const toggle = () => {
    const el = audioRef.current;
    if (!el) return;
    if (el.paused) {
      claimPlayback(name, pause);
      void el.play().catch(() => undefined);
    } else el.pause();
  };
  const cycleSpeed = () => {
    const next = (speed + 1) % SPEEDS.length;
    setSpeed(next);
    if (audioRef.current) audioRef.current.playbackRate = SPEEDS[next]!;
  };
  const setSkipSilence = (on: boolean) => {
    setSkip(on);
    skipRef.current = on;
    if (on && audioRef.current && wave) seekTo(audioRef.current.currentTime);
  };
  const download = async () => {
    if (!attachment) return;
    setDownloading(true);
    try {
      downloadFeedback(await downloadWithAuth(fileAddressOf(attachment), attachment.filename), t, toast.success);
    } catch (e) {
      toast.error(`${t("audio-player.download-failed")}: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      setDownloading(false);
    }
  };

  const known = duration != null && Number.isFinite(duration) && duration > 0;
  const progress = known ? current / duration! : 0;
  const markPressed = (marks ?? []).some((m) => Math.abs(m - current) <= MARK_NEAR);
  const peaks = wave?.peaks ?? null;

  const media = (
    <audio
      ref={audioRef}
      src={src}
      preload="metadata"
      onLoadedMetadata={(e) => {
        const el = e.currentTarget;
        if (el.duration === Infinity) {
          // a stream without a length: jump far ahead to learn it, then come back
          const learn = () => {
            el.removeEventListener("seeked", learn);
            setDuration(Number.isFinite(el.duration) ? el.duration : null);
            el.currentTime = 0;
          };
          el.addEventListener("seeked", learn);
          el.currentTime = 10_000_000;
        } else setDuration(el.duration);
        el.playbackRate = SPEEDS[speed]!;
      }}
      onDurationChange={(e) => Number.isFinite(e.currentTarget.duration) && setDuration(e.currentTarget.duration)}
      onTimeUpdate={(e) => {
        const el = e.currentTarget;
        let now = el.currentTime;
        if (skipRef.current && waveRef.current && !el.paused) {
          const target = skipSilence(now, waveRef.current.silences);
          if (target !== now) {
            el.currentTime = target;
            now = target;
          }
        }
        setCurrent(now);
        publishAudioTime(name, now);
      }}
      onPlay={() => setPlaying(true)}
      onPause={(e) => {
        setPlaying(false);
        releasePlayback(pause);
        // listeners learn that the playing stopped
        publishAudioTime(name, e.currentTarget.currentTime);
      }}
      onEnded={() => {
        setPlaying(false);
        releasePlayback(pause);
      }}
    />
  );

  const play = (
    <button type="button" className="qv-audio-play" aria-label={t(playing ? "audio-player.pause" : "audio-player.play")} aria-pressed={playing} disabled={!src} onClick={toggle}>
      {playing ? "❚❚" : "▶"}
    </button>
  );
  const speedButton = (
    <button type="button" className="qv-audio-speed" aria-label={t("audio-player.speed")} onClick={cycleSpeed}>
      {SPEEDS[speed]}×
    </button>
  );
  const back = (
    <button type="button" aria-label={t("audio-player.back-15")} onClick={() => seekTo(current - JUMP)} disabled={!src}>
      ↺15
    </button>
  );
  const forward = (
    <button type="button" aria-label={t("audio-player.forward-15")} onClick={() => seekTo(current + JUMP)} disabled={!src}>
      15↻
    </button>
  );
  const waveform = (height: number, placeholder = 96) => <WaveformBars peaks={peaks} height={height} placeholder={placeholder} progress={progress} onSeek={seekToRatio} />;
  const total = known ? duration! : null;

  const menu = (phone: boolean) => (
    <div className="qv-audio-menu-wrap">
      <button type="button" aria-label={t("audio-player.more-options")} aria-haspopup="menu" aria-expanded={menuOpen} onClick={() => setMenuOpen((v) => !v)}>
        ⋯
      </button>
      {menuOpen && (
        <div role="menu" className="qv-audio-menu" onClick={() => setMenuOpen(false)}>
          {phone && (
            <>
              <button role="menuitem" type="button" onClick={() => seekTo(current - JUMP)}>
                {t("audio-player.back-15")}
              </button>
              <button role="menuitem" type="button" onClick={() => seekTo(current + JUMP)}>
                {t("audio-player.forward-15")}
              </button>
              <button role="menuitem" type="button" onClick={cycleSpeed}>
                {t("audio-player.speed")} {SPEEDS[speed]}×
              </button>
            </>
          )}
          <button role="menuitemcheckbox" type="button" aria-checked={markPressed} disabled={!onToggleMark} onClick={() => onToggleMark?.(current)}>
            {t("audio-player.marker")}
          </button>
          <button role="menuitemcheckbox" type="button" aria-checked={skip} onClick={() => setSkipSilence(!skip)}>
            {t("audio-player.skip-silence")}
          </button>
          <button role="menuitem" type="button" disabled={downloading} onClick={() => void download()}>
            {t("audio-player.download-audio")}
          </button>
          {onDeleteAudio && (
            <button role="menuitem" type="button" onClick={() => setConfirming(true)}>
              {t("audio-player.delete-audio")}
            </button>
          )}
        </div>
      )}
      {confirming && (
        <div role="alertdialog" aria-modal="true" aria-label={t("audio-player.delete-audio-title")} className="qv-audio-confirm">
          <p className="font-medium">{t("audio-player.delete-audio-title")}</p>
          <p>{t("audio-player.delete-audio-description")}</p>
          <div className="qv-audio-confirm-actions">
            <button type="button" onClick={() => setConfirming(false)}>
              {t("common.cancel")}
            </button>
            <button
              type="button"
              className="is-danger"
              onClick={() => {
                setConfirming(false);
                onDeleteAudio?.();
              }}
            >
              {t("audio-player.delete-audio-confirm")}
            </button>
          </div>
        </div>
      )}
    </div>
  );

  let body: React.ReactNode;
  if (layout === "bar") {
    body = mini ? (
      <>
        {play}
        <span className="qv-audio-time">
          {clockText(current)} / {clockText(total)}
        </span>
      </>
    ) : (
      <>
        {play}
        {waveform(26)}
        <span className="qv-audio-time">
          {clockText(current)} / {clockText(total)}
        </span>
        {speedButton}
      </>
    );
  } else if (layout === "compact" || layout === "read") {
    body = (
      <div className="qv-audio-wrap">
        <div className="qv-audio-controls">
          {back}
          {play}
          {forward}
          <span className="qv-audio-time">
            {clockText(current)} / {clockText(total)}
          </span>
          {speedButton}
          {menu(false)}
        </div>
        <div className="qv-audio-wave-slot">{waveform(40)}</div>
      </div>
    );
  } else if (layout === "mobile") {
    body = (
      <>
        {play}
        {waveform(32)}
        <span className="qv-audio-time">{clockText(current)}</span>
        {menu(true)}
      </>
    );
  } else if (layout === "dock") {
    const ticks = rulerTicks(total ?? 0);
    body = (
      <div className="qv-audio-dock">
        <div className="qv-audio-dock-head">
          <button type="button" role="switch" aria-checked={skip} onClick={() => setSkipSilence(!skip)}>
            {t("audio-player.skip-silence")}
          </button>
          <span className="qv-audio-dock-time" data-testid="dock-elapsed">
            {dockClockText(current)}
          </span>
          <span className="qv-audio-dock-total">{dockClockText(total ?? 0)}</span>
        </div>
        <div className="qv-audio-dock-wave">
          {waveform(48)}
          <span className="qv-audio-playhead" style={{ left: `${progress * 100}%` }} />
        </div>
        <div className="qv-audio-ruler" aria-hidden="true">
          {ticks.map((tick) => (
            <span key={tick.at} className="qv-audio-tick" data-at={tick.at} style={{ left: `${(tick.at / total!) * 100}%` }}>
              {tick.label}
            </span>
          ))}
        </div>
        <div className="qv-audio-controls">
          <button type="button" aria-label={t("audio-player.marker")} aria-pressed={markPressed} disabled={!onToggleMark} onClick={() => onToggleMark?.(current)}>
            ⚑
          </button>
          {play}
          {speedButton}
          {/* the voice note's dock offers deleting its recording through the options menu */}
          {onDeleteAudio && menu(false)}
        </div>
      </div>
    );
  } else if (expanded) {
    body = (
      <div className="qv-audio-wrap">
        {waveform(48)}
        <div className="qv-audio-controls">
          <span className="qv-audio-time">{clockText(current)}</span>
          <span className="qv-audio-time">-{clockText(total == null ? null : Math.max(0, total - current))}</span>
          {speedButton}
          {back}
          {play}
          {forward}
          <button type="button" aria-label={t("audio-player.download")} disabled={downloading} onClick={() => void download()}>
            {downloading ? "…" : "⤓"}
          </button>
          <button type="button" aria-label={t("audio-player.collapse")} onClick={() => setExpanded(false)}>
            ⌃
          </button>
        </div>
      </div>
    );
  } else {
    body = (
      <>
        {play}
        {waveform(24, 48)}
        <span className="qv-audio-time">
          {clockText(current)}/{clockText(total)}
        </span>
        {speedButton}
        <button type="button" aria-label={t("audio-player.expand")} onClick={() => setExpanded(true)}>
          ⌄
        </button>
      </>
    );
  }

  return (
    <div ref={rootRef} className={`qv-audio qv-audio-${layout}${mini ? " is-mini" : ""}`} data-audio-player={name} data-playing={playing ? "true" : "false"}>
      {media}
      {body}
    </div>
  );
}
