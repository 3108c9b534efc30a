import { createRequire } from "node:module";
import { describe, expect, it, vi } from "vitest";
import {
  HOLIDAY_TABLE,
  SOLAR_TERMS,
  calendarDayLabel,
  holidayKind,
  holidayName,
  isHolidayOff,
  isLegalWorkday,
  isTraditionalLanguage,
  isWeekend,
  lunarDate,
  lunarDayLabel,
  lunarLabel,
} from "./calendar";
import { addDays } from "./dates";

// lunar-javascript is an independent implementation of the Chinese calendar, used here as an oracle.
const { Solar, HolidayUtil, LunarYear } = createRequire(import.meta.url)("lunar-javascript") as {
  Solar: {
    fromYmd(y: number, m: number, d: number): { getLunar(): { getMonth(): number; getDay(): number; getJieQi(): string } };
    fromJulianDay(jd: number): { toYmd(): string };
  };
  LunarYear: { fromYear(y: number): { getMonths(): Array<{ getMonth(): number; getDayCount(): number; getFirstJulianDay(): number }> } };
  HolidayUtil: { getHolidays(year: number): Array<{ getDay(): string; isWork(): boolean }> };
};

const eachDay = (from: string, to: string, fn: (d: string) => void) => {
  for (let d = from; d <= to; d = addDays(d, 1)) fn(d);
};
const ymd = (d: string) => d.split("-").map(Number) as [number, number, number];

describe("days off and workdays", () => {
  it.each([
    ["2026-02-14", true],
    ["2026-02-28", true],
    ["2026-02-16", false],
    ["2028-01-03", true],
    ["2028-01-01", false],
    ["2027-06-09", false],
    ["2026-10-10", true],
  ])("isLegalWorkday(%s) = %s", (date, want) => {
    expect(isLegalWorkday(date)).toBe(want);
  });

  it("expands single days and ranges", () => {
    expect(holidayKind("2027-06-09")).toBe("off");
    expect(holidayKind("2026-02-23")).toBe("off");
    expect(holidayKind("2026-02-24")).toBeNull();
    expect(holidayKind("2026-01-04")).toBe("work");
    expect(holidayKind("abcd-01-01")).toBeNull();
    expect(isHolidayOff("2027-10-07")).toBe(true);
    expect(isWeekend("2026-02-14")).toBe(true);
    expect(isWeekend("nope")).toBe(false);
    expect(holidayName("2027-05-01", true)).toBe("勞動");
    expect(holidayName("2026-10-01")).toBe("国庆");
    expect(holidayName("2026-10-02")).toBeNull();
  });

  it("matches the official 2026 schedule as lunar-javascript has it", () => {
    const official = new Map(HolidayUtil.getHolidays(2026).map((h) => [h.getDay(), h.isWork() ? "work" : "off"]));
    eachDay("2026-01-01", "2026-12-31", (d) => expect([d, holidayKind(d)]).toEqual([d, official.get(d) ?? null]));
  });

  it("has exactly the rows of the table", () => {
    expect(Object.keys(HOLIDAY_TABLE)).toEqual(["2026", "2027"]);
    let off = 0;
    let work = 0;
    eachDay("2026-01-01", "2027-12-31", (d) => {
      if (holidayKind(d) === "off") off++;
      if (holidayKind(d) === "work") work++;
    });
    expect([off, work]).toEqual([33 + 29, 6 + 5]);
  });
});

describe("solar terms", () => {
  it("holds the rows the calendar names", () => {
    const given: Record<string, string> = {
      "2026-01-05": "小寒",
      "2026-02-04": "立春",
      "2026-02-18": "雨水",
      "2026-03-05": "惊蛰",
      "2026-12-22": "冬至",
      "2027-02-19": "雨水",
      "2027-03-06": "惊蛰",
      "2027-05-06": "立夏",
      "2027-08-08": "立秋",
      "2027-09-08": "白露",
    };
    for (const [date, name] of Object.entries(given)) expect(SOLAR_TERMS[date]).toBe(name);
  });

  it("has 24 terms a year in order, on the days an independent ephemeris gives", () => {
    const order = "小寒 大寒 立春 雨水 惊蛰 春分 清明 谷雨 立夏 小满 芒种 夏至 小暑 大暑 立秋 处暑 白露 秋分 寒露 霜降 立冬 小雪 大雪 冬至".split(" ");
    for (const year of ["2026", "2027"]) {
      const rows = Object.entries(SOLAR_TERMS).filter(([d]) => d.startsWith(year)).sort();
      expect(rows.map(([, n]) => n)).toEqual(order);
    }
    eachDay("2026-01-01", "2027-12-31", (d) => {
      const term = Solar.fromYmd(...ymd(d)).getLunar().getJieQi();
      expect([d, SOLAR_TERMS[d] ?? ""]).toEqual([d, term]);
    });
  });
});

