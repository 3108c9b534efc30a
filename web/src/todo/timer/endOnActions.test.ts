// The task actions end the running timer of the task they complete, delete or turn into a memo, through
// the page's timer port; planning for today or deferring keeps it.
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../../tests/fakes/browser";
import type { ActionDeps } from "../actions";
import { memoTodoItems, transientItem, type TodoItem } from "../items";

async function page() {
  vi.resetModules();
  vi.stubGlobal("window", { localStorage: new MemoryStorage(), addEventListener: () => undefined });
  const { runSessionStore } = await import("./store");
  const { taskTimer } = await import("../page/timerSlot");
  const { createTodoActions } = await import("../actions");
  const store = new Map<string, string>();
  const deps: ActionDeps = {
    writer: { read: async (n) => store.get(n)!, write: async (n, c) => void store.set(n, c) },
    transient: { create: async () => undefined, update: async () => undefined, remove: async () => undefined },
    setMemoList: async () => undefined,
    listName: () => undefined,
    createMemo: async () => ({ name: "memos/new" }),
    deleteMemo: async () => undefined,
    openMemo: () => undefined,
    info: () => undefined,
    error: () => undefined,
    t: (k) => k,
    endForKey: (k) => taskTimer.endForKey(k),
    announce: () => undefined,
    now: () => new Date(2026, 2, 10, 9),
    newUid: () => "uid",
  };
  return { actions: createTodoActions(deps), runSessionStore, store };
}

afterEach(() => void vi.unstubAllGlobals());

const content = "- [ ] 写周报\n- [ ] 买菜";
const memoItems = () => memoTodoItems({ name: "memos/a", content });
const quick = (): TodoItem => transientItem({ uid: "t1", title: "喝水" });

type Actions = Awaited<ReturnType<typeof page>>["actions"];

describe("actions and the running timer", () => {
  it.each<[string, boolean, () => TodoItem, (a: Actions, item: TodoItem) => Promise<unknown>]>([
    ["completing", true, () => memoItems()[0], (a, i) => a.complete(i)],
    ["deleting", true, () => memoItems()[0], (a, i) => a.deleteTask(i)],
    ["completing in bulk", true, () => memoItems()[0], (a, i) => a.bulk([i, memoItems()[1]], "complete")],
    ["deleting in bulk", true, () => memoItems()[0], (a, i) => a.bulk([i], "delete")],
    ["turning a quick task into a memo", true, quick, (a, i) => a.createNoteFromTask(i)],
    ["planning for today in bulk", false, () => memoItems()[0], (a, i) => a.bulk([i], "today")],
    ["deferring", false, () => memoItems()[0], (a, i) => a.defer(i)],
    ["completing another task", false, () => memoItems()[0], (a) => a.complete(memoItems()[1])],
  ])("%s ends the timer: %s", async (_, ends, pick, act) => {
    const { actions, runSessionStore, store } = await page();
    store.set("memos/a", content);
    const item = pick();
    runSessionStore.dispatch({ type: "start", item });
    await act(actions, item);
    expect(runSessionStore.get() === null).toBe(ends);
  });
});
