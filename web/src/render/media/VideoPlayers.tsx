// Inline video (poster, then a player on a short-lived stream address), the video-link card and the
// embedded player of platform videos.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Attachment } from "@quorvale/proto";
import { downloadFeedback, downloadWithAuth } from "../../memo/download";
import { useToast } from "../../memo/toast";
import { openExternal } from "../../platform/native";
import { attachmentEnv, touchMediaUrl, useAttachmentBlobUrl } from "../../attachments";
import { videoHosts } from "../videoHosts";
import { autoplayAddress, platformThumbnail, platformVideoId } from "./platformThumb";
import { cachedOriginalUrl, fileAddressOf, storedOriginalUrl } from "./sources";
import { streamAddress } from "./streamAddress";
import { videoDurationText } from "./text";
import { resolveVideoSource, type VideoSourceDeps } from "./videoSource";
import "./media.css";

const START_TIMEOUT_MS = 12_000;
const PLATFORM_TIMEOUT_MS = 10_000;
const TAP_SLOP = 10;

const defaultVideoDeps: VideoSourceDeps = {
  inShell: () => attachmentEnv.isShell(),
  online: () => attachmentEnv.isOnline(),
  cachedOriginal: (a) => touchMediaUrl(a.name, null),
  storedOriginal: storedOriginalUrl,
  stream: (a) => streamAddress(a.name, a.filename),
  downloadOriginal: cachedOriginalUrl,
  fileAddress: (a) => fileAddressOf(a),
};

function useDownload() {
  const { t } = useTranslation();
  const toast = useToast();
  return async (a: Attachment) => {
    try {
      downloadFeedback(await downloadWithAuth(fileAddressOf(a), a.filename), t, toast.success);
    } catch (e) {
      console.error("download failed", e);
      toast.error(t("message.download-failed"));
    }
  };
}

/** A press that counts as a tap: a mouse click, or a touch that moved at most 10 px. */
function useTap(onTap: () => void) {
  const start = useRef<{ x: number; y: number; touch: boolean } | null>(null);
  return {
    onPointerDown: (e: React.PointerEvent) => {
      start.current = { x: e.clientX, y: e.clientY, touch: e.pointerType === "touch" };
    },
    onClick: (e: React.MouseEvent) => {
      const s = start.current;
      start.current = null;
      if (s?.touch && Math.hypot(e.clientX - s.x, e.clientY - s.y) > TAP_SLOP) return;
      onTap();
    },
  };
}

export function InlineVideo({
  attachment,
  poster,
  durationSeconds,
  onOpen,
  deps = defaultVideoDeps,
}: {
  attachment?: Attachment;
  poster?: Attachment;
  durationSeconds?: number;
  onOpen?: () => void;
  deps?: VideoSourceDeps;
}) {
  const { t } = useTranslation();
  const download = useDownload();
  const [state, setState] = useState<"idle" | "loading" | "ready" | "failed">("idle");
  const [src, setSrc] = useState<string>();
  const posterUrl = useAttachmentBlobUrl(poster, { thumbSize: 640 });
  const name = attachment?.name;

  useEffect(() => {
    setState("idle");
    setSrc(undefined);
  }, [name]);

  useEffect(() => {
    if (state !== "loading" || !attachment) return;
    let live = true;
    const timer = setTimeout(() => live && setState((s) => (s === "loading" ? "failed" : s)), START_TIMEOUT_MS);
    resolveVideoSource(attachment, deps).then(
      (url) => {
        if (!live) return;
        clearTimeout(timer);
        if (url) {
          setSrc(url);
          setState("ready");
        } else setState("failed");
      },
      () => live && setState("failed"),
    );
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state === "loading", name]);

  const tap = useTap(() => (onOpen ? onOpen() : setState("loading")));
  if (!attachment) return <div className="qv-media-card qv-media-unavailable">{t("memo.video-unavailable")}</div>;
  if (state === "failed") {
    return (
      <div className="qv-media-card" data-video-state="failed">
        <div className="qv-media-row">
          <span>{t("memo.video-unavailable")}</span>
          <span className="qv-media-title">{attachment.filename}</span>
          <button type="button" onClick={() => void download(attachment)}>
            {t("memo.file-download")}
          </button>
        </div>
      </div>
    );
  }
  if (state === "idle") {
    return (
      <div className="qv-media-card" data-video-state="idle">
        <button type="button" className="qv-media-frame" aria-label={t("memo.video-play")} {...tap}>
          {posterUrl ? <img src={posterUrl} alt="" draggable={false} /> : <span className="qv-media-label">{t("memo.video-label")}</span>}
          <span className="qv-media-play" aria-hidden="true">
            ▶
          </span>
          {durationSeconds ? <span className="qv-media-duration">{videoDurationText(durationSeconds)}</span> : null}
        </button>
      </div>
    );
  }
  return (
    <div className="qv-media-card" data-video-state={state}>
      <div className="qv-media-frame">
        {src ? (
          <video src={src} controls autoPlay playsInline preload="metadata" onError={() => setState("failed")} />
        ) : (
          <span className="qv-media-label">{t("memo.video-loading")}</span>
        )}
      </div>
    </div>
  );
}

