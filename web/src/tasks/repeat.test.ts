import { describe, expect, it } from "vitest";
import {
  applySkips,
  formatRepeatRule,
  nextLegalWorkday,
  nextOccurrence,
  nextOccurrenceLine,
  nextTransientOccurrence,
  ordinalSuffix,
  parseRepeatRule,
  shiftTaskMeta,
  type RepeatRule,
} from "./repeat";
import { detachOccurrence, setTaskChecked, skipOccurrence } from "./taskEdits";
import { splitTaskMeta } from "./taskMeta";
import { describeRepeatRule, repeatPickerReference, repeatPresets, selectedRepeatPreset } from "./repeatPresets";
import { lunarDate } from "./calendar";
import { setTaskDue } from "./taskLine";

/** Local noon of a date, used as "now". */
const at = (date: string) => {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(y, m - 1, d, 12);
};
const rule = (text: string) => {
  const r = parseRepeatRule(text);
  if (!r) throw new Error(`invalid rule in test: ${text}`);
  return r;
};
/** Completes a one-task memo on `today` and returns the inserted next line (or null). */
const completeOn = (line: string, today: string) => {
  const out = setTaskChecked(line, 0, true, at(today)).split("\n");
  return out.length > 1 ? out[1] : null;
};

describe("parseRepeatRule / formatRepeatRule", () => {
  it.each([
    ["every day", "every day"],
    ["every 2 day", "every 2 days"],
    ["every days", "every day"],
    ["Every Week On Monday", "every week on Monday"],
    ["every 2 weeks on thursday ,monday", "every 2 weeks on Monday, Thursday"],
    ["every week on monday, tuesday, wednesday, thursday, friday", "every weekday"],
    ["every weekday", "every weekday"],
    ["every month on the last", "every month on the last day"],
    ["every 3 months on the 22nd", "every 3 months on the 22nd"],
    ["every month on the 31st", "every month on the 31st"],
    ["every year on 3-8", "every year on 3-8"],
    ["every year on 02-29", "every year on 2-29"],
    ["every legal workday skip holidays", "every legal workday skip holidays"],
    ["ebbinghaus step 3", "ebbinghaus step 3"],
    ["ebbinghaus step 3 when done skip weekends", "ebbinghaus step 3 skip weekends"],
    ["every lunar month on the 15th", "every lunar month on the 15th"],
    ["every lunar year on the 1st skip weekends", "every lunar year on the 1st skip weekends"],
    ["every day when done until 2026-12-31", "every day when done until 2026-12-31"],
    ["every day until 2026-12-31 when done", "every day when done until 2026-12-31"],
    ["every day until 2026-01-01 until 2026-02-01", "every day until 2026-01-01"],
    ["every 2 weeks on Monday, Thursday skip holidays when done until 2026-12-31", "every 2 weeks on Monday, Thursday skip holidays when done until 2026-12-31"],
    ["every day skip holidays, weekends", "every day skip weekends, holidays"],
    ["every day skip weekends skip holidays", "every day skip weekends, holidays"],
  ])("%j -> %j", (text, canonical) => {
    expect(formatRepeatRule(rule(text))).toBe(canonical);
    expect(parseRepeatRule(canonical)).toEqual(rule(text));
  });

  it.each([
    "every week on mon",
    "every 0 days",
    "every month on the 2th",
    "every month on the 32nd",
    "every lunar month on the 31st",
    "every lunar month on the 1st when done",
    "every day until 2026-02-30",
    "every year on 2-30",
    "every year on 13-1",
    "every 2 days at 9",
    "every day on monday",
    "ebbinghaus step 8",
    "daily",
    "",
  ])("%j is invalid", (text) => {
    expect(parseRepeatRule(text)).toBeNull();
  });

  it("reads fields", () => {
    expect(parseRepeatRule("ebbinghaus step 2")).toEqual({
      frequency: "ebbinghaus",
      interval: 1,
      ebbinghaus: 2,
      basis: "completion",
      skipWeekends: false,
      skipHolidays: false,
    });
    expect(rule("every lunar year on the 5th")).toMatchObject({ frequency: "year", lunar: true, dayOfMonth: 5, interval: 1 });
    expect([1, 2, 3, 4, 11, 12, 13, 21, 22, 23, 31, 101, 111].map(ordinalSuffix).join(" ")).toBe("st nd rd th th th th st nd rd st st th");
  });
});

