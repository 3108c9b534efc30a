import { describe, expect, it } from "vitest";
import {
  groupItems,
  groupOf,
  isStaleTask,
  memoTodoItems,
  sortItems,
  taskKey,
  todoView,
  transientItem,
  quickMatches,
  quickCount,
  quickDate,
  searchMatches,
  type TodoItem,
} from "./index";
import { insertTagsAtHead } from "../format";

const NOW = new Date(2026, 4, 10, 15, 30); // Sunday 2026-05-10, afternoon
const midnight = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime() / 1000;

function item(over: Partial<TodoItem>): TodoItem {
  return { text: "t", checked: false, taskIndex: 0, memoName: "memos/m", memoUid: "m", sourceContent: "", ...over };
}

describe("memo items and keys", () => {
  it("reads top-level tasks with their fields and keys; subtasks are not items", () => {
    const content = [
      "# Plan",
      "- [ ] **Write** report ⏫ 📅 2026-05-12 18:00 ⏳ 2026-05-11 🔁 every week",
      "  - [ ] sub step",
      "- [x] done one ✅ 2026-05-10",
      "- [ ] third 🔽 ⏫",
    ].join("\r\n");
    const items = memoTodoItems({ name: "memos/abc", content, createdSec: 100 });
    expect(items.map((i) => [i.text, i.taskIndex, i.checked])).toEqual([
      ["Write report", 0, false],
      ["done one", 2, true],
      ["third", 3, false],
    ]);
    expect(items[0]).toMatchObject({ due: "2026-05-12 18:00", scheduled: "2026-05-11", repeat: { raw: "every week" }, priority: "high", memoUid: "abc", memoCreatedSec: 100 });
    expect(items[1].done).toBe("2026-05-10");
    // the first priority emoji by position, not the highest
    expect(items[2].priority).toBe("low");
    expect(items.map(taskKey)).toEqual(["memos/abc:0", "memos/abc:2", "memos/abc:3"]);
  });

  it("renames the key of a task when a task is inserted above it", () => {
    const before = "- [ ] a\n- [ ] b\n- [ ] c";
    const after = "- [ ] new\n" + before;
    const keyOf = (content: string) => taskKey(memoTodoItems({ name: "memos/abc", content }).find((i) => i.text === "c")!);
    expect(keyOf(before)).toBe("memos/abc:2");
    expect(keyOf(after)).toBe("memos/abc:3");
  });

  it("tolerates malformed task lines and a large memo", () => {
    expect(memoTodoItems({ name: "memos/x", content: "- [] no\n-[ ] no\n- [ ]\n* [X] Yes ✅ bad" }).map((i) => i.text)).toEqual(["", "Yes ✅ bad"]);
    const big = ("word ".repeat(40) + "\n").repeat(2000) + "- [ ] last";
    expect(memoTodoItems({ name: "memos/b", content: big }).map((i) => i.text)).toEqual(["last"]);
  });

  it("turns transient tasks into items", () => {
    const t = transientItem({ uid: "u1", title: "call", priority: "urgent", plannedDate: "2026-05-11", completedOn: "2026-05-10", listUid: "", repeat: "every day" });
    expect(t).toMatchObject({ text: "call", checked: true, done: "2026-05-10", scheduled: "2026-05-11", taskIndex: -1, repeat: { raw: "every day" } });
    expect(t.priority).toBeUndefined();
    expect(t.listUid).toBeUndefined();
    expect(taskKey(t)).toBe("transient:u1");
  });
});

describe("groups", () => {
  it.each([
    ["a planned date in the past stays in today", { scheduled: "2026-01-01" }, "today"],
    ["a past due date is overdue", { due: "2026-05-09 23:00" }, "overdue"],
    ["due today", { due: "2026-05-10" }, "today"],
    ["start later without dates", { start: "2026-05-20" }, "notStarted"],
    ["start tomorrow but due today", { start: "2026-05-11", due: "2026-05-10" }, "today"],
    ["a future planned date", { scheduled: "2026-05-15" }, "upcoming"],
    ["no date", {}, "someday"],
  ])("%s", (_name, over, group) => {
    expect(groupOf(item(over), NOW)).toBe(group);
  });

  it("measures staleness in whole periods of more than 14 days", () => {
    const now = new Date(2026, 4, 20).getTime();
    expect(isStaleTask(item({ memoCreatedSec: midnight(2026, 5, 5) }), now)).toBe(true); // 15 days
    expect(isStaleTask(item({ memoCreatedSec: midnight(2026, 5, 6) }), now)).toBe(false); // 14 days
    expect(isStaleTask(item({ memoCreatedSec: midnight(2026, 5, 1), due: "2026-06-01" }), now)).toBe(false);
    expect(isStaleTask(item({ memoCreatedSec: midnight(2026, 5, 1), checked: true }), now)).toBe(false);
    expect(isStaleTask(item({}), now)).toBe(false);
  });

  it("groups open items in fixed order and keeps only today's completions", () => {
    const items = [
      item({ text: "later", due: "2026-05-12", priority: "low" }),
      item({ text: "undated-high", priority: "high" }),
      item({ text: "o2", due: "2026-05-08", priority: "high" }),
      item({ text: "o1", due: "2026-05-01" }),
      item({ text: "soon", due: "2026-05-11" }),
      item({ text: "done-today", checked: true, done: "2026-05-10" }),
      item({ text: "done-yesterday", checked: true, done: "2026-05-09" }),
      item({ text: "cancelled", checked: true, cancelled: "2026-05-10", done: "2026-05-10" }),
      item({ text: "" }),
    ];
    const groups = groupItems(items, NOW);
    expect(groups.map((g) => [g.key, g.items.map((i) => i.text), g.doneItems.map((i) => i.text)])).toEqual([
      ["overdue", ["o1", "o2"], []],
      ["upcoming", ["soon", "later"], []],
      ["someday", ["undated-high"], ["done-today"]],
    ]);
  });
});

