import { describe, expect, it } from "vitest";
import { FONT_SIZE_CUSTOM, normalizeReminderTime, readAskResult, readDraft } from "./preferences";

describe("preference draft", () => {
  it("reads stored values outside the options as the defaults", () => {
    const d = readDraft({ lineWidth: "700", fontSize: "15", lineHeight: "1.8", memoFold: "sometimes", locale: "fr", paragraphSpacing: "" });
    expect(d).toMatchObject({ lineWidth: "768", fontSize: "16", lineHeight: "normal", memoFold: "auto", locale: "zh-Hans", paragraphSpacing: "normal" });
    expect(readDraft(undefined)).toEqual({
      locale: "zh-Hans",
      fontFamily: "system",
      fontSize: "16",
      lineHeight: "normal",
      lineWidth: "768",
      paragraphSpacing: "normal",
      firstLineIndent: false,
      spellCheck: false,
      memoFold: "auto",
      disposition: "keep",
      reminderEnabled: true,
      reminderTime: "08:00",
    });
  });

  it("keeps stored values that are options", () => {
    const d = readDraft({ lineWidth: "880", fontSize: "27", locale: "en", firstLineIndent: true, spellCheck: true, todoReminderMuted: true, reviewLuhmannDisposition: "delete" });
    expect(d).toMatchObject({ lineWidth: "880", fontSize: "27", locale: "en", firstLineIndent: true, spellCheck: true, reminderEnabled: false, disposition: "delete" });
  });

  it.each([
    ["", "system"],
    ["inter", "system"],
    ["georgia", "songti"],
    ["kaiti", "kaiti"],
    ["lxgw", "lxgw"],
  ])("reads the font family %j as %j", (stored, shown) => {
    expect(readDraft({ fontFamily: stored }).fontFamily).toBe(shown);
  });

  it("offers custom font sizes 13 to 28 without 15", () => {
    expect(FONT_SIZE_CUSTOM[0]).toBe("13");
    expect(FONT_SIZE_CUSTOM.at(-1)).toBe("28");
    expect(FONT_SIZE_CUSTOM).not.toContain("15");
    expect(FONT_SIZE_CUSTOM).toHaveLength(15);
  });

  it("asks for a result unless the key holds 0", () => {
    expect(readAskResult(null)).toBe(true);
    expect(readAskResult("1")).toBe(true);
    expect(readAskResult("0")).toBe(false);
  });
});

describe("reminder time", () => {
  it.each([
    ["7:5", "07:05"],
    [" 21:30 ", "21:30"],
    ["09:15:59", "09:15"],
    ["0:00", "00:00"],
    ["23:59", "23:59"],
    ["24:00", "08:00"],
    ["12:60", "08:00"],
    ["12", "08:00"],
    ["ab:cd", "08:00"],
    ["1.5:00", "08:00"],
    ["-1:00", "08:00"],
    ["", "08:00"],
    [undefined, "08:00"],
  ])("%j becomes %j", (raw, want) => {
    expect(normalizeReminderTime(raw)).toBe(want);
  });
});
