import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dayCountsOf, dayKey, daysBefore, daysUsed, figures, heatLevel, monthCells, pulse, tagThemes, trendPeriodOf, weekdayOrder } from "./rules";

const today = new Date(2026, 11, 17, 15, 30);

/** Counts on the days `k` days before today. */
function countsAt(days: Record<number, number>): Map<string, number> {
  return new Map(Object.entries(days).map(([k, v]) => [dayKey(daysBefore(today, Number(k))), v]));
}

describe("writing pulse", () => {
  it.each([
    ["4 memos in all is cold whatever the dates", 4, { 0: 2, 1: 2 }, "cold", { days: 100, memos: 4 }],
    ["nothing for three days is a gap", 20, { 3: 5, 4: 5, 5: 10 }, "gap", { days: 3, streak: 3 }],
    ["the last memo yesterday after four more days is a streak of 5", 30, { 1: 3, 2: 1, 3: 1, 4: 1, 5: 1, 7: 1 }, "streak", { streak: 5, memos: 7 }],
    ["3 against 1 is up by 2", 20, { 2: 1, 4: 2, 9: 1, 30: 16 }, "up", { memos: 3, delta: 2 }],
    ["12 against 10 is up (ratio 0.2)", 40, { 2: 12, 9: 10, 40: 18 }, "up", { memos: 12, delta: 2 }],
    ["11 against 10 is flat", 40, { 2: 11, 9: 10, 40: 19 }, "flat", { memos: 11 }],
    ["10 against 13 is down by 3", 40, { 2: 10, 9: 13, 40: 17 }, "down", { memos: 10, delta: 3 }],
    ["no day at all is a gap of 0", 9, {}, "gap", { days: 0, streak: 0 }],
  ])("%s", (_name, total, days, kind, values) => {
    const f = figures(countsAt(days as Record<number, number>), today);
    expect(pulse(total, f, 100)).toEqual({ kind, values });
  });

  it("after a 3-day run that ended two days ago there is no gap and no streak", () => {
    const f = figures(countsAt({ 2: 1, 3: 1, 4: 1 }), today);
    expect(f).toMatchObject({ daysSinceLastMemo: 2, lastStreakLength: 3, streakDays: 0 });
    expect(pulse(10, f, 5).kind).toBe("up");
  });

  it("derives the 30-day figures, the most active weekday and the 90-day trend", () => {
    const f = figures(countsAt({ 0: 2, 6: 1, 7: 4, 29: 3, 30: 50, 89: 1, 90: 7 }), today);
    expect(f.recent7).toBe(3);
    expect(f.previous7).toBe(4);
    expect(f.activeDays30).toBe(4);
    expect(f.spark30).toHaveLength(30);
    expect(f.spark30[0]).toBe(3);
    expect(f.spark30.at(-1)).toBe(2);
    expect(f.avgPerDay).toBe(0.3);
    expect(f.trend90).toHaveLength(90);
    expect(f.trend90[0]).toEqual({ date: dayKey(daysBefore(today, 89)), count: 1 });
    expect(f.trend90.at(-1)).toEqual({ date: "2026-12-17", count: 2 });
    // 30 days before Thursday 2026-12-17 is a Tuesday holding 50 memos.
    expect(f.mostActiveWeekday).toBe(2);
    expect(figures(new Map(), today).mostActiveWeekday).toBeUndefined();
  });
});

