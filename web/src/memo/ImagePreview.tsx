// Full-screen image preview with swipe gestures, and the square attachment thumbnail.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Attachment } from "@quorvale/proto";
import { cachedAuthorisedUrl, useAuthorisedUrl } from "../render/blob";
import { peekMediaUrl, useAttachmentBlobUrl } from "../attachments";
import { downloadFeedback, downloadWithAuth, dragOffset, gestureAxis, horizontalRelease, verticalRelease } from "./download";
import { useToast } from "./toast";

export interface PreviewItem {
  url: string;
  attachment?: Attachment;
}

const EASE = "cubic-bezier(0.22, 1, 0.36, 1)";
const reducedMotion = () => !!window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;

export const fileUrlOf = (a: Attachment) => `/file/${a.name}/${encodeURIComponent(a.filename)}`;
export const thumbnailUrlOf = (a: Attachment, size: 256 | 640 | 1280) => `/file/${a.name}/${encodeURIComponent(a.filename)}?thumbnail=${size}`;

/** The largest preview of an attachment the page already holds (1280, 640, then 256 pixels), from the
 *  shell's media cache or the page's own loads. */
export function cachedPreviewOf(a: Attachment): string | undefined {
  for (const size of [1280, 640, 256] as const) {
    const url = peekMediaUrl(a.name, size) ?? cachedAuthorisedUrl(thumbnailUrlOf(a, size));
    if (url) return url;
  }
  return undefined;
}

function Slide({ item, index, count, load }: { item: PreviewItem; index: number; count: number; load: boolean }) {
  const address = item.attachment ? thumbnailUrlOf(item.attachment, 1280) : item.url;
  const { url } = useAuthorisedUrl(load ? address : undefined);
  // until the 1280-pixel preview is in, a smaller one already loaded stands in, blurred
  const [early] = useState(() => (item.attachment ? cachedPreviewOf(item.attachment) : undefined));
  const alt = `Preview image ${index + 1} of ${count}`;
  if (url) return <img src={url} alt={alt} className="max-h-full max-w-full object-contain" draggable={false} />;
  if (early) return <img src={early} alt={alt} className="h-full max-h-full w-full max-w-full object-contain blur-md" data-preview-tier="cached" draggable={false} />;
  return null;
}

