import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, type Memo } from "@quorvale/proto";
import { distinctMemos, gatherItems, keptTransient, linkQueryNames, todoListFilters, TodoItemCache, TodoMemoLists } from "./gather";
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

  describe("memo lists from query pages", () => {
    const memo = (name: string, content: string): Memo => create(MemoSchema, { name, content, createTime: { seconds: 1_700_000_000n, nanos: 0 } });
    const page = (...memos: Memo[]) => ({ memos });
    const a = memo("memos/a", "- [ ] a");
    const b = memo("memos/b", "- [ ] b");
    const c = memo("memos/c", "- [ ] c");
    const open = [page(a, b), page(c)];
    const recent = [page(b, memo("memos/d", "- [x] d"))];

    it("follows every change of the pages and re-reads only the memos that changed", () => {
      const lists = new TodoMemoLists();
      const items = new TodoItemCache();
      const first = lists.memos([open, recent]);
      expect(first.map((m) => [m.name, m.content, m.createdSec])).toEqual([
        ["memos/a", "- [ ] a", 1_700_000_000],
        ["memos/b", "- [ ] b", 1_700_000_000],
        ["memos/c", "- [ ] c", 1_700_000_000],
        ["memos/d", "- [x] d", 1_700_000_000],
      ]);
      const firstItems = gatherItems(first, [], [], items).items;
      // the same pages: the same memos
      expect(lists.memos([open, recent])).toBe(first);

      type Case = [string, ReadonlyArray<ReadonlyArray<{ memos: Memo[] }> | undefined>, string[]];
      const b2 = memo("memos/b", "- [x] b");
      const cases: Case[] = [
        // an edit replaces the memo in every list that holds it, and the pages that hold it
        ["one memo edited", [[page(a, b2), open[1]], [page(b2, recent[0].memos[1])]], ["- [ ] a", "- [x] b", "- [ ] c", "- [x] d"]],
        // a list refetched: new pages, equal memos
        ["pages refetched", [[page(a, b2), page(c)], [page(b2, recent[0].memos[1])]], ["- [ ] a", "- [x] b", "- [ ] c", "- [x] d"]],
        // a memo left the first list but is still in the second
        ["a memo left a list", [[page(a), page(c)], [page(b2, recent[0].memos[1])]], ["- [ ] a", "- [ ] c", "- [x] b", "- [x] d"]],
        // the third list arrives, and a list not yet loaded counts as empty
        ["a third list", [[page(a), page(c)], undefined, [page(memo("memos/e", "- [x] e"))]], ["- [ ] a", "- [ ] c", "- [x] e"]],
        // the first list of two holds the newer copy
        ["two copies", [[page(memo("memos/a", "- [x] a"))], [page(a)]], ["- [x] a"]],
      ];
      for (const [name, pages, contents] of cases) expect([name, lists.memos(pages).map((m) => m.content)]).toEqual([name, contents]);

      // after one edit, the memos that did not change keep their summaries and their items
      const fresh = new TodoMemoLists();
      const before = fresh.memos([open, recent]);
      const after = fresh.memos([[page(a, b2), open[1]], [page(b2, recent[0].memos[1])]]);
      expect(after.map((m, i) => m === before[i])).toEqual([true, false, true, true]);
      const afterItems = gatherItems(after, [], [], items).items;
      expect(afterItems.map((it, i) => it === firstItems[i])).toEqual([true, false, true, true]);
      expect(afterItems[1]).toMatchObject({ memoName: "memos/b", checked: true, sourceContent: "- [x] b" });
    });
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
