// Repeat rules («every week on Monday skip holidays when done until 2026-12-31») and next dates.

import { isHolidayOff, isLegalWorkday, isWeekend, lunarDate } from "./calendar";
import { addDays, datePart, daysBetween, daysInMonth, formatLocalDate, parseStrictDate, splitDateTime, utcWeekday, ymd } from "./dates";
import type { TaskMeta } from "./taskMeta";
import { formatTaskMeta } from "./taskMeta";

export type RepeatFrequency = "day" | "week" | "month" | "year" | "workday" | "ebbinghaus";

export interface RepeatRule {
  frequency: RepeatFrequency;
  interval: number;
  basis: "calendar" | "completion";
  days?: number[];
  dayOfMonth?: number;
  monthEnd?: boolean;
  yearMonth?: number;
  yearDay?: number;
  lunar?: boolean;
  ebbinghaus?: number;
  until?: string;
  skipWeekends: boolean;
  skipHolidays: boolean;
}

export const EBBINGHAUS_STEPS = [1, 2, 4, 7, 15, 30, 60] as const;

const WEEKDAYS = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"];
const mondayIndex = (day: number) => (day + 6) % 7;

export function ordinalSuffix(n: number): string {
  const m10 = n % 10;
  const m100 = n % 100;
  if (m10 === 1 && m100 !== 11) return "st";
  if (m10 === 2 && m100 !== 12) return "nd";
  if (m10 === 3 && m100 !== 13) return "rd";
  return "th";
}

const capitalise = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

// ---------------------------------------------------------------------------------------------
// Parsing

function parseOrdinal(text: string, max: number): number | null {
  const m = /^(\d{1,3})(st|nd|rd|th)$/.exec(text);
  if (!m) return null;
  const n = Number(m[1]);
  if (n < 1 || n > max || ordinalSuffix(n) !== m[2]) return null;
  return n;
}

const unit = (u: string) => `${u}s?`;

