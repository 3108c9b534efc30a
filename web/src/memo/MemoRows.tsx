// The two one-row forms of a memo: the compact link card and the list-row digest of list panes.

import { useTranslation } from "react-i18next";
import type { Memo } from "@quorvale/proto";
import { useAuthorisedUrl } from "../render/blob";
import { clipDuration, digestThumbnail, linkCardRow, memoDigest, referenceCount } from "./digest";
import { thumbnailUrlOf } from "./ImagePreview";

const secondsOf = (memo: Memo, source: "displayTime" | "updateTime" | "createTime") => Number((memo[source] ?? memo.createTime)?.seconds ?? 0);

function Thumb({ address, className }: { address?: string; className: string }) {
  const { url } = useAuthorisedUrl(address);
  return url ? <img src={url} alt="" className={className} loading="lazy" decoding="async" /> : <span className={className} aria-hidden="true" />;
}

/** A card-only link memo in one row: a video badge (poster and length) or "🔗", the title and the time. */
export function LinkCardRowView({ memo, time }: { memo: Memo; time: React.ReactNode }) {
  const row = linkCardRow(memo.content);
  const poster = row.video?.posterName ? memo.attachments.find((a) => a.name === row.video!.posterName) : undefined;
  return (
    <div className="memo-link-row flex min-w-0 items-center gap-2" data-testid="memo-link-row">
      {row.video ? (
        <span className="memo-link-row-video relative inline-flex h-9 w-14 shrink-0 overflow-hidden rounded bg-black/10" data-video="">
          <Thumb address={poster ? thumbnailUrlOf(poster, 256) : undefined} className="h-full w-full object-cover" />
          {row.video.durationSeconds !== undefined && (
            <span className="absolute bottom-0 right-0 rounded-tl bg-black/60 px-1 text-[10px] leading-4 text-white">{clipDuration(row.video.durationSeconds)}</span>
          )}
        </span>
      ) : (
        <span aria-hidden="true">🔗</span>
      )}
      <span className="memo-link-row-title min-w-0 flex-1 truncate">{row.title || memo.linkCard?.title || memo.linkCard?.url}</span>
      <span className="shrink-0">{time}</span>
    </div>
  );
}

/** What a list pane's row shows instead of the content. */
export function MemoDigestView({ memo, blurred, timeSource }: { memo: Memo; blurred: boolean; timeSource: "displayTime" | "updateTime" | "createTime" }) {
  const { t } = useTranslation();
  const d = memoDigest(memo.content);
  const at = new Date(secondsOf(memo, timeSource) * 1000);
  const bookNote = !!memo.reading;
  const refs = referenceCount(memo);
  const meta = refs > 0 ? t("memo.digest-relations", { count: refs }) : d.openTasks > 0 ? t("memo.digest-todos", { count: d.openTasks }) : (memo.reading?.bookTitle ?? "");
  const thumb = digestThumbnail(memo);
  const time = bookNote ? t("topbar.qf-book-note") : `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
  return (
    <div className="memo-digest flex gap-2" data-testid="memo-digest" style={blurred ? { filter: "blur(6px)" } : undefined}>
      <div className="min-w-0 flex-1">
        {d.title && <div className="memo-digest-title truncate font-medium">{d.title}</div>}
        {d.body && <div className="memo-digest-body line-clamp-2 text-sm opacity-80">{d.body}</div>}
        {d.task && (
          <div className="memo-digest-task truncate text-sm">
            <span aria-hidden="true">☐ </span>
            {d.task}
          </div>
        )}
        <div className="memo-digest-meta mt-1 flex gap-2 text-xs opacity-60">
          <span>{time}</span>
          {meta && <span>{meta}</span>}
        </div>
      </div>
      {thumb && <Thumb address={thumb.type.startsWith("image/") ? thumbnailUrlOf(thumb, 256) : undefined} className="h-[46px] w-[46px] shrink-0 rounded object-cover" />}
    </div>
  );
}
