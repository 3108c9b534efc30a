// The preference section's draft: the values it shows, read from the user's general setting with the
// options and defaults each row offers, and the time rule of the todo reminder.
import type { UserGeneralSetting } from "../api/session/types";

export const LOCALES = ["zh-Hans", "zh-Hant", "en"] as const;
export const FONT_SIZE_PRESETS = [
  { value: "14", key: "small" },
  { value: "16", key: "standard" },
  { value: "19", key: "large" },
  { value: "22", key: "xlarge" },
] as const;
/** 13 to 28 without 15 (a stored 15 reads as the standard size). */
export const FONT_SIZE_CUSTOM: readonly string[] = Array.from({ length: 16 }, (_, i) => String(13 + i)).filter((v) => v !== "15");
export const LINE_HEIGHTS = ["compact", "normal", "relaxed"] as const;
export const LINE_WIDTHS = [
  { value: "640", key: "narrow" },
  { value: "768", key: "standard" },
  { value: "880", key: "wide" },
] as const;
export const PARAGRAPH_SPACINGS = ["follow", "normal", "relaxed"] as const;
export const MEMO_FOLDS = ["auto", "always", "never"] as const;
export const SYSTEM_FONT_KEYS = ["system", "pingfang", "songti", "kaiti", "yuanti"] as const;
export const DISPOSITIONS = ["keep", "archive", "delete"] as const;

export interface PreferenceDraft {
  locale: string;
  fontFamily: string;
  fontSize: string;
  lineHeight: string;
  lineWidth: string;
  paragraphSpacing: string;
  firstLineIndent: boolean;
  spellCheck: boolean;
  memoFold: string;
  disposition: string;
  reminderEnabled: boolean;
  reminderTime: string;
}

const oneOf = (value: unknown, options: readonly string[], fallback: string): string =>
  typeof value === "string" && options.includes(value) ? value : fallback;

export function fontSizeOf(value: unknown): string {
  const all = [...FONT_SIZE_PRESETS.map((p) => p.value), ...FONT_SIZE_CUSTOM];
  return oneOf(value, all, "16");
}

export function fontFamilyOf(value: unknown): string {
  if (typeof value !== "string" || value === "" || value === "inter") return "system";
  if (value === "georgia") return "songti";
  return value;
}

/** "H:MM" or "HH:MM" (seconds allowed) with hours 0-23 and minutes 0-59 as "HH:MM"; anything else "08:00". */
export function normalizeReminderTime(value: unknown): string {
  if (typeof value !== "string") return "08:00";
  const m = /^(\d{1,2}):(\d{1,2})(?::\d{1,2})?$/.exec(value.trim());
  if (!m) return "08:00";
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 23 || min > 59) return "08:00";
  return `${String(h).padStart(2, "0")}:${String(min).padStart(2, "0")}`;
}

export function readDraft(general: UserGeneralSetting | undefined): PreferenceDraft {
  const g = general ?? {};
  return {
    locale: oneOf(g.locale, LOCALES, "zh-Hans"),
    fontFamily: fontFamilyOf(g.fontFamily),
    fontSize: fontSizeOf(g.fontSize),
    lineHeight: oneOf(g.lineHeight, LINE_HEIGHTS, "normal"),
    lineWidth: oneOf(g.lineWidth, LINE_WIDTHS.map((w) => w.value), "768"),
    paragraphSpacing: oneOf(g.paragraphSpacing, PARAGRAPH_SPACINGS, "normal"),
    firstLineIndent: g.firstLineIndent === true,
    spellCheck: g.spellCheck === true,
    memoFold: oneOf(g.memoFold, MEMO_FOLDS, "auto"),
    disposition: oneOf(g.reviewLuhmannDisposition, DISPOSITIONS, "keep"),
    reminderEnabled: g.todoReminderMuted !== true,
    reminderTime: normalizeReminderTime(g.todoReminderTime),
  };
}

/** The stored field and its mask for each draft field sent to the server. */
export const DRAFT_FIELDS = {
  locale: { field: "locale", mask: "locale" },
  fontFamily: { field: "fontFamily", mask: "font_family" },
  fontSize: { field: "fontSize", mask: "font_size" },
  lineHeight: { field: "lineHeight", mask: "line_height" },
  lineWidth: { field: "lineWidth", mask: "line_width" },
  paragraphSpacing: { field: "paragraphSpacing", mask: "paragraph_spacing" },
  firstLineIndent: { field: "firstLineIndent", mask: "first_line_indent" },
  spellCheck: { field: "spellCheck", mask: "spell_check" },
  memoFold: { field: "memoFold", mask: "memo_fold" },
  disposition: { field: "reviewLuhmannDisposition", mask: "review_luhmann_disposition" },
  reminderTime: { field: "todoReminderTime", mask: "todo_reminder_time" },
} as const satisfies Partial<Record<keyof PreferenceDraft, { field: string; mask: string }>>;

/** Device-only choices: the ask-for-a-result switch is on unless its key holds "0". */
export const ASK_RESULT_KEY = "memos-ask-result-on-complete";
export function readAskResult(stored: string | null): boolean {
  return stored !== "0";
}