describe("next occurrence lines", () => {
  it.each([
    ["every month", "2026-01-31", "2026-01-31", "📅 2026-02-28 🔁 every month on the 31st"],
    ["every month on the 31st", "2026-02-28", "2026-02-28", "📅 2026-03-31 🔁 every month on the 31st"],
    ["every month on the last day", "2026-01-31", "2026-01-31", "📅 2026-02-28 🔁 every month on the last day"],
    ["every week", "2026-01-07", "2026-01-07", "📅 2026-01-14 🔁 every week"],
    ["every 2 weeks on Monday, Thursday", "2026-01-05", "2026-01-05", "📅 2026-01-08 🔁 every 2 weeks on Monday, Thursday"],
    ["every 2 weeks on Monday, Thursday", "2026-01-08", "2026-01-08", "📅 2026-01-19 🔁 every 2 weeks on Monday, Thursday"],
    ["every day", "2026-01-01", "2026-01-10", "📅 2026-01-11 🔁 every day"],
    ["every 3 days", "2026-01-01", "2026-01-05", "📅 2026-01-07 🔁 every 3 days"],
    ["every week when done", "2026-01-01", "2026-01-10", "📅 2026-01-08 🔁 every week when done"],
    ["every legal workday", "2026-04-03", "2026-04-03", "📅 2026-04-07 🔁 every legal workday"],
    ["every legal workday", "2026-02-13", "2026-02-13", "📅 2026-02-14 🔁 every legal workday"],
    ["every day skip weekends, holidays", "2026-09-24", "2026-09-24", "📅 2026-09-28 🔁 every day skip weekends, holidays"],
    ["every year on 2-29", "2026-03-01", "2026-03-01", "📅 2027-02-28 🔁 every year on 2-29"],
    ["every year on 2-29", "2027-02-28", "2027-02-28", "📅 2028-02-29 🔁 every year on 2-29"],
    ["every year", "2024-02-29", "2024-02-29", "📅 2025-02-28 🔁 every year"],
    ["every year", "2025-02-28", "2025-02-28", "📅 2026-02-28 🔁 every year"],
  ])("%j due %s completed %s", (repeat, due, today, want) => {
    expect(completeOn(`- [ ] t 📅 ${due} 🔁 ${repeat}`, today)).toBe(`- [ ] t ${want}`);
  });

  it("a rule whose end date comes first only completes the task", () => {
    const line = "- [ ] t 📅 2026-02-28 🔁 every month on the 31st until 2026-03-15";
    expect(setTaskChecked(line, 0, true, at("2026-02-28"))).toBe(line.replace("- [ ]", "- [x]") + " ✅ 2026-02-28");
  });

  it("ebbinghaus steps advance and end after step 7", () => {
    expect(completeOn("- [ ] review 🔁 ebbinghaus step 3", "2026-01-10")).toBe("- [ ] review ⏳ 2026-01-14 🔁 ebbinghaus step 4");
    expect(completeOn("- [ ] review 📅 2026-01-01 🔁 ebbinghaus step 7 until 2027-01-01", "2026-01-10")).toBe(
      "- [ ] review 📅 2026-03-02", // the lateness of 9 days is kept

    );
  });

  it("an invalid rule adds no occurrence; checking twice adds none; unchecking keeps it", () => {
    expect(completeOn("- [ ] t 🔁 every fortnight", "2026-01-10")).toBeNull();
    const once = setTaskChecked("- [ ] t 📅 2026-01-10 🔁 every day", 0, true, at("2026-01-10"));
    expect(setTaskChecked(once, 0, true, at("2026-01-11")).split("\n")).toHaveLength(2);
    expect(setTaskChecked(once, 0, false, at("2026-01-11"))).toBe("- [ ] t 📅 2026-01-10 🔁 every day\n- [ ] t 📅 2026-01-11 🔁 every day");
  });

  it("moves every date, keeps times and the body, and goes after the child block", () => {
    const content = "1. [ ] Call ⏫ 🛫 2026-01-04 📅 2026-01-05 09:30 ⏰ 2026-01-05 09:00 🔁 every week\n   > note\nafter";
    expect(setTaskChecked(content, 0, true, at("2026-01-05")).split("\n")).toEqual([
      "1. [x] Call ⏫ 🛫 2026-01-04 📅 2026-01-05 09:30 ⏰ 2026-01-05 09:00 🔁 every week ✅ 2026-01-05",
      "   > note",
      "1. [ ] Call ⏫ 🛫 2026-01-11 📅 2026-01-12 09:30 ⏰ 2026-01-12 09:00 🔁 every week",
      "after",
    ]);
    expect(setTaskChecked("> - [ ] q 📅 2026-01-05 🔁 every day", 0, true, at("2026-01-05")).split("\n")[1]).toBe(
      "> - [ ] q 📅 2026-01-06 🔁 every day",
    );
  });

  it("nextOccurrenceLine gives scheduled = next when the task has no dates", () => {
    expect(nextOccurrenceLine("- ", splitTaskMeta(" t 🔁 every day"), at("2026-05-01"), "")).toBe("- [ ] t ⏳ 2026-05-02 🔁 every day");
    expect(nextOccurrenceLine("- ", splitTaskMeta(" t"), at("2026-05-01"), "")).toBeNull();
  });

  it("a weekly rule moved by a skip keeps the weekday it was moved to", () => {
    // Friday 2026-06-19 to Sunday 06-21 are days off: the Friday task moves to Monday 06-22 and stays on Mondays.
    const first = completeOn("- [ ] t 📅 2026-06-12 🔁 every week skip holidays", "2026-06-12")!;
    expect(first).toBe("- [ ] t 📅 2026-06-22 🔁 every week skip holidays");
    expect(completeOn(first, "2026-06-22")).toBe("- [ ] t 📅 2026-06-29 🔁 every week skip holidays");
  });
});

