// Weeks run Monday to Sunday in local time. Every step between days is a calendar step (a new local date at
// midnight), never a count of milliseconds: a week that holds a daylight-saving change is an hour shorter
// or longer. Each timestamp carries the offset of its own instant.

const pad = (n: number, w = 2) => String(Math.abs(n)).padStart(w, "0");

/** Monday-based index of a local date's weekday (Monday 0 … Sunday 6). */
export const weekdayIndex = (d: Date): number => (d.getDay() + 6) % 7;

/** Local midnight of the day `days` calendar days from `d`'s date. */
export function addDays(d: Date, days: number): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days, 0, 0, 0, 0);
}

/** Monday 00:00:00.000 of the date's week. */
export function weekStartOf(d: Date): Date {
  return addDays(d, -weekdayIndex(d));
}

/** Sunday 23:59:59.999 of the week that starts at `start`. */
export function weekEndOf(start: Date): Date {
  return new Date(start.getFullYear(), start.getMonth(), start.getDate() + 6, 23, 59, 59, 999);
}

export interface Week {
  start: Date;
  end: Date;
}

export function weekOf(d: Date): Week {
  const start = weekStartOf(d);
  return { start, end: weekEndOf(start) };
}

/** The week `n` weeks after the date's week (before it when negative). */
export function shiftWeek(d: Date, n: number): Week {
  return weekOf(addDays(weekStartOf(d), 7 * n));
}

/** Last week: the week before the current week's start. */
export const lastWeekOf = (now: Date): Week => shiftWeek(now, -1);

/** A range moved 7 calendar days back, times of day kept. */
export function rangeBack7(start: Date, end: Date): Week {
  const back = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate() - 7, d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds());
  return { start: back(start), end: back(end) };
}

/** Days between two local dates, counted on the calendar. */
function calendarDays(from: Date, to: Date): number {
  return Math.round((Date.UTC(to.getFullYear(), to.getMonth(), to.getDate()) - Date.UTC(from.getFullYear(), from.getMonth(), from.getDate())) / 86_400_000);
}

/** ISO 8601 week number. */
export function isoWeek(d: Date): number {
  const thursday = addDays(d, 3 - weekdayIndex(d));
  const jan4 = new Date(thursday.getFullYear(), 0, 4);
  return 1 + Math.round((calendarDays(jan4, thursday) - 3 + weekdayIndex(jan4)) / 7);
}

/** Local date and time with seconds and the instant's own offset: "2026-03-23T00:00:00+01:00". */
export function localTimestamp(d: Date): string {
  const off = -d.getTimezoneOffset();
  const sign = off < 0 ? "-" : "+";
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}` +
    `${sign}${pad(Math.trunc(off / 60))}:${pad(off % 60)}`
  );
}

export const localDate = (d: Date): string => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** A timestamp read back as a date; null when unreadable. */
export function parseTimestamp(text: unknown): Date | null {
  if (typeof text !== "string" || !text) return null;
  const t = Date.parse(text);
  return Number.isNaN(t) ? null : new Date(t);
}

/** The week key of a date: the local date of its week's Monday. */
export const weekKey = (d: Date): string => localDate(weekStartOf(d));

/** The week key of a stored timestamp, or "" when unreadable. */
export function weekKeyOf(timestamp: unknown): string {
  const d = parseTimestamp(timestamp);
  return d ? weekKey(d) : "";
}

/** "2026.03.23 — 03.29", the end's year only when it differs. */
export function rangeText(start: Date, end: Date): string {
  const head = `${start.getFullYear()}.${pad(start.getMonth() + 1)}.${pad(start.getDate())}`;
  const tail = `${pad(end.getMonth() + 1)}.${pad(end.getDate())}`;
  return `${head} — ${end.getFullYear() !== start.getFullYear() ? `${end.getFullYear()}.` : ""}${tail}`;
}

/** "2026.03.23" */
export const dotDate = (d: Date): string => `${d.getFullYear()}.${pad(d.getMonth() + 1)}.${pad(d.getDate())}`;

/** "2026.03.23 – 2026.03.29" */
export const heroRange = (start: Date, end: Date): string => `${dotDate(start)} – ${dotDate(end)}`;

/** "14:05" */
export const clock = (d: Date): string => `${pad(d.getHours())}:${pad(d.getMinutes())}`;

/** The request range of a week. */
export const weekRange = (w: Week) => ({ weekStart: localTimestamp(w.start), weekEnd: localTimestamp(w.end) });
