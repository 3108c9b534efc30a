import { describe, expect, it } from "vitest";
import { cardTags, cardTime, exportScale, exportWidth, imageFileName, isCancellation, readPrefs } from "./rules";

const DEFAULTS = { themeId: "minimal", showUser: true, showTags: true, showImages: true, showBrand: true };

describe("share card rules", () => {
  it.each([
    ["a 540 px card 3,000 px tall on a desktop: 1080 / 540", 540, 3000, 1400, 1, 2],
    ["a 540 px card 10,000 px tall: the pixel budget", 540, 10_000, 1400, 1, Math.sqrt(12_000_000 / 5_400_000)],
    ["a narrow window: 95 % of its device width", 300, 400, 400, 3, Math.round(0.95 * 400 * 3) / 300],
    ["an unknown pixel ratio counts as 2", 300, 400, 400, 0, Math.round(0.95 * 400 * 2) / 300],
    ["a very long card: the canvas side limit", 100, 20_000, 1400, 1, 16_384 / 20_000],
  ])("scale: %s", (_what, w, h, windowWidth, dpr, expected) => {
    expect(exportScale(w, h, windowWidth, dpr)).toBeCloseTo(expected, 6);
  });

  it("renders the 10,000 px card at about 1.49", () => {
    expect(exportScale(540, 10_000, 1400, 1)).toBeCloseTo(1.49, 2);
  });

  it.each([
    [600.4, 1400, 540],
    [320.6, 1400, 321],
    [0, 400, 380],
  ])("export width of a %s px card in a %s px window", (card, win, expected) => {
    expect(exportWidth(card, win)).toBe(expected);
  });

  it.each([
    ["the older theme 'warm-paper' opens as minimal", '{"themeId":"warm-paper","showTags":false}', null, { themeId: "minimal", showTags: false }],
    ["rose-mist becomes xhs", '{"themeId":"rose-mist"}', null, { themeId: "xhs" }],
    ["an unknown theme becomes minimal", '{"themeId":"neon"}', null, { themeId: "minimal" }],
    ["the theme-only key when the preferences are missing", null, "ocean-blue", { themeId: "gradient" }],
    ["unreadable preferences fall back to the older key", "{oops", "dark-night", { themeId: "dark" }],
  ])("preferences: %s", (_what, stored, legacy, expected) => {
    expect(readPrefs(stored, legacy)).toEqual({ ...DEFAULTS, ...expected });
  });

  it("names, times, tags and cancellations", () => {
    expect(imageFileName("memos/a:b\\c")).toBe("memos_a_b_c.png");
    expect(cardTime(new Date(2026, 0, 5, 7, 3))).toBe("2026-01-05 07:03");
    expect(cardTags(["#a", "a", "b", ...Array.from({ length: 20 }, (_, i) => `t${i}`)])).toHaveLength(12);
    expect(cardTags(["#a", "a", "b"])).toEqual(["a", "b"]);
    expect([isCancellation("USER_CANCELLED"), isCancellation("Share Cancelled by user"), isCancellation("network down")]).toEqual([true, true, false]);
  });
});