describe("nextOccurrence details", () => {
  const none = { skipWeekends: false, skipHolidays: false } as const;
  it("applySkips and the until test after skipping", () => {
    const r: RepeatRule = { frequency: "day", interval: 1, basis: "calendar", ...none, skipWeekends: true, until: "2026-03-13" };
    expect(applySkips(r, "2026-03-14")).toBeNull(); // Saturday -> Monday 03-16 > until
    expect(applySkips({ ...r, until: "2026-03-16" }, "2026-03-14")).toBe("2026-03-16");
    expect(applySkips({ ...r, skipWeekends: true, until: undefined }, "2026-02-14")).toBe("2026-02-16"); // make-up Saturday still skipped
  });

  it("legal workdays and impossible references", () => {
    expect(nextLegalWorkday("2026-09-30")).toBe("2026-10-08");
    expect(nextOccurrence(rule("every day"), "2026-02-30", at("2026-01-01"))).toBeNull();
    expect(nextOccurrence(rule("every day"), "2026-01-05 10:00", at("2026-01-01"))).toBe("2026-01-06");
    expect(nextOccurrence({ ...rule("ebbinghaus step 1"), ebbinghaus: 9 }, "", at("2026-01-01"))).toBeNull();
    expect(nextOccurrence(rule("every 1000000 years"), "2026-01-05", at("2026-01-01"))).toBeNull();
  });

  it("lunar rules skip leap months and months without the day", () => {
    // Lunar 6th month of 2025 has a leap month (leap 6 starts 2025-07-25).
    expect(lunarDate("2025-07-25")).toEqual({ month: 6, leap: true, day: 1 });
    expect(nextOccurrence(rule("every lunar month on the 1st"), "2025-07-01", at("2025-07-01"))).toBe("2025-08-23");
    expect(nextOccurrence(rule("every lunar month on the 30th"), "2026-01-01", at("2026-01-01"))).not.toBeNull();
    const yearly = nextOccurrence(rule("every lunar year on the 15th"), "2026-02-14", at("2026-02-14"))!;
    expect(lunarDate(yearly)).toEqual({ month: 12, leap: false, day: 15 });
    expect(yearly > "2026-02-14").toBe(true);
    const midAutumn = nextOccurrence(rule("every lunar year on the 15th"), "2026-09-25", at("2026-09-26"))!;
    expect(midAutumn).toBe("2027-09-15");
  });
});