export function parseRepeatRule(text: string): RepeatRule | null {
  if (typeof text !== "string") return null;
  let s = text.toLowerCase().replace(/\s+/g, " ").replace(/ ,/g, ",").trim();
  let basis: RepeatRule["basis"] = "calendar";
  let until: string | undefined;
  let skipWeekends = false;
  let skipHolidays = false;

  // Suffixes come off the end one at a time, in any order.
  for (;;) {
    if (s.endsWith(" when done")) {
      basis = "completion";
      s = s.slice(0, -" when done".length);
      continue;
    }
    const u = / until (\d{4}-\d{2}-\d{2})$/.exec(s.slice(-17));
    if (u) {
      if (!parseStrictDate(u[1])) return null;
      until = u[1];
      s = s.slice(0, -17);
      continue;
    }
    const k = / skip (weekends|holidays)(?:, ?(weekends|holidays))?$/.exec(s.slice(-32));
    if (k) {
      for (const flag of [k[1], k[2]]) {
        if (flag === "weekends") skipWeekends = true;
        if (flag === "holidays") skipHolidays = true;
      }
      s = s.slice(0, s.length - k[0].length);
      continue;
    }
    break;
  }

  const rule = (r: Omit<RepeatRule, "basis" | "skipWeekends" | "skipHolidays" | "interval"> & { interval?: number }): RepeatRule => {
    const out: RepeatRule = { interval: 1, ...r, basis, skipWeekends, skipHolidays } as RepeatRule;
    if (until) out.until = until;
    return out;
  };

  if (s === "every weekday") return rule({ frequency: "week", days: [1, 2, 3, 4, 5] });
  if (s === "every legal workday") return rule({ frequency: "workday" });

  let m = /^ebbinghaus step (\d+)$/.exec(s);
  if (m) {
    const step = Number(m[1]);
    if (step < 1 || step > 7) return null;
    basis = "completion";
    return rule({ frequency: "ebbinghaus", ebbinghaus: step });
  }

  m = /^every lunar (month|year) on the (\S+)$/.exec(s);
  if (m) {
    if (basis === "completion") return null;
    const n = parseOrdinal(m[2], 30);
    if (n === null) return null;
    return rule({ frequency: m[1] as "month" | "year", lunar: true, dayOfMonth: n });
  }

  m = new RegExp(`^every (?:(\\d+) )?(${unit("day")}|${unit("week")}|${unit("month")}|${unit("year")})(?: on (.+))?$`).exec(s);
  if (!m) return null;
  const interval = m[1] === undefined ? 1 : Number(m[1]);
  if (!Number.isSafeInteger(interval) || interval < 1) return null;
  const freq = m[2].replace(/s$/, "") as "day" | "week" | "month" | "year";
  const on = m[3];
  if (on === undefined) return rule({ frequency: freq, interval });
  switch (freq) {
    case "day":
      return null;
    case "week": {
      const days: number[] = [];
      for (const name of on.split(",")) {
        const d = WEEKDAYS.indexOf(name.trim());
        if (d === -1) return null;
        if (!days.includes(d)) days.push(d);
      }
      days.sort((a, b) => mondayIndex(a) - mondayIndex(b));
      return rule({ frequency: "week", interval, days });
    }
    case "month": {
      if (on === "the last" || on === "the last day") return rule({ frequency: "month", interval, monthEnd: true });
      const o = /^the (\S+)$/.exec(on);
      const n = o ? parseOrdinal(o[1], 31) : null;
      return n === null ? null : rule({ frequency: "month", interval, dayOfMonth: n });
    }
    case "year": {
      const d = /^(\d{1,2})-(\d{1,2})$/.exec(on);
      if (!d) return null;
      const month = Number(d[1]);
      const day = Number(d[2]);
      if (month < 1 || month > 12 || day < 1 || day > daysInMonth(2000, month)) return null;
      return rule({ frequency: "year", interval, yearMonth: month, yearDay: day });
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Canonical text

export function formatRepeatRule(rule: RepeatRule): string {
  const skip =
    rule.skipWeekends && rule.skipHolidays
      ? " skip weekends, holidays"
      : rule.skipWeekends
        ? " skip weekends"
        : rule.skipHolidays
          ? " skip holidays"
          : "";
  const whenDone = rule.basis === "completion" ? " when done" : "";
  const until = rule.until ? ` until ${rule.until}` : "";
  if (rule.frequency === "workday") return "every legal workday" + skip + whenDone + until;
  if (rule.frequency === "ebbinghaus") return `ebbinghaus step ${rule.ebbinghaus ?? 1}` + skip + until;
  if (rule.lunar && (rule.frequency === "month" || rule.frequency === "year")) {
    const n = rule.dayOfMonth ?? 1;
    return `every lunar ${rule.frequency} on the ${n}${ordinalSuffix(n)}` + skip + whenDone + until;
  }
  const interval = rule.interval > 1 ? rule.interval : 1;
  let text = interval === 1 ? `every ${rule.frequency}` : `every ${interval} ${rule.frequency}s`;
  if (rule.frequency === "week" && rule.days && rule.days.length > 0) {
    const days = [...new Set(rule.days)].sort((a, b) => mondayIndex(a) - mondayIndex(b));
    if (interval === 1 && days.join() === "1,2,3,4,5") text = "every weekday";
    else text += " on " + days.map((d) => capitalise(WEEKDAYS[d])).join(", ");
  } else if (rule.frequency === "month") {
    if (rule.monthEnd) text += " on the last day";
    else if (rule.dayOfMonth) text += ` on the ${rule.dayOfMonth}${ordinalSuffix(rule.dayOfMonth)}`;
  } else if (rule.frequency === "year" && rule.yearMonth && rule.yearDay) {
    text += ` on ${rule.yearMonth}-${rule.yearDay}`;
  }
  return text + skip + whenDone + until;
}

// ---------------------------------------------------------------------------------------------
// Next dates

const parts = (date: string) => date.split("-").map(Number) as [number, number, number];

function addMonths(year: number, month: number, n: number): [number, number] {
  const index = year * 12 + (month - 1) + n;
  return [Math.floor(index / 12), (index % 12) + 1];
}

const clampDay = (year: number, month: number, day: number) => Math.min(day, daysInMonth(year, month));

/** Moves a date past weekends and public days off as the rule asks; null beyond the rule's end date. */
export function applySkips(rule: RepeatRule, date: string): string | null {
  let d = date;
  for (let i = 0; i < 366; i++) {
    if ((rule.skipWeekends && isWeekend(d)) || (rule.skipHolidays && isHolidayOff(d))) d = addDays(d, 1);
    else break;
  }
  if (rule.until && d > rule.until) return null;
  return d;
}

/** The first legal workday after the date. */
export function nextLegalWorkday(date: string): string {
  let d = addDays(date, 1);
  for (let i = 0; i < 400 && !isLegalWorkday(d); i++) d = addDays(d, 1);
  return d;
}

const validDate = (d: string | null): d is string => d !== null && parseStrictDate(d) !== null;

function lunarCandidate(rule: RepeatRule, a: string, s: string): string | null {
  const ref = lunarDate(a);
  const targetDay = rule.dayOfMonth ?? ref?.day;
  if (targetDay === undefined) return null;
  let targetMonth: number | undefined;
  if (rule.frequency === "year") {
    if (!ref) return null;
    targetMonth = ref.month;
  }
  let d = s;
  for (let i = 0; i < 800; i++) {
    d = addDays(d, 1);
    const l = lunarDate(d);
    if (!l) return null;
    if (!l.leap && l.day === targetDay && (targetMonth === undefined || l.month === targetMonth)) return d;
  }
  return null;
}

function calendarCandidate(rule: RepeatRule, a: string, s: string): string | null {
  const [ay, am, ad] = parts(a);
  switch (rule.frequency) {
    case "workday":
      return nextLegalWorkday(s);
    case "day": {
      const k = Math.floor(daysBetween(a, s) / rule.interval) + 1;
      return addDays(a, k * rule.interval);
    }
    case "week": {
      const days = rule.days && rule.days.length > 0 ? [...rule.days] : [utcWeekday(a)!];
      days.sort((x, y) => mondayIndex(x) - mondayIndex(y));
      const monday = addDays(a, -mondayIndex(utcWeekday(a)!));
      const span = 7 * rule.interval;
      const k = Math.floor(daysBetween(monday, s) / span);
      for (let r = Math.max(0, k - 1); r <= k + 3; r++) {
        for (const day of days) {
          const c = addDays(monday, r * span + mondayIndex(day));
          if (c > s) return c;
        }
      }
      return null;
    }
    case "month": {
      const day = rule.dayOfMonth ?? ad;
      const [sy, sm] = parts(s);
      const k = Math.floor((sy * 12 + sm - (ay * 12 + am)) / rule.interval);
      for (let r = Math.max(0, k - 1); r <= k + 3; r++) {
        const [y, m] = addMonths(ay, am, r * rule.interval);
        const c = ymd(y, m, rule.monthEnd ? daysInMonth(y, m) : clampDay(y, m, day));
        if (c > s) return c;
      }
      return null;
    }
    case "year": {
      const month = rule.yearMonth ?? am;
      const day = rule.yearDay ?? ad;
      const [sy] = parts(s);
      const k = Math.floor((sy - ay) / rule.interval);
      for (let r = Math.max(0, k - 1); r <= k + 3; r++) {
        const y = ay + r * rule.interval;
        const c = ymd(y, month, clampDay(y, month, day));
        if (c > s) return c;
      }
      return null;
    }
    default:
      return null;
  }
}

function completionCandidate(rule: RepeatRule, today: string): string | null {
  const [ty, tm, td] = parts(today);
  switch (rule.frequency) {
    case "workday":
      return nextLegalWorkday(today);
    case "day":
      return addDays(today, rule.interval);
    case "week":
      return addDays(today, 7 * rule.interval);
    case "month": {
      const [y, m] = addMonths(ty, tm, rule.interval);
      return ymd(y, m, clampDay(y, m, td));
    }
    case "year": {
      const y = ty + rule.interval;
      return ymd(y, tm, clampDay(y, tm, td));
    }
    default:
      return null;
  }
}

/** The date of the next occurrence after the reference ("YYYY-MM-DD[ HH:MM]"), or null. */
export function nextOccurrence(rule: RepeatRule, reference: string, now: Date | number): string | null {
  const today = formatLocalDate(now);
  if (rule.frequency === "ebbinghaus") {
    const step = rule.ebbinghaus ?? 0;
    if (!Number.isInteger(step) || step < 1 || step > 7) return null;
    return applySkips(rule, addDays(today, EBBINGHAUS_STEPS[step - 1]));
  }
  const a = datePart(reference);
  if (!parseStrictDate(a)) return null;
  let candidate: string | null;
  if (rule.basis === "completion") {
    candidate = completionCandidate(rule, today);
  } else {
    const s = a > today ? a : today;
    candidate = rule.lunar && (rule.frequency === "month" || rule.frequency === "year") ? lunarCandidate(rule, a, s) : calendarCandidate(rule, a, s);
  }
  if (!validDate(candidate)) return null;
  return applySkips(rule, candidate);
}

// ---------------------------------------------------------------------------------------------
// Moving a task to its next occurrence

/** A date-or-date-and-time value moved by n days, its time kept. */
function moveValue(value: string, n: number): string {
  const { date, time } = splitDateTime(value);
  const moved = addDays(date, n);
  return time ? `${moved} ${time}` : moved;
}

function monthEndRepeatText(repeat: string, rule: RepeatRule, reference: string): string {
  if (rule.frequency !== "month" || rule.basis !== "calendar" || rule.lunar || rule.monthEnd || rule.dayOfMonth) return repeat;
  const day = Number(datePart(reference).slice(8, 10));
  if (day < 29) return repeat;
  return formatRepeatRule({ ...rule, dayOfMonth: day });
}

/** The metadata of the next occurrence: dates moved, no done or cancelled date. */
export function shiftTaskMeta(meta: TaskMeta, reference: string, next: string, rule: RepeatRule): TaskMeta {
  const d = daysBetween(datePart(reference), next);
  const out: TaskMeta = { body: meta.body };
  if (meta.start) out.start = moveValue(meta.start, d);
  if (meta.scheduled) out.scheduled = moveValue(meta.scheduled, d);
  else if (!meta.due) out.scheduled = next;
  if (meta.due) out.due = moveValue(meta.due, d);
  if (meta.reminder) out.reminder = moveValue(meta.reminder, d);
  if (meta.repeat !== undefined) out.repeat = monthEndRepeatText(meta.repeat, rule, reference);
  return out;
}

function referenceOf(meta: TaskMeta, rule: RepeatRule, today: string): string {
  if (rule.basis === "completion") return today;
  return meta.scheduled ?? meta.due ?? today;
}

/** The repeat text for the line after this occurrence (the forgetting-curve step advances). */
function nextRepeatText(meta: TaskMeta, rule: RepeatRule): string | undefined {
  if (rule.frequency !== "ebbinghaus") return meta.repeat;
  const step = rule.ebbinghaus ?? 1;
  return step < 7 ? formatRepeatRule({ ...rule, ebbinghaus: step + 1 }) : undefined;
}

/** The new unchecked line of the next occurrence, or null when the task does not repeat. */
export function nextOccurrenceLine(prefix: string, meta: TaskMeta, now: Date | number, cr: string): string | null {
  if (!meta.repeat) return null;
  const rule = parseRepeatRule(meta.repeat);
  if (!rule) return null;
  const reference = referenceOf(meta, rule, formatLocalDate(now));
  const next = nextOccurrence(rule, reference, now);
  if (!next) return null;
  const repeat = nextRepeatText(meta, rule);
  const base: TaskMeta = { ...meta };
  if (repeat === undefined) delete base.repeat;
  else base.repeat = repeat;
  return `${prefix}[ ]${formatTaskMeta(shiftTaskMeta(base, reference, next, rule))}${cr}`;
}

// ---------------------------------------------------------------------------------------------
// Transient tasks

export interface TransientRepeatFields {
  plannedDate: string;
  dueDate: string;
  reminder: string;
  repeat: string;
  [key: string]: unknown;
}

export function nextTransientOccurrence<T extends TransientRepeatFields>(fields: T, now: Date | number, complete = true): T | null {
  const text = (fields.repeat ?? "").trim();
  if (!text) return null;
  const rule = parseRepeatRule(text);
  if (!rule) return null;
  const today = formatLocalDate(now);
  const reference = rule.basis === "completion" ? today : datePart(fields.plannedDate || fields.dueDate || today);
  const next = nextOccurrence(rule, reference, now);
  if (!next) return null;
  const d = daysBetween(datePart(reference), next);
  let repeat = monthEndRepeatText(fields.repeat, rule, reference);
  if (complete && rule.frequency === "ebbinghaus") {
    const step = rule.ebbinghaus ?? 1;
    repeat = step < 7 ? formatRepeatRule({ ...rule, ebbinghaus: step + 1 }) : "";
  }
  const reminder = (fields.reminder ?? "").trim();
  return {
    ...fields,
    plannedDate: fields.plannedDate ? moveValue(fields.plannedDate, d) : fields.dueDate ? "" : next,
    dueDate: fields.dueDate ? moveValue(fields.dueDate, d) : "",
    reminder: reminder ? moveValue(reminder, d) : "",
    repeat,
  };
}

