// Memo list filters: filter items -> the memo service's filter expression.

import type { MemoFilter } from "../frame/filters/MemoFilterProvider";

export type { MemoFilter };

/** A double-quoted string with backslashes doubled and double quotes escaped. */
export function quoteFilterString(text: string): string {
  return `"${String(text).replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`;
}

/** A memo id of the server's grammar: letters, digits and inner hyphens, at most 64. */
export const MEMO_UID = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,62}[A-Za-z0-9])?$/;

/** "uid in [...]" of the ids that are memo ids, each a JSON string; none gives one empty id (matches nothing). */
export function uidInFilter(uids: readonly string[]): string {
  const ok = uids.filter((u) => MEMO_UID.test(u));
  return `uid in [${(ok.length ? ok : [""]).map((u) => JSON.stringify(u)).join(", ")}]`;
}

const BARE_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Local midnight (seconds) of the day a value names, or null when it names none. */
export function dayStart(value: string): number | null {
  const m = BARE_DATE.exec(value.trim());
  if (m) {
    const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    if (d.getFullYear() !== Number(m[1]) || d.getMonth() !== Number(m[2]) - 1 || d.getDate() !== Number(m[3])) return null;
    return Math.floor(d.getTime() / 1000);
  }
  const t = Date.parse(value);
  return Number.isNaN(t) ? null : Math.floor(t / 1000);
}

/**
 * The local midnight that ends the day starting at `start`. Days are not always 86,400 s long (daylight
 * saving changes make them 23 or 25 hours), so the next calendar day is computed, not added.
 */
export function nextDayStart(start: number): number {
  const d = new Date(start * 1000);
  const next = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, d.getHours(), d.getMinutes(), d.getSeconds());
  return Math.floor(next.getTime() / 1000);
}

export const QUICK_FILTER_TERMS: Record<string, string> = {
  "property.hasLink": "has_link",
  "property.hasTaskList": "has_task_list",
  "property.hasCode": "has_code",
  "property.hasImage": "has_image",
  "property.hasAudio": "has_audio",
  "property.hasRelation": "has_relation",
  "property.hasReading": "has_reading",
  "property.hasArticle": "has_article",
  "property.untagged": "size(tags) == 0",
};

export interface BuildFilterOptions {
  timeField?: "created_ts" | "updated_ts";
  includePinned?: boolean;
  visibilities?: string[];
}

/** The expression terms of the items, then the visibility term when visibilities are given. */
export function buildMemoFilter(items: MemoFilter[], options: BuildFilterOptions = {}): string[] {
  const f = options.timeField ?? "created_ts";
  const terms: string[] = [];
  for (const { factor, value } of items) {
    if (factor === "contentSearch") terms.push(`content.contains(${quoteFilterString(value)})`);
    else if (factor === "tagSearch") terms.push(`tag in [${quoteFilterString(value)}]`);
    else if (factor === "pinned") {
      if (options.includePinned) terms.push("pinned");
    } else if (factor in QUICK_FILTER_TERMS) terms.push(QUICK_FILTER_TERMS[factor]);
    else if (factor === "displayTime" || factor === "displayTimeFrom" || factor === "displayTimeTo") {
      const d = dayStart(value);
      if (d === null) continue;
      if (factor === "displayTime") terms.push(`${f} >= ${d} && ${f} < ${nextDayStart(d)}`);
      else if (factor === "displayTimeFrom") terms.push(`${f} >= ${d}`);
      else terms.push(`${f} < ${nextDayStart(d)}`);
    }
  }
  if (options.visibilities?.length) terms.push(`visibility in [${options.visibilities.map(quoteFilterString).join(", ")}]`);
  return terms;
}

export interface ListFilterInput {
  items: MemoFilter[];
  sortField: "createTime" | "updateTime";
  /** Numeric user id of the creator scope. */
  creatorId?: string;
  shortcutFilter?: string;
  includePinned?: boolean;
  visibilities?: string[];
}

/** The list's whole expression: creator scope, the shortcut's own filter, then the items' terms. */
export function listFilterExpression(input: ListFilterInput): string | undefined {
  const parts: string[] = [];
  if (input.creatorId) parts.push(`creator_id == ${input.creatorId}`);
  if (input.shortcutFilter?.trim()) parts.push(input.shortcutFilter.trim());
  parts.push(
    ...buildMemoFilter(input.items, {
      timeField: input.sortField === "updateTime" ? "updated_ts" : "created_ts",
      includePinned: input.includePinned,
      visibilities: input.visibilities,
    }),
  );
  return parts.length ? parts.join(" && ") : undefined;
}

const pad = (n: number) => String(n).padStart(2, "0");
const ymd = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** The filter item of a time period, relative to `now`. */
export function periodFilter(period: "today" | "week" | "month" | "30d", now: Date = new Date()): MemoFilter {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  if (period === "today") return { factor: "displayTime", value: ymd(today) };
  if (period === "week") {
    const monday = new Date(today);
    monday.setDate(today.getDate() - ((today.getDay() + 6) % 7));
    return { factor: "displayTimeFrom", value: ymd(monday) };
  }
  if (period === "month") return { factor: "displayTimeFrom", value: ymd(new Date(today.getFullYear(), today.getMonth(), 1)) };
  const back = new Date(today);
  back.setDate(today.getDate() - 30);
  return { factor: "displayTimeFrom", value: ymd(back) };
}

// ---------------------------------------------------------------------------------------------
// Recent searches

export const RECENT_SEARCHES_KEY = "memos-recent-searches";

export function readRecentSearches(): string[] {
  try {
    const v = JSON.parse(localStorage.getItem(RECENT_SEARCHES_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((s): s is string => typeof s === "string").slice(0, 10) : [];
  } catch {
    return [];
  }
}

export function recordRecentSearch(text: string): string[] {
  const next = [text, ...readRecentSearches().filter((s) => s !== text)].slice(0, 10);
  try {
    localStorage.setItem(RECENT_SEARCHES_KEY, JSON.stringify(next));
  } catch {
    // recent searches are a convenience
  }
  return next;
}

export function clearRecentSearches(): void {
  try {
    localStorage.removeItem(RECENT_SEARCHES_KEY);
  } catch {
    // ignored
  }
}
