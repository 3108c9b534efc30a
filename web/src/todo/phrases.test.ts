import { describe, expect, it } from "vitest";
import {
  applyCaptureOverrides,
  captureDateLabel,
  dateSuggestions,
  fieldEmoji,
  formatCaptureLine,
  parseCaptureLine,
  parseDatePhrase,
  parseTimePhrase,
  prioritySuggestions,
} from "./phrases";

const at = (y: number, m: number, d: number, h = 10) => new Date(y, m - 1, d, h);
const MAY10 = at(2026, 5, 10); // Sunday
const WED = at(2026, 5, 13);

describe("date phrases", () => {
  it.each([
    ["今天", MAY10, "2026-05-10"],
    ["明天", MAY10, "2026-05-11"],
    ["大后天", MAY10, "2026-05-13"],
    ["两周后", MAY10, "2026-05-24"],
    ["明早", MAY10, "2026-05-11"],
    ["下个月", at(2026, 1, 31), "2026-02-28"],
    ["下个月", at(2026, 12, 15), "2027-01-15"],
    ["月底", at(2026, 2, 3), "2026-02-28"],
    ["下周日", WED, "2026-05-24"],
    ["下周一", WED, "2026-05-18"],
    ["下周一", at(2026, 5, 18), "2026-05-25"],
    ["周三", WED, "2026-05-20"],
    ["星期五", WED, "2026-05-15"],
    ["周日", MAY10, "2026-05-17"],
    ["3天后", MAY10, "2026-05-13"],
    ["十天后", MAY10, "2026-05-20"],
    ["0天后", MAY10, null],
    ["12月25日", at(2026, 12, 26), "2027-12-25"],
    ["5月10号", MAY10, "2026-05-10"],
    ["2月30日", MAY10, null],
    ["2月29日", at(2028, 3, 1), "2029-03-01"],
    ["31号", at(2026, 4, 5), "2026-05-31"],
    ["5号", at(2026, 5, 6), "2026-06-05"],
    ["31号", at(2026, 1, 31), "2026-01-31"],
    ["30号", at(2026, 1, 31), null],
    ["2026-2-3", MAY10, "2026-02-03"],
    ["3-4", MAY10, "2026-03-04"],
    ["2026-02-30", MAY10, null],
    ["  ", MAY10, null],
    ["后天吧", MAY10, null],
  ])("%s at %s", (text, now, expected) => {
    expect(parseDatePhrase(text, now)).toBe(expected);
  });
});

describe("time phrases", () => {
  it.each([
    ["下午 4 点", "16:00"],
    ["晚上8点", "20:00"],
    ["中午12点", "12:00"],
    ["中午1点", "13:00"],
    ["3点半", "03:30"],
    ["10:30", "10:30"],
    ["9：05", "09:05"],
    ["上午9点15分", "09:15"],
    ["傍晚6时", "18:00"],
    ["下午13点", "13:00"],
    ["24点", null],
    ["8点60", null],
    ["8", null],
    ["", null],
  ])("%s", (text, expected) => {
    expect(parseTimePhrase(text)).toBe(expected);
  });
});

describe("capture lines", () => {
  it.each([
    ["明天下午 4 点交报告 !高", MAY10, { title: "交报告", scheduled: "2026-05-11", reminder: "2026-05-11 16:00", priority: "high" }],
    ["晚上8点跑步", MAY10, { title: "跑步", scheduled: "2026-05-10", reminder: "2026-05-10 20:00", priority: null }],
    ["每周五开会", MAY10, { title: "每周五开会", priority: null }],
    ["上周五复盘", MAY10, { title: "上周五复盘" }],
    ["本周五复盘", MAY10, { title: "本周五复盘" }],
    ["第3号文件", MAY10, { title: "第3号文件" }],
    ["12月25日开会", MAY10, { title: "12月25日开会" }],
    ["12月25日 开会", MAY10, { title: "开会", scheduled: "2026-12-25" }],
    ["明天开会", MAY10, { title: "开会", scheduled: "2026-05-11" }],
    ["2月30日 开会", MAY10, { title: "2月30日 开会" }],
    ["写周报 ！不急", MAY10, { title: "写周报", priority: "lowest" }],
    ["!中 买菜", MAY10, { title: "!中 买菜", priority: null }],
    ["１０：３０ 取快递", MAY10, { title: "取快递", scheduled: "2026-05-10", reminder: "2026-05-10 10:30" }],
    ["周三前交稿，后天开会", WED, { title: "前交稿，后天开会", scheduled: "2026-05-20" }],
    ["买票 2026-06-01", MAY10, { title: "买票", scheduled: "2026-06-01" }],
    ["— 明天, ", MAY10, { title: "", scheduled: "2026-05-11" }],
  ])("%s", (text, now, expected) => {
    const draft = parseCaptureLine(text, now)!;
    expect(draft).toMatchObject(expected);
    if (!("scheduled" in expected)) expect(draft.scheduled).toBeUndefined();
  });

  it("keeps the time of the text when a date is chosen in the menu", () => {
    expect(applyCaptureOverrides("10:30 取快递", { scheduled: "2026-05-11" }, MAY10)).toMatchObject({ scheduled: "2026-05-11", reminder: "2026-05-11 10:30" });
    const cleared = applyCaptureOverrides("明天 10:30 取快递 !高", { scheduled: "", priority: null }, MAY10)!;
    expect([cleared.scheduled, cleared.reminder, cleared.priority]).toEqual([undefined, undefined, null]);
    expect(applyCaptureOverrides("   ", {}, MAY10)).toBeNull();
  });

  it("formats a task line in field order", () => {
    expect(formatCaptureLine({ title: "交报告  ", priority: "high", scheduled: "2026-05-11", due: "2026-05-12", reminder: "2026-05-11 16:00" })).toBe(
      "交报告 ⏫ ⏳ 2026-05-11 📅 2026-05-12 ⏰ 2026-05-11 16:00",
    );
  });

  it("labels the capture chip", () => {
    const t = (k: string) => `[${k}]`;
    expect(captureDateLabel(null, null, MAY10, t)).toBe("[todo.capture.no-date]");
    expect(captureDateLabel("2026-05-11", "16:00", MAY10, t)).toBe("[todo.date.tomorrow] 16:00");
    expect(captureDateLabel("2026-05-12", "", MAY10, t)).toBe("[todo.capture.day-after]");
    expect(captureDateLabel("2026-05-15", "", MAY10, t)).toBe("[todo.capture.weekday.fri]");
    expect(captureDateLabel("2026-06-01", "", MAY10, t)).toBe("06-01");
    expect(captureDateLabel("2027-06-01", "", MAY10, t)).toBe("2027-06-01");
  });
});

