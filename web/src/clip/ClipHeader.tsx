// The header of a clipped article: title, meta row, the notice of media not saved (with its retry), the
// byline details and the link card's own summary. The editor shows the row and byline in its slots.
import type { Memo } from "@quorvale/proto";
import { useQueryClient } from "@tanstack/react-query";
import { useMemo, useState, type JSX, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { toast } from "../frame/toast";
import { useEditorSlots } from "../editor/slots/slots";
import { buildClipArticle, clipMediaNotice, type ClipArticle, type ClipByline as ClipBylineModel, type ClipMediaNotice as Notice } from "./article";
import type { ClipChannel } from "./articleLines";
import { useLinkClipCapture } from "./useLinkClipCapture";

const pad = (n: number) => String(n).padStart(2, "0");

/** The display time: hours and minutes today, else the date and the time. */
export function clipTimeText(time: Date, now: Date = new Date()): string {
  const hm = `${pad(time.getHours())}:${pad(time.getMinutes())}`;
  const today = time.getFullYear() === now.getFullYear() && time.getMonth() === now.getMonth() && time.getDate() === now.getDate();
  return today ? hm : `${time.getFullYear()}-${pad(time.getMonth() + 1)}-${pad(time.getDate())} ${hm}`;
}

function hostOf(address: string | undefined): string {
  if (!address) return "";
  try {
    return new URL(address).hostname.replace(/^www\./i, "");
  } catch {
    return "";
  }
}

/** The byline's parts shown under the meta row (host, date while the card gave none, metrics), or none. */
export function clipBylineParts(byline: ClipBylineModel | undefined, cardPublishedAt: boolean): string[] {
  if (!byline) return [];
  const parts: string[] = [];
  const host = hostOf(byline.url);
  if (host) parts.push(host);
  if (byline.publishedAt && !cardPublishedAt) parts.push(byline.publishedAt);
  parts.push(...byline.metrics);
  return parts;
}

function ClockIcon() {
  return (
    <svg viewBox="0 0 16 16" width="12" height="12" fill="none" stroke="currentColor" strokeWidth="1.5" aria-hidden="true">
      <circle cx="8" cy="8" r="6.2" />
      <path d="M8 4.5V8l2.4 1.6" strokeLinecap="round" />
    </svg>
  );
}

function SourceIcon({ channel }: { channel: ClipChannel }) {
  if (channel === "wechat") {
    return (
      <svg viewBox="0 0 16 16" width="12" height="12" fill="currentColor" aria-hidden="true">
        <ellipse cx="6.2" cy="6.5" rx="5" ry="4.2" />
        <ellipse cx="10.6" cy="10" rx="4.2" ry="3.5" opacity="0.75" />
      </svg>
    );
  }
  if (channel === "web") {
    return (
      <svg viewBox="0 0 16 16" width="12" height="12" fill="none" stroke="currentColor" strokeWidth="1.3" aria-hidden="true">
        <circle cx="8" cy="8" r="6.3" />
        <path d="M1.7 8h12.6M8 1.7c2 2 2 10.6 0 12.6M8 1.7c-2 2-2 10.6 0 12.6" />
      </svg>
    );
  }
  // The other sites: a rounded mark with the site's first letter.
  return (
    <svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true">
      <rect x="1" y="1" width="14" height="14" rx="3.5" fill="currentColor" />
      <text x="8" y="11.6" textAnchor="middle" fontSize="9.5" fontWeight="700" fill="var(--card, white)">
        {channel === "xiaohongshu" ? "R" : channel[0]!.toUpperCase()}
      </text>
    </svg>
  );
}

export function ClipMetaRow({ model }: { model: ClipArticle }): JSX.Element {
  const { t, i18n } = useTranslation();
  const authorUrl = model.byline?.authorUrl && model.byline.author === model.author ? model.byline.authorUrl : undefined;
  const showPublisher = model.publisher && model.publisher.toLowerCase() !== model.author.toLowerCase();
  const date = model.publishedAt || (model.displayTime ? clipTimeText(model.displayTime) : "");
  const count = new Intl.NumberFormat(i18n.language || undefined).format(model.characterCount);
  return (
    <div className="clip-meta-row flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-muted-foreground" data-testid="clip-meta-row">
      {model.author &&
        (authorUrl ? (
          <a className="clip-meta-author font-medium text-foreground hover:underline" href={authorUrl} target="_blank" rel="noopener noreferrer">
            {model.author}
          </a>
        ) : (
          <span className="clip-meta-author font-medium text-foreground">{model.author}</span>
        ))}
      {showPublisher && <span className="clip-meta-publisher">{model.publisher}</span>}
      {date && (
        <span className="clip-meta-date inline-flex items-center gap-1">
          <ClockIcon />
          {date}
        </span>
      )}
      <span className="clip-meta-chars">{t("editor.pane-chars", { count: count as unknown as number })}</span>
      {model.source.url && (
        <a
          className="clip-meta-source inline-flex items-center gap-1 hover:underline"
          style={{ color: model.source.color }}
          href={model.source.url}
          target="_blank"
          rel="noopener noreferrer"
          data-channel={model.source.channel}
        >
          <SourceIcon channel={model.source.channel} />
          {t(model.source.siteNameKey)}
        </a>
      )}
    </div>
  );
}

export function ClipByline({ byline, cardPublishedAt }: { byline: ClipBylineModel | undefined; cardPublishedAt: boolean }): JSX.Element | null {
  const parts = clipBylineParts(byline, cardPublishedAt);
  if (parts.length === 0) return null;
  return (
    <div className="clip-byline text-xs text-muted-foreground" data-testid="clip-byline">
      {parts.join(" · ")}
    </div>
  );
}

export function ClipMediaNotice({ notice, memoName, articleUrl }: { notice: Notice; memoName?: string; articleUrl: string }): JSX.Element {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [open, setOpen] = useState(false);
  const stream = useLinkClipCapture({
    onResult: () => {
      if (memoName) void queryClient.invalidateQueries({ queryKey: ["memos", "detail", memoName] });
      void queryClient.invalidateQueries({ queryKey: ["memos", "list"] });
      toast(t("editor.clip-panel.media-retry-started"));
    },
    onError: (code) => {
      toast.error(t(code === "login_required" ? "editor.clip-panel.login-required" : "clip-link.failed"));
    },
  });
  const counts = [
    notice.images > 0 ? t("editor.clip-panel.media-notice-images", { count: notice.images }) : "",
    notice.videos > 0 ? t("editor.clip-panel.media-notice-videos", { count: notice.videos }) : "",
  ].filter(Boolean);
  const canRetry = notice.retryable && !!memoName && /^https:\/\//i.test(articleUrl);
  const retry = () => {
    void stream.capture({ url: articleUrl, mode: "page", memoId: memoName!.replace(/^memos\//, "") });
  };
  return (
    <div className="clip-media-notice text-xs" data-testid="clip-media-notice">
      <button type="button" className="rounded bg-amber-500/10 px-2 py-0.5 text-amber-700 hover:bg-amber-500/20 dark:text-amber-400" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {counts.join(t("clip-link.count-separator"))}
      </button>
      {open && (
        <div className="mt-1 flex flex-col items-start gap-1 text-muted-foreground">
          <p>{t("editor.clip-panel.media-notice-detail")}</p>
          {canRetry && (
            <button type="button" className="rounded border border-border px-2 py-0.5 text-foreground hover:bg-secondary disabled:opacity-60" disabled={stream.busy} onClick={retry}>
              {stream.busy ? t("editor.clip-panel.media-retrying") : t("editor.clip-panel.media-retry")}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

export function ClipArticleHeader({ model, media, memoName }: { model: ClipArticle; media: Notice | null; memoName?: string }): JSX.Element {
  return (
    <header className="clip-article-header mb-3 flex flex-col gap-1.5" data-testid="clip-article-header">
      <h1 className="text-xl font-semibold leading-snug">{model.title}</h1>
      <ClipMetaRow model={model} />
      {media && <ClipMediaNotice notice={media} memoName={memoName} articleUrl={model.source.url} />}
      <ClipByline byline={model.byline} cardPublishedAt={model.cardPublishedAt} />
      {model.originalSummary && <p className="clip-original-summary border-l-2 border-border pl-2 text-sm text-muted-foreground">{model.originalSummary}</p>}
    </header>
  );
}

/** The model of a memo when it is a clipped article, else null. */
export function useClipArticle(memo: Pick<Memo, "content" | "linkCard" | "displayTime"> | undefined, content?: string): ClipArticle | null {
  const text = content ?? memo?.content;
  const card = memo?.linkCard;
  const time = memo?.displayTime;
  return useMemo(
    () => (card?.captureKind === "article" && text !== undefined ? buildClipArticle({ content: text, linkCard: card, displayTime: time }) : null),
    [card, text, time],
  );
}

export function clipMediaOf(memo: Pick<Memo, "linkCard"> | undefined): Notice | null {
  return memo ? clipMediaNotice(memo) : null;
}

const ROW = ".cm-clip-meta-row-slot";
const BYLINE = ".cm-clip-meta-byline-slot";
const rowKey = (el: HTMLElement) => el.dataset.clipMetaRow ?? "";
const bylineKey = (el: HTMLElement) => el.dataset.clipMetaByline ?? "";

/** The meta row and byline of a clipped article, rendered into the slots its editor keeps. */
export function ClipEditorSlots({ host, model }: { host: RefObject<HTMLElement | null>; model: ClipArticle }): JSX.Element {
  const rows = useEditorSlots(host, ROW, rowKey);
  const bylines = useEditorSlots(host, BYLINE, bylineKey);
  return (
    <>
      {rows.map((s) => createPortal(<ClipMetaRow model={model} />, s.el, s.key))}
      {bylines.map((s) => createPortal(<ClipByline byline={model.byline} cardPublishedAt={model.cardPublishedAt} />, s.el, s.key))}
    </>
  );
}
