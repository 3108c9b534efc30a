import { describe, expect, it } from "vitest";
import { buildTodoStats, chartScaleMax, formatShare, formatStatNumber, monthColumnLabels, readStatsRange, statsHistoryStart } from "./stats";
import { addDays } from "../tasks";
import type { TodoItem } from "./items";

const NOW = new Date(2026, 4, 13, 10); // Wednesday 2026-05-13
const TODAY = "2026-05-13";

let seq = 0;
function item(over: Partial<TodoItem>): TodoItem {
  return { text: `t${seq++}`, checked: false, taskIndex: 0, memoName: "memos/m", memoUid: "m", sourceContent: "", ...over };
}
const doneOn = (day: string, over: Partial<TodoItem> = {}) => item({ checked: true, done: day, ...over });
const daysAgo = (n: number) => addDays(TODAY, -n);

describe("buildTodoStats", () => {
  it("takes today's snapshot", () => {
    const s = buildTodoStats(
      [
        item({ priority: "high" }),
        item({ due: daysAgo(3) }),
        item({ due: daysAgo(10) + " 09:00" }),
        item({ due: TODAY }),
        doneOn(TODAY, { due: TODAY }),
        doneOn(TODAY),
        doneOn(daysAgo(1)),
        item({ checked: true }), // checked without a date: neither open nor done
        item({ cancelled: daysAgo(1), checked: true, done: TODAY }),
        item({ text: "", due: daysAgo(2) }),
      ],
      [],
      NOW,
      30,
      false,
    ).snapshot;
    expect(s).toEqual({ open: 4, overdue: 2, dueToday: 1, doneToday: 2, highOpen: 1, oldestOverdue: 10, dueTodayDone: 1, yesterdayDone: 1 });
  });

  it("buckets a 90-day range into 13 weeks, the first of 6 days", () => {
    const s = buildTodoStats([doneOn(daysAgo(89)), doneOn(TODAY), doneOn(TODAY)], [], NOW, 90, false);
    const b = s.trend.buckets;
    expect(b.length).toBe(13);
    expect(b[0]).toMatchObject({ kind: "week", days: 6, fromKey: daysAgo(89), count: 1 });
    expect(b[12]).toMatchObject({ toKey: TODAY, days: 7, isCurrent: true, count: 2 });
    expect(s.trend.total).toBe(3);
    expect(s.trend.averagePerDay).toBeCloseTo(3 / 90);
  });

  it("clips month buckets of a year and drops the delta", () => {
    const s = buildTodoStats([doneOn(daysAgo(400))], [], NOW, 365, false);
    const b = s.trend.buckets;
    expect(b.length).toBe(13);
    expect(b[0]).toMatchObject({ fromKey: "2025-05-14", toKey: "2025-05-31", days: 18 });
    expect(b[12]).toMatchObject({ fromKey: "2026-05-01", toKey: TODAY, days: 13 });
    expect(s.trend.delta).toBeNull();
  });

  it.each([
    ["no previous period", [doneOn(TODAY)], false, { previous: 0, pct: null }],
    ["flat", [doneOn(TODAY), doneOn(daysAgo(7))], false, { previous: 1, pct: 0 }],
    ["up", [doneOn(TODAY), doneOn(daysAgo(1)), doneOn(daysAgo(3)), doneOn(daysAgo(8))], false, { previous: 1, pct: 200 }],
    ["truncated", [doneOn(TODAY)], true, null],
  ])("compares with the period before: %s", (_n, items, truncated, delta) => {
    expect(buildTodoStats(items, [], NOW, 7, truncated).trend.delta).toEqual(delta);
  });

  it("finds the busiest day (later wins a tie) and the streaks", () => {
    const items = [doneOn(daysAgo(1)), doneOn(daysAgo(2)), doneOn(daysAgo(3)), doneOn(daysAgo(10)), doneOn(daysAgo(11)), doneOn(daysAgo(12)), doneOn(daysAgo(20))];
    const s = buildTodoStats(items, [], NOW, 30, false);
    expect(s.trend.busiest).toEqual({ key: daysAgo(1), count: 1 });
    expect(s.heat.streak).toEqual({ current: 3, longest: 3, longestFrom: daysAgo(12), longestTo: daysAgo(10), activeDays: 7 });
    const gap = buildTodoStats([doneOn(daysAgo(2))], [], NOW, 30, false);
    expect(gap.heat.streak.current).toBe(0);
    expect(buildTodoStats([], [], NOW, 30, false).trend.busiest).toBeNull();
  });

  it("levels heat by counts", () => {
    const items = Array.from({ length: 7 }, () => doneOn(TODAY));
    const s = buildTodoStats(items, [], NOW, 7, false);
    expect(s.heat.days.map((d) => d.level)).toEqual([0, 0, 0, 0, 0, 0, 4]);
    expect(s.heat.days[6].weekday).toBe(2); // Wednesday
  });

  it("measures due performance and aging", () => {
    const items = [
      doneOn(daysAgo(5), { due: daysAgo(4) }), // on time
      doneOn(daysAgo(2), { due: daysAgo(4) }), // late
      item({ due: daysAgo(1) }), // overdue open
      item({ due: TODAY }), // due today, still open: not counted
      item({ due: daysAgo(40) }), // outside the range, but aged
      item({ due: daysAgo(5), cancelled: TODAY, checked: true }),
    ];
    const s = buildTodoStats(items, [], NOW, 30, false);
    expect(s.due).toEqual({ onTime: 1, late: 1, overdueOpen: 1, total: 3, rate: 1 / 3 });
    expect(s.aging.buckets.map((b) => b.count)).toEqual([1, 0, 0, 1]);
    expect(s.aging.oldestDays).toBe(40);
  });

  it("keeps five named lists, sums the others and puts no list last", () => {
    const lists = Array.from({ length: 6 }, (_, k) => ({ uid: `L${k}`, name: `list ${k}` }));
    const items = [
      ...lists.flatMap((l, k) => Array.from({ length: 6 - k }, () => doneOn(TODAY, { listUid: l.uid }))),
      ...Array.from({ length: 9 }, () => doneOn(TODAY)),
      doneOn(TODAY, { listUid: "gone" }),
    ];
    const rows = buildTodoStats(items, lists, NOW, 7, false).lists;
    expect(rows.map((r) => [r.key, r.count])).toEqual([
      ["L0", 6],
      ["L1", 5],
      ["L2", 4],
      ["L3", 3],
      ["L4", 2],
      ["__other__", 1],
      ["none", 10],
    ]);
    const top = buildTodoStats(items, lists, NOW, 7, false).heat.days[6].topLists;
    expect(top.map((r) => r.key)).toEqual(["none", "L0"]);
  });

  it("counts priorities and weekday rhythm", () => {
    const items = [doneOn(TODAY, { priority: "high" }), doneOn(daysAgo(1)), doneOn(daysAgo(4)), doneOn(daysAgo(4), { priority: "lowest" })];
    const s = buildTodoStats(items, [], NOW, 7, false);
    expect(s.priorities.map((p) => p.count)).toEqual([1, 0, 0, 1, 2]);
    // 2026-05-09 is a Saturday
    expect(s.weekday.sums).toEqual([0, 1, 1, 0, 0, 2, 0]);
    expect(s.weekday.occurrences).toEqual([1, 1, 1, 1, 1, 1, 1]);
    expect(s.weekday.topIndex).toBe(5);
    expect(s.weekday.workAvg).toBeCloseTo(2 / 5);
    expect(s.weekday.weekendAvg).toBe(1);
  });
});

