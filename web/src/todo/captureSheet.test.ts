import { describe, expect, it } from "vitest";
import { organizeSheet, sheetDraft, type SheetChoices } from "./captureSheet";

const MAY10 = new Date(2026, 4, 10, 10); // Sunday

describe("the capture sheet's task", () => {
  it.each<[string, string, string, SheetChoices, string | null, object]>([
    ["the title's phrases fill unset fields", "明天下午 4 点交报告 !高", "", {}, null, { title: "交报告", scheduled: "2026-05-11", reminder: "2026-05-11 16:00", priority: "high" }],
    ["a chosen date keeps the title's time", "10:30 取快递", "", { scheduled: "2026-05-12" }, null, { title: "取快递", scheduled: "2026-05-12", reminder: "2026-05-12 10:30" }],
    ["a chosen priority wins over the title's", "交报告 !高", "", { priority: "lowest" }, null, { title: "交报告", priority: "lowest" }],
    ["no priority chosen on purpose", "交报告 !高", "", { priority: null }, null, { title: "交报告", priority: null }],
    ["a chosen time without any date is today's", "买菜", "", { time: "18:00" }, null, { title: "买菜", scheduled: "2026-05-10", reminder: "2026-05-10 18:00" }],
    ["a chosen time goes on the selected day", "买菜", "", { time: "18:00" }, "2026-05-20", { scheduled: "2026-05-20", reminder: "2026-05-20 18:00" }],
    ["a cleared time drops the title's reminder", "晚上8点跑步", "", { time: "" }, null, { title: "跑步", scheduled: "2026-05-10" }],
    ["an undated task takes the selected day", "买菜", "", {}, "2026-05-20", { title: "买菜", scheduled: "2026-05-20" }],
    ["a date cleared on purpose stays cleared", "明天买菜", "", { scheduled: "" }, "2026-05-20", { title: "买菜" }],
    ["the note is trimmed", "买菜", "  葱 姜 蒜 \n", {}, null, { title: "买菜", note: "葱 姜 蒜" }],
    ["an impossible date stays in the title", "2月30日 交房租", "", {}, null, { title: "2月30日 交房租" }],
  ])("%s", (_, title, note, choices, defaultDate, expected) => {
    const draft = sheetDraft(title, note, choices, MAY10, defaultDate)!;
    expect(draft).toMatchObject(expected);
    // what is not expected is absent, not empty
    for (const key of ["scheduled", "reminder", "note"] as const) if (!(key in expected)) expect(draft[key]).toBeUndefined();
  });

  it("sends nothing for a blank title", () => {
    expect(sheetDraft("  ", "a note", {}, MAY10, null)).toBeNull();
  });
});

describe("organizing the title", () => {
  it.each<[string, string, SheetChoices, { title: string; choices: SheetChoices; changed: boolean }]>([
    ["moves every phrase into the fields", "明天下午 4 点交报告 !高", {}, { title: "交报告", choices: { scheduled: "2026-05-11", time: "16:00", priority: "high" }, changed: true }],
    ["keeps what the user set", "明天下午 4 点交报告 !高", { scheduled: "2026-05-15", priority: "low" }, { title: "交报告", choices: { scheduled: "2026-05-15", time: "16:00", priority: "low" }, changed: true }],
    ["takes a phrase out even when its field was set", "明天交报告", { scheduled: "2026-05-15" }, { title: "交报告", choices: { scheduled: "2026-05-15" }, changed: true }],
    ["finds nothing in a plain title", "交报告", {}, { title: "交报告", choices: {}, changed: false }],
    ["finds nothing in «!中»", "交报告 !中", { time: "09:00" }, { title: "交报告 !中", choices: { time: "09:00" }, changed: false }],
    ["leaves «每周五» alone", "每周五开会", {}, { title: "每周五开会", choices: {}, changed: false }],
  ])("%s", (_, title, choices, expected) => {
    expect(organizeSheet(title, choices, MAY10)).toEqual(expected);
  });

  it("gives the same task before and after organizing", () => {
    for (const title of ["明天下午 4 点交报告 !高", "周三 10:30 取快递", "3天后 还书 !低", "看电影"]) {
      const organized = organizeSheet(title, {}, MAY10);
      expect(sheetDraft(organized.title, "", organized.choices, MAY10, null), title).toEqual(sheetDraft(title, "", {}, MAY10, null));
    }
  });
});
