import { describe, expect, it } from "vitest";
import { cleanNickname, deletionSummary, isDeletionWord, isValidNickname, shownPhone, spanSince } from "./rules";

describe("nickname", () => {
  it.each([
    ["Ann  Lee\u200B", "Ann Lee", true],
    ["  Ann\t\nLee  ", "Ann Lee", true],
    ["An\u0007n\uFEFF", "Ann", true],
    ["a", "a", false],
    ["!!", "!!", false],
    ["\u200B\u200Ba\u200B", "a", false],
    ["李", "李", false],
    ["李雷", "李雷", true],
    ["12", "12", true],
    ["abcdefghijklmnop", "abcdefghijklmnop", true],
    ["abcdefghijklmnopq", "abcdefghijklmnopq", false],
    ["😀😀😀", "😀😀😀", false],
    ["x😀", "x😀", true],
  ])("%j is cleaned to %j (valid: %s)", (typed, cleaned, valid) => {
    expect(cleanNickname(typed)).toBe(cleaned);
    expect(isValidNickname(cleanNickname(typed))).toBe(valid);
  });
});

describe("shown phone", () => {
  it.each([
    ["13812345678", "alice", "13812345678"],
    ["", "13812345678", "138****5678"],
    [undefined, "12812345678", ""],
    [undefined, "138123456789", ""],
    [undefined, "alice", ""],
  ])("bound %j, user %j shows %j", (bound, username, shown) => {
    expect(shownPhone(bound, username)).toBe(shown);
  });
});

describe("deletion", () => {
  it.each([
    ["注销", true],
    ["  注销 ", true],
    ["註銷", true],
    ["注 销", false],
    ["delete", false],
    ["", false],
  ])("%j confirms: %s", (typed, ok) => {
    expect(isDeletionWord(typed)).toBe(ok);
  });

  const today = new Date(2026, 11, 17, 15, 0);
  it.each([
    [new Date(2025, 10, 17), { unit: "years", n: 1 }],
    [new Date(2025, 11, 18), { unit: "months", n: 11 }],
    [new Date(2024, 11, 17), { unit: "years", n: 2 }],
    [new Date(2026, 10, 17), { unit: "months", n: 1 }],
    [new Date(2026, 10, 18), { unit: "days", n: 30 }],
    [new Date(2026, 11, 17), { unit: "days", n: 1 }],
  ])("a first memo on %s spans %j", (first, span) => {
    expect(spanSince(first, today)).toEqual(span);
  });

  it("counts own memos without tutorials and active days from the create days, else the display days", () => {
    expect(deletionSummary({ totalMemoCount: 3, tagCount: { tutorial: 3 } }, today)).toBeNull();
    const s = deletionSummary({ totalMemoCount: 27, tagCount: { tutorial: 2 }, memoCreateDayCounts: { "2026-12-01": 3, "2025-11-20": 1, "2026-03-04": 5 } }, today)!;
    expect(s.memos).toBe(25);
    expect(s.activeDays).toBe(3);
    expect(s.first).toEqual(new Date(2025, 10, 20));
    expect(s.span).toEqual({ unit: "years", n: 1 });
    const display = deletionSummary({ totalMemoCount: 3, memoCreateDayCounts: {}, memoDisplayDayCounts: { "2026-12-10": 3 } }, today)!;
    expect(display).toMatchObject({ memos: 3, activeDays: 1, span: { unit: "days", n: 8 } });
    expect(deletionSummary({ totalMemoCount: 3 }, today)).toBeNull();
  });

  it("reads timestamps as local calendar days when there are no day counts", () => {
    const a = new Date(2026, 11, 1, 23, 30).toISOString();
    const b = new Date(2026, 11, 2, 0, 30).toISOString();
    const s = deletionSummary({ totalMemoCount: 2, memoCreateTimestamps: [a, b] }, today)!;
    expect(s.activeDays).toBe(2);
    expect(s.first).toEqual(new Date(2026, 11, 1));
  });
});

describe("avatar size", () => {
  it.each([
    [1024, 512, 256, 128],
    [300, 1200, 64, 256],
    [200, 100, 200, 100],
    [256, 256, 256, 256],
    [5000, 3, 256, 1],
  ])("%i×%i becomes %i×%i", async (w, h, ew, eh) => {
    const { avatarSize } = await import("./avatar");
    expect(avatarSize(w, h)).toEqual({ width: ew, height: eh });
  });
});
