// Week arithmetic in three time zones: east of UTC, west of UTC, and one with daylight saving (around both
// changes). Each row sets the zone the dates are read in.
import { afterAll, describe, expect, it } from "vitest";
import { isoWeek, lastWeekOf, localTimestamp, rangeBack7, rangeText, shiftWeek, weekKey, weekKeyOf, weekOf, weekRange } from "./week";

const savedTz = process.env.TZ;
afterAll(() => {
  process.env.TZ = savedTz;
});

/** A local wall-clock time in the zone the test set. */
const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi);

describe.each([
  {
    tz: "Asia/Shanghai",
    sunday: [2026, 3, 8, 23, 30],
    start: "2026-03-02T00:00:00+08:00",
    end: "2026-03-08T23:59:59+08:00",
  },
  {
    tz: "America/Bogota",
    sunday: [2026, 3, 8, 23, 30],
    start: "2026-03-02T00:00:00-05:00",
    end: "2026-03-08T23:59:59-05:00",
  },
  {
    // The spring change (Sunday 29 March, 02:00 → 03:00): the week starts in winter time and ends in summer time.
    tz: "Europe/Berlin",
    sunday: [2026, 3, 29, 23, 30],
    start: "2026-03-23T00:00:00+01:00",
    end: "2026-03-29T23:59:59+02:00",
  },
  {
    // The autumn change (Sunday 25 October): the other way round.
    tz: "Europe/Berlin",
    sunday: [2026, 10, 25, 23, 30],
    start: "2026-10-19T00:00:00+02:00",
    end: "2026-10-25T23:59:59+01:00",
  },
])("in $tz, the Sunday $sunday", ({ tz, sunday, start, end }) => {
  it("belongs to the week of the Monday before, written with each instant's own offset", () => {
    process.env.TZ = tz;
    const [y, mo, d, h, mi] = sunday as [number, number, number, number, number];
    const w = weekOf(at(y, mo, d, h, mi));
    expect(weekRange(w)).toEqual({ weekStart: start, weekEnd: end });
    expect(weekKey(at(y, mo, d, h, mi))).toBe(start.slice(0, 10));
    expect(weekKeyOf(start)).toBe(start.slice(0, 10));
    expect(weekKeyOf(end)).toBe(start.slice(0, 10));
    // The Monday after opens the next week; last week from there is this one.
    const monday = at(y, mo, d + 1, 0, 30);
    expect(localTimestamp(weekOf(monday).start).slice(0, 10)).toBe(`${y}-${String(mo).padStart(2, "0")}-${String(d + 1).padStart(2, "0")}`);
    expect(weekRange(lastWeekOf(monday))).toEqual({ weekStart: start, weekEnd: end });
  });
});

describe.each(["Asia/Shanghai", "America/Bogota", "Europe/Berlin"])("ISO weeks in %s", (tz) => {
  it.each([
    // 1 January on a Friday: its Thursday is 31 December 2020, week 53 of 2020.
    [[2021, 1, 1, 12, 0], 53],
    // On a Saturday, just after midnight: its Thursday is 30 December 2021, week 52.
    [[2022, 1, 1, 0, 10], 52],
    [[2026, 1, 1, 0, 0], 1],
    [[2026, 3, 29, 23, 30], 13],
    [[2026, 12, 31, 0, 0], 53],
    [[2024, 12, 30, 0, 0], 1],
  ])("%j is week %i", (fields, week) => {
    process.env.TZ = tz;
    const [y, mo, d, h, mi] = fields as [number, number, number, number, number];
    expect(isoWeek(at(y, mo, d, h, mi))).toBe(week);
  });
});

describe("calendar steps across a daylight-saving change (Europe/Berlin)", () => {
  it("at 00:30 on the Monday after the spring change, last week is the week just ended, not two back", () => {
    process.env.TZ = "Europe/Berlin";
    const now = at(2026, 3, 30, 0, 30);
    expect(localTimestamp(lastWeekOf(now).start)).toBe("2026-03-23T00:00:00+01:00");
    // What a step of 604,800,000 ms would have given: the week before.
    expect(weekKey(new Date(now.getTime() - 604_800_000))).toBe("2026-03-16");
  });

  it("weeks back and ranges moved 7 days keep their local midnights", () => {
    process.env.TZ = "Europe/Berlin";
    const now = at(2026, 4, 1, 9);
    expect([1, 2, 3].map((n) => localTimestamp(shiftWeek(now, -n).start))).toEqual([
      "2026-03-23T00:00:00+01:00",
      "2026-03-16T00:00:00+01:00",
      "2026-03-09T00:00:00+01:00",
    ]);
    const w = weekOf(now);
    const back = rangeBack7(w.start, w.end);
    expect([localTimestamp(back.start), localTimestamp(back.end)]).toEqual(["2026-03-23T00:00:00+01:00", "2026-03-29T23:59:59+02:00"]);
  });
});

describe("range text", () => {
  it.each([
    [[2026, 3, 23], [2026, 3, 29], "2026.03.23 — 03.29"],
    [[2025, 12, 29], [2026, 1, 4], "2025.12.29 — 2026.01.04"],
  ])("%j to %j", (s, e, text) => {
    expect(rangeText(at(s[0]!, s[1]!, s[2]!), at(e[0]!, e[1]!, e[2]!))).toBe(text);
  });
});
