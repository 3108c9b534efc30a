// The daily review's preferences as the user's general setting stores them: goal, reminder, Luhmann split
// disposition and the review filter, each normalised the one way every reader shares.
import type { UserGeneralSetting } from "../../api/session/types";

export type ReviewScope = "all" | "include" | "exclude" | "untagged";
export type ReviewRange = 0 | 30 | 90 | 365;
export type Disposition = "keep" | "archive" | "delete";

export interface ReviewFilter {
  scope: ReviewScope;
  tags: string[];
  rangeDays: ReviewRange;
}

export interface ReviewPrefs {
  dailyGoal: number;
  reminderEnabled: boolean;
  reminderTime: string;
  disposition: Disposition;
  filter: ReviewFilter;
}

export const GOAL_MIN = 1;
export const GOAL_MAX = 50;
export const DEFAULT_GOAL = 5;
export const DEFAULT_REMINDER_TIME = "09:00";
export const REVIEW_SCOPES: readonly ReviewScope[] = ["all", "include", "exclude", "untagged"];
export const REVIEW_RANGES: readonly ReviewRange[] = [0, 30, 90, 365];
export const DEFAULT_FILTER: ReviewFilter = { scope: "all", tags: [], rangeDays: 0 };

export const LEGACY_GOAL_KEY = "random-review-daily-goal";
export const LEGACY_NOTIFICATION_KEY = "random-review-notification";
export const LEGACY_DISPOSITION_KEY = "random-review-card-disposition";

const MAX_TAGS = 50;
const MAX_TAG_LENGTH = 64;
const DISPOSITIONS: readonly string[] = ["keep", "archive", "delete"];

/** A goal read from any value: floored and clamped to 1..50 when above 0, else null. */
function goalOf(value: unknown): number | null {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : typeof value === "number" ? value : NaN;
  if (!Number.isFinite(n) || n <= 0) return null;
  return Math.min(GOAL_MAX, Math.max(GOAL_MIN, Math.floor(n)));
}

export function clampGoal(n: number): number {
  return Math.min(GOAL_MAX, Math.max(GOAL_MIN, Math.floor(Number.isFinite(n) ? n : DEFAULT_GOAL)));
}

export function normalizeReviewTime(value: unknown): string {
  if (typeof value !== "string") return DEFAULT_REMINDER_TIME;
  const m = /^(\d{1,2}):(\d{1,2})(?::\d{1,2})?$/.exec(value.trim());
  if (!m) return DEFAULT_REMINDER_TIME;
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 23 || min > 59) return DEFAULT_REMINDER_TIME;
  return `${String(h).padStart(2, "0")}:${String(min).padStart(2, "0")}`;
}

export function normalizeScope(value: unknown): ReviewScope {
  const s = typeof value === "string" ? value.trim().toLowerCase() : "";
  return s === "include" || s === "exclude" || s === "untagged" ? s : "all";
}

/** "all" is stored as the empty text. */
export const storedScope = (scope: ReviewScope): string => (scope === "all" ? "" : scope);

export function normalizeTags(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  const seen = new Set<string>();
  for (const raw of value.slice(0, MAX_TAGS)) {
    if (typeof raw !== "string") continue;
    let tag = raw.trim();
    if (tag.startsWith("#")) tag = tag.slice(1).trim();
    if (tag === "" || tag.length > MAX_TAG_LENGTH) continue;
    const folded = tag.toLowerCase();
    if (seen.has(folded)) continue;
    seen.add(folded);
    out.push(tag);
  }
  return out;
}

export function normalizeRange(value: unknown): ReviewRange {
  const n = Math.floor(typeof value === "string" ? Number(value) : typeof value === "number" ? value : NaN);
  return (REVIEW_RANGES as readonly number[]).includes(n) ? (n as ReviewRange) : 0;
}

