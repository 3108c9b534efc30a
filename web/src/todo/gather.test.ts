import { describe, expect, it } from "vitest";
import { distinctMemos, gatherItems, keptTransient, linkQueryNames, todoListFilters, TodoItemCache } from "./gather";
import { readTodoUrl, writeTodoUrl } from "./urlState";
import { parseTodoFilter } from "./filter";

describe("gathering", () => {
  it("reuses a memo's items while its content is unchanged and empties a full cache", () => {
    const cache = new TodoItemCache(2);
    const a = { name: "memos/a", content: "- [ ] a" };
    const first = cache.itemsOf(a);
    expect(cache.itemsOf({ ...a })).toBe(first);
    expect(cache.itemsOf({ ...a, content: "- [ ] a2" })).not.toBe(first);
    cache.itemsOf({ name: "memos/b", content: "- [ ] b" });
    expect(cache.size).toBe(2);
    cache.itemsOf({ name: "memos/c", content: "- [ ] c" });
    expect(cache.size).toBe(1);
  });

  it("takes each memo once, adds list links and transient tasks", () => {
    const memos = distinctMemos([
      [{ name: "memos/a", content: "- [ ] first" }],
      [
        { name: "memos/a", content: "- [ ] stale copy" },
        { name: "memos/b", content: "- [ ] b1\n- [ ] b2" },
      ],
    ]);
    const cache = new TodoItemCache();
    const { items, memoItems } = gatherItems(memos, [{ uid: "t", title: "quick" }], [{ memoUid: "memos/b", listUid: "L" }], cache);
    expect(items.map((i) => [i.text, i.listUid])).toEqual([
      ["first", undefined],
      ["b1", "L"],
      ["b2", "L"],
      ["quick", undefined],
    ]);
    // the cached items themselves never carry a list
    expect(memoItems[1].listUid).toBeUndefined();
    expect(linkQueryNames(memoItems)).toEqual(["memos/a", "memos/b"]);
  });

  it("keeps transient tasks open or completed today or later", () => {
    const now = new Date(2026, 4, 10, 12);
    const kept = keptTransient(
      [
        { uid: "1", title: "open" },
        { uid: "2", title: "done yesterday", completedOn: "2026-05-09" },
        { uid: "3", title: "done today", completedOn: "2026-05-10" },
      ],
      now,
    );
    expect(kept.map((t) => t.uid)).toEqual(["1", "3"]);
  });

  it("builds the three list filters", () => {
    const now = new Date(2026, 4, 10, 15);
    const midnight = new Date(2026, 4, 10).getTime() / 1000;
    const weekStart = new Date(2026, 4, 4).getTime() / 1000;
    expect(todoListFilters("creator_id == 7", now)).toEqual([
      "creator_id == 7 && has_incomplete_tasks == true",
      `creator_id == 7 && updated_ts >= ${weekStart} && has_task_list == true`,
    ]);
    const history = new Date(2026, 3, 1);
    expect(todoListFilters("", now, history)[2]).toBe(`updated_ts >= ${history.getTime() / 1000} && updated_ts < ${midnight} && has_task_list == true`);
    expect(todoListFilters("", now, new Date(2026, 4, 10)).length).toBe(2);
  });
});

describe("address state", () => {
  it("applies the filter and ignores an invalid day", () => {
    const s = readTodoUrl("?filter=list:abc&day=2026-13-01");
    expect(s.filter.lists).toEqual(["abc"]);
    expect(s.day).toBeNull();
    expect(readTodoUrl("?day=2026-02-28").day).toBe("2026-02-28");
  });

  it("writes its own parameters and keeps the others", () => {
    expect(writeTodoUrl("?x=1&day=2026-01-01", { filter: parseTodoFilter("?filter=tag:a%23b"), day: "2026-05-10" })).toBe("?filter=tag:a%23b&day=2026-05-10&x=1");
    expect(readTodoUrl("?filter=tag:a%23b").filter.tags).toEqual(["a#b"]);
    expect(writeTodoUrl("?day=2026-01-01", { filter: parseTodoFilter(""), day: null })).toBe("");
  });
});