describe("calendar days", () => {
  const zone = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = "America/New_York";
  });
  afterAll(() => {
    process.env.TZ = zone;
  });

  it("counts days used by calendar date, not 86,400 s steps, across a clock change", () => {
    // 2026-03-08 has 23 hours in New York: a late start on the 7th and an early look on the 9th are 24 h apart.
    const created = new Date(2026, 2, 7, 23, 30);
    const now = new Date(2026, 2, 9, 0, 30);
    expect(now.getTime() - created.getTime()).toBe(24 * 3_600_000);
    expect(daysUsed(created, now)).toBe(3);
    expect(daysUsed(new Date(2026, 2, 9, 0, 1), now)).toBe(1);
    expect(daysUsed(undefined, now)).toBe(0);
    expect(dayKey(daysBefore(new Date(2026, 2, 9, 0, 30), 1))).toBe("2026-03-08");
  });

  it("builds day counts from timestamps by local date when the map is empty", () => {
    const late = new Date(2026, 2, 7, 23, 30).toISOString();
    const early = new Date(2026, 2, 8, 0, 10).toISOString();
    expect([...dayCountsOf({}, [late, early, late])]).toEqual([
      ["2026-03-07", 2],
      ["2026-03-08", 1],
    ]);
    expect([...dayCountsOf({ "2026-01-01": 2, "2026-01-02": 0 }, [late])]).toEqual([["2026-01-01", 2]]);
  });
});

describe("heat, themes and settings", () => {
  it.each([
    [0, 0],
    [1, 1],
    [2, 2],
    [3, 2],
    [4, 3],
    [6, 3],
    [7, 4],
    [10, 4],
    [11, 5],
    [99, 5],
  ])("%i memos are heat level %i", (count, level) => {
    expect(heatLevel(count)).toBe(level);
  });

  it.each([
    ["14", 30],
    [null, 30],
    ["7", 7],
    ["90", 90],
    ["30", 30],
    ["abc", 30],
  ])("a stored trend period %j reads %i", (stored, period) => {
    expect(trendPeriodOf(stored)).toBe(period);
  });

  it("sorts rising, falling and idle tags, first rule wins, five each", () => {
    const now = Date.UTC(2026, 11, 17);
    const ago = (days: number) => now / 1000 - days * 86_400;
    const t = (tag: string, recent: number, previous: number, total = 10, last = ago(0)) => ({ tag, recent, previous, total, lastUsedTs: last });
    const themes = tagThemes(
      [
        t("one-new", 1, 0),
        t("up-small", 3, 2),
        t("up-big", 6, 1),
        t("down", 1, 5),
        t("down-two", 0, 2, 10, ago(40)),
        t("idle-old", 0, 0, 3, ago(90)),
        t("idle-young", 0, 0, 3, ago(29.9)),
        t("idle-few", 0, 0, 2, ago(90)),
        t("idle-mid", 0, 1, 5, ago(45)),
        ...Array.from({ length: 6 }, (_, i) => t(`r${i}`, 2 + i, 0)),
      ],
      now,
    );
    // "up-big" and "r3" both rose by 5: they keep their order.
    expect(themes.rising.map((x) => x.tag)).toEqual(["r5", "r4", "up-big", "r3", "r2"]);
    expect(themes.falling.map((x) => x.tag)).toEqual(["down", "down-two"]);
    expect(themes.idle.map((x) => [x.tag, x.days])).toEqual([
      ["idle-old", 90],
      ["idle-mid", 45],
    ]);
  });

  it("lays out months from the week start with the neighbouring days outside", () => {
    expect(weekdayOrder(1)).toEqual([1, 2, 3, 4, 5, 6, 0]);
    expect(weekdayOrder(-1)).toEqual([6, 0, 1, 2, 3, 4, 5]);
    expect(weekdayOrder(undefined)).toEqual([0, 1, 2, 3, 4, 5, 6]);
    // December 2026 starts on a Tuesday.
    const monday = monthCells(2026, 11, 1);
    expect(monday.slice(0, 2).map((c) => [dayKey(c.date), c.inMonth])).toEqual([
      ["2026-11-30", false],
      ["2026-12-01", true],
    ]);
    expect(monday).toHaveLength(35);
    const sunday = monthCells(2026, 11, 0);
    expect(dayKey(sunday[0]!.date)).toBe("2026-11-29");
    expect(sunday.filter((c) => c.inMonth)).toHaveLength(31);
  });
});
