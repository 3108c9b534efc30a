import { describe, expect, it } from "vitest";
import { reminderAt, reminderBase, reminderChoices, reminderRow } from "./reminderPicker";

const valueOf = (due: string, scheduled: string, key: string) => reminderChoices(due, scheduled, "").options.find((o) => o.key.endsWith(key))!.value;

describe("reminder options", () => {
  it.each([
    // due without time: 09:00 of that day
    ["2026-05-10", "", "before-1d", "2026-05-09 09:00"],
    ["2026-05-10", "", "on-time", "2026-05-10 09:00"],
    // due wins over planned
    ["2026-05-10 14:00", "2026-05-01", "before-30m", "2026-05-10 13:30"],
    // planned when there is no due
    ["", "2026-05-01 00:20", "before-1h", "2026-04-30 23:20"],
    // across a month, a year and a leap day
    ["2026-03-01 08:00", "", "before-2d", "2026-02-27 08:00"],
    ["2027-01-01 00:03", "", "before-5m", "2026-12-31 23:58"],
    ["2028-03-01", "", "before-1d", "2028-02-29 09:00"],
  ])("due %j planned %j, %s: %s", (due, scheduled, key, expected) => {
    expect(valueOf(due, scheduled, key)).toBe(expected);
  });

  it("has no base without a date (or with a damaged one)", () => {
    for (const [due, planned] of [["", ""], ["soon", ""], ["", "2026-5-1"]]) {
      const c = reminderChoices(due, planned, "2026-05-01 09:00");
      expect(c.hasBase).toBe(false);
      expect(c.options.every((o) => o.value === "")).toBe(true);
      expect(c.selected).toBeNull();
    }
    expect(reminderBase("2026-05-10 7pm", "")).toEqual({ date: "2026-05-10", time: "09:00" });
    expect(reminderAt({ date: "2026-05-10", time: "00:00" }, 1)).toBe("2026-05-09 23:59");
  });

  it("marks the option of the current reminder, else five minutes before", () => {
    expect(reminderChoices("2026-05-10", "", "2026-05-09 09:00")).toMatchObject({ matched: "todo.detail.reminder-before-1d", selected: "todo.detail.reminder-before-1d" });
    expect(reminderChoices("2026-05-10", "", "2026-05-09 10:00")).toMatchObject({ matched: null, selected: "todo.detail.reminder-before-5m" });
    expect(reminderChoices("2026-05-10", "", "")).toMatchObject({ matched: null, selected: "todo.detail.reminder-before-5m" });
  });
});

describe("the reminder row", () => {
  it.each([
    ["2026-05-10", "", "", null],
    ["2026-05-10", "", "2026-05-10 08:55", { option: "todo.detail.reminder-before-5m", when: "2026-05-10 08:55" }],
    // no option: early or late against the due date, by date when it has no time
    ["2026-05-10", "", "2026-05-10 23:00", { when: "2026-05-10 23:00", sub: "early" }],
    ["2026-05-10", "", "2026-05-11 07:00", { when: "2026-05-11 07:00", sub: "late" }],
    // by date and time when it has one
    ["2026-05-10 14:00", "", "2026-05-10 14:00", { option: "todo.detail.reminder-on-time", when: "2026-05-10 14:00" }],
    ["2026-05-10 14:00", "", "2026-05-10 14:01", { when: "2026-05-10 14:01", sub: "late" }],
    ["2026-05-10 14:00", "", "2026-05-10 13:01", { when: "2026-05-10 13:01", sub: "early" }],
    // planned only: no due to compare with
    ["", "2026-05-10", "2026-05-12 10:00", { when: "2026-05-12 10:00" }],
  ])("due %j planned %j reminder %j", (due, planned, reminder, expected) => {
    expect(reminderRow(due, planned, reminder)).toEqual(expected);
  });
});
