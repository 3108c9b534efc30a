// The date picker's rules: values per field, the proposed time, the limits between planned and due, and
// which fields a confirm reports.

import { addDays, daysInMonth, splitDateTime, ymd } from "../../tasks";

export type PickerField = "start" | "scheduled" | "due";
export interface FieldValue {
  date: string;
  time: string;
}
export type PickerValues = Partial<Record<PickerField, string | null | undefined>>;

export function fieldValue(value: string | null | undefined): FieldValue {
  return value ? splitDateTime(value) : { date: "", time: "" };
}

export function valueOf(v: FieldValue): string | null {
  if (!v.date) return null;
  return v.time ? `${v.date} ${v.time}` : v.date;
}

/** The next half hour from now: before :25 gives :30 of this hour, after :55 gives :30 of the next, else :00 next. */
export function proposedTime(now: Date): string {
  const h = now.getHours();
  const m = now.getMinutes();
  const pad = (n: number) => String(n).padStart(2, "0");
  if (m < 25) return `${pad(h)}:30`;
  if (m > 55) return `${pad((h + 1) % 24)}:30`;
  return `${pad((h + 1) % 24)}:00`;
}

/** Clamps a time into [min, max] ("" for no limit). */
export function clampTime(time: string, min: string, max: string): string {
  if (min && time < min) return min;
  if (max && time > max) return max;
  return time;
}

/** The time limits of a field when planned and due fall on the same day. */
export function timeLimits(field: PickerField, values: Record<PickerField, FieldValue>): { min: string; max: string } {
  const planned = values.scheduled;
  const due = values.due;
  if (!planned.date || planned.date !== due.date) return { min: "", max: "" };
  if (field === "due") return { min: planned.time, max: "" };
  if (field === "scheduled") return { min: "", max: due.time };
  return { min: "", max: "" };
}

/** Whether a day can be picked on a tab: due not before planned, planned not after due. */
export function dayAllowed(field: PickerField, date: string, values: Record<PickerField, FieldValue>): boolean {
  if (field === "due" && values.scheduled.date && date < values.scheduled.date) return false;
  if (field === "scheduled" && values.due.date && date > values.due.date) return false;
  return true;
}

/** Picking a day on a tab: the time moves to the other field's when it would cross it. */
export function pickDay(field: PickerField, date: string, values: Record<PickerField, FieldValue>): Record<PickerField, FieldValue> {
  const next = { ...values, [field]: { ...values[field], date } };
  const { min, max } = timeLimits(field, next);
  const own = next[field].time;
  if (own) next[field] = { date, time: clampTime(own, min, max) };
  return next;
}

/** The fields whose value differs from the initial one (an unset value counts as null). */
export function changedFields(fields: readonly PickerField[], initial: PickerValues, values: Record<PickerField, FieldValue>): DateChangesOut {
  const out: DateChangesOut = {};
  for (const f of fields) {
    const before = initial[f] || null;
    const after = valueOf(values[f]);
    if (before !== after) out[f] = after;
  }
  return out;
}
export type DateChangesOut = Partial<Record<PickerField, string | null>>;

/** The cells of a month grid: Sunday on or before the first through Saturday on or after the last. */
export function monthCells(year: number, month: number): string[] {
  const first = ymd(year, month, 1);
  const last = ymd(year, month, daysInMonth(year, month));
  const firstDow = new Date(year, month - 1, 1).getDay();
  const lastDow = new Date(year, month - 1, daysInMonth(year, month)).getDay();
  const out: string[] = [];
  for (let d = addDays(first, -firstDow); d <= addDays(last, 6 - lastDow); d = addDays(d, 1)) out.push(d);
  return out;
}

