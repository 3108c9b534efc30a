// Local calendar dates "YYYY-MM-DD" (optionally followed by " HH:MM"), compared as text.

const pad2 = (n: number) => String(n).padStart(2, "0");
const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** "YYYY-MM-DD" of the local date. */
export function formatLocalDate(date: Date | number): string {
  const d = typeof date === "number" ? new Date(date) : date;
  const y = d.getFullYear();
  const year = y >= 0 && y <= 9999 ? String(y).padStart(4, "0") : String(y);
  return `${year}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** The first 10 characters of a date or date-and-time value. */
export function datePart(value: string): string {
  return typeof value === "string" ? value.slice(0, 10) : "";
}

/** {date, time} split at the first space (time "" when there is none). */
export function splitDateTime(value: string): { date: string; time: string } {
  const v = typeof value === "string" ? value : "";
  const sp = v.indexOf(" ");
  return sp === -1 ? { date: v, time: "" } : { date: v.slice(0, sp), time: v.slice(sp + 1) };
}

/** Local midnight of an exact "YYYY-MM-DD" text (an overflowing day rolls over), or null. */
export function parseLocalDate(text: string): Date | null {
  const m = typeof text === "string" ? DATE_ONLY.exec(text) : null;
  if (!m) return null;
  const d = new Date(2000, 0, 1, 0, 0, 0, 0);
  d.setFullYear(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(d.getTime()) ? null : d;
}

/** As parseLocalDate, but null unless the text is a real calendar date. */
export function parseStrictDate(text: string): Date | null {
  const d = parseLocalDate(text);
  return d && formatLocalDate(d) === text ? d : null;
}

/** The date n days later (computed at local noon), or the text unchanged when it is no strict date. */
export function addDays(text: string, n: number): string {
  const d = parseStrictDate(text);
  if (!d || !Number.isFinite(n)) return text;
  const noon = new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12);
  noon.setFullYear(d.getFullYear(), d.getMonth(), d.getDate() + Math.trunc(n));
  return Number.isNaN(noon.getTime()) ? text : formatLocalDate(noon);
}

function utcDay(text: string): number | null {
  if (!parseStrictDate(text)) return null;
  const [y, m, d] = text.split("-").map(Number);
  const t = new Date(0);
  t.setUTCFullYear(y, m - 1, d);
  return t.getTime();
}

/** Whole days from a to b (on UTC midnights, rounded); 0 when either is no strict date. */
export function daysBetween(a: string, b: string): number {
  const x = utcDay(a);
  const y = utcDay(b);
  if (x === null || y === null) return 0;
  return Math.round((y - x) / 86_400_000);
}

/** Day of the week of a "YYYY-MM-DD" text (0 Sunday to 6 Saturday), taken in UTC; null for other text. */
export function utcWeekday(text: string): number | null {
  const m = typeof text === "string" ? DATE_ONLY.exec(text) : null;
  if (!m) return null;
  const t = new Date(0);
  t.setUTCFullYear(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return t.getUTCDay();
}

/** Number of days in a month (1-12) of a year. */
export function daysInMonth(year: number, month: number): number {
  const t = new Date(0);
  t.setUTCFullYear(year, month, 0);
  return t.getUTCDate();
}

/** "YYYY-MM-DD" from numeric parts (no range checks). */
export function ymd(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, "0")}-${pad2(month)}-${pad2(day)}`;
}
