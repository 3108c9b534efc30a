import { describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";

// the stand-in is down: every call fails after a moment
const down = () => new Promise((_, reject) => setTimeout(() => reject(new Error("unavailable")), 20));
vi.mock("../api/services/todoList", () => ({ todoListServiceClient: { reorderTodoLists: vi.fn(down) } }));
vi.mock("../api/services/todo", () => ({ todoServiceClient: { updateTransientTask: vi.fn(down), deleteTransientTask: vi.fn(down) } }));

const { listMutations, todoKeys, transientMutations } = await import("./services");

describe("optimistic todo caches", () => {
  it("shows a new list order at once and the old one after the call fails", async () => {
    const client = new QueryClient();
    const lists = ["a", "b", "c"].map((uid) => ({ uid, name: uid }));
    client.setQueryData(todoKeys.lists, lists);
    const call = listMutations(client).reorder(["c", "a", "b"]);
    await new Promise((r) => setTimeout(r, 5));
    expect(client.getQueryData<typeof lists>(todoKeys.lists)!.map((l) => l.uid)).toEqual(["c", "a", "b"]);
    await expect(call).rejects.toThrow("unavailable");
    expect(client.getQueryData<typeof lists>(todoKeys.lists)!.map((l) => l.uid)).toEqual(["a", "b", "c"]);
  });

  it("rolls back a transient update and deletion in every cached list", async () => {
    const client = new QueryClient();
    const task = { uid: "t", title: "call" };
    client.setQueryData(todoKeys.transient("2026-05-10"), [task]);
    client.setQueryData(todoKeys.transient("2026-05-11"), [task]);
    const m = transientMutations(client);
    const fields = { title: "renamed", description: "", priority: "", plannedDate: "", dueDate: "", reminder: "", listUid: "", repeat: "", completedOn: "" };
    await expect(m.update("t", fields)).rejects.toThrow();
    await expect(m.remove("t")).rejects.toThrow();
    expect(client.getQueryData(todoKeys.transient("2026-05-10"))).toEqual([task]);
    expect(client.getQueryData(todoKeys.transient("2026-05-11"))).toEqual([task]);
  });
});
