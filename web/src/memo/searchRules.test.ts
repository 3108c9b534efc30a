import { describe, expect, it } from "vitest";
import { fittingChipCount, splitLeadingEmoji, SuggestionCache } from "./searchRules";

describe("memo suggestion cache", () => {
  it("answers a query for 30 s after it was stored, then asks again", () => {
    let now = 1_000;
    const cache = new SuggestionCache<string[]>(30_000, () => now);
    cache.set("plan", ["memos/a"]);
    now += 29_999;
    expect(cache.get("plan")).toEqual(["memos/a"]);
    expect(cache.get("plans")).toBeUndefined();
    now += 1;
    expect(cache.get("plan")).toBeUndefined();
    // storing again restarts the time
    cache.set("plan", ["memos/b"]);
    now += 10_000;
    expect(cache.get("plan")).toEqual(["memos/b"]);
  });

  it("drops the oldest answers beyond its size", () => {
    const cache = new SuggestionCache<number>(30_000, () => 0, 2);
    cache.set("a", 1);
    cache.set("b", 2);
    cache.set("c", 3);
    expect([cache.get("a"), cache.get("b"), cache.get("c")]).toEqual([undefined, 2, 3]);
  });
});

describe("filter chips in the search field", () => {
  // room = parent - 176; chips 4 px apart; the "+N" button takes 40 px and a gap
  it.each([
    ["no chips", [], 600, 0],
    ["all fit exactly", [100, 100, 100], 176 + 308, 3],
    ["one pixel short: the overflow button takes the last ones", [100, 100, 100], 176 + 307, 2],
    ["the button's room is kept", [100, 100, 100], 176 + 100 + 4 + 40, 1],
    ["nothing fits beside the button", [200, 100], 176 + 200, 0],
    ["a narrow field", [50], 100, 0],
  ])("%s", (_name, widths, parent, expected) => {
    expect(fittingChipCount(widths, parent)).toBe(expected);
  });
});

describe("shortcut titles", () => {
  it.each([
    ["📌 Work", { emoji: "📌", text: "Work" }],
    ["👩‍💻 Code", { emoji: "👩‍💻", text: "Code" }],
    ["Plain", { emoji: "", text: "Plain" }],
    ["2024 plans", { emoji: "", text: "2024 plans" }],
  ])("%s", (title, expected) => {
    expect(splitLeadingEmoji(title)).toEqual(expected);
  });
});