export function ImagePreview({ open, onOpenChange, items, initialIndex }: { open: boolean; onOpenChange: (v: boolean) => void; items: PreviewItem[]; initialIndex: number }) {
  const { t } = useTranslation();
  const toast = useToast();
  const [index, setIndex] = useState(initialIndex);
  const [phase, setPhase] = useState<"opening" | "open" | "closing">("opening");
  const [drag, setDrag] = useState({ dx: 0, dy: 0, animate: 0 });
  const [saving, setSaving] = useState(false);
  const [currentReady, setCurrentReady] = useState(false);
  const gesture = useRef<{ id: number; mode: string; x: number; y: number; t: number; lx: number; ly: number; vx: number; vy: number; dragged: boolean } | null>(null);
  const frame = useRef(0);

  useEffect(() => setIndex(initialIndex), [initialIndex, open]);
  useLayoutEffect(() => {
    if (!open) return;
    setPhase("opening");
    const id = requestAnimationFrame(() => setPhase("open"));
    return () => cancelAnimationFrame(id);
  }, [open]);
  useEffect(() => {
    setCurrentReady(false);
    const id = setTimeout(() => setCurrentReady(true), 50);
    return () => clearTimeout(id);
  }, [index]);

  const close = () => {
    setPhase("closing");
    setTimeout(() => onOpenChange(false), reducedMotion() ? 0 : 180);
  };

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        close();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  if (!open || items.length === 0) return null;
  const count = items.length;
  const hasPrev = index > 0;
  const hasNext = index < count - 1;
  const duration = reducedMotion() ? 0 : drag.animate;
  const r = Math.min(1, Math.abs(drag.dy) / (window.innerHeight / 2));
  const shown = phase === "open";

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.pointerType === "mouse" && e.button !== 0) return;
    gesture.current = { id: e.pointerId, mode: "pending", x: e.clientX, y: e.clientY, t: e.timeStamp, lx: e.clientX, ly: e.clientY, vx: 0, vy: 0, dragged: false };
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const g = gesture.current;
    if (!g || g.id !== e.pointerId) return;
    const dt = Math.max(1, e.timeStamp - g.t);
    g.vx = (e.clientX - g.lx) / dt;
    g.vy = (e.clientY - g.ly) / dt;
    g.lx = e.clientX;
    g.ly = e.clientY;
    g.t = e.timeStamp;
    const dx = e.clientX - g.x;
    const dy = e.clientY - g.y;
    if (g.mode === "pending") g.mode = gestureAxis(dx, dy, count > 1);
    if (g.mode !== "x" && g.mode !== "y") return;
    g.dragged = true;
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() =>
      setDrag(g.mode === "x" ? { dx: dragOffset(dx, hasPrev, hasNext), dy: 0, animate: 0 } : { dx: 0, dy, animate: 0 }),
    );
  };
  const onPointerUp = (e: React.PointerEvent) => {
    const g = gesture.current;
    gesture.current = null;
    if (!g || g.id !== e.pointerId) return;
    cancelAnimationFrame(frame.current);
    const dx = e.clientX - g.x;
    const dy = e.clientY - g.y;
    if (g.mode === "x") {
      const rel = horizontalRelease(dx, g.vx, hasPrev, hasNext, window.innerWidth);
      if (rel.action === "next" || rel.action === "prev") {
        const width = window.innerWidth + 20;
        setDrag({ dx: rel.action === "next" ? -width : width, dy: 0, animate: rel.durationMs });
        setTimeout(() => {
          setIndex((i) => i + (rel.action === "next" ? 1 : -1));
          setDrag({ dx: 0, dy: 0, animate: 0 });
        }, duration === 0 ? 0 : rel.durationMs);
      } else setDrag({ dx: 0, dy: 0, animate: 220 });
    } else if (g.mode === "y") {
      const rel = verticalRelease(dy, g.vy);
      if (rel.action === "dismiss") {
        setDrag({ dx: 0, dy: dy + Math.sign(dy) * window.innerHeight * 0.35, animate: 200 });
        setTimeout(() => onOpenChange(false), reducedMotion() ? 0 : 200);
      } else setDrag({ dx: 0, dy: 0, animate: 220 });
    } else if (!g.dragged) {
      close();
    }
  };

  const saveOriginal = async () => {
    const a = items[index].attachment;
    if (!a) return;
    setSaving(true);
    try {
      downloadFeedback(await downloadWithAuth(fileUrlOf(a), a.filename), t, toast.success);
    } catch (e) {
      console.error("Save original image:", e);
      toast.error(t("message.save-failed"));
    } finally {
      setSaving(false);
    }
  };

  const transition = (ms: number) => (ms ? `transform ${ms}ms ${EASE}, opacity ${ms}ms ${EASE}` : "none");
  const scale = phase === "closing" ? 0.94 : shown ? 1 - 0.25 * r : 0.94;
  const opacity = phase === "closing" || !shown ? 0 : 1;

  return (
    <div role="dialog" aria-modal="true" aria-label={t("memo.image-preview.dialog")} className="image-preview fixed inset-0 z-50" data-testid="image-preview">
      <p className="sr-only">Image preview. Tap or press Escape to close; swipe left or right to switch images.</p>
      <div
        className="absolute inset-0 bg-black"
        style={{ opacity: opacity * (1 - r), transition: transition(reducedMotion() ? 0 : phase === "open" ? drag.animate || 220 : 180) }}
      />
      <div
        className="absolute inset-0 overflow-hidden touch-none"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={() => {
          gesture.current = null;
          setDrag({ dx: 0, dy: 0, animate: 220 });
        }}
      >
        {[-1, 0, 1].map((offset) => {
          const n = index + offset;
          if (n < 0 || n >= count) return null;
          return (
            <div
              key={n}
              className="absolute inset-0 flex items-center justify-center"
              style={{
                padding: "max(0.75rem, env(safe-area-inset-top)) max(0.75rem, env(safe-area-inset-right)) max(0.75rem, env(safe-area-inset-bottom)) max(0.75rem, env(safe-area-inset-left))",
                transform: `translateX(calc(${offset * 100}% + ${offset * 20 + drag.dx}px)) translateY(${offset === 0 ? drag.dy : 0}px) scale(${offset === 0 ? scale : 1})`,
                opacity: offset === 0 ? opacity : 1,
                transition: transition(duration || (phase === "closing" ? 180 : phase === "open" && drag.animate === 0 && !gesture.current ? 220 : 0)),
              }}
            >
              <Slide item={items[n]} index={n} count={count} load={offset === 0 || currentReady} />
            </div>
          );
        })}
      </div>
      {hasPrev && (
        <button type="button" aria-label={t("memo.image-preview.previous")} className="absolute left-0 top-0 h-full" style={{ width: "clamp(6rem, 28vw, 18rem)" }} onClick={() => setIndex(index - 1)} />
      )}
      {hasNext && (
        <button type="button" aria-label={t("memo.image-preview.next")} className="absolute right-0 top-0 h-full" style={{ width: "clamp(6rem, 28vw, 18rem)" }} onClick={() => setIndex(index + 1)} />
      )}
      <div className="absolute right-3 top-3 flex gap-2" style={{ opacity: Math.max(0, 1 - 2 * r) * opacity }}>
        {items[index].attachment && (
          <button type="button" className="rounded bg-white/20 px-3 py-1 text-white" disabled={saving} onClick={saveOriginal}>
            {saving ? "…" : t("common.save-original")}
          </button>
        )}
        <button type="button" className="rounded bg-white/20 px-3 py-1 text-white" onClick={close}>
          {t("common.close-preview")}
        </button>
      </div>
    </div>
  );
}