describe("views", () => {
  const items = [
    item({ text: "overdue", due: "2026-05-01" }),
    item({ text: "today", scheduled: "2026-05-10", priority: "high" }),
    item({ text: "tomorrow", due: "2026-05-11" }),
    item({ text: "week", scheduled: "2026-05-16" }),
    item({ text: "someday" }),
    item({ text: "done-yesterday", checked: true, done: "2026-05-09" }),
    item({ text: "done-week-ago", checked: true, done: "2026-05-03" }),
    item({ text: "done-today", checked: true, done: "2026-05-10" }),
    transientItem({ uid: "t", title: "transient", dueDate: "2026-05-10" }),
  ];
  const texts = (v: ReturnType<typeof todoView>) => v.groups.map((g) => [g.key, g.items.map((i) => i.text), g.doneItems.map((i) => i.text)]);

  it("builds the wide and narrow all views", () => {
    const wide = todoView({ view: "all", items, now: NOW, tier: "wide" });
    expect(texts(wide)).toEqual([
      ["overdue", ["overdue"], []],
      ["today", ["today", "transient"], []],
      ["upcoming", ["tomorrow", "week"], []],
      ["todo", ["someday"], []],
    ]);
    expect(wide.doneTail?.items.map((i) => i.text)).toEqual(["done-today", "done-yesterday", "done-week-ago"]);
    const narrow = todoView({ view: "all", items, now: NOW, tier: "narrow" });
    expect(texts(narrow)).toEqual([
      ["today", ["overdue", "today", "transient"], []],
      ["todo", ["someday", "tomorrow", "week"], ["done-today"]],
    ]);
    // the last six days before today, today excluded; a week ago is out
    expect(narrow.doneTail?.items.map((i) => i.text)).toEqual(["done-yesterday"]);
    expect(narrow.groups.every((g) => g.collapsible)).toBe(true);
  });

  it("shows a chosen day and caps the done tail", () => {
    const day = todoView({ view: "day", day: "2026-05-11", items, now: NOW, tier: "wide" });
    expect(texts(day)).toEqual([["day", ["tomorrow"], []]]);
    expect(day.groups[0].titleDate).toBe("2026-05-11");
    const many = Array.from({ length: 9 }, (_, k) => item({ text: `d${k}`, checked: true, done: "2026-05-10" }));
    const tail = todoView({ view: "today", items: many, now: NOW, tier: "wide" }).doneTail!;
    expect([tail.items.length, tail.total, tail.hasMore]).toEqual([6, 9, true]);
  });

  it("applies quick filters", () => {
    expect(texts(todoView({ view: "all", quick: "today", items, now: NOW, tier: "wide" }))).toEqual([
      ["overdue", ["overdue"], []],
      ["today", ["today", "transient"], []],
    ]);
    expect(texts(todoView({ view: "all", quick: "next7", items, now: NOW, tier: "wide" }))).toEqual([
      ["today", ["today", "transient"], []],
      ["upcoming", ["tomorrow", "week"], []],
    ]);
    expect(quickCount(items, "tomorrow", NOW)).toBe(1);
    expect(quickMatches(items[0], "next7", NOW)).toBe(false);
    expect(quickDate("tomorrow", NOW)).toBe("2026-05-11");
    expect(quickDate("next7", NOW)).toBe("2026-05-10");
  });

  it("filters by tag, hiding transient tasks; an empty tag is no filter", () => {
    const tagged = [item({ text: "work", sourceContent: insertTagsAtHead("- [ ] work", ["work"]) }), ...items];
    const v = todoView({ view: "all", items: tagged, now: NOW, tier: "wide", filter: { tag: "#work" } });
    expect(texts(v)).toEqual([["todo", ["work"], []]]);
    expect(v.listTitle).toBe("work");
    expect(todoView({ view: "all", items: items.slice(0, 1), now: NOW, tier: "wide", filter: { tag: "#nothing" } }).emptyKind).toBe("no-matches");
    expect(todoView({ view: "all", items: [], now: NOW, tier: "wide", filter: { tag: "#" } }).emptyKind).toBe("no-items");
  });
});

describe("sorting and search", () => {
  it("puts undated items first by default and last by date", () => {
    const a = item({ text: "dated", due: "2026-05-12" });
    const b = item({ text: "undated" });
    expect(sortItems([a, b], "default").map((i) => i.text)).toEqual(["undated", "dated"]);
    expect(sortItems([b, a], "date").map((i) => i.text)).toEqual(["dated", "undated"]);
    expect(sortItems([a, b, item({ text: "hi", priority: "high" })], "priority").map((i) => i.text)).toEqual(["hi", "dated", "undated"]);
    expect(sortItems([item({ text: "b" }), item({ text: "a" })], "title").map((i) => i.text)).toEqual(["a", "b"]);
  });

  it("searches the note, subtasks, memo title and tags", () => {
    const content = "#proj Weekly plan\n\n- [ ] Ship it\n  - [ ] Write Notes\n  > remember the Milk\n";
    const [it0] = memoTodoItems({ name: "memos/s", content });
    for (const q of ["ship", "write notes", "MILK", "weekly", "#proj", "  "]) expect(searchMatches(it0, q)).toBe(true);
    expect(searchMatches(it0, "absent")).toBe(false);
    const t = transientItem({ uid: "x", title: "Call", description: "☐ bring Keys" });
    expect(searchMatches(t, "keys")).toBe(true);
  });
});
