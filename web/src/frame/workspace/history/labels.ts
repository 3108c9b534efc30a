// Texts of the version list: day headings, times, character counts and how a version compares with now.
import { MemoHistory_Source } from "@quorvale/proto";
type T = (key: string, options?: Record<string, unknown>) => string;

const DAY_MS = 86_400_000;

const localMidnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

export function dayLabel(time: Date, now: Date, locale: string, t: T): string {
  // rounded: a day with a daylight-saving change is an hour shorter or longer
  const days = Math.round((localMidnight(now) - localMidnight(time)) / DAY_MS);
  if (days === 0) return t("common.today");
  if (days === 1) return t("common.yesterday");
  const options: Intl.DateTimeFormatOptions =
    time.getFullYear() === now.getFullYear() ? { weekday: "short", month: "short", day: "numeric" } : { year: "numeric", month: "short", day: "numeric" };
  return new Intl.DateTimeFormat(locale, options).format(time);
}

export function timeLabel(time: Date, now: Date, t: T): string {
  const ago = now.getTime() - time.getTime();
  if (ago >= 0 && ago < 60_000) return t("memo.history.just-now");
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(time.getHours())}:${two(time.getMinutes())}`;
}

export const fullLabel = (time: Date, now: Date, locale: string, t: T) => `${dayLabel(time, now, locale, t)} ${timeLabel(time, now, t)}`;

/** Code points that are not white space. */
export function characterCount(text: string): number {
  let n = 0;
  for (const ch of text) if (!/\s/u.test(ch)) n++;
  return n;
}

export function comparedWithNow(versionCount: number, currentCount: number, t: T): string {
  if (versionCount < currentCount) return t("memo.history.less-than-now", { count: currentCount - versionCount });
  if (versionCount > currentCount) return t("memo.history.more-than-now", { count: versionCount - currentCount });
  return t("memo.history.same-as-now");
}

export const SOURCE_LABELS: Partial<Record<MemoHistory_Source, string>> = {
  [MemoHistory_Source.AUTO]: "memo.history.source-auto",
  [MemoHistory_Source.MANUAL]: "memo.history.source-manual",
  [MemoHistory_Source.RESTORE]: "memo.history.source-restore",
  [MemoHistory_Source.PRE_RESTORE]: "memo.history.source-pre-restore",
};
