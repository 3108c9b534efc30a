import { describe, expect, it } from "vitest";
import { filterActive, filterMatches, formatTodoFilter, onlyListFilter, openCountForFilter, openCountInList, parseTodoFilter, sameFilter, emptyFilter, type TodoItem } from "./index";
import { transientItem } from "./items";

const NOW = new Date(2026, 4, 10, 9);

describe("filter text", () => {
  it.each([
    ["?filter=tag:%23work|,priority:high|urgent", "?filter=tag:work,priority:high,priority:urgent", { tags: ["work"], priorities: ["high"], unknown: ["priority:urgent"] }],
    ["?q=%E4%B9%B0&filter=status:done", "?q=%E4%B9%B0&filter=status:done", { q: "买", statuses: ["done"] }],
    ["filter=oops,list:a|b|a,:x", "?filter=list:a|b,oops,:x", { lists: ["a", "b"], unknown: ["oops", ":x"] }],
    ["?filter=tag:%23,color:red,source:memos%2Fabc", "?filter=source:memos/abc,tag:#,color:red", { sources: ["memos/abc"], unknown: ["tag:#", "color:red"] }],
    ["?filter=list:a%20b,status:today|later", "?filter=list:a%20b,status:today,status:later", { lists: ["a b"], statuses: ["today"], unknown: ["status:later"] }],
    ["", "", {}],
    ["?filter=,,", "", {}],
  ])("%s", (query, formatted, parsed) => {
    const f = parseTodoFilter(query);
    expect(f).toEqual({ ...emptyFilter(), ...parsed });
    expect(formatTodoFilter(f)).toBe(formatted);
    // formatting is stable
    expect(formatTodoFilter(parseTodoFilter(formatted))).toBe(formatted);
  });

  it("compares smart lists by their formatted filter", () => {
    expect(sameFilter({ filter: "?filter=priority:high,tag:%23a" }, parseTodoFilter("filter=tag:a,priority:high"))).toBe(true);
    expect(sameFilter({ filter: "?filter=tag:a" }, parseTodoFilter("filter=tag:b"))).toBe(false);
    expect(filterActive(parseTodoFilter("?q=%20%20"))).toBe(false);
    expect(filterActive(parseTodoFilter("?filter=oops"))).toBe(false);
    expect(onlyListFilter(parseTodoFilter("?filter=list:a"))).toBe(true);
    expect(onlyListFilter(parseTodoFilter("?filter=list:a,priority:high"))).toBe(false);
  });
});

describe("matching", () => {
  const memoItem = (over: Partial<TodoItem>): TodoItem => ({
    text: "Buy milk",
    checked: false,
    taskIndex: 0,
    memoName: "memos/abc",
    memoUid: "abc",
    sourceContent: "#home Errands\n- [ ] Buy milk",
    ...over,
  });
  const cases: Array<[string, string, Partial<TodoItem>, boolean]> = [
    ["keyword in text", "?q=MILK", {}, true],
    ["keyword in memo title", "?q=errand", {}, true],
    ["keyword absent", "?q=bread", {}, false],
    ["list through the memo link", "?filter=list:L1", { listUid: "L1" }, true],
    ["other list", "?filter=list:L1", { listUid: "L2" }, false],
    ["tag of the memo", "?filter=tag:home", {}, true],
    ["source by uid", "?filter=source:abc", {}, true],
    ["source by name", "?filter=source:memos/abc", {}, true],
    ["priority none", "?filter=priority:none", {}, true],
    ["priority high", "?filter=priority:high", { priority: "high" }, true],
    ["status done", "?filter=status:done", { checked: true }, true],
    ["status overdue", "?filter=status:overdue", { due: "2026-05-01" }, true],
    ["status today fails for someday", "?filter=status:today", {}, false],
    ["all together", "?q=milk&filter=list:L1,tag:home,priority:none,status:someday", { listUid: "L1" }, true],
  ];
  it.each(cases)("%s", (_n, query, over, expected) => {
    expect(filterMatches(memoItem(over), parseTodoFilter(query), NOW)).toBe(expected);
  });

  it("never matches a transient task on a tag", () => {
    const t = transientItem({ uid: "t", title: "home #home" });
    expect(filterMatches(t, parseTodoFilter("?filter=tag:home"), NOW)).toBe(false);
  });

  it("counts open items per list and per filter", () => {
    const items = [
      memoItem({ listUid: "L1" }),
      memoItem({ listUid: "L1", checked: true }),
      memoItem({ listUid: "L1", cancelled: "2026-05-01" }),
      memoItem({ text: "" , listUid: "L1"}),
      transientItem({ uid: "t", title: "x", listUid: "L2" }),
    ];
    expect(openCountInList(items, "L1")).toBe(1);
    expect(openCountInList(items, null)).toBe(2);
    expect(openCountForFilter(items, parseTodoFilter("?filter=list:L2"), NOW)).toBe(1);
  });
});