type Category = "image" | "video" | "audio" | "text" | "book" | "word" | "excel" | "zip" | "archive" | "file";

export function attachmentCategory(type: string): Category {
  const t = (type || "").toLowerCase();
  if (t.startsWith("image/") && t !== "image/heic" && t !== "image/heif") return "image";
  if (t.startsWith("video/")) return "video";
  if (t.startsWith("audio/") && !t.includes("midi")) return "audio";
  if (t.startsWith("text/")) return "text";
  if (t === "application/epub+zip" || t === "application/pdf") return "book";
  if (t.includes("word")) return "word";
  if (t.includes("excel")) return "excel";
  if (t === "application/zip" || t === "application/x-zip-compressed") return "zip";
  if (t === "application/x-java-archive") return "archive";
  return "file";
}

const ICON: Record<Category, string> = { image: "🖼", video: "🎬", audio: "🎵", text: "📄", book: "📕", word: "📝", excel: "📊", zip: "🗜", archive: "📦", file: "📎" };

export function AttachmentThumbnail({ attachment, className, disablePreview, onPreview }: { attachment: Attachment; className?: string; disablePreview?: boolean; onPreview?: (items: PreviewItem[], index: number) => void }) {
  const { t } = useTranslation();
  const toast = useToast();
  const category = attachmentCategory(attachment.type);
  const [fallback, setFallback] = useState(false);
  const [busy, setBusy] = useState(false);
  // the media cache inside the shell (six downloads at a time, one per picture, one object address);
  // after a failed thumbnail, the original through the authorised loader
  const thumb = useAttachmentBlobUrl(category === "image" && !fallback ? attachment : undefined, { thumbSize: 256 });
  const original = useAuthorisedUrl(category === "image" && fallback ? fileUrlOf(attachment) : undefined).url;
  const url = fallback ? original : thumb;
  const square = { aspectRatio: "1 / 1" } as const;
  if (category === "image") {
    return (
      <button type="button" className={className} style={square} disabled={disablePreview} onClick={() => onPreview?.([{ url: fileUrlOf(attachment), attachment }], 0)}>
        {url && <img src={url} alt={attachment.filename} loading="lazy" decoding="async" className="h-full w-full object-cover" onError={() => setFallback(true)} />}
      </button>
    );
  }
  return (
    <button
      type="button"
      className={className}
      style={square}
      title={attachment.filename}
      disabled={busy}
      onClick={async () => {
        setBusy(true);
        try {
          downloadFeedback(await downloadWithAuth(fileUrlOf(attachment), attachment.filename), t, toast.success);
        } catch (e) {
          console.error("Download attachment:", e);
          toast.error(t("message.download-failed"));
        } finally {
          setBusy(false);
        }
      }}
    >
      <span aria-hidden="true">{busy ? "…" : ICON[category]}</span>
    </button>
  );
}