describe("skip, only-once and transient tasks", () => {
  it("skipOccurrence moves the task without completing it", () => {
    const content = "- [ ] t 📅 2026-01-05 🔁 every week\n- [ ] other";
    expect(skipOccurrence(content, 0, at("2026-01-05"))).toBe("- [ ] t 📅 2026-01-12 🔁 every week\n- [ ] other");
    expect(skipOccurrence("- [ ] t 🔁 ebbinghaus step 2", 0, at("2026-01-05"))).toBe("- [ ] t ⏳ 2026-01-07 🔁 ebbinghaus step 2");
    const plain = "- [ ] t 📅 2026-01-05";
    expect(skipOccurrence(plain, 0, at("2026-01-05"))).toBe(plain);
  });

  it("detachOccurrence keeps the edit for this occurrence and adds the next one with the old rule", () => {
    const old = "- [ ] t 📅 2026-01-05 🔁 every week\n  > n\nend";
    const edited = setTaskDue(old, 0, "2026-01-06");
    expect(detachOccurrence(old, edited, 0, at("2026-01-05"))).toBe(
      "- [ ] t 📅 2026-01-06\n  > n\n- [ ] t 📅 2026-01-12 🔁 every week\nend",
    );
    expect(detachOccurrence("- [ ] t", "- [ ] u", 0, at("2026-01-05"))).toBe("- [ ] u");
  });

  it("nextTransientOccurrence moves the fields", () => {
    const fields = { uid: "x", plannedDate: "2026-01-31", dueDate: "", reminder: " 2026-01-31 08:00 ", repeat: "every month" };
    expect(nextTransientOccurrence(fields, at("2026-01-31"))).toEqual({
      uid: "x",
      plannedDate: "2026-02-28",
      dueDate: "",
      reminder: "2026-02-28 08:00",
      repeat: "every month on the 31st",
    });
    const ebb = { plannedDate: "", dueDate: "2026-01-01", reminder: "", repeat: "ebbinghaus step 7" };
    expect(nextTransientOccurrence(ebb, at("2026-01-10"))).toEqual({ plannedDate: "", dueDate: "2026-03-02", reminder: "", repeat: "" });
    expect(nextTransientOccurrence(ebb, at("2026-01-10"), false)?.repeat).toBe("ebbinghaus step 7");
    expect(nextTransientOccurrence({ plannedDate: "", dueDate: "", reminder: "", repeat: "" }, at("2026-01-10"))).toBeNull();
    expect(nextTransientOccurrence({ plannedDate: "", dueDate: "", reminder: "", repeat: "every day" }, at("2026-01-10"))?.plannedDate).toBe(
      "2026-01-11",
    );
  });

  it("shiftTaskMeta keeps lateness for completion rules", () => {
    const meta = splitTaskMeta(" t 📅 2026-01-01 🔁 every week when done");
    expect(shiftTaskMeta(meta, "2026-01-10", "2026-01-17", rule("every week when done"))).toEqual({
      body: " t",
      due: "2026-01-08",
      repeat: "every week when done",
    });
  });
});

describe("repeat picker presets", () => {
  it("builds presets from the reference date and finds the selected one", () => {
    const ref = repeatPickerReference({ due: "2026-03-05 10:00" }, at("2026-01-01"));
    expect(ref).toBe("2026-03-05");
    const presets = repeatPresets(ref);
    expect(presets.map((p) => p.id)).toEqual([
      "none", "daily", "weekday", "weekly", "monthly", "yearly", "lunar-monthly", "lunar-yearly", "workday", "ebbinghaus",
    ]);
    expect(presets.map((p) => (p.rule ? formatRepeatRule(p.rule) : null))).toEqual([
      null,
      "every day",
      "every weekday",
      "every week on Thursday",
      "every month on the 5th",
      "every year on 3-5",
      "every lunar month on the 17th",
      "every lunar year on the 17th",
      "every legal workday",
      "ebbinghaus step 1",
    ]);
    expect(presets.find((p) => p.id === "lunar-monthly")?.values.lunarDay).toBe("十七");
    expect(selectedRepeatPreset("Every Week On thursday", ref)).toBe("weekly");
    expect(selectedRepeatPreset("every week on Friday", ref)).toBe("custom");
    expect(selectedRepeatPreset("nonsense", ref)).toBe("custom");
    expect(selectedRepeatPreset(" ", ref)).toBe("none");
  });

  it("describes rules with message keys", () => {
    expect(describeRepeatRule(rule("every 2 weeks on Monday, Thursday skip holidays when done"))).toEqual({
      key: "todo.detail.repeat-every-n-week",
      values: { n: 2 },
      detail: { days: [1, 4] },
      sub: ["todo.detail.repeat-skip-holidays", "todo.detail.repeat-when-done"],
    });
    expect(describeRepeatRule(rule("ebbinghaus step 4"))).toEqual({ key: "todo.detail.repeat-ebbinghaus-step", values: { step: 4 }, sub: [] });
    expect(describeRepeatRule(rule("every lunar month on the 1st"))?.values.lunarDay).toBe("初一");
    expect(describeRepeatRule(rule("every 3 months"))).toBeNull();
  });
});
