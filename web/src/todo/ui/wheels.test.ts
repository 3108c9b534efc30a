import { describe, expect, it } from "vitest";
import { daysInMonth, formatYmd, indexAtOffset, nearestEnabled, untilStart, untilYears, withPart } from "./wheels";

describe("wheel arithmetic", () => {
  it("takes the nearest item to an offset, within the list", () => {
    expect([0, 21, 22, 65, 66, 10_000, -50].map((o) => indexAtOffset(o, 44, 5))).toEqual([0, 0, 1, 1, 2, 4, 0]);
    expect(indexAtOffset(10, 44, 0)).toBe(-1);
  });

  it("moves off a disabled item to the nearest enabled one, below first", () => {
    const off = (set: number[]) => (i: number) => set.includes(i);
    expect(nearestEnabled(3, 10, off([]))).toBe(3);
    expect(nearestEnabled(3, 10, off([3]))).toBe(4);
    expect(nearestEnabled(3, 10, off([3, 4]))).toBe(2);
    expect(nearestEnabled(9, 10, off([7, 8, 9]))).toBe(6);
    expect(nearestEnabled(0, 3, off([0, 1, 2]))).toBe(-1);
  });

  it("lists fifteen years around this one, and a chosen year outside them", () => {
    expect(untilYears(2026, 2030)).toEqual(Array.from({ length: 15 }, (_, i) => 2022 + i));
    expect(untilYears(2026, 2045)).toEqual([...Array.from({ length: 15 }, (_, i) => 2022 + i), 2045]);
    expect(untilYears(2026, 2001)[0]).toBe(2001);
  });

  it("keeps the day within the month when year or month change", () => {
    const start = { year: 2026, month: 1, day: 31 };
    expect(withPart(start, { month: 2 })).toEqual({ year: 2026, month: 2, day: 28 });
    expect(daysInMonth(2026, 2)).toBe(28);
    expect(withPart({ year: 2028, month: 2, day: 29 }, { year: 2027 })).toEqual({ year: 2027, month: 2, day: 28 });
    expect(formatYmd(withPart(start, { month: 4 }))).toBe("2026-04-30");
  });

  it("starts from the end date, else the planned or due date from today on, else today", () => {
    const now = new Date(2026, 4, 10, 15);
    expect(formatYmd(untilStart("2026-12-31", "2026-06-01", now))).toBe("2026-12-31");
    expect(formatYmd(untilStart("", "2026-06-01 10:00", now))).toBe("2026-06-01");
    expect(formatYmd(untilStart("", "2026-05-10", now))).toBe("2026-05-10");
    expect(formatYmd(untilStart("", "2026-05-09", now))).toBe("2026-05-10");
    expect(formatYmd(untilStart("", "", now))).toBe("2026-05-10");
  });
});
