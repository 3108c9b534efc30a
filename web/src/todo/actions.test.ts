import { describe, expect, it } from "vitest";
import { bulkContent, createTodoActions, deferredDue, noteFromTransient, type ActionDeps, type ToastOptions } from "./actions";
import { memoTodoItems, transientItem, type TodoItem } from "./items";
import type { TransientFields } from "./services";

const NOW = new Date(2026, 2, 10, 9); // 2026-03-10

function harness(memos: Record<string, string>, opts: { failWrites?: string[]; failTransient?: boolean } = {}) {
  const store = new Map(Object.entries(memos));
  const transient = new Map<string, TransientFields>();
  const toasts: Array<{ kind: string; message: string; opts?: ToastOptions }> = [];
  const ended: string[] = [];
  const announced: string[] = [];
  const links: Array<[string, string]> = [];
  const created: string[] = [];
  let uid = 0;
  const deps: ActionDeps = {
    writer: {
      read: async (n) => store.get(n)!,
      write: async (n, c) => {
        if (opts.failWrites?.includes(n)) throw new Error("refused");
        store.set(n, c);
      },
    },
    transient: {
      create: async (id, f) => {
        if (opts.failTransient) throw new Error("down");
        transient.set(id, f);
      },
      update: async (id, f) => {
        if (opts.failTransient) throw new Error("down");
        transient.set(id, f);
      },
      remove: async (id) => {
        if (opts.failTransient) throw new Error("down");
        transient.delete(id);
      },
    },
    setMemoList: async (m, l) => {
      links.push([m, l]);
    },
    listName: (l) => ({ L1: "Work" })[l],
    createMemo: async (content) => {
      created.push(content);
      return { name: `memos/new${created.length}` };
    },
    deleteMemo: async () => undefined,
    openMemo: () => undefined,
    info: (message, o) => toasts.push({ kind: "info", message, opts: o }),
    error: (message, o) => toasts.push({ kind: "error", message, opts: o }),
    t: (key, params) => (params ? `${key}${JSON.stringify(params)}` : key),
    endForKey: (k) => ended.push(k),
    announce: (text) => announced.push(text),
    now: () => NOW,
    newUid: () => `uid${++uid}`,
  };
  return { actions: createTodoActions(deps), store, transient, toasts, ended, announced, links, created };
}

const itemsOf = (name: string, content: string) => memoTodoItems({ name, content });

