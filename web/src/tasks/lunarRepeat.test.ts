// Lunar repeats at start-up: the lunar library has not arrived (here it never can), and the next date of
// a lunar rule still comes out right, from the calendar's own table.
import { createRequire } from "node:module";
import { describe, expect, it, vi } from "vitest";
import { nextOccurrence, parseRepeatRule } from "./repeat";
import { lunarDate } from "./calendar";

const libraryAsked = vi.hoisted(() => ({ times: 0 }));
vi.mock("lunar-javascript", () => {
  libraryAsked.times++;
  throw new Error("the lunar library is not available");
});

// The library itself, outside the mocked module graph, as the oracle.
const { Lunar } = createRequire(import.meta.url)("lunar-javascript") as {
  Lunar: { fromYmd(y: number, m: number, d: number): { getSolar(): { toYmd(): string } } };
};
const solar = (y: number, m: number, d: number) => Lunar.fromYmd(y, m, d).getSolar().toYmd();

const at = (date: string) => {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(y, m - 1, d, 12);
};
const rule = (text: string) => parseRepeatRule(text)!;

describe("lunar repeats without the lunar library", () => {
  it.each([
    // rule, from the lunar date (year, month, day), to the lunar date the next occurrence falls on
    ["every lunar year on the 15th", [1901, 8, 3], [1901, 8, 15]],
    ["every lunar year on the 15th", [1984, 8, 20], [1985, 8, 15]],
    ["every lunar year on the 1st", [2032, 1, 2], [2033, 1, 1]],
    // 2033 has a leap eleventh month; monthly repeats skip it
    ["every lunar month on the 1st", [2033, 11, 1], [2033, 12, 1]],
    ["every lunar month on the 5th", [2057, 9, 5], [2057, 10, 5]],
    ["every lunar year on the 7th", [2099, 7, 8], [2100, 7, 7]],
  ] as Array<[string, [number, number, number], [number, number, number]]>)("%s from lunar %j falls on lunar %j", (text, from, to) => {
    const reference = solar(...from);
    expect(nextOccurrence(rule(text), reference, at(reference))).toBe(solar(...to));
  });

  it("knows the leap month it skips, and never reaches for the library inside the table", () => {
    const leapStart = Lunar.fromYmd(2033, -11, 1).getSolar().toYmd();
    expect(lunarDate(leapStart)).toEqual({ month: 11, leap: true, day: 1 });
    expect(libraryAsked.times).toBe(0);
  });

  it("gives no next date, rather than a wrong one, where the table ends and the library is missing", async () => {
    const failed = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const reference = solar(2100, 8, 20);
    expect(nextOccurrence(rule("every lunar year on the 15th"), reference, at(reference))).toBeNull();
    // The need past the table asked for the library, and its failure was reported.
    await vi.waitFor(() => expect(failed).toHaveBeenCalledWith("The lunar calendar could not be loaded:", expect.any(Error)));
    failed.mockRestore();
  });
});
