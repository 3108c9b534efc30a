import { describe, expect, it } from "vitest";
import { dayStartTs, localDate, readProgress } from "./cache";
import { nextQueryFor } from "./client";
import { filterKey, filterSummary, isFilterActive, legacyMigration, normalizeTags, readReviewPrefs, sameTags, type ReviewFilter } from "./prefs";

const storage = (entries: Record<string, string | undefined>) => ({ getItem: (k: string) => entries[k] ?? null });

describe("review preferences", () => {
  it.each([
    { setting: { reviewDailyGoal: 7.9 }, legacy: {}, goal: 7 },
    { setting: { reviewDailyGoal: 80 }, legacy: {}, goal: 50 },
    { setting: { reviewDailyGoal: 0 }, legacy: { "random-review-daily-goal": "12" }, goal: 12 },
    { setting: {}, legacy: { "random-review-daily-goal": "-3" }, goal: 5 },
    { setting: {}, legacy: { "random-review-daily-goal": "abc" }, goal: 5 },
    { setting: { reviewDailyGoal: 0.5 }, legacy: {}, goal: 1 },
  ])("goal from $setting and $legacy is $goal", ({ setting, legacy, goal }) => {
    expect(readReviewPrefs(setting, storage(legacy)).dailyGoal).toBe(goal);
  });

  it.each([
    { in: "7:5", out: "07:05" },
    { in: "23:59:30", out: "23:59" },
    { in: "24:00", out: "09:00" },
    { in: "9h", out: "09:00" },
    { in: "", out: "09:00" },
  ])("reminder time $in reads $out", (c) => {
    expect(readReviewPrefs({ reviewReminderTime: c.in }, storage({})).reminderTime).toBe(c.out);
  });

  it.each([
    { setting: { reviewScope: " Include " }, scope: "include" },
    { setting: { reviewScope: "" }, scope: "all" },
    { setting: { reviewScope: "tagged" }, scope: "all" },
    { setting: { reviewScope: "UNTAGGED" }, scope: "untagged" },
  ])("scope $setting.reviewScope is $scope", ({ setting, scope }) => {
    expect(readReviewPrefs(setting, storage({})).filter.scope).toBe(scope);
  });

  it("tags are trimmed, unhashed, bounded and unique by case, first spelling kept", () => {
    const long = "x".repeat(65);
    expect(normalizeTags([" #Work ", "work", "# a", "", long, "##b", 3, "Life"])).toEqual(["Work", "a", "#b", "Life"]);
    expect(normalizeTags(Array.from({ length: 60 }, (_, i) => `t${i}`))).toHaveLength(50);
  });

  it.each([
    { v: 30, out: 30 },
    { v: 90.7, out: 90 },
    { v: 45, out: 0 },
    { v: "365", out: 365 },
  ])("range $v reads $out", ({ v, out }) => {
    expect(readReviewPrefs({ reviewRangeDays: v }, storage({})).filter.rangeDays).toBe(out);
  });

  it("disposition falls back to the legacy value, then keep", () => {
    expect(readReviewPrefs({ reviewLuhmannDisposition: "archive" }, storage({ "random-review-card-disposition": "delete" })).disposition).toBe("archive");
    expect(readReviewPrefs({}, storage({ "random-review-card-disposition": "delete" })).disposition).toBe("delete");
    expect(readReviewPrefs({}, storage({ "random-review-card-disposition": "burn" })).disposition).toBe("keep");
  });

  it("legacy values migrate with their masks", () => {
    expect(legacyMigration(storage({}))).toBeNull();
    expect(legacyMigration(storage({ "random-review-daily-goal": "8", "random-review-card-disposition": "archive" }))).toEqual({
      setting: { reviewDailyGoal: 8, reviewLuhmannDisposition: "archive" },
      mask: ["review_daily_goal", "review_luhmann_disposition"],
    });
    expect(legacyMigration(storage({ "random-review-card-disposition": "burn", "random-review-daily-goal": "3" }))).toEqual({ setting: { reviewDailyGoal: 3 }, mask: ["review_daily_goal"] });
    expect(legacyMigration(storage({ "random-review-card-disposition": "burn" }))).toEqual({ setting: {}, mask: [] });
  });
});