describe("memo task actions", () => {
  it("completes a repeating task with its next occurrence in one write, and the thought row's box restores it", async () => {
    const content = "- [ ] 周会 📅 2026-03-01 🔁 every week";
    const h = harness({ "memos/a": content });
    const [item] = itemsOf("memos/a", content);
    expect(await h.actions.complete(item)).toBe(true);
    expect(h.store.get("memos/a")).toBe("- [x] 周会 📅 2026-03-01 🔁 every week ✅ 2026-03-10\n- [ ] 周会 📅 2026-03-15 🔁 every week");
    expect(h.ended).toEqual(["memos/a:0"]);
    expect(h.announced).toEqual(["todo.swipe-complete:周会"]);
    await h.actions.undoCompletion(item, h.store.get("memos/a")!);
    expect(h.store.get("memos/a")).toBe(content);
  });

  it("defers a week keeping the time, with an undo", async () => {
    expect(deferredDue("2026-03-01 18:00", NOW)).toBe("2026-03-17 18:00");
    expect(deferredDue(undefined, NOW)).toBe("2026-03-17");
    const content = "- [ ] pay 📅 2026-03-01 18:00";
    const h = harness({ "memos/a": content });
    await h.actions.defer(itemsOf("memos/a", content)[0]);
    expect(h.store.get("memos/a")).toBe("- [ ] pay 📅 2026-03-17 18:00");
    h.toasts[0].opts!.action!.onClick();
    await new Promise((r) => setTimeout(r, 0));
    expect(h.store.get("memos/a")).toBe(content);
  });

  it("applies bulk actions to later tasks first so inserted occurrences stay behind their task", () => {
    const content = "- [ ] a 📅 2026-03-12 🔁 every day\n- [ ] b\n- [ ] c 📅 2026-03-20 🔁 every day";
    expect(bulkContent(content, [0, 2], "complete", NOW)).toBe(
      [
        "- [x] a 📅 2026-03-12 🔁 every day ✅ 2026-03-10",
        "- [ ] a 📅 2026-03-13 🔁 every day",
        "- [ ] b",
        "- [x] c 📅 2026-03-20 🔁 every day ✅ 2026-03-10",
        "- [ ] c 📅 2026-03-21 🔁 every day",
      ].join("\n"),
    );
    expect(bulkContent("- [ ] a\n- [ ] b", [1, 0], "delete", NOW)).toBe("");
    expect(bulkContent("- [ ] a", [0], "today", NOW)).toBe("- [ ] a ⏳ 2026-03-10");
  });

  it("leaves every memo unchanged when one write of a bulk action fails, without success toast", async () => {
    const memos = { "memos/a": "- [ ] a", "memos/b": "- [ ] b", "memos/c": "- [ ] c" };
    const h = harness(memos, { failWrites: ["memos/b"] });
    const items = Object.entries(memos).flatMap(([n, c]) => itemsOf(n, c));
    const result = await h.actions.bulk(items, "complete");
    expect(result?.ok).toBe(false);
    expect(Object.fromEntries(h.store)).toEqual(memos);
    expect(h.toasts.map((t) => [t.kind, t.message])).toEqual([["error", "todo.write-failed"]]);
  });

  it("moves a memo to a list and names how many tasks went along", async () => {
    const content = "- [ ] a\n- [ ] b\n- [ ] c";
    const h = harness({ "memos/a": content });
    const items = itemsOf("memos/a", content);
    await h.actions.setList(items[1], "L1", items);
    expect(h.links).toEqual([["memos/a", "L1"]]);
    expect(h.toasts[0].message).toBe('todo.list.moved-note{"name":"Work","count":3}');
    await h.actions.setList(items[1], "", items);
    expect(h.toasts[1].message).toBe("todo.list.moved-out");
  });

  it("toggles a subtask", async () => {
    const content = "- [ ] a\n  - [ ] one\n  - [ ] two";
    const h = harness({ "memos/a": content });
    await h.actions.toggleSubtask(itemsOf("memos/a", content)[0], 1);
    expect(h.store.get("memos/a")).toBe("- [ ] a\n  - [ ] one\n  - [x] two");
  });
});

describe("transient task actions", () => {
  it("completes a repeating transient task and creates the next one", async () => {
    const h = harness({});
    const item = transientItem({ uid: "t1", title: "water plants", dueDate: "2026-03-10", repeat: "every week" });
    await h.actions.complete(item);
    expect(h.transient.get("t1")?.completedOn).toBe("2026-03-10");
    expect(h.transient.get("uid1")).toMatchObject({ title: "water plants", dueDate: "2026-03-17", completedOn: "" });
    expect(h.ended).toEqual(["transient:t1"]);
  });

  it("reports a failed update and keeps the task", async () => {
    const h = harness({}, { failTransient: true });
    await h.actions.defer(transientItem({ uid: "t1", title: "x" }));
    expect(h.toasts.map((t) => [t.kind, t.message, t.opts?.description])).toEqual([["error", "todo.write-failed", "x"]]);
  });

  it("turns a transient task into a memo with its list", async () => {
    const h = harness({});
    const item: TodoItem = transientItem({ uid: "t1", title: "plan trip", priority: "high", plannedDate: "2026-03-12", listUid: "L1", description: "pack light\n☐ book hotel" });
    h.transient.set("t1", { title: "plan trip" } as TransientFields);
    await h.actions.createNoteFromTask(item);
    expect(h.created[0]).toBe(noteFromTransient(item));
    expect(h.created[0]).toBe("# plan trip\n\n- [ ] plan trip ⏫ ⏳ 2026-03-12\n  - [ ] book hotel\n  > pack light");
    expect(h.links).toEqual([["memos/new1", "L1"]]);
    expect(h.transient.has("t1")).toBe(false);
  });
});
