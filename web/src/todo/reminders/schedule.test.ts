import { describe, expect, it } from "vitest";
import type { TodoItem } from "../items";
import {
  findDueReminder,
  parseReminderParam,
  parseReminderTime,
  reminderRequests,
  reminderTimeMs,
  selectUpcomingReminders,
  shownKey,
  snoozeReminder,
} from "./schedule";

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();

function task(text: string, reminder: string | undefined, extra: Partial<TodoItem> = {}, index = 0): TodoItem {
  return { text, checked: false, taskIndex: index, memoName: "memos/m1", memoUid: "m1", sourceContent: "", reminder, ...extra };
}

describe("reminder times", () => {
  it.each<[string, number | null, number | null]>([
    ["2026-03-01 09:05", at(2026, 3, 1, 9, 5), at(2026, 3, 1, 9, 5)],
    ["2026-03-01", null, at(2026, 3, 1)],
    ["2026-03-01 24:00", null, at(2026, 3, 2)],
    ["2026-03-01 9:05", null, at(2026, 3, 1, 9, 5)],
    ["2026-03-01 09:60", null, at(2026, 3, 1, 10, 0)],
    ["2026-3-1 09:00", null, null],
    ["soon", null, null],
    ["2026-03-01 ab:cd", null, null],
  ])("%s schedules at %s and is checked at %s", (text, scheduled, checked) => {
    expect(parseReminderTime(text)).toBe(scheduled);
    expect(reminderTimeMs(text)).toBe(checked);
  });
});

describe("upcoming reminders", () => {
  const now = at(2027, 1, 15, 8, 0);

  it("sends the 64 earliest of 100 future reminders, equal minutes by id", () => {
    const items = Array.from({ length: 100 }, (_, i) => task(`t${i}`, `2027-01-15 ${String(9 + Math.floor(i / 10)).padStart(2, "0")}:${String(i % 10).padStart(2, "0")}`, {}, 99 - i));
    const picked = selectUpcomingReminders(items, now);
    expect(picked).toHaveLength(64);
    expect(picked.map((r) => r.item.text)).toEqual(items.slice(0, 64).map((i) => i.text));
    expect(picked[0]).toMatchObject({ id: "memos/m1:99@2027-01-15 09:00", taskKey: "memos/m1:99", reminder: "2027-01-15 09:00", atMs: at(2027, 1, 15, 9, 0) });

    const sameMinute = [task("b", "2027-01-15 09:00", {}, 2), task("a", "2027-01-15 09:00", { memoName: "memos/m0" }, 5), task("c", "2027-01-15 09:00", {}, 1)];
    expect(selectUpcomingReminders(sameMinute, now).map((r) => r.id)).toEqual(["memos/m0:5@2027-01-15 09:00", "memos/m1:1@2027-01-15 09:00", "memos/m1:2@2027-01-15 09:00"]);
  });

  it("skips what cannot or need not remind", () => {
    const items = [
      task("past", "2027-01-15 08:00"),
      task("no time", "2027-01-16"),
      task("   ", "2027-01-15 09:00", {}, 1),
      task("done", "2027-01-15 09:00", { checked: true }, 2),
      task("cancelled", "2027-01-15 09:00", { checked: true, cancelled: "2027-01-14" }, 3),
      task("none", undefined, {}, 4),
      task("kept", "2027-01-15 08:01", {}, 5),
      task("twice", "2027-01-15 08:02", { transientId: "x" }),
      task("twice", "2027-01-15 08:02", { transientId: "x" }),
    ];
    expect(selectUpcomingReminders(items, now).map((r) => r.id)).toEqual(["memos/m1:5@2027-01-15 08:01", "transient:x@2027-01-15 08:02"]);
  });

  it("titles requests with the task and bodies them with its list or the fallback", () => {
    const items = [task("交报告", "2027-01-15 09:00", { listUid: "L1" }), task("买菜", "2027-01-15 09:01", { listUid: "gone" }, 1), task("读书", "2027-01-15 09:02", {}, 2)];
    const requests = reminderRequests(selectUpcomingReminders(items, now), [{ uid: "L1", name: "工作" }], "待办");
    expect(requests.map((r) => [r.title, r.body])).toEqual([
      ["交报告", "工作"],
      ["买菜", "待办"],
      ["读书", "待办"],
    ]);
    expect(Object.keys(requests[0])).toEqual(["id", "taskKey", "reminder", "title", "body", "atMs"]);
  });
});

describe("the page's own due check", () => {
  const now = at(2026, 3, 1, 10, 0);

  it("shows a reminder due 4 minutes ago on entry, not one due 6 minutes ago", () => {
    expect(findDueReminder([task("late", "2026-03-01 09:54")], new Set(), now)).toBeNull();
    const recent = task("recent", "2026-03-01 09:56", {}, 1);
    expect(findDueReminder([task("late", "2026-03-01 09:54"), recent], new Set(), now)).toBe(recent);
    expect(findDueReminder([recent], new Set([shownKey(recent)]), now)).toBeNull();
  });

  it("takes the earliest, the first on a tie, midnight for a date alone, never a future or checked one", () => {
    const first = task("first", "2026-03-01 09:57", {}, 1);
    const tie = task("tie", "2026-03-01 09:57", {}, 2);
    const items = [task("later", "2026-03-01 09:59"), first, tie, task("future", "2026-03-01 10:01", {}, 3), task("checked", "2026-03-01 09:55", { checked: true }, 4)];
    expect(findDueReminder(items, new Set(), now)).toBe(first);
    const midnight = task("midnight", "2026-03-02", {}, 5);
    expect(findDueReminder([midnight], new Set(), at(2026, 3, 2, 0, 3))).toBe(midnight);
  });
});

describe("snoozing", () => {
  it.each([
    ["2026-03-01 23:55", "2026-03-02 00:05"],
    ["2026-12-31 23:50", "2027-01-01 00:00"],
    ["2026-03-01", "2026-03-01 00:10"],
  ])("%s becomes %s", (from, to) => expect(snoozeReminder(from, 0)).toBe(to));

  it("counts from now when the reminder does not read", () => {
    expect(snoozeReminder("whenever", at(2026, 5, 4, 7, 58))).toBe("2026-05-04 08:08");
  });
});

describe("the reminder address parameter", () => {
  it.each<[string, { memoUid: string; taskIndex: number } | null]>([
    ["abc:3", { memoUid: "abc", taskIndex: 3 }],
    ["a:b:0", { memoUid: "a:b", taskIndex: 0 }],
    ["abc", null],
    [":3", null],
    ["abc:-1", null],
    ["abc:1.5", null],
    ["", null],
  ])("%s reads as %j", (value, expected) => expect(parseReminderParam(value)).toEqual(expected));
});
