// A reading memo in lists and the detail view: a progress or finish card with its tiles, or the quote and
// thought of a note with its book. Deep links open through the shell's opener, web addresses only.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Memo, Memo_ReadingRef } from "@quorvale/proto";
import { openExternal } from "../platform/native";
import { coverColors } from "./rules";
import { displayText, highlightColor, isProgressItem, readingTime } from "./cards";

const NS = "memo.reading-card";

/** Opens a reading deep link when it is an http(s) address; anything else is ignored. */
export function openDeepLink(link: string | undefined): void {
  if (!link) return;
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return;
  void openExternal(url.href);
}

function Marked({ text, query }: { text: string; query?: string }) {
  const q = query?.trim();
  if (!q) return <>{text}</>;
  const parts: ReactNode[] = [];
  const lower = text.toLowerCase();
  const needle = q.toLowerCase();
  let at = 0;
  for (let i = lower.indexOf(needle); i >= 0; i = lower.indexOf(needle, at)) {
    parts.push(text.slice(at, i), <mark key={i}>{text.slice(i, i + needle.length)}</mark>);
    at = i + needle.length;
  }
  parts.push(text.slice(at));
  return <>{parts}</>;
}

function SmallCover({ r }: { r: Memo_ReadingRef }) {
  if (r.coverUrl) return <img src={r.coverUrl} alt="" className="h-8 w-6 rounded object-cover" />;
  const [a, b] = coverColors(r.bookId);
  return <span aria-hidden className="inline-block h-8 w-6 rounded" style={{ background: `linear-gradient(155deg, ${a}, ${b})` }} />;
}

export function ReadingSourceCard(props: { memo: Memo; compact?: boolean; inList?: boolean; highlightQuery?: string }) {
  const { t } = useTranslation();
  const r = props.memo.reading!;
  const [open, setOpen] = useState(false);
  if (isProgressItem(r)) {
    const time = readingTime(Number(r.readingSeconds));
    const timeText = !time ? "—" : time.hours === 0 ? t(`${NS}.minutes`, { n: time.minutes }) : time.minutes === 0 ? t(`${NS}.hours`, { n: time.hours }) : t(`${NS}.hours-minutes`, { h: time.hours, m: time.minutes });
    return (
      <div data-testid="reading-card" data-item-type={r.itemType} className="flex gap-3">
        <SmallCover r={r} />
        <div className="flex-1">
          <p className="text-xs text-muted-foreground">{r.itemType === "finish" ? t(`${NS}.finished`) : t(`${NS}.in-progress`, { progress: r.progress })}</p>
          <p className="font-medium">
            <Marked text={r.bookTitle} query={props.highlightQuery} />
          </p>
          <p className="text-xs text-muted-foreground">{r.author}</p>
          <div className="mt-2 grid grid-cols-3 gap-2 text-center text-xs">
            <span>
              <b className="block">{timeText}</b>
              {t(`${NS}.reading-time`)}
            </span>
            <span>
              <b className="block">{r.highlightCount}</b>
              {t(`${NS}.highlights`)}
            </span>
            <span>
              <b className="block">{r.thoughtCount}</b>
              {t(`${NS}.thoughts`)}
            </span>
          </div>
          {props.inList && r.deepLink && (
            <button type="button" className="mt-2 text-xs text-primary" onClick={() => openDeepLink(r.deepLink)}>
              {t(`${NS}.open-in-weread`)}
            </button>
          )}
        </div>
      </div>
    );
  }
  const color = (r.itemType === "highlight" && highlightColor(r.colorStyle)) || "var(--muted-foreground, #888)";
  const quote = r.quote || (r.thought ? "" : displayText(props.memo.content));
  const long = quote.length + r.thought.length > 280;
  const folded = props.compact && long && !open;
  return (
    <div data-testid="reading-card" data-item-type={r.itemType} className="space-y-2">
      {r.itemType === "review" && r.rating > 0 && (
        <p aria-label={`${r.rating}/5`}>
          {"★".repeat(Math.min(5, r.rating))}
          <span className="opacity-30">{"★".repeat(Math.max(0, 5 - r.rating))}</span>
        </p>
      )}
      {(r.itemType === "thought" || r.itemType === "review") && r.thought && (
        <p className={folded ? "line-clamp-3" : ""}>
          <Marked text={r.thought} query={props.highlightQuery} />
        </p>
      )}
      {quote && (
        <blockquote
          className={`whitespace-pre-wrap pl-2 text-sm ${r.itemType === "highlight" ? "" : "text-muted-foreground"} ${folded ? "line-clamp-4" : ""}`}
          style={{ borderLeft: `3px solid ${r.itemType === "highlight" ? color : "var(--border, #ddd)"}` }}
        >
          <Marked text={quote} query={props.highlightQuery} />
        </blockquote>
      )}
      {r.itemType !== "thought" && r.itemType !== "review" && r.thought && (
        <p className="text-sm">
          <Marked text={r.thought} query={props.highlightQuery} />
        </p>
      )}
      {props.compact && long && (
        <button type="button" className="text-xs text-primary" onClick={() => setOpen((o) => !o)}>
          {open ? t(`${NS}.fold`) : t(`${NS}.unfold`)}
        </button>
      )}
      <div className="flex items-center gap-2 text-xs text-muted-foreground">
        <SmallCover r={r} />
        <span className="flex-1">
          <Marked text={r.bookTitle} query={props.highlightQuery} />
          {r.itemType !== "review" && r.chapterTitle && ` · ${r.chapterTitle}`}
        </span>
        {r.deepLink && (
          <button type="button" className="text-primary" onClick={() => openDeepLink(r.deepLink)}>
            {t(`${NS}.open-in-weread`)}
          </button>
        )}
      </div>
    </div>
  );
}