describe("suggestions", () => {
  it("offers dates for due, start and planned fields", () => {
    expect(dateSuggestions("", MAY10).map((s) => s.label)).toEqual(["今天", "明天", "后天", "下周一", "一周后", "下个月"]);
    expect(dateSuggestions("后天", MAY10)).toEqual([
      { label: "后天", date: "2026-05-12", field: "due" },
    ]);
    expect(dateSuggestions("开始明", MAY10)).toEqual([{ label: "开始明天", date: "2026-05-11", field: "start" }]);
    expect(dateSuggestions("计划周五", MAY10)).toEqual([{ label: "计划周五", date: "2026-05-15", field: "scheduled" }]);
    expect(dateSuggestions("月", MAY10).map((s) => s.label)).toEqual(["下个月", "月底"]);
    expect(fieldEmoji("start")).toBe("🛫");
    expect(fieldEmoji("scheduled")).toBe("⏳");
  });

  it("filters priorities by label and keyword", () => {
    expect(prioritySuggestions("").length).toBe(4);
    expect(prioritySuggestions("不急")).toEqual([{ label: "不重要不紧急", insert: "⏬" }]);
    expect(prioritySuggestions("紧急").map((p) => p.insert)).toEqual(["⏫", "🔼", "🔽", "⏬"]);
  });
});

describe("parsers on hostile input", () => {
  // a seeded generator so a failure can be replayed
  function rng(seed: number) {
    let s = seed >>> 0;
    return () => {
      s = (s * 1664525 + 1013904223) >>> 0;
      return s / 2 ** 32;
    };
  }
  const ALPHABET = ["明天", "下午", "点", "半", "周", "星期", "下周", "月", "日", "号", "天后", "第", "每", "!", "！", "高", "：", ":", "-", " ", "\t", "\r\n", "１", "9", "0", "2026", "12", "a", "。", "—", "🔁", "\u0000", "\ud800"];

  it("never throws and returns consistent drafts on random lines", () => {
    const next = rng(20260510);
    for (let round = 0; round < 3000; round++) {
      const n = Math.floor(next() * 24);
      let s = "";
      for (let i = 0; i < n; i++) s += ALPHABET[Math.floor(next() * ALPHABET.length)];
      const draft = parseCaptureLine(s, MAY10);
      if (draft === null) {
        expect(s.replace(/\s/g, "")).toBe("");
        continue;
      }
      if (draft.reminder) expect(draft.reminder.startsWith(draft.scheduled! + " ")).toBe(true);
      if (draft.scheduled) expect(draft.scheduled).toMatch(/^\d{4}-\d{2}-\d{2}$/);
      expect(draft.title).toBe(draft.title.trim());
      parseTimePhrase(s);
      parseDatePhrase(s, MAY10);
      dateSuggestions(s, MAY10);
    }
  });

  it("stays linear on long repetitive lines", () => {
    for (const unit of ["1", "1 ", "下午1", "1月", "周", "!", "1-", "12点 "]) {
      const line = unit.repeat(200_000);
      const started = performance.now();
      parseCaptureLine(line, MAY10);
      // generous bound: a quadratic scan of 200k characters takes minutes
      expect(performance.now() - started).toBeLessThan(5_000);
    }
  });
});
