// Which reminders are upcoming, which one is due for the page's own card, and snoozing. Pure.

import { formatLocalDate, parseLocalDate, splitDateTime } from "../../tasks";
import { taskKey, type TodoItem } from "../items";

/** At most this many reminders are handed to the system at once. */
export const MAX_NATIVE_REMINDERS = 64;
/** The page's own check shows reminders that came due at most this long ago. */
export const DUE_WINDOW_MS = 300_000;
export const SNOOZE_MS = 10 * 60_000;

/** What the system is asked to remind of (the plugin's record). */
export interface ReminderRequest {
  id: string;
  taskKey: string;
  reminder: string;
  title: string;
  body: string;
  atMs: number;
}

export interface ReminderEvent {
  id: string;
  taskKey: string;
  reminder: string;
}

export interface UpcomingReminder {
  id: string;
  taskKey: string;
  reminder: string;
  atMs: number;
  item: TodoItem;
}

/** Local moment of «YYYY-MM-DD HH:MM»; null without a valid time (such a reminder is never scheduled). */
export function parseReminderTime(reminder: string): number | null {
  const { date, time } = splitDateTime(reminder);
  const day = parseLocalDate(date);
  const m = /^(\d{2}):(\d{2})$/.exec(time);
  if (!day || !m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 23 || min > 59) return null;
  day.setHours(h, min, 0, 0);
  return day.getTime();
}

/** Local moment of a reminder for the page's check and snoozing: a missing time is midnight. */
export function reminderTimeMs(reminder: string): number | null {
  const { date, time } = splitDateTime(reminder);
  const day = parseLocalDate(date);
  if (!day) return null;
  const [h, min] = (time || "00:00").split(":").map(Number);
  if (!Number.isFinite(h) || !Number.isFinite(min)) return null;
  day.setHours(h, min, 0, 0);
  const ms = day.getTime();
  return Number.isFinite(ms) ? ms : null;
}

export const reminderId = (key: string, reminder: string): string => `${key}@${reminder}`;

/** One card per task and reminder text in a page session. */
export const shownKey = (item: TodoItem): string => `${taskKey(item)}|${item.reminder ?? ""}`;

const byId = (a: string, b: string) => a.localeCompare(b);

export function selectUpcomingReminders(items: readonly TodoItem[], now: number): UpcomingReminder[] {
  const found: UpcomingReminder[] = [];
  for (const item of items) {
    if (!item.reminder || item.checked || item.cancelled || !item.text.trim()) continue;
    const atMs = parseReminderTime(item.reminder);
    if (atMs === null || atMs <= now) continue;
    const key = taskKey(item);
    found.push({ id: reminderId(key, item.reminder), taskKey: key, reminder: item.reminder, atMs, item });
  }
  found.sort((a, b) => a.atMs - b.atMs || byId(a.id, b.id));
  const seen = new Set<string>();
  const out: UpcomingReminder[] = [];
  for (const r of found) {
    if (seen.has(r.id)) continue;
    seen.add(r.id);
    out.push(r);
    if (out.length === MAX_NATIVE_REMINDERS) break;
  }
  return out;
}

export function reminderRequests(upcoming: readonly UpcomingReminder[], lists: readonly { uid: string; name: string }[] | undefined, bodyFallback: string): ReminderRequest[] {
  return upcoming.map((r) => ({
    id: r.id,
    taskKey: r.taskKey,
    reminder: r.reminder,
    title: r.item.text,
    body: (r.item.listUid && lists?.find((l) => l.uid === r.item.listUid)?.name) || bodyFallback,
    atMs: r.atMs,
  }));
}

/** The earliest reminder that came due within the last five minutes and has not been shown. */
export function findDueReminder(items: readonly TodoItem[], shown: ReadonlySet<string>, now: number): TodoItem | null {
  let best: TodoItem | null = null;
  let bestAt = Infinity;
  for (const item of items) {
    if (item.checked || !item.reminder || shown.has(shownKey(item))) continue;
    const at = reminderTimeMs(item.reminder);
    if (at === null || at > now || now - at > DUE_WINDOW_MS) continue;
    if (at < bestAt) {
      best = item;
      bestAt = at;
    }
  }
  return best;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Ten minutes after the reminder (or after now when it does not read), as «YYYY-MM-DD HH:MM». */
export function snoozeReminder(reminder: string, now: number): string {
  const at = new Date((reminderTimeMs(reminder) ?? now) + SNOOZE_MS);
  return `${formatLocalDate(at)} ${pad2(at.getHours())}:${pad2(at.getMinutes())}`;
}

/** The address parameter «<memo uid>:<task index>» of a reminder to open. */
export function parseReminderParam(value: string | null): { memoUid: string; taskIndex: number } | null {
  if (!value) return null;
  const colon = value.lastIndexOf(":");
  if (colon <= 0) return null;
  const index = Number(value.slice(colon + 1));
  if (!/^\d+$/.test(value.slice(colon + 1)) || !Number.isSafeInteger(index)) return null;
  return { memoUid: value.slice(0, colon), taskIndex: index };
}
