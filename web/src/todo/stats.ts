// The statistics model of the todo page: today's snapshot and the completions of a period, computed on the
// device from the gathered items. Pure; day lookups go through maps keyed by day key.

import { addDays, daysBetween, daysInMonth, formatLocalDate, parseStrictDate, utcWeekday, ymd } from "../tasks";
import type { TodoItem } from "./items";

export type StatsRange = 7 | 30 | 90 | 365;
export const STATS_RANGES: readonly StatsRange[] = [7, 30, 90, 365];

export function readStatsRange(value: string | null | undefined): StatsRange {
  const n = Number(value);
  return (STATS_RANGES as readonly number[]).includes(n) && String(n) === value ? (n as StatsRange) : 30;
}

export interface ListRow {
  key: string;
  name: string;
  count: number;
}

export interface TrendBucket {
  kind: "day" | "week" | "month";
  fromKey: string;
  toKey: string;
  days: number;
  count: number;
  isCurrent: boolean;
  topLists: ListRow[];
}

export interface HeatDay {
  key: string;
  weekday: number;
  count: number;
  level: 0 | 1 | 2 | 3 | 4;
  topLists: ListRow[];
}

export interface TodoStatsModel {
  range: StatsRange;
  rangeStartKey: string;
  todayKey: string;
  truncated: boolean;
  snapshot: {
    open: number;
    overdue: number;
    dueToday: number;
    doneToday: number;
    highOpen: number;
    oldestOverdue: number | null;
    dueTodayDone: number;
    yesterdayDone: number;
  };
  trend: {
    granularity: "day" | "week" | "month";
    buckets: TrendBucket[];
    total: number;
    averagePerDay: number;
    busiest: { key: string; count: number } | null;
    delta: { previous: number; pct: number | null } | null;
  };
  heat: {
    days: HeatDay[];
    streak: { current: number; longest: number; longestFrom: string | null; longestTo: string | null; activeDays: number };
  };
  due: { onTime: number; late: number; overdueOpen: number; total: number; rate: number | null };
  aging: { buckets: Array<{ key: "1-3" | "4-7" | "8-30" | "31+"; count: number }>; total: number; oldestDays: number | null };
  lists: ListRow[];
  priorities: Array<{ priority: "high" | "medium" | "low" | "lowest" | "none"; count: number }>;
  weekday: {
    sums: number[];
    occurrences: number[];
    averages: number[];
    topIndex: number;
    workAvg: number;
    weekendAvg: number;
  };
}

export interface StatsList {
  uid: string;
  name: string;
}

/** A valid "YYYY-MM-DD" from the first ten characters, or null. */
function dayOf(value: string | undefined): string | null {
  if (!value) return null;
  const key = value.slice(0, 10);
  return parseStrictDate(key) ? key : null;
}

export function completionDay(item: TodoItem): string | null {
  if (!item.text || !item.checked || item.cancelled) return null;
  return dayOf(item.done);
}

export function dueDay(item: TodoItem): string | null {
  return dayOf(item.due);
}

const isOpenItem = (i: TodoItem) => !!i.text && !i.checked && !i.cancelled;

/** Monday 0 to Sunday 6. */
export function weekdayIndex(key: string): number {
  return ((utcWeekday(key) ?? 1) + 6) % 7;
}

export function heatLevel(count: number): 0 | 1 | 2 | 3 | 4 {
  if (count <= 0) return 0;
  if (count <= 2) return 1;
  if (count <= 4) return 2;
  if (count <= 6) return 3;
  return 4;
}

/** Rows by count descending, then name in code-unit order, then key. */
function rowOrder(a: ListRow, b: ListRow): number {
  if (a.count !== b.count) return b.count - a.count;
  if (a.name !== b.name) return a.name < b.name ? -1 : 1;
  return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
}

function countRows(keys: Iterable<string>, names: Map<string, string>): ListRow[] {
  const counts = new Map<string, number>();
  for (const k of keys) counts.set(k, (counts.get(k) ?? 0) + 1);
  return [...counts].map(([key, count]) => ({ key, name: names.get(key) ?? key, count })).sort(rowOrder);
}

