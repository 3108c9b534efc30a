// The writing statistics, computed from the user's per-day memo counts on local calendar dates.

export type DayCounts = ReadonlyMap<string, number>;

const pad = (n: number) => String(n).padStart(2, "0");
export const dayKey = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** The date `k` calendar days before `today` (not k × 86,400 s: days around a clock change count once). */
export function daysBefore(today: Date, k: number): Date {
  return new Date(today.getFullYear(), today.getMonth(), today.getDate() - k);
}

/** Whole calendar days from `from` to `to`, by their dates alone. */
export function calendarDaysBetween(from: Date, to: Date): number {
  const a = Date.UTC(from.getFullYear(), from.getMonth(), from.getDate());
  const b = Date.UTC(to.getFullYear(), to.getMonth(), to.getDate());
  return Math.round((b - a) / 86_400_000);
}

/** The day counts: the server's map by display time, else the display timestamps by local date. */
export function dayCountsOf(map: Record<string, number> | undefined, timestamps: readonly string[] | undefined): Map<string, number> {
  const out = new Map<string, number>();
  const entries = Object.entries(map ?? {});
  if (entries.length > 0) {
    for (const [k, v] of entries) if (v > 0) out.set(k, v);
    return out;
  }
  for (const s of timestamps ?? []) {
    const d = new Date(s);
    if (Number.isNaN(d.getTime())) continue;
    const k = dayKey(d);
    out.set(k, (out.get(k) ?? 0) + 1);
  }
  return out;
}

/** Days used: calendar days from the account's creation day to today, plus one; 0 when unknown. */
export function daysUsed(created: Date | undefined, today: Date): number {
  if (!created || Number.isNaN(created.getTime())) return 0;
  return Math.max(0, calendarDaysBetween(created, today)) + 1;
}

export interface Figures {
  recent7: number;
  previous7: number;
  delta: number;
  activeDays30: number;
  spark30: number[];
  avgPerDay: number;
  lastActiveDay?: string;
  daysSinceLastMemo?: number;
  lastStreakLength: number;
  streakDays: number;
  mostActiveWeekday?: number;
  trend90: { date: string; count: number }[];
}

function parseDay(key: string): Date | undefined {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : undefined;
}

export function figures(counts: DayCounts, today: Date): Figures {
  const r = (k: number) => counts.get(dayKey(daysBefore(today, k))) ?? 0;
  let recent7 = 0;
  let previous7 = 0;
  for (let k = 0; k < 7; k++) recent7 += r(k);
  for (let k = 7; k < 14; k++) previous7 += r(k);
  const spark30: number[] = [];
  let sum30 = 0;
  let activeDays30 = 0;
  for (let k = 29; k >= 0; k--) {
    const v = r(k);
    spark30.push(v);
    sum30 += v;
    if (v > 0) activeDays30++;
  }
  const active = [...counts.entries()].filter(([k, v]) => v > 0 && parseDay(k)).map(([k]) => k).sort();
  const lastActiveDay = active.at(-1);
  let daysSinceLastMemo: number | undefined;
  let lastStreakLength = 0;
  if (lastActiveDay) {
    const last = parseDay(lastActiveDay)!;
    daysSinceLastMemo = calendarDaysBetween(last, today);
    while ((counts.get(dayKey(daysBefore(last, lastStreakLength))) ?? 0) > 0) lastStreakLength++;
  }
  const streakDays = daysSinceLastMemo === 0 || daysSinceLastMemo === 1 ? lastStreakLength : 0;
  const weekdays = [0, 0, 0, 0, 0, 0, 0];
  for (const [k, v] of counts) {
    const d = parseDay(k);
    if (d && v > 0) weekdays[d.getDay()]! += v;
  }
  const top = Math.max(...weekdays);
  const trend90: { date: string; count: number }[] = [];
  for (let k = 89; k >= 0; k--) trend90.push({ date: dayKey(daysBefore(today, k)), count: r(k) });
  return {
    recent7,
    previous7,
    delta: recent7 - previous7,
    activeDays30,
    spark30,
    avgPerDay: Math.round((sum30 / 30) * 10) / 10,
    lastActiveDay,
    daysSinceLastMemo,
    lastStreakLength,
    streakDays,
    mostActiveWeekday: top > 0 ? weekdays.indexOf(top) : undefined,
    trend90,
  };
}

