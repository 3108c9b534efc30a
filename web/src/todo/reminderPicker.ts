// The detail's reminder picker: options a fixed time before the task's due (else planned) moment, which
// option the current reminder is, and how the row words it.

import { addDays, datePart, splitDateTime } from "../tasks";

/** Label keys and minutes before the base moment, in the picker's order. */
export const REMINDER_OFFSETS: ReadonlyArray<readonly [string, number]> = [
  ["todo.detail.reminder-on-time", 0],
  ["todo.detail.reminder-before-5m", 5],
  ["todo.detail.reminder-before-30m", 30],
  ["todo.detail.reminder-before-1h", 60],
  ["todo.detail.reminder-before-1d", 1440],
  ["todo.detail.reminder-before-2d", 2880],
];

const DEFAULT_KEY = "todo.detail.reminder-before-5m";
const DEFAULT_TIME = "09:00";
const TIME = /^(\d{2}):(\d{2})$/;
const pad2 = (n: number) => String(n).padStart(2, "0");

/** The moment reminders count back from: the due value, else the planned one, at its time or 09:00. */
export function reminderBase(due: string, scheduled: string): { date: string; time: string } | null {
  const value = due || scheduled;
  if (!value) return null;
  const { date, time } = splitDateTime(value);
  if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) return null;
  return { date, time: TIME.test(time) ? time : DEFAULT_TIME };
}

/** «YYYY-MM-DD HH:MM» of the base minus the minutes (calendar arithmetic: no clock changes in between). */
export function reminderAt(base: { date: string; time: string }, minutesBefore: number): string {
  const [, h, m] = TIME.exec(base.time)!;
  const total = Number(h) * 60 + Number(m) - minutesBefore;
  const days = Math.floor(total / 1440);
  const inDay = total - days * 1440;
  return `${addDays(base.date, days)} ${pad2(Math.floor(inDay / 60))}:${pad2(inDay % 60)}`;
}

export interface ReminderChoices {
  /** Every option with its reminder ("" for all when there is no base). */
  options: Array<{ key: string; value: string }>;
  hasBase: boolean;
  /** The option whose reminder is the current one. */
  matched: string | null;
  /** The option shown as chosen: the matched one, else (with a base) five minutes before. */
  selected: string | null;
}

export function reminderChoices(due: string, scheduled: string, current: string): ReminderChoices {
  const base = reminderBase(due, scheduled);
  const options = REMINDER_OFFSETS.map(([key, minutes]) => ({ key, value: base ? reminderAt(base, minutes) : "" }));
  const matched = base && current ? (options.find((o) => o.value === current)?.key ?? null) : null;
  return { options, hasBase: !!base, matched, selected: matched ?? (base ? DEFAULT_KEY : null) };
}

/**
 * How the row words the reminder: the matched option (the reminder as the sub-line), else the reminder itself
 * with a sub-line telling whether it comes before the due value (by date and time when the due value has
 * a time, else by date) or after it; null without a reminder.
 */
export function reminderRow(due: string, scheduled: string, current: string): { option?: string; when?: string; sub?: "early" | "late" } | null {
  if (!current) return null;
  const { matched } = reminderChoices(due, scheduled, current);
  if (matched) return { option: matched, when: current };
  if (!due) return { when: current };
  const dueHasTime = splitDateTime(due).time !== "";
  const after = dueHasTime ? current > due : datePart(current) > datePart(due);
  return { when: current, sub: after ? "late" : "early" };
}