describe("formats and scale", () => {
  it.each([
    [0, 0, "0%"],
    [4, 1000, "<1%"],
    [1, 100, "1%"],
    [1, 3, "33%"],
    [0, 5, "0%"],
  ])("share %i of %i", (part, total, text) => {
    expect(formatShare(part, total)).toBe(text);
  });

  it("formats numbers and picks the scale", () => {
    expect([formatStatNumber(3), formatStatNumber(2.25), formatStatNumber(0.5)]).toEqual(["3", "2.3", "0.5"]);
    expect([0, 5, 6, 13, 31, 81, 201].map(chartScaleMax)).toEqual([5, 5, 6, 15, 40, 100, 250]);
  });

  it("reads the range parameter and the history start", () => {
    expect(["7", "30", "90", "365", "12", null, "90.0"].map(readStatsRange)).toEqual([7, 30, 90, 365, 30, 30, 30]);
    expect(statsHistoryStart(TODAY, 365)).toBe(daysAgo(364));
    expect(statsHistoryStart(TODAY, 7)).toBe(daysAgo(13));
  });
});

describe("month labels over week columns", () => {
  /** Week columns, Monday first, of `days` days from `start`, as the heatmap lays them out. */
  function weeks(start: string, days: number) {
    const weekday = (new Date(`${start}T00:00:00Z`).getUTCDay() + 6) % 7;
    const cells = [...Array.from({ length: weekday }, () => null), ...Array.from({ length: days }, (_, i) => ({ key: addDays(start, i) }))];
    const cols: Array<Array<{ key: string } | null>> = [];
    for (let i = 0; i < cells.length; i += 7) cols.push(cells.slice(i, i + 7));
    return cols;
  }
  const labelled = (labels: Array<string | null>) => labels.flatMap((l, i) => (l ? [`${i}:${l}`] : []));

  it.each([
    // a year from mid-month: the first column names its month, each later month where its first day falls
    ["2025-12-18", 364, 2, ["0:2025-12-18", "2:2026-01-01", "6:2026-02-01"]],
    // starting on a Sunday, a month's last day: June begins one column on, the first label gives way
    ["2026-05-31", 364, 2, ["1:2026-06-01", "5:2026-07-01"]],
    // the same with room for one column only keeps both
    ["2026-05-31", 364, 1, ["0:2026-05-31", "1:2026-06-01", "5:2026-07-01"]],
    // a first column holding the next month's first day names that month
    ["2025-12-30", 364, 2, ["0:2026-01-01", "4:2026-02-01"]],
    // the range begins on the 1st: one label, no duplicate
    ["2026-03-01", 90, 2, ["0:2026-03-01", "5:2026-04-01", "9:2026-05-01"]],
  ])("from %s over %i days, a label %i columns wide", (start, days, span, expected) => {
    const labels = labelled(monthColumnLabels(weeks(start, days), span));
    expect(labels.slice(0, expected.length)).toEqual(expected);
    // no two labels closer than their width anywhere in the range
    const at = monthColumnLabels(weeks(start, days), span).flatMap((l, i) => (l ? [i] : []));
    for (let i = 1; i < at.length; i++) expect(at[i]! - at[i - 1]!).toBeGreaterThanOrEqual(span);
  });
});
