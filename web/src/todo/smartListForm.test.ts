import { describe, expect, it } from "vitest";
import { emptyFilter, parseTodoFilter } from "./filter";
import { memoTodoItems, transientItem } from "./items";
import { checkSmartList, itemTags, missingLists, toggled, validName, withoutMissingLists } from "./smartListForm";

const others = [
  { uid: "a", name: "Work" },
  { uid: "b", name: "家务" },
];

describe("names of lists and smart lists", () => {
  it.each([
    ["Home", undefined, { ok: true, duplicate: false }],
    ["  Home  ", undefined, { ok: true, duplicate: false }],
    ["", undefined, { ok: false, duplicate: false }],
    ["   ", undefined, { ok: false, duplicate: false }],
    ["x".repeat(20), undefined, { ok: true, duplicate: false }],
    ["x".repeat(21), undefined, { ok: false, duplicate: false }],
    // characters, not UTF-16 units
    ["😀".repeat(20), undefined, { ok: true, duplicate: false }],
    [" Work ", undefined, { ok: false, duplicate: true }],
    ["Work", "a", { ok: true, duplicate: false }],
    ["家务", "a", { ok: false, duplicate: true }],
  ] as const)("%j (editing %s)", (name, except, expected) => {
    expect(validName(name, others, except)).toEqual(expected);
  });

  it("saves a smart list only with a valid name and an active filter", () => {
    const active = parseTodoFilter("?filter=priority:high");
    expect(checkSmartList("Urgent", active, others)).toBe("ok");
    expect(checkSmartList("Urgent", emptyFilter(), others)).toBe("condition-required");
    // unknown terms and a blank keyword make no condition
    expect(checkSmartList("Urgent", parseTodoFilter("?q=%20&filter=oops"), others)).toBe("condition-required");
    expect(checkSmartList("", active, others)).toBe("name");
    expect(checkSmartList("Work", active, others)).toBe("duplicate");
    expect(checkSmartList("Work", active, others, "a")).toBe("ok");
  });
});

describe("lists a filter names", () => {
  it("finds and removes the lists that are gone, keeping order and the rest of the filter", () => {
    const f = parseTodoFilter("?q=x&filter=list:gone1|a|gone2,tag:t");
    expect(missingLists(f, others)).toEqual(["gone1", "gone2"]);
    const kept = withoutMissingLists(f, others);
    expect(kept).toEqual({ ...f, lists: ["a"] });
    expect(missingLists(kept, others)).toEqual([]);
  });

  it("toggles a value in first-insertion order", () => {
    expect(toggled(["a", "b"], "c")).toEqual(["a", "b", "c"]);
    expect(toggled(["a", "b", "c"], "b")).toEqual(["a", "c"]);
  });
});

describe("tags offered", () => {
  it("takes each memo's first-line tags once, sorted for Chinese, never from quick tasks", () => {
    const items = [
      ...memoTodoItems({ name: "memos/1", content: "#zebra #北京 notes\n- [ ] one\n- [ ] two" }),
      ...memoTodoItems({ name: "memos/2", content: "#apple #阿里\n- [ ] three" }),
      ...memoTodoItems({ name: "memos/3", content: "no tags\n- [ ] four #inline" }),
      transientItem({ uid: "t1", title: "quick #nottag", description: "", priority: "", plannedDate: "", dueDate: "", reminder: "", listUid: "", repeat: "", completedOn: "" }),
    ];
    const tags = itemTags(items);
    expect(new Set(tags)).toEqual(new Set(["zebra", "北京", "apple", "阿里"]));
    expect(tags.indexOf("阿里")).toBeLessThan(tags.indexOf("北京"));
    expect(tags.indexOf("apple")).toBeLessThan(tags.indexOf("zebra"));
  });
});