export function buildTodoStats(
  items: readonly TodoItem[],
  lists: readonly StatsList[],
  now: Date | number,
  range: StatsRange,
  truncated: boolean,
): TodoStatsModel {
  const todayKey = formatLocalDate(now);
  const yesterday = addDays(todayKey, -1);
  const rangeStartKey = addDays(todayKey, -(range - 1));
  const names = new Map(lists.map((l) => [l.uid, l.name]));
  const listKey = (i: TodoItem) => (i.listUid && names.has(i.listUid) ? i.listUid : "none");

  const rangeDays: string[] = [];
  for (let k = rangeStartKey; k <= todayKey; k = addDays(k, 1)) rangeDays.push(k);

  // Snapshot and aging
  const snapshot = { open: 0, overdue: 0, dueToday: 0, doneToday: 0, highOpen: 0, oldestOverdue: null as number | null, dueTodayDone: 0, yesterdayDone: 0 };
  const agingCounts = { "1-3": 0, "4-7": 0, "8-30": 0, "31+": 0 };
  let agingTotal = 0;
  // Completions per day (range and the period before), with the items of each day
  const perDay = new Map<string, TodoItem[]>();
  const previousFrom = addDays(todayKey, -(2 * range - 1));
  const previousTo = addDays(todayKey, -range);
  let previous = 0;
  const due = { onTime: 0, late: 0, overdueOpen: 0 };

  for (const item of items) {
    const dueKey = dueDay(item);
    const doneKey = completionDay(item);
    if (isOpenItem(item)) {
      snapshot.open++;
      if (item.priority === "high") snapshot.highOpen++;
      if (dueKey && dueKey < todayKey) {
        snapshot.overdue++;
        const age = daysBetween(dueKey, todayKey);
        snapshot.oldestOverdue = Math.max(snapshot.oldestOverdue ?? 0, age);
        agingTotal++;
        agingCounts[age <= 3 ? "1-3" : age <= 7 ? "4-7" : age <= 30 ? "8-30" : "31+"]++;
      } else if (dueKey === todayKey) {
        snapshot.dueToday++;
      }
    }
    if (doneKey === todayKey) {
      snapshot.doneToday++;
      if (dueKey === todayKey) snapshot.dueTodayDone++;
    } else if (doneKey === yesterday) {
      snapshot.yesterdayDone++;
    }
    if (doneKey && doneKey >= rangeStartKey && doneKey <= todayKey) {
      const list = perDay.get(doneKey);
      if (list) list.push(item);
      else perDay.set(doneKey, [item]);
    } else if (doneKey && doneKey >= previousFrom && doneKey <= previousTo) {
      previous++;
    }
    if (item.text && !item.cancelled && dueKey && dueKey >= rangeStartKey && dueKey <= todayKey) {
      if (doneKey) {
        if (doneKey <= dueKey) due.onTime++;
        else due.late++;
      } else if (!item.checked && dueKey < todayKey) {
        due.overdueOpen++;
      }
    }
  }

  const completed: TodoItem[] = [];
  for (const day of rangeDays) completed.push(...(perDay.get(day) ?? []));
  const countOn = (day: string) => perDay.get(day)?.length ?? 0;
  const topLists = (list: readonly TodoItem[]) => countRows(list.map(listKey), names).slice(0, 2);

  // Trend
  const granularity = range === 365 ? "month" : range === 90 ? "week" : "day";
  const buckets: TrendBucket[] = [];
  const bucket = (kind: TrendBucket["kind"], days: string[]): TrendBucket => {
    const done = days.flatMap((d) => perDay.get(d) ?? []);
    const toKey = days[days.length - 1];
    return { kind, fromKey: days[0], toKey, days: days.length, count: done.length, isCurrent: toKey === todayKey, topLists: topLists(done) };
  };
  if (granularity === "day") {
    for (const d of rangeDays) buckets.push(bucket("day", [d]));
  } else if (granularity === "week") {
    const first = range % 7 || 7;
    buckets.push(bucket("week", rangeDays.slice(0, first)));
    for (let i = first; i < rangeDays.length; i += 7) buckets.push(bucket("week", rangeDays.slice(i, i + 7)));
  } else {
    let i = 0;
    while (i < rangeDays.length) {
      const month = rangeDays[i].slice(0, 7);
      let j = i;
      while (j < rangeDays.length && rangeDays[j].slice(0, 7) === month) j++;
      buckets.push(bucket("month", rangeDays.slice(i, j)));
      i = j;
    }
  }
  const total = completed.length;
  let busiest: { key: string; count: number } | null = null;
  for (const d of rangeDays) {
    const c = countOn(d);
    if (c > 0 && (!busiest || c >= busiest.count)) busiest = { key: d, count: c };
  }
  const delta =
    range === 365 || truncated ? null : { previous, pct: previous === 0 ? null : Math.round(((total - previous) / previous) * 100) };

  // Heat and streaks
  const heatDays: HeatDay[] = rangeDays.map((key) => {
    const list = perDay.get(key) ?? [];
    return { key, weekday: weekdayIndex(key), count: list.length, level: heatLevel(list.length), topLists: topLists(list) };
  });
  let current = 0;
  {
    let i = rangeDays.length - 1;
    if (i >= 0 && countOn(rangeDays[i]) === 0) i--;
    while (i >= 0 && countOn(rangeDays[i]) > 0) {
      current++;
      i--;
    }
  }
  let longest = 0;
  let longestFrom: string | null = null;
  let longestTo: string | null = null;
  let activeDays = 0;
  let run = 0;
  for (let i = 0; i < rangeDays.length; i++) {
    if (countOn(rangeDays[i]) > 0) {
      activeDays++;
      run++;
      if (run > longest) {
        longest = run;
        longestFrom = rangeDays[i - run + 1];
        longestTo = rangeDays[i];
      }
    } else {
      run = 0;
    }
  }

  // Lists and priorities
  const listRows = countRows(completed.map(listKey), names);
  const named = listRows.filter((r) => r.key !== "none");
  const listsOut: ListRow[] = named.slice(0, 5);
  const other = named.slice(5).reduce((s, r) => s + r.count, 0);
  if (other > 0) listsOut.push({ key: "__other__", name: "__other__", count: other });
  const none = listRows.find((r) => r.key === "none");
  if (none) listsOut.push(none);
  const priorityCounts = { high: 0, medium: 0, low: 0, lowest: 0, none: 0 };
  for (const i of completed) {
    const p = i.priority && i.priority in priorityCounts ? i.priority : "none";
    priorityCounts[p]++;
  }

  // Weekday rhythm
  const sums = [0, 0, 0, 0, 0, 0, 0];
  const occurrences = [0, 0, 0, 0, 0, 0, 0];
  for (const d of rangeDays) {
    const w = weekdayIndex(d);
    sums[w] += countOn(d);
    occurrences[w]++;
  }
  const averages = sums.map((s, i) => (occurrences[i] ? s / occurrences[i] : 0));
  let topIndex = 0;
  for (let i = 1; i < 7; i++) if (averages[i] > averages[topIndex]) topIndex = i;
  const sumOf = (a: number[], from: number, to: number) => a.slice(from, to).reduce((s, v) => s + v, 0);
  const workOcc = sumOf(occurrences, 0, 5);
  const weekendOcc = sumOf(occurrences, 5, 7);

  const dueTotal = due.onTime + due.late + due.overdueOpen;
  return {
    range,
    rangeStartKey,
    todayKey,
    truncated,
    snapshot,
    trend: { granularity, buckets, total, averagePerDay: total / range, busiest, delta },
    heat: { days: heatDays, streak: { current, longest, longestFrom, longestTo, activeDays } },
    due: { ...due, total: dueTotal, rate: dueTotal === 0 ? null : due.onTime / dueTotal },
    aging: {
      buckets: (["1-3", "4-7", "8-30", "31+"] as const).map((key) => ({ key, count: agingCounts[key] })),
      total: agingTotal,
      oldestDays: snapshot.oldestOverdue,
    },
    lists: listsOut,
    priorities: (["high", "medium", "low", "lowest", "none"] as const).map((priority) => ({ priority, count: priorityCounts[priority] })),
    weekday: {
      sums,
      occurrences,
      averages,
      topIndex,
      workAvg: workOcc ? sumOf(sums, 0, 5) / workOcc : 0,
      weekendAvg: weekendOcc ? sumOf(sums, 5, 7) / weekendOcc : 0,
    },
  };
}

