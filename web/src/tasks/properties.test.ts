// Round-trip properties of the task syntax over generated memos.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  formatRepeatRule,
  formatTaskMeta,
  nextOccurrence,
  parseRepeatRule,
  parseTasks,
  readChildBlock,
  readTaskLine,
  setTaskChecked,
  setTaskMetaField,
  splitTaskMeta,
  writeChildBlock,
  type RepeatRule,
  type TaskMeta,
} from "./index";
import { addDays, formatLocalDate } from "./dates";

const RUNS = { seed: 77, numRuns: 200 };

const word = fc.stringMatching(/^[A-Za-z0-9\u4e00-\u4e10😀#]{1,8}$/);
const body = fc.array(word, { minLength: 1, maxLength: 5 }).map((w) => " " + w.join(" "));
const date = fc.integer({ min: 0, max: 3000 }).map((n) => addDays("2024-01-01", n));
const time = fc.tuple(fc.integer({ min: 0, max: 23 }), fc.integer({ min: 0, max: 59 })).map(([h, m]) => `${String(h).padStart(2, "0")}:${String(m).padStart(2, "0")}`);
const dateTime = fc.tuple(date, fc.option(time)).map(([d, t]) => (t ? `${d} ${t}` : d));
const priority = fc.constantFrom("", " ⏫", " 🔼", " 🔽", " ⏬");

const repeatRule: fc.Arbitrary<RepeatRule> = fc
  .record({
    kind: fc.constantFrom("day", "week", "weekdays", "month", "monthEnd", "monthDay", "year", "yearDay", "workday", "ebbinghaus", "lunarMonth", "lunarYear"),
    interval: fc.integer({ min: 1, max: 12 }),
    days: fc.uniqueArray(fc.integer({ min: 0, max: 6 }), { minLength: 1, maxLength: 7 }),
    day: fc.integer({ min: 1, max: 28 }),
    month: fc.integer({ min: 1, max: 12 }),
    step: fc.integer({ min: 1, max: 7 }),
    completion: fc.boolean(),
    skipWeekends: fc.boolean(),
    skipHolidays: fc.boolean(),
    until: fc.option(date),
  })
  .map((g) => {
    const common = { basis: g.completion ? "completion" : "calendar", skipWeekends: g.skipWeekends, skipHolidays: g.skipHolidays, ...(g.until ? { until: g.until } : {}) } as const;
    const order = (d: number[]) => [...d].sort((a, b) => ((a + 6) % 7) - ((b + 6) % 7));
    switch (g.kind) {
      case "week":
        return { frequency: "week", interval: g.interval, days: order(g.days), ...common };
      case "weekdays":
        return { frequency: "week", interval: 1, days: [1, 2, 3, 4, 5], ...common };
      case "month":
        return { frequency: "month", interval: g.interval, ...common };
      case "monthEnd":
        return { frequency: "month", interval: g.interval, monthEnd: true, ...common };
      case "monthDay":
        return { frequency: "month", interval: g.interval, dayOfMonth: g.day, ...common };
      case "year":
        return { frequency: "year", interval: g.interval, ...common };
      case "yearDay":
        return { frequency: "year", interval: g.interval, yearMonth: g.month, yearDay: g.day, ...common };
      case "workday":
        return { frequency: "workday", interval: 1, ...common };
      case "ebbinghaus":
        return { frequency: "ebbinghaus", interval: 1, ebbinghaus: g.step, ...common, basis: "completion" };
      case "lunarMonth":
        return { frequency: "month", interval: 1, lunar: true, dayOfMonth: g.day, ...common, basis: "calendar" };
      case "lunarYear":
        return { frequency: "year", interval: 1, lunar: true, dayOfMonth: g.day, ...common, basis: "calendar" };
      default:
        return { frequency: "day", interval: g.interval, ...common };
    }
  }) as fc.Arbitrary<RepeatRule>;

const meta: fc.Arbitrary<TaskMeta> = fc
  .record({
    body: fc.tuple(body, priority).map(([b, p]) => b + p),
    start: fc.option(dateTime),
    scheduled: fc.option(dateTime),
    due: fc.option(dateTime),
    reminder: fc.option(fc.tuple(date, time).map(([d, t]) => `${d} ${t}`)),
    repeat: fc.option(repeatRule.map(formatRepeatRule)),
    end: fc.option(fc.tuple(fc.constantFrom("done", "cancelled"), date)),
  })
  .map(({ end, ...m }) => {
    const out: TaskMeta = { body: m.body };
    for (const k of ["start", "scheduled", "due", "reminder", "repeat"] as const) if (m[k] !== null) out[k] = m[k]!;
    if (end) out[end[0] as "done" | "cancelled"] = end[1];
    return out;
  });

describe("task metadata", { timeout: 120_000 }, () => {
  it("formatting then splitting gives the metadata back", () => {
    fc.assert(
      fc.property(meta, (m) => {
        expect(splitTaskMeta(formatTaskMeta(m))).toEqual(m);
      }),
      RUNS,
    );
  });

  it("a rewrite that sets a field to its own value returns the identical memo", () => {
    fc.assert(
      fc.property(meta, fc.constantFrom("- ", "* ", "1. ", "> - ", "  - "), fc.boolean(), (m, prefix, crlf) => {
        const mark = m.done || m.cancelled ? "x" : " ";
        const eol = crlf ? "\r\n" : "\n";
        const content = `Intro${eol}${eol}${prefix}[${mark}]${formatTaskMeta(m)}${eol}after`;
        const [task] = parseTasks(content);
        expect(task.lineNumber).toBe(2);
        expect(setTaskMetaField(content, 0, "due", m.due ?? null)).toBe(content);
        expect(readTaskLine(content, 0)!.meta).toEqual(m);
      }),
      RUNS,
    );
  });
});

describe("repeat rules", { timeout: 120_000 }, () => {
  it("canonical text parses back to the same rule", () => {
    fc.assert(
      fc.property(repeatRule, (rule) => {
        const text = formatRepeatRule(rule);
        const parsed = parseRepeatRule(text);
        expect(parsed).not.toBeNull();
        expect(formatRepeatRule(parsed!)).toBe(text);
        expect(parseRepeatRule(text.toUpperCase().replace(/ /g, "  "))).toEqual(parsed);
      }),
      RUNS,
    );
  });

  it("the next date comes after the reference and today, and never after the end date", () => {
    fc.assert(
      fc.property(repeatRule, date, date, (rule, reference, today) => {
        const now = new Date(`${today}T12:00:00`);
        const next = nextOccurrence(rule, reference, now);
        if (next === null) return;
        expect(next).toMatch(/^\d{4}-\d{2}-\d{2}$/);
        expect(formatLocalDate(new Date(`${next}T12:00:00`))).toBe(next);
        expect(next > today).toBe(true);
        if (rule.basis === "calendar" && rule.frequency !== "ebbinghaus") expect(next > reference).toBe(true);
        if (rule.until) expect(next <= rule.until).toBe(true);
      }),
      { ...RUNS, numRuns: 150 },
    );
  });

  it("checking a repeating task adds one open occurrence with the same body", () => {
    fc.assert(
      fc.property(meta, repeatRule, date, (m, rule, today) => {
        const open: TaskMeta = { ...m, repeat: formatRepeatRule(rule) };
        delete open.done;
        delete open.cancelled;
        const content = `- [ ]${formatTaskMeta(open)}`;
        const lines = setTaskChecked(content, 0, true, new Date(`${today}T12:00:00`)).split("\n");
        expect(lines[0].startsWith("- [x]")).toBe(true);
        if (lines.length === 2) {
          const next = splitTaskMeta(lines[1].slice(5));
          expect(lines[1].startsWith("- [ ]")).toBe(true);
          expect(next.body).toBe(open.body);
          expect(next.done).toBeUndefined();
        } else {
          expect(lines).toHaveLength(1);
        }
      }),
      { ...RUNS, numRuns: 150 },
    );
  });
});

describe("child blocks", { timeout: 120_000 }, () => {
  const text = fc.array(word, { minLength: 1, maxLength: 3 }).map((w) => w.join(" "));
  it("writing a block then reading it gives the block back", () => {
    fc.assert(
      fc.property(
        fc.array(text, { maxLength: 3 }),
        fc.array(fc.stringMatching(/^attachments\/[A-Za-z0-9_-]{1,8}$/), { maxLength: 2 }),
        fc.array(fc.record({ text, done: fc.boolean() }), { maxLength: 3 }),
        (notes, images, subtasks) => {
          const block = { note: notes.join("\n"), images, subtasks };
          const content = writeChildBlock("# T\n- [ ] task\n- [ ] next", 0, block);
          expect(readChildBlock(content, 0)).toEqual(block);
          expect(parseTasks(content).filter((t) => !t.parentTask).map((t) => t.content)).toEqual(["task", "next"]);
        },
      ),
      RUNS,
    );
  });
});
