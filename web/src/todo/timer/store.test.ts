import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../../tests/fakes/browser";
import type { TodoItem } from "../items";
import { RUN_SESSION_KEY } from "./session";

const item: TodoItem = { text: "写周报", checked: false, taskIndex: 0, memoName: "memos/m", memoUid: "m", sourceContent: "" };

// One window's page: its own module copies over the storage all windows share.
async function windowOn(storage: Storage) {
  vi.resetModules();
  const handlers: Array<(e: StorageEvent) => void> = [];
  vi.stubGlobal("window", {
    localStorage: storage,
    addEventListener: (type: string, h: (e: StorageEvent) => void) => type === "storage" && handlers.push(h),
  });
  const { runSessionStore } = await import("./store");
  const { taskTimer } = await import("../page/timerSlot");
  const storageEvent = (newValue: string | null, key: string | null = RUN_SESSION_KEY) => handlers.forEach((h) => h({ key, newValue } as StorageEvent));
  return { store: runSessionStore, taskTimer, storageEvent };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2027, 0, 15, 9, 0));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the stored timer", () => {
  it.each([
    ["v 2", { v: 2 }],
    ["accumulatedMs -1", { accumulatedMs: -1 }],
  ])("a record with %s is removed on load", async (_, change) => {
    const storage = new MemoryStorage();
    storage.setItem(RUN_SESSION_KEY, JSON.stringify({ v: 1, taskKey: "memos/m:0", text: "a", startedAt: Date.now(), accumulatedMs: 0, resumedAt: null, updatedAt: Date.now(), ...change }));
    const { store } = await windowOn(storage);
    expect(store.get()).toBeNull();
    expect(storage.getItem(RUN_SESSION_KEY)).toBeNull();
  });

  it("survives a reload, paused stays paused, and another window's writes are adopted without writing back", async () => {
    const storage = new MemoryStorage();
    const first = await windowOn(storage);
    first.store.dispatch({ type: "start", item });
    vi.advanceTimersByTime(90_000);
    first.store.dispatch({ type: "pause" });
    const stored = storage.getItem(RUN_SESSION_KEY);

    const reloaded = await windowOn(storage);
    expect(reloaded.store.get()).toMatchObject({ taskKey: "memos/m:0", accumulatedMs: 90_000, resumedAt: null });

    const seen: number[] = [];
    reloaded.store.subscribe(() => seen.push(1));
    const setItem = vi.spyOn(storage, "setItem");
    reloaded.storageEvent(JSON.stringify({ ...JSON.parse(stored!), accumulatedMs: 5000 }));
    expect(reloaded.store.get()).toMatchObject({ accumulatedMs: 5000 });
    reloaded.storageEvent("not json");
    expect(reloaded.store.get()).toBeNull();
    reloaded.storageEvent("{}", "another-key");
    expect(seen).toHaveLength(2);
    expect(setItem).not.toHaveBeenCalled();
  });

  it("ends by itself 8 hours after the start, and for its own task key only", async () => {
    const storage = new MemoryStorage();
    const { store, taskTimer } = await windowOn(storage);
    store.dispatch({ type: "start", item });
    store.dispatch({ type: "pause" });
    taskTimer.endForKey("memos/m:1");
    expect(store.get()).not.toBeNull();
    vi.advanceTimersByTime(8 * 3_600_000 - 1);
    expect(store.get()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(store.get()).toBeNull();
    expect(storage.getItem(RUN_SESSION_KEY)).toBeNull();

    store.dispatch({ type: "start", item });
    taskTimer.endForKey("memos/m:0"); // what completing or deleting the task does
    expect(store.get()).toBeNull();
  });

  it("keeps the timer in memory when storage cannot be written", async () => {
    const storage = new MemoryStorage();
    storage.setItem = () => {
      throw new DOMException("full", "QuotaExceededError");
    };
    const { store } = await windowOn(storage);
    store.dispatch({ type: "start", item });
    expect(store.get()).toMatchObject({ taskKey: "memos/m:0", text: "写周报" });
  });
});
