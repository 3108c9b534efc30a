import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { TodoListService, TodoService } from "@quorvale/proto";
import { codeOf, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let alice: Session;
let bob: Session;
beforeAll(async () => {
  server = await startTestServer();
  alice = await signUp(server.url, "alice");
  bob = await signUp(server.url, "bob");
});
afterAll(() => server.stop());

const uuid = () => crypto.randomUUID();

describe("transient tasks", () => {
  it("creates with the client's uid once, updates, lists by day and deletes", async () => {
    const todo = alice.client(TodoService);
    const uid = uuid();
    const made = await todo.createTransientTask({ uid, task: { title: "call mum", priority: "high", plannedDate: "2026-05-11", reminder: "2026-05-11 16:00" } });
    expect(made).toMatchObject({ uid, title: "call mum", priority: "high", plannedDate: "2026-05-11", reminder: "2026-05-11 16:00", completedOn: "" });
    expect((await codeOf(todo.createTransientTask({ uid, task: { title: "again" } }))).code).toBe("AlreadyExists");

    const old = uuid();
    await todo.createTransientTask({ uid: old, task: { title: "old", completedOn: "2026-05-01" } });
    const done = await todo.updateTransientTask({ uid, task: { ...made, completedOn: "2026-05-10" } });
    expect(done.completedOn).toBe("2026-05-10");

    const listed = await todo.listTransientTasks({ localDate: "2026-05-10" });
    expect(listed.tasks.map((t) => t.uid)).toEqual([uid]);
    // bob sees none of alice's tasks and cannot touch them
    expect((await bob.client(TodoService).listTransientTasks({ localDate: "2026-01-01" })).tasks).toEqual([]);
    expect((await codeOf(bob.client(TodoService).deleteTransientTask({ uid }))).code).toBe("NotFound");

    await todo.deleteTransientTask({ uid });
    expect((await codeOf(todo.deleteTransientTask({ uid }))).code).toBe("NotFound");
    expect((await codeOf(todo.updateTransientTask({ uid, task: { title: "x" } }))).code).toBe("NotFound");
  });

  it.each([
    ["an empty title", { title: "  " }],
    ["an unknown priority", { title: "x", priority: "urgent" }],
    ["a bad date", { title: "x", dueDate: "tomorrow" }],
    ["a bad completion date", { title: "x", completedOn: "2026-05-10 10:00" }],
  ])("refuses %s", async (_n, task) => {
    expect((await codeOf(alice.client(TodoService).createTransientTask({ uid: uuid(), task }))).code).toBe("InvalidArgument");
  });
});

describe("todo lists", () => {
  it("keeps names of 1 to 20 characters unique per user and orders lists", async () => {
    const lists = alice.client(TodoListService);
    const work = await lists.createTodoList({ name: " Work ", icon: "briefcase", color: "sky" });
    expect(work.name).toBe("Work");
    const home = await lists.createTodoList({ name: "家里的事情", icon: "home", color: "mint" });
    expect((await codeOf(lists.createTodoList({ name: "Work" }))).code).toBe("AlreadyExists");
    expect((await codeOf(lists.createTodoList({ name: "x".repeat(21) }))).code).toBe("InvalidArgument");
    expect((await codeOf(lists.createTodoList({ name: "   " }))).code).toBe("InvalidArgument");
    expect((await codeOf(lists.updateTodoList({ uid: home.uid, name: "Work" }))).code).toBe("AlreadyExists");
    expect((await codeOf(lists.updateTodoList({ uid: "missing", name: "y" }))).code).toBe("NotFound");
    // the same name is free for another user
    await bob.client(TodoListService).createTodoList({ name: "Work" });

    await lists.reorderTodoLists({ uids: [home.uid, "unknown", work.uid] });
    expect((await lists.listTodoLists({})).todoLists.map((l) => l.name)).toEqual(["家里的事情", "Work"]);
  });

  it("links a memo to one list and drops links and task lists when a list is deleted", async () => {
    const lists = alice.client(TodoListService);
    const a = await lists.createTodoList({ name: "A" });
    const b = await lists.createTodoList({ name: "B" });
    await lists.setTodoListMemo({ memoUid: "memos/m1", listUid: a.uid });
    await lists.setTodoListMemo({ memoUid: "memos/m1", listUid: b.uid });
    await lists.setTodoListMemo({ memoUid: "memos/m2", listUid: b.uid });
    const links = await lists.listTodoListMemoLinks({ memoUids: ["memos/m1", "memos/m2", "memos/m3"] });
    expect(links.links.map((l) => [l.memoUid, l.listUid])).toEqual([
      ["memos/m1", b.uid],
      ["memos/m2", b.uid],
    ]);
    expect((await codeOf(lists.setTodoListMemo({ memoUid: "memos/m1", listUid: "nope" }))).code).toBe("NotFound");
    expect((await codeOf(lists.setTodoListMemo({ memoUid: "m1", listUid: b.uid }))).code).toBe("InvalidArgument");
    await lists.setTodoListMemo({ memoUid: "memos/m2", listUid: "" });

    const task = uuid();
    await alice.client(TodoService).createTransientTask({ uid: task, task: { title: "in B", listUid: b.uid } });
    await lists.deleteTodoList({ uid: b.uid });
    expect((await lists.listTodoListMemoLinks({ memoUids: ["memos/m1", "memos/m2"] })).links).toEqual([]);
    const tasks = await alice.client(TodoService).listTransientTasks({ localDate: "2026-01-01" });
    expect(tasks.tasks.find((t) => t.uid === task)?.listUid).toBe("");
    expect((await codeOf(lists.deleteTodoList({ uid: b.uid }))).code).toBe("NotFound");
  });

  it("keeps smart lists with their filters and answers NotFound for one deleted elsewhere", async () => {
    const lists = alice.client(TodoListService);
    const s = await lists.createTodoSmartList({ name: "Urgent", filter: "?filter=priority:high", icon: "funnel" });
    expect((await codeOf(lists.createTodoSmartList({ name: "Urgent", filter: "" }))).code).toBe("AlreadyExists");
    const renamed = await lists.updateTodoSmartList({ uid: s.uid, name: "Hot", filter: "?filter=priority:high|medium", icon: "sparkles" });
    expect(renamed).toMatchObject({ name: "Hot", filter: "?filter=priority:high|medium", icon: "sparkles" });
    await lists.deleteTodoSmartList({ uid: s.uid });
    expect((await codeOf(lists.updateTodoSmartList({ uid: s.uid, name: "Hot", filter: "" }))).code).toBe("NotFound");
    expect((await lists.listTodoSmartLists({})).smartLists).toEqual([]);
  });
});
