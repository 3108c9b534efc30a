// The repeat picker's presets and the description of a rule, as message keys with raw values; the
// detail sheet turns weekday numbers and dates into words of the user's language.

import { lunarDate, lunarDayLabel } from "./calendar";
import { formatLocalDate, parseStrictDate, utcWeekday } from "./dates";
import { formatRepeatRule, parseRepeatRule, type RepeatRule } from "./repeat";

export type RepeatPresetId =
  | "none"
  | "daily"
  | "weekday"
  | "weekly"
  | "monthly"
  | "yearly"
  | "lunar-monthly"
  | "lunar-yearly"
  | "workday"
  | "ebbinghaus";

export interface RepeatPresetValues {
  /** Weekday number (0 Sunday) for "weekly". */
  weekday?: number;
  /** Day of month for "monthly". */
  dayOfMonth?: number;
  /** Month and day for "yearly". */
  month?: number;
  day?: number;
  /** Lunar day label («初一») for the lunar presets. */
  lunarDay?: string;
}

export interface RepeatPreset {
  id: RepeatPresetId;
  key: string;
  values: RepeatPresetValues;
  /** The rule to save; null removes the repeat. */
  rule: RepeatRule | null;
}

const base = { interval: 1, basis: "calendar", skipWeekends: false, skipHolidays: false } as const;

/** The reference date of the picker: scheduled, else due (first 10 characters), else today. */
export function repeatPickerReference(task: { scheduled?: string; due?: string }, now: Date | number): string {
  const candidate = (task.scheduled || task.due || "").slice(0, 10);
  return parseStrictDate(candidate) ? candidate : formatLocalDate(now);
}

/** The presets of the repeat picker for a reference date, in display order. */
export function repeatPresets(reference: string): RepeatPreset[] {
  const [, m, d] = reference.split("-").map(Number);
  const weekday = utcWeekday(reference) ?? 1;
  const lunar = lunarDate(reference);
  const lunarDay = lunar ? lunar.day : d;
  return [
    { id: "none", key: "todo.detail.value-none", values: {}, rule: null },
    { id: "daily", key: "todo.detail.repeat-daily", values: {}, rule: { ...base, frequency: "day" } },
    { id: "weekday", key: "todo.detail.repeat-weekday", values: {}, rule: { ...base, frequency: "week", days: [1, 2, 3, 4, 5] } },
    { id: "weekly", key: "todo.detail.repeat-weekly", values: { weekday }, rule: { ...base, frequency: "week", days: [weekday] } },
    { id: "monthly", key: "todo.detail.repeat-monthly", values: { dayOfMonth: d }, rule: { ...base, frequency: "month", dayOfMonth: d } },
    { id: "yearly", key: "todo.detail.repeat-yearly", values: { month: m, day: d }, rule: { ...base, frequency: "year", yearMonth: m, yearDay: d } },
    {
      id: "lunar-monthly",
      key: "todo.detail.repeat-lunar-monthly",
      values: { lunarDay: lunarDayLabel(lunarDay) },
      rule: { ...base, frequency: "month", lunar: true, dayOfMonth: lunarDay },
    },
    {
      id: "lunar-yearly",
      key: "todo.detail.repeat-lunar-yearly",
      values: { lunarDay: lunarDayLabel(lunarDay) },
      rule: { ...base, frequency: "year", lunar: true, dayOfMonth: lunarDay },
    },
    { id: "workday", key: "todo.detail.repeat-legal-workday", values: {}, rule: { ...base, frequency: "workday" } },
    {
      id: "ebbinghaus",
      key: "todo.detail.repeat-ebbinghaus",
      values: {},
      rule: { ...base, frequency: "ebbinghaus", basis: "completion", ebbinghaus: 1 },
    },
  ];
}

/** The preset whose canonical text equals that of the repeat text; "custom" for any other non-empty text. */
export function selectedRepeatPreset(repeatText: string | undefined, reference: string): RepeatPresetId | "custom" {
  const text = (repeatText ?? "").trim();
  if (!text) return "none";
  const rule = parseRepeatRule(text);
  if (!rule) return "custom";
  const canonical = formatRepeatRule(rule);
  const hit = repeatPresets(reference).find((p) => p.rule && formatRepeatRule(p.rule) === canonical);
  return hit ? hit.id : "custom";
}

export interface RepeatDescription {
  key: string;
  values: { n?: number; step?: number; days?: number[]; dayOfMonth?: number; month?: number; day?: number; lunarDay?: string };
  /** Shown in parentheses after the value: the day list or the date. */
  detail?: { days?: number[]; month?: number; day?: number };
  /** Message keys of the sub-line, joined with " · ". */
  sub: string[];
}

/** The detail sheet's value and sub-line for a rule, or null (the raw text is shown instead). */
export function describeRepeatRule(rule: RepeatRule): RepeatDescription | null {
  const sub: string[] = [];
  if (rule.skipWeekends) sub.push("todo.detail.repeat-skip-weekends");
  if (rule.skipHolidays) sub.push("todo.detail.repeat-skip-holidays");
  if (rule.basis === "completion" && rule.frequency !== "ebbinghaus") sub.push("todo.detail.repeat-when-done");
  const make = (key: string, values: RepeatDescription["values"] = {}, detail?: RepeatDescription["detail"]) =>
    detail ? { key, values, detail, sub } : { key, values, sub };
  const n = rule.interval;
  switch (rule.frequency) {
    case "workday":
      return make("todo.detail.repeat-legal-workday");
    case "ebbinghaus":
      return make("todo.detail.repeat-ebbinghaus-step", { step: rule.ebbinghaus ?? 1 });
    default:
  }
  if (rule.lunar) {
    if (n !== 1 || !rule.dayOfMonth) return null;
    const key = rule.frequency === "year" ? "todo.detail.repeat-lunar-yearly" : "todo.detail.repeat-lunar-monthly";
    return make(key, { lunarDay: lunarDayLabel(rule.dayOfMonth) });
  }
  switch (rule.frequency) {
    case "day":
      return n === 1 ? make("todo.detail.repeat-daily") : make("todo.detail.repeat-every-n-day", { n });
    case "week": {
      if (!rule.days || rule.days.length === 0) return null;
      const days = [...rule.days];
      if (n === 1 && days.join() === "1,2,3,4,5") return make("todo.detail.repeat-weekday");
      if (n === 1) return make("todo.detail.repeat-weekly", { days });
      return make("todo.detail.repeat-every-n-week", { n }, { days });
    }
    case "month":
      if (n !== 1) return null;
      if (rule.monthEnd) return make("todo.detail.repeat-month-end");
      return rule.dayOfMonth ? make("todo.detail.repeat-monthly", { dayOfMonth: rule.dayOfMonth }) : null;
    case "year":
      if (!rule.yearMonth || !rule.yearDay) return null;
      if (n === 1) return make("todo.detail.repeat-yearly", { month: rule.yearMonth, day: rule.yearDay });
      return make("todo.detail.repeat-every-n-year", { n }, { month: rule.yearMonth, day: rule.yearDay });
    default:
      return null;
  }
}