describe("review filter", () => {
  const t = (key: string, o?: Record<string, unknown>) => (o ? `${key}${JSON.stringify(o)}` : key);
  it.each([
    { f: { scope: "all", tags: [], rangeDays: 0 }, active: false, summary: "review.filter-summary-all" },
    { f: { scope: "include", tags: [], rangeDays: 0 }, active: false, summary: "review.filter-summary-all" },
    { f: { scope: "include", tags: ["a", "b"], rangeDays: 30 }, active: true, summary: 'review.filter-summary-include{"tags":"#areview.tag-separator#b","range":"review.range-30"}' },
    { f: { scope: "exclude", tags: ["a"], rangeDays: 0 }, active: true, summary: 'review.filter-summary-exclude{"tags":"#a","range":"review.range-all"}' },
    { f: { scope: "untagged", tags: [], rangeDays: 0 }, active: true, summary: 'review.filter-summary-scope{"scope":"review.scope-untagged","range":"review.range-all"}' },
    { f: { scope: "all", tags: [], rangeDays: 90 }, active: true, summary: 'review.filter-summary-range{"range":"review.range-90"}' },
  ] as { f: ReviewFilter; active: boolean; summary: string }[])("$f.scope $f.tags $f.rangeDays", ({ f, active, summary }) => {
    expect(isFilterActive(f)).toBe(active);
    expect(filterSummary(f, t)).toBe(summary);
  });

  it("keys differ by scope, range and tags", () => {
    const keys = new Set(
      [
        { scope: "all", tags: [], rangeDays: 0 },
        { scope: "include", tags: ["a"], rangeDays: 0 },
        { scope: "include", tags: ["a", "b"], rangeDays: 0 },
        { scope: "include", tags: ["ab"], rangeDays: 0 },
        { scope: "include", tags: ["a"], rangeDays: 30 },
      ].map((f) => filterKey(f as ReviewFilter)),
    );
    expect(keys.size).toBe(5);
    expect(sameTags(["A", "b"], ["B", "a"])).toBe(true);
    expect(sameTags(["A"], ["A", "b"])).toBe(false);
  });

  it("the next request sends tags only for a tag scope with tags, and the range as a start", () => {
    const now = new Date(2026, 2, 10, 15, 30);
    expect(nextQueryFor({ scope: "include", tags: [], rangeDays: 0 }, now, undefined)).toEqual({ scope: "include", todayStartTs: dayStartTs(now) });
    expect(nextQueryFor({ scope: "untagged", tags: ["x"], rangeDays: 30 }, now, "s9")).toEqual({
      scope: "untagged",
      todayStartTs: dayStartTs(now),
      startTs: Math.floor(now.getTime() / 1000) - 30 * 86_400,
      sessionId: "s9",
    });
    expect(nextQueryFor({ scope: "exclude", tags: ["x"], rangeDays: 0 }, now, undefined).tags).toEqual(["x"]);
  });
});

describe("day records", () => {
  it("a day starts at local midnight by the calendar", () => {
    const d = new Date(2026, 2, 29, 23, 59);
    expect(new Date(dayStartTs(d) * 1000).getHours()).toBe(0);
    expect(new Date(dayStartTs(d) * 1000).getDate()).toBe(29);
    expect(localDate(new Date(2026, 0, 5))).toBe("2026-01-05");
  });

  it.each([
    { rec: { date: "2026-1-5", count: 3, dayStartTs: dayStartTs(new Date(2026, 0, 5)), user: "users/1" }, user: "users/1", valid: true },
    { rec: { date: "2026-01-05", count: 3, dayStartTs: 1, user: "users/1" }, user: "users/1", valid: false },
    { rec: { date: "2026-01-04", count: 3, dayStartTs: dayStartTs(new Date(2026, 0, 5)), user: "users/1" }, user: "users/1", valid: false },
    { rec: { date: "2026-01-05", count: 3, dayStartTs: dayStartTs(new Date(2026, 0, 5)), user: "users/2" }, user: "users/1", valid: false },
    { rec: { date: "2026-01-05", count: 3, dayStartTs: dayStartTs(new Date(2026, 0, 5)), user: "users/2" }, user: null, valid: true },
  ])("progress $rec for $user valid $valid", ({ rec, user, valid }) => {
    const store = { getItem: () => JSON.stringify(rec), setItem: () => {}, removeItem: () => {} };
    expect(readProgress(store, new Date(2026, 0, 5, 12), user)).toEqual({ count: 3, valid });
  });
});