export function VideoLinkCard({ href, poster, title, notMirrored }: { href: string; poster?: Attachment; title?: string; notMirrored?: boolean }) {
  const { t } = useTranslation();
  const posterUrl = useAttachmentBlobUrl(poster, { thumbSize: 640 });
  if (!href.startsWith("https://")) return <div className="qv-media-card qv-media-unavailable">{t("memo.video-unavailable")}</div>;
  const open = () => void openExternal(href);
  const caption = title ? `▶${title.replace(/\s+/g, "")}` : t("memo.video-play");
  return (
    <div className="qv-media-card" data-video-link={href}>
      <button type="button" className="qv-media-frame" onClick={open} aria-label={caption}>
        {posterUrl ? <img src={posterUrl} alt="" draggable={false} /> : null}
        <span className="qv-media-play" aria-hidden="true">
          ▶
        </span>
      </button>
      <div className="qv-media-row">
        <span className="qv-media-title">{caption}</span>
        {notMirrored && <span className="qv-media-badge">{t("editor.clip-panel.media-notice-unmirrored")}</span>}
        <button type="button" onClick={open}>
          {t("memo.platform-video-open")}
        </button>
      </div>
    </div>
  );
}

export function PlatformVideo({ url, externalUrl, title, provider }: { url: string; externalUrl: string; title?: string; provider?: string }) {
  const { t } = useTranslation();
  const [state, setState] = useState<"idle" | "loading" | "ready" | "failed">("idle");
  const [thumb, setThumb] = useState<string | null>(null);
  const open = () => void openExternal(externalUrl || url);
  const id = provider === "bilibili" ? platformVideoId(url) : null;
  // Frames only for the fixed player host over https: memo text chooses the address.
  const embeddable = provider === "bilibili" && (() => {
    try {
      const u = new URL(url);
      return u.protocol === "https:" && u.hostname === videoHosts.bilibiliPlayerHost;
    } catch {
      return false;
    }
  })();

  useEffect(() => {
    if (!id) return;
    let live = true;
    void platformThumbnail("bilibili", id).then((u) => live && setThumb(u));
    return () => {
      live = false;
    };
  }, [id]);

  useEffect(() => {
    if (state !== "loading") return;
    const timer = setTimeout(() => setState((s) => (s === "loading" ? "failed" : s)), PLATFORM_TIMEOUT_MS);
    const onViolation = (e: SecurityPolicyViolationEvent) => {
      if (!/frame-src/.test(e.effectiveDirective || e.violatedDirective)) return;
      try {
        if (/(^|\.)bilibili\.com$/.test(new URL(e.blockedURI).hostname)) setState("failed");
      } catch {
        // a blocked address without a host is not ours
      }
    };
    document.addEventListener("securitypolicyviolation", onViolation);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("securitypolicyviolation", onViolation);
    };
  }, [state]);

  const providerLabel = provider === "wechat" ? t("memo.platform-video-provider-wechat") : provider === "bilibili" ? t("memo.platform-video-provider-bilibili") : "";
  const heading = title || t("memo.platform-video-title");
  const openButton = (
    <button type="button" onClick={open}>
      {t("memo.platform-video-open")}
    </button>
  );
  if (!embeddable) {
    return (
      <div className="qv-media-card" data-platform-provider={provider ?? ""}>
        <div className="qv-media-row">
          {providerLabel && <span className="qv-media-badge">{providerLabel}</span>}
          <span className="qv-media-title">{heading}</span>
          {openButton}
        </div>
      </div>
    );
  }
  if (state === "failed") {
    return (
      <div className="qv-media-card" data-platform-provider="bilibili" data-platform-state="failed">
        <div className="qv-media-row">
          <span className="qv-media-title">{t("memo.platform-video-failed")}</span>
          {openButton}
        </div>
      </div>
    );
  }
  return (
    <div className="qv-media-card" data-platform-provider="bilibili" data-platform-state={state}>
      {state === "idle" ? (
        <button type="button" className="qv-media-frame" aria-label={t("memo.platform-video-play")} onClick={() => setState("loading")}>
          {thumb ? <img src={thumb} alt="" referrerPolicy="no-referrer" draggable={false} /> : null}
          <span className="qv-media-play" aria-hidden="true">
            ▶
          </span>
        </button>
      ) : (
        <div className="qv-media-frame">
          <iframe
            src={autoplayAddress(url, videoHosts.bilibiliPlayerHost)}
            title={heading}
            sandbox="allow-scripts allow-same-origin allow-presentation allow-popups allow-popups-to-escape-sandbox"
            allow="autoplay; encrypted-media; picture-in-picture; fullscreen"
            referrerPolicy="strict-origin-when-cross-origin"
            loading="lazy"
            allowFullScreen
            style={{ opacity: state === "ready" ? 1 : 0 }}
            onLoad={() => setState("ready")}
          />
          {state === "loading" && <span className="qv-media-label">{t("memo.platform-video-loading")}</span>}
        </div>
      )}
      <div className="qv-media-row">
        <span className="qv-media-badge">{providerLabel}</span>
        <span className="qv-media-title">{heading}</span>
        {state !== "idle" && (
          <button type="button" onClick={() => setState("idle")}>
            {t("memo.platform-video-close")}
          </button>
        )}
        {openButton}
      </div>
    </div>
  );
}
