// The arithmetic of the scrolling wheels and of the repeat end date picked on them.

import { formatLocalDate } from "../../tasks";

export const WHEEL_SIZES = {
  row: { item: 44, view: 220 },
  capsule: { item: 32, view: 160 },
} as const;

/** The item nearest to a scroll offset, clamped to the list. */
export function indexAtOffset(offset: number, itemHeight: number, count: number): number {
  if (count <= 0) return -1;
  return Math.min(count - 1, Math.max(0, Math.round(offset / itemHeight)));
}

/** The index itself when enabled, else the nearest enabled one searching outwards, below first; -1 for none. */
export function nearestEnabled(index: number, count: number, disabled: (i: number) => boolean): number {
  if (index >= 0 && index < count && !disabled(index)) return index;
  for (let d = 1; d < count; d++) {
    if (index + d < count && index + d >= 0 && !disabled(index + d)) return index + d;
    if (index - d >= 0 && index - d < count && !disabled(index - d)) return index - d;
  }
  return -1;
}

export function daysInMonth(year: number, month: number): number {
  return new Date(year, month, 0).getDate();
}

/** Four years before the current one to ten after, and the chosen year when it lies outside. */
export function untilYears(currentYear: number, chosenYear: number): number[] {
  const years = Array.from({ length: 15 }, (_, i) => currentYear - 4 + i);
  if (!years.includes(chosenYear)) years.push(chosenYear);
  return years.sort((a, b) => a - b);
}

export interface Ymd {
  year: number;
  month: number;
  day: number;
}

const ymd = (text: string): Ymd => {
  const [year, month, day] = text.split("-").map(Number);
  return { year, month, day };
};

/** The wheels' first date: the end date, else the default (planned, else due) when it is today or later, else today. */
export function untilStart(value: string, defaultDate: string, now: Date): Ymd {
  const today = formatLocalDate(now);
  const valid = (d: string) => /^\d{4}-\d{2}-\d{2}$/.test(d);
  if (valid(value)) return ymd(value);
  const fallback = defaultDate.slice(0, 10);
  return ymd(valid(fallback) && fallback >= today ? fallback : today);
}

/** A change of year, month or day, with the day kept within the month. */
export function withPart(date: Ymd, part: Partial<Ymd>): Ymd {
  const next = { ...date, ...part };
  return { ...next, day: Math.min(next.day, daysInMonth(next.year, next.month)) };
}

export const formatYmd = (d: Ymd) => `${String(d.year).padStart(4, "0")}-${String(d.month).padStart(2, "0")}-${String(d.day).padStart(2, "0")}`;
