import { describe, expect, it } from "vitest";
import { characterCount, comparedWithNow, dayLabel, timeLabel } from "./labels";

const t = (key: string, o?: Record<string, unknown>) => (o ? `${key} ${JSON.stringify(o)}` : key);
const at = (y: number, mo: number, d: number, h = 12, mi = 0, s = 0, ms = 0) => new Date(y, mo - 1, d, h, mi, s, ms);

describe("version labels", () => {
  const now = at(2026, 3, 10, 0, 30);
  it.each([
    ["the same day", at(2026, 3, 10, 0, 1), "common.today"],
    ["the evening before, less than a day ago", at(2026, 3, 9, 23, 50), "common.yesterday"],
    ["earlier this year", at(2026, 1, 5), new Intl.DateTimeFormat("en", { weekday: "short", month: "short", day: "numeric" }).format(at(2026, 1, 5))],
    ["an earlier year", at(2025, 12, 31), new Intl.DateTimeFormat("en", { year: "numeric", month: "short", day: "numeric" }).format(at(2025, 12, 31))],
  ])("day: %s", (_what, time, expected) => {
    expect(dayLabel(time, now, "en", t)).toBe(expected);
  });

  it.each([
    ["now", 0, "memo.history.just-now"],
    ["59.999 s ago", 59_999, "memo.history.just-now"],
    ["a minute ago", 60_000, "00:29"],
    ["in the future", -120_000, "00:32"],
  ])("time: %s", (_what, ago, expected) => {
    expect(timeLabel(new Date(now.getTime() - ago), now, t)).toBe(expected);
  });

  it("counts code points without white space and compares with now", () => {
    expect(characterCount("a b\n😀\t你好")).toBe(5);
    expect([comparedWithNow(3, 5, t), comparedWithNow(7, 5, t), comparedWithNow(5, 5, t)]).toEqual([
      'memo.history.less-than-now {"count":2}',
      'memo.history.more-than-now {"count":2}',
      "memo.history.same-as-now",
    ]);
  });
});
