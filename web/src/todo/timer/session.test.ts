import { describe, expect, it } from "vitest";
import type { TodoItem } from "../items";
import { formatRunElapsed, parseRunSession, reconcileRunSession, runElapsedMs, runSessionReducer, type RunSession } from "./session";

const at = (h: number, m = 0, s = 0) => new Date(2027, 0, 15, h, m, s).getTime();

function memoTask(text: string, index: number, extra: Partial<TodoItem> = {}): TodoItem {
  return { text, checked: false, taskIndex: index, memoName: "memos/m", memoUid: "m", sourceContent: "", ...extra };
}
const transient = (text: string, id: string, extra: Partial<TodoItem> = {}): TodoItem => ({ ...memoTask(text, -1, extra), memoName: "", memoUid: "", transientId: id });

const started = (item: TodoItem, t = at(9)) => runSessionReducer(null, { type: "start", item, listName: "工作" }, t)!;

describe("the timer's reducer", () => {
  it("started 09:00 and paused at 10:00 still ends at 17:00", () => {
    const s = started(memoTask(" 写周报 ", 2));
    expect(s).toEqual({ v: 1, taskKey: "memos/m:2", memoName: "memos/m", taskIndex: 2, listName: "工作", text: "写周报", startedAt: at(9), accumulatedMs: 0, resumedAt: at(9), updatedAt: at(9) });
    const paused = runSessionReducer(s, { type: "pause" }, at(10))!;
    expect(paused).toMatchObject({ accumulatedMs: 3_600_000, resumedAt: null, updatedAt: at(10) });
    expect(runSessionReducer(paused, { type: "pause" }, at(11))).toBe(paused);
    expect(runSessionReducer(paused, { type: "resume" }, at(16, 59, 59))).toMatchObject({ resumedAt: at(16, 59, 59), accumulatedMs: 3_600_000 });
    expect(runSessionReducer(paused, { type: "resume" }, at(17))).toBeNull();
    expect(runSessionReducer(paused, { type: "pause" }, at(17))).toBeNull();
  });

  it("resumes only a paused timer, ends on end, and a start replaces whatever ran", () => {
    const s = started(transient("喝水", "t1"));
    expect(s).toMatchObject({ taskKey: "transient:t1", transientId: "t1" });
    expect(s).not.toHaveProperty("memoName");
    expect(runSessionReducer(s, { type: "resume" }, at(9, 30))).toBe(s);
    expect(runSessionReducer(s, { type: "end" }, at(9, 1))).toBeNull();
    expect(runSessionReducer(null, { type: "pause" }, at(9))).toBeNull();
    const other = runSessionReducer(runSessionReducer(s, { type: "pause" }, at(9, 20)), { type: "start", item: memoTask("别的", 0) }, at(9, 30))!;
    expect(other).toMatchObject({ taskKey: "memos/m:0", accumulatedMs: 0, startedAt: at(9, 30) });
    expect(other).not.toHaveProperty("listName");
  });

  it.each<[number, string]>([
    [0, "00:00"],
    [59_999, "00:59"],
    [3_599_000, "59:59"],
    [3_600_000, "1:00:00"],
    [36_061_999, "10:01:01"],
    [-5, "00:00"],
  ])("%i ms reads %s", (ms, text) => expect(formatRunElapsed(ms)).toBe(text));

  it("counts the running stretch, never below zero", () => {
    const s = started(memoTask("a", 0));
    expect(runElapsedMs(s, at(9, 59, 59))).toBe(3_599_000);
    expect(runElapsedMs(s, at(8))).toBe(0);
    expect(runElapsedMs({ ...s, resumedAt: null, accumulatedMs: 5000 }, at(23))).toBe(5000);
  });
});

describe("reading a stored timer", () => {
  const good = { v: 1, taskKey: "memos/m:0", memoName: "memos/m", taskIndex: 0, text: "a", startedAt: 1, accumulatedMs: 0, resumedAt: null, updatedAt: 1 };
  it.each([
    ["v 2", { ...good, v: 2 }],
    ["accumulatedMs -1", { ...good, accumulatedMs: -1 }],
    ["an empty task key", { ...good, taskKey: "" }],
    ["resumedAt as text", { ...good, resumedAt: "1" }],
    ["taskIndex as text", { ...good, taskIndex: "0" }],
    ["no text", { ...good, text: undefined }],
  ])("refuses %s", (_, record) => expect(parseRunSession(JSON.stringify(record))).toBeNull());

  it("refuses arrays and broken text, and keeps only the known keys", () => {
    expect(parseRunSession("[]")).toBeNull();
    expect(parseRunSession("{")).toBeNull();
    expect(parseRunSession(null)).toBeNull();
    expect(parseRunSession(JSON.stringify({ ...good, extra: 1 }))).toEqual(good);
  });
});

describe("keeping the timer on its task", () => {
  const now = at(10);
  const memo = (texts: string[], extra: Partial<TodoItem> = {}) => texts.map((t, i) => memoTask(t, i, extra));

  it("a task inserted above the timed one ends it", () => {
    const s = started(memo(["a", "b"])[1]);
    expect(reconcileRunSession(s, memo(["new", "a", "b"]), now)).toBeNull();
  });

  it("a task deleted above it, when it is its memo's last, finds it by text and keeps its time", () => {
    const s = runSessionReducer(started(memo(["a", "b"])[1]), { type: "pause" }, at(9, 30))!;
    const after = reconcileRunSession(s, memo(["b"]), now)!;
    expect(after).toMatchObject({ taskKey: "memos/m:0", taskIndex: 0, text: "b", accumulatedMs: 1_800_000, startedAt: at(9), updatedAt: now, listName: "工作" });
  });

  it("two open tasks with the timed text end it rather than guess", () => {
    const s = started(memo(["a", "b"])[1]);
    expect(reconcileRunSession(s, [memoTask("b", 5, { memoName: "memos/x", memoUid: "x" }), memoTask("b", 6, { memoName: "memos/x", memoUid: "x" })], now)).toBeNull();
    expect(reconcileRunSession(s, [memoTask("b", 5, { memoName: "memos/x", memoUid: "x" }), memoTask("b", 6, { memoName: "memos/x", memoUid: "x", checked: true })], now)).toMatchObject({ taskKey: "memos/x:5" });
  });

  it.each([
    ["completed", [memoTask("b", 0, { checked: true })], null],
    ["cancelled", [memoTask("b", 0, { checked: true, cancelled: "2027-01-15" })], null],
    ["renamed in place", [memoTask("c", 0)], null],
    ["unchanged", [memoTask("b", 0)], "same"],
    ["gone without a twin", [memoTask("x", 0)], null],
  ] as const)("a memo task %s", (_, items, expected) => {
    const s = started(memoTask("b", 0));
    const r = reconcileRunSession(s, items, now);
    if (expected === "same") expect(r).toBe(s);
    else expect(r).toBe(expected);
  });

  it("a renamed transient task keeps its timer and takes the new text; the 8-hour end wins over all", () => {
    const s = started(transient("旧", "t1"));
    expect(reconcileRunSession(s, [transient("新", "t1")], now)).toMatchObject({ taskKey: "transient:t1", text: "新", transientId: "t1", startedAt: at(9) });
    expect(reconcileRunSession(s, [transient("旧", "t1")], at(17))).toBeNull();
    expect(reconcileRunSession(null, [transient("旧", "t1")], now)).toBeNull();
  });
});