// ---------------------------------------------------------------------------------------------
// Number formats and the chart's scale

/** An integer as it is, anything else with one decimal. */
export function formatStatNumber(value: number): string {
  return Number.isInteger(value) ? String(value) : value.toFixed(1);
}

/** A part of a total as a percentage; "<1%" for a share strictly between 0 and 1 %. */
export function formatShare(part: number, total: number): string {
  if (!total) return "0%";
  const pct = (part / total) * 100;
  if (pct > 0 && pct < 1) return "<1%";
  return `${Math.round(pct)}%`;
}

/** The top of the trend chart's scale for the largest bucket count. */
export function chartScaleMax(largest: number): number {
  const m = Math.max(1, largest);
  const up = (step: number) => Math.ceil(m / step) * step;
  if (m <= 5) return 5;
  if (m <= 12) return up(2);
  if (m <= 30) return up(5);
  if (m <= 80) return up(10);
  if (m <= 200) return up(20);
  return up(50);
}

/**
 * The month label of each week column: a column names the month whose first day it holds within the range;
 * the first column, holding none, names the month of the range's first day. A label needs `span` columns of room, so
 * the first column's label gives way when the next month starts closer than that (a range starting on a
 * month's last days).
 */
export function monthColumnLabels(columns: ReadonlyArray<ReadonlyArray<{ key: string } | null>>, span = 1): Array<string | null> {
  const labels = columns.map((col, ci) => {
    const days = col.filter((d): d is { key: string } => d !== null);
    return days.find((d) => d.key.endsWith("-01"))?.key ?? (ci === 0 ? (days[0]?.key ?? null) : null);
  });
  const next = labels.findIndex((l, ci) => ci > 0 && l !== null);
  if (labels[0] !== null && next > 0 && next < span) labels[0] = null;
  return labels;
}

/** The first day of the month of a day key and the number of its days (for month labels). */
export function monthOf(key: string): { first: string; days: number } {
  const [y, m] = key.split("-").map(Number);
  return { first: ymd(y, m, 1), days: daysInMonth(y, m) };
}

/** History start for a range: 364 days back for a year, else 2 × range − 1 days (the period before too). */
export function statsHistoryStart(todayKey: string, range: StatsRange): string {
  return addDays(todayKey, range === 365 ? -364 : -(2 * range - 1));
}