function storageGet(storage: Pick<Storage, "getItem"> | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function readReviewPrefs(general: UserGeneralSetting | undefined, storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): ReviewPrefs {
  const g = general ?? {};
  const disposition =
    typeof g.reviewLuhmannDisposition === "string" && DISPOSITIONS.includes(g.reviewLuhmannDisposition)
      ? g.reviewLuhmannDisposition
      : (storageGet(storage, LEGACY_DISPOSITION_KEY) ?? "");
  return {
    dailyGoal: goalOf(g.reviewDailyGoal) ?? goalOf(storageGet(storage, LEGACY_GOAL_KEY)) ?? DEFAULT_GOAL,
    reminderEnabled: g.reviewReminderEnabled === true,
    reminderTime: normalizeReviewTime(g.reviewReminderTime),
    disposition: (DISPOSITIONS.includes(disposition) ? disposition : "keep") as Disposition,
    filter: {
      scope: normalizeScope(g.reviewScope),
      tags: normalizeTags(g.reviewTags),
      rangeDays: normalizeRange(g.reviewRangeDays),
    },
  };
}

export function isFilterActive(f: ReviewFilter): boolean {
  return f.rangeDays !== 0 || f.scope === "untagged" || ((f.scope === "include" || f.scope === "exclude") && f.tags.length > 0);
}

export function filterKey(f: ReviewFilter): string {
  return `${f.scope}|${f.rangeDays}|${f.tags.join("\u0001")}`;
}

export const rangeLabelKey = (range: ReviewRange): string => (range === 0 ? "review.range-all" : `review.range-${range}`);
export const scopeLabelKey = (scope: ReviewScope): string => `review.scope-${scope}`;

type T = (key: string, opts?: Record<string, unknown>) => string;

export function filterSummary(f: ReviewFilter, t: T): string {
  if (!isFilterActive(f)) return t("review.filter-summary-all");
  const range = t(rangeLabelKey(f.rangeDays));
  if ((f.scope === "include" || f.scope === "exclude") && f.tags.length > 0) {
    const tags = f.tags.map((tag) => `#${tag}`).join(t("review.tag-separator"));
    return t(`review.filter-summary-${f.scope}`, { tags, range });
  }
  if (f.scope === "untagged") return t("review.filter-summary-scope", { scope: t("review.scope-untagged"), range });
  return t("review.filter-summary-range", { range });
}

/** The general-setting update that carries the legacy local values to the server (its mask empty when none is usable), or null when none is stored. */
export function legacyMigration(storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): { setting: Partial<UserGeneralSetting>; mask: string[] } | null {
  const goal = storageGet(storage, LEGACY_GOAL_KEY);
  const disposition = storageGet(storage, LEGACY_DISPOSITION_KEY);
  if (goal === null && disposition === null) return null;
  const setting: Partial<UserGeneralSetting> = {};
  const mask: string[] = [];
  const g = goal === null ? null : goalOf(goal);
  if (g !== null) {
    setting.reviewDailyGoal = g;
    mask.push("review_daily_goal");
  }
  if (disposition !== null && DISPOSITIONS.includes(disposition)) {
    setting.reviewLuhmannDisposition = disposition;
    mask.push("review_luhmann_disposition");
  }
  // Stored values that mean nothing still go: an empty mask asks only for the keys' removal.
  return { setting, mask };
}

export function clearLegacyKeys(storage: Pick<Storage, "removeItem"> | undefined = globalThis.localStorage): void {
  for (const key of [LEGACY_GOAL_KEY, LEGACY_NOTIFICATION_KEY, LEGACY_DISPOSITION_KEY]) {
    try {
      storage?.removeItem(key);
    } catch {
      // A storage that refuses leaves the keys; the next mount offers the migration again.
    }
  }
}

/** Tags equal as sets, ignoring case. */
export function sameTags(a: readonly string[], b: readonly string[]): boolean {
  const fa = new Set(a.map((t) => t.toLowerCase()));
  const fb = new Set(b.map((t) => t.toLowerCase()));
  return fa.size === fb.size && [...fa].every((t) => fb.has(t));
}