export type PulseKind = "cold" | "gap" | "streak" | "up" | "down" | "flat";

export function pulse(total: number, f: Figures, used: number): { kind: PulseKind; values: Record<string, number> } {
  if (total < 5) return { kind: "cold", values: { days: used, memos: total } };
  if (f.lastActiveDay === undefined || (f.daysSinceLastMemo ?? 0) >= 3)
    return { kind: "gap", values: { days: f.daysSinceLastMemo ?? 0, streak: f.lastStreakLength } };
  if (f.streakDays >= 2) return { kind: "streak", values: { streak: f.streakDays, memos: f.recent7 } };
  const d = Math.abs(f.delta);
  if (d >= 2 && d / Math.max(f.previous7, 1) >= 0.2) return { kind: f.delta > 0 ? "up" : "down", values: { memos: f.recent7, delta: d } };
  return { kind: "flat", values: { memos: f.recent7 } };
}

export function heatLevel(count: number): 0 | 1 | 2 | 3 | 4 | 5 {
  if (count <= 0) return 0;
  if (count === 1) return 1;
  if (count <= 3) return 2;
  if (count <= 6) return 3;
  if (count <= 10) return 4;
  return 5;
}

export interface TagTrend {
  tag: string;
  recent: number;
  previous: number;
  total: number;
  lastUsedTs: number;
}

export interface TagThemes {
  rising: TagTrend[];
  falling: TagTrend[];
  idle: (TagTrend & { days: number })[];
}

export function tagThemes(trends: readonly TagTrend[], nowMs: number): TagThemes {
  const rising: TagTrend[] = [];
  const falling: TagTrend[] = [];
  const idle: (TagTrend & { days: number })[] = [];
  for (const t of trends) {
    const days = Math.floor((nowMs - t.lastUsedTs * 1000) / 86_400_000);
    if (t.recent > t.previous && t.recent >= 2) rising.push(t);
    else if (t.recent < t.previous && t.previous >= 2) falling.push(t);
    else if (t.recent === 0 && t.total >= 3 && days >= 30) idle.push({ ...t, days });
  }
  rising.sort((a, b) => b.recent - b.previous - (a.recent - a.previous));
  falling.sort((a, b) => b.previous - b.recent - (a.previous - a.recent));
  idle.sort((a, b) => b.days - a.days);
  return { rising: rising.slice(0, 5), falling: falling.slice(0, 5), idle: idle.slice(0, 5) };
}

export const TREND_PERIOD_KEY = "memos-writing-trend-period";
export type TrendPeriod = 7 | 30 | 90;

export function trendPeriodOf(stored: string | null): TrendPeriod {
  return stored === "7" ? 7 : stored === "90" ? 90 : 30;
}

/** The weekday columns of a month calendar, starting at the instance's week start (-1 Saturday, 0 Sunday, 1 Monday). */
export function weekdayOrder(weekStartOffset: number | undefined): number[] {
  const start = (((weekStartOffset ?? 0) % 7) + 7) % 7;
  return Array.from({ length: 7 }, (_, i) => (start + i) % 7);
}

/** The cells of one month's calendar: null-free, with the neighbouring months' days marked outside. */
export function monthCells(year: number, month: number, weekStartOffset: number | undefined): { date: Date; inMonth: boolean }[] {
  const start = weekdayOrder(weekStartOffset)[0]!;
  const first = new Date(year, month, 1);
  const lead = (first.getDay() - start + 7) % 7;
  const days = new Date(year, month + 1, 0).getDate();
  const total = Math.ceil((lead + days) / 7) * 7;
  return Array.from({ length: total }, (_, i) => {
    const date = new Date(year, month, 1 - lead + i);
    return { date, inMonth: date.getMonth() === month };
  });
}