describe("lunar dates", () => {
  it("put the festivals on their published days, matching the holiday table", () => {
    const festival = (name: string, year: number) => {
      let hit = "";
      eachDay(`${year}-01-01`, `${year}-12-31`, (d) => {
        if (!hit && lunarLabel(d)?.text === name) hit = d;
      });
      return hit;
    };
    expect([2024, 2025, 2026, 2027, 2028, 2029, 2030].map((y) => festival("春节", y))).toEqual([
      "2024-02-10", "2025-01-29", "2026-02-17", "2027-02-06", "2028-01-26", "2029-02-13", "2030-02-03",
    ]);
    // Dragon boat and mid-autumn open the day-off ranges of the table.
    expect([festival("端午", 2026), festival("中秋", 2026), festival("端午", 2027), festival("中秋", 2027)]).toEqual([
      "2026-06-19", "2026-09-25", "2027-06-09", "2027-09-15",
    ]);
  });

  it("agree day by day with the platform's Chinese calendar except where ICU misplaces a new moon", () => {
    const f = new Intl.DateTimeFormat("en-u-ca-chinese", { month: "numeric", day: "numeric" });
    if (f.resolvedOptions().calendar !== "chinese") return;
    const icuOff = (d: string) => (d >= "2027-02-06" && d <= "2027-03-07") || (d >= "2030-02-02" && d <= "2030-03-03");
    eachDay("2024-01-01", "2030-12-31", (d) => {
      const [y, m, day] = ymd(d);
      const parts = f.formatToParts(new Date(y, m - 1, day));
      const month = parts.find((p) => p.type === "month")!.value;
      const icu = { month: parseInt(month, 10), leap: /\D/.test(month), day: Number(parts.find((p) => p.type === "day")!.value) };
      if (!icuOff(d)) expect([d, lunarDate(d)]).toEqual([d, icu]);
    });
  });

  it("agree with lunar-javascript's day-by-day conversion", () => {
    eachDay("2025-06-01", "2027-06-30", (d) => {
      const l = Solar.fromYmd(...ymd(d)).getLunar();
      expect([d, lunarDate(d)]).toEqual([d, { month: Math.abs(l.getMonth()), leap: l.getMonth() < 0, day: l.getDay() }]);
    });
  });

  it("answer every day from 1900 to 2100 from the packed table as lunar-javascript's months have it", () => {
    const expected = new Map<string, { month: number; leap: boolean; day: number }>();
    for (let y = 1899; y <= 2101; y++) {
      for (const m of LunarYear.fromYear(y).getMonths()) {
        let d = Solar.fromJulianDay(m.getFirstJulianDay()).toYmd();
        for (let day = 1; day <= m.getDayCount(); day++, d = addDays(d, 1))
          expected.set(d, { month: Math.abs(m.getMonth()), leap: m.getMonth() < 0, day });
      }
    }
    const wrong: string[] = [];
    eachDay("1900-01-01", "2100-12-31", (d) => {
      const got = lunarDate(d);
      const want = expected.get(d);
      if (!got || !want || got.month !== want.month || got.leap !== want.leap || got.day !== want.day) wrong.push(d);
    });
    expect(wrong).toEqual([]);
  });

  it("know a date outside the table once the library has loaded, telling subscribers", async () => {
    vi.resetModules();
    const fresh = await import("./calendar");
    const changed = vi.fn();
    const stop = fresh.subscribeLunarDates(changed);
    const version = fresh.lunarDatesVersion();
    // The first ask starts the load and answers "unknown" rather than a guess.
    expect(fresh.lunarDate("2150-06-01")).toBeNull();
    await fresh.loadLunarLibrary();
    expect(changed).toHaveBeenCalledTimes(1);
    expect(fresh.lunarDatesVersion()).not.toBe(version);
    for (const d of ["1850-01-01", "1899-12-31", "2101-01-01", "2150-06-01"]) {
      const l = Solar.fromYmd(...ymd(d)).getLunar();
      expect([d, fresh.lunarDate(d)]).toEqual([d, { month: Math.abs(l.getMonth()), leap: l.getMonth() < 0, day: l.getDay() }]);
    }
    stop();
  });

  it("day labels", () => {
    expect([1, 10, 11, 15, 20, 21, 29, 30].map(lunarDayLabel)).toEqual(["初一", "初十", "十一", "十五", "二十", "廿一", "廿九", "三十"]);
  });

  it("labels festivals, New Year's Eve, month starts and leap months", () => {
    expect(lunarLabel("2026-02-17")).toEqual({ text: "春节", festival: true, monthStart: false });
    expect(lunarLabel("2026-02-16")).toEqual({ text: "除夕", festival: true, monthStart: false }); // 29-day month 12
    expect(lunarLabel("2025-01-28")).toEqual({ text: "除夕", festival: true, monthStart: false }); // 29th of a 29-day month
    expect(lunarLabel("2027-02-05")).toEqual({ text: "除夕", festival: true, monthStart: false }); // 30th
    expect(lunarLabel("2025-07-25")).toEqual({ text: "闰六月", festival: false, monthStart: true });
    expect(lunarLabel("2025-07-25", true)?.text).toBe("閏六月");
    const leapSeventh = "2025-07-31"; // leap 6-7: no 七夕 in a leap month
    expect(lunarDate(leapSeventh)).toEqual({ month: 6, leap: true, day: 7 });
    expect(lunarLabel(leapSeventh)).toEqual({ text: "初七", festival: false, monthStart: false });
    expect(lunarLabel("2026-01-19", true)).toEqual({ text: "臘月", festival: false, monthStart: true });
    expect(lunarLabel(new Date(2026, 8, 25))).toEqual({ text: "中秋", festival: true, monthStart: false });
  });

  it("calendarDayLabel prefers holidays, then solar terms, then the lunar label", () => {
    expect(calendarDayLabel("2026-04-05", false)).toEqual({ text: "清明", festival: true, term: false, monthStart: false, weekend: true });
    expect(calendarDayLabel("2026-03-05", true)).toEqual({ text: "惊蛰", festival: false, term: true, monthStart: false, weekend: false });
    expect(calendarDayLabel("2026-03-06", false)).toEqual({ text: "十八", festival: false, term: false, monthStart: false, weekend: false });
    expect(calendarDayLabel("2026-02-30", false)).toBeNull();
  });

  it("recognises traditional-script languages", () => {
    expect(["zh-Hant", "zh-tw", "zh-HK", "zh-MO-x", "zh-Hans", "en"].map(isTraditionalLanguage)).toEqual([true, true, true, true, false, false]);
  });
});
