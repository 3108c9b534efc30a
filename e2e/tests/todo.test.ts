// The todo page in the real shell against the stand-in: memo tasks are grouped, a Chinese line is captured
// as a quick task, completing a repeating task writes its next occurrence in the same write, a failed bulk
// write leaves every memo as it was, and an edit made after the page read a memo survives a completion.
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { OUT_DIR, waitFor, type DriverSession, type Profile, closeAll, openSignedIn } from "../src/harness";

const USER = "tess";
const PASSWORD = "tess-password";

let server: RunningServer;
let dataDir: string;
let profile: Profile;
let app: DriverSession;
let token = "";

async function call<T>(method: string, body: unknown): Promise<T> {
  const res = await fetch(`${server.url}/memos.api.v1.${method}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T;
}

const serverContent = async (name: string) => (await call<{ content: string }>("MemoService/GetMemo", { name })).content;

const pad = (n: number) => String(n).padStart(2, "0");
const day = (offset: number) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

const memos: Record<string, string> = {};
const MEMOS: Array<[string, string]> = [
  ["weekly", "Team\n\n- [ ] 周会 📅 2026-03-01 🔁 every week"],
  ["overdue", "Bills\n\n- [ ] pay rent 📅 2020-01-05"],
  ["bulk1", "Bulk one\n\n- [ ] first bulk"],
  ["bulk2", "Bulk two\n\n- [ ] second bulk"],
  ["bulk3", "Bulk three\n\n- [ ] third bulk"],
  ["typed", "Typed\n\n- [ ] finish slides\n\nnotes"],
];

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-todo-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  await call("UserService/CreateUser", { user: { username: USER, password: PASSWORD } });
  token = (await call<{ accessToken: string }>("AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } })).accessToken;
  for (const [key, content] of MEMOS) memos[key] = (await call<{ name: string }>("MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } })).name;
  ({ profile, app } = await openSignedIn(server.url, { username: USER, password: PASSWORD }));
}, 180_000);

afterAll(() => closeAll({ app, profile, server, dataDir }));

const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);
const rowTexts = (group: string) =>
  js<string[]>(`return [...document.querySelectorAll('[data-testid=todo-group-${group}] [data-testid=todo-text]')].map((e) => e.textContent)`);
const rowByText = (text: string) =>
  waitFor(
    async () => (await app.driver.findElements({ xpath: `//*[@data-testid='todo-row'][.//*[@data-testid='todo-text' and normalize-space(.)='${text}']]` }))[0],
    30_000,
    `the row «${text}»`,
  );
const localContent = async (name: string) => {
  const r = (await app.invoke("plugin:sql|select", { db: "sqlite:quorvale-local.db", query: "SELECT content FROM memo WHERE name = ?", values: [name] })) as {
    ok?: Array<{ content: string }>;
  };
  return r.ok?.[0]?.content;
};

/** Clicks through the page itself: a toast may cover the element for a few seconds. */
const press = (el: unknown) => js("arguments[0].click()", el);

async function openTodo(query = ""): Promise<void> {
  await js("location.hash = arguments[0]", `#/todo${query}`);
  await app.find("[data-testid=todo-page]", 30_000);
}

describe("todo page in the shell", () => {
  it("groups the tasks of the memos", async () => {
    await openTodo();
    await waitFor(async () => (await rowTexts("overdue")).includes("pay rent"), 60_000, "the overdue task");
    expect(await rowTexts("overdue")).toEqual(expect.arrayContaining(["pay rent", "周会"]));
    expect(await rowTexts("todo")).toEqual(expect.arrayContaining(["first bulk", "second bulk", "third bulk", "finish slides"]));
  });

  it("captures a Chinese line as an upcoming quick task, labelled tomorrow 16:00", async () => {
    const input = await app.find("[data-testid=todo-capture-input]");
    await input.sendKeys("明天下午 4 点交报告 !高");
    await input.sendKeys("\uE007");
    const row = await rowByText("交报告");
    expect(await js<string>("return arguments[0].closest('[data-testid^=todo-group-]').dataset.testid", row)).toBe("todo-group-upcoming");
    expect(await (await row.findElement({ css: "[data-testid=todo-meta]" })).getText()).toBe("Tomorrow 16:00");
    const tasks = await call<{ tasks: Array<Record<string, string>> }>("TodoService/ListTransientTasks", { localDate: day(0) });
    expect(tasks.tasks).toEqual([expect.objectContaining({ title: "交报告", plannedDate: day(1), reminder: `${day(1)} 16:00`, priority: "high" })]);
  });

  it("completes a repeating task with its next occurrence in one write; the thought row's box restores it", async () => {
    const before = MEMOS[0][1];
    const row = await rowByText("周会");
    await press(await row.findElement({ css: "[data-testid=todo-check]" }));
    await waitFor(async () => (await serverContent(memos.weekly)).includes("✅"), 60_000, "the completion on the stand-in");
    const written = await serverContent(memos.weekly);
    const lines = written.split("\n");
    expect(lines[2]).toBe(`- [x] 周会 📅 2026-03-01 🔁 every week ✅ ${day(0)}`);
    expect(lines[3]).toMatch(/^- \[ \] 周会 📅 \d{4}-\d{2}-\d{2} 🔁 every week$/);
    expect(lines[3] > "- [ ] 周会 📅 " + day(0)).toBe(true);
    await press(await app.find("[data-testid=todo-thought-box]"));
    await waitFor(async () => (await serverContent(memos.weekly)) === before, 60_000, "the old text back on the stand-in");
  });

  it("leaves the other memos unchanged when the second write of a bulk completion fails", async () => {
    await openTodo();
    await rowByText("third bulk");
    // the database refuses any new text of the second memo; the memo itself stays where the page sees it
    // (taken away instead, a list refresh could drop it from the page before the bulk action and the
    // other two would be completed, rightly)
    const sql = (query: string) => app.invoke("plugin:sql|execute", { db: "sqlite:quorvale-local.db", query, values: [] });
    const refuse = await sql(
      `CREATE TEMP TRIGGER refuse_bulk2 BEFORE UPDATE OF content ON memo WHEN OLD.name = '${memos.bulk2}' AND NEW.content IS NOT OLD.content BEGIN SELECT RAISE(ABORT, 'refused for the test'); END`,
    );
    expect(refuse.err).toBeUndefined();
    try {
      await press(await app.find("[data-testid=todo-select-mode]"));
      for (const text of ["first bulk", "second bulk", "third bulk"]) await press(await (await rowByText(text)).findElement({ css: "[data-testid=todo-check]" }));
      expect(await js<string>("return document.querySelector('[data-testid=todo-bulk-bar]').textContent")).toContain("3 selected");
      await press(await app.find("[data-testid=todo-bulk-complete]"));
      await waitFor(async () => (await js<string>("return document.body.innerText")).includes("Couldn't save the change"), 30_000, "the failure toast");
      expect(await localContent(memos.bulk1)).toBe(MEMOS[2][1]);
      expect(await localContent(memos.bulk2)).toBe(MEMOS[3][1]);
      expect(await localContent(memos.bulk3)).toBe(MEMOS[4][1]);
    } finally {
      await sql("DROP TRIGGER IF EXISTS temp.refuse_bulk2");
    }
    // give a sync a chance, then read the stand-in
    await new Promise((r) => setTimeout(r, 3000));
    expect(await serverContent(memos.bulk1)).toBe(MEMOS[2][1]);
    expect(await serverContent(memos.bulk2)).toBe(MEMOS[3][1]);
    expect(await serverContent(memos.bulk3)).toBe(MEMOS[4][1]);
  });

  it("keeps a word written into the memo after the page read it when a task of it is completed", async () => {
    await openTodo();
    await rowByText("finish slides");
    const edited = MEMOS[5][1].replace("notes", "notes and a late word");
    const r = await app.invoke("plugin:sql|execute", { db: "sqlite:quorvale-local.db", query: "UPDATE memo SET content = ? WHERE name = ?", values: [edited, memos.typed] });
    expect(r.err).toBeUndefined();
    await press(await (await rowByText("finish slides")).findElement({ css: "[data-testid=todo-check]" }));
    await waitFor(async () => (await localContent(memos.typed))?.includes("- [x] finish slides"), 30_000, "the completion");
    expect(await localContent(memos.typed)).toBe(edited.replace("- [ ] finish slides", `- [x] finish slides ✅ ${day(0)}`));
  });

  it("saves a smart list from the editor; one deleted elsewhere says so when saved", async () => {
    await openTodo();
    await press(await app.find("[data-testid=todo-smart-new]"));
    const name = await app.find("[data-testid=todo-smart-name]");
    await name.sendKeys("Urgent");
    // a name alone is not enough
    expect(await app.text("[data-testid=todo-smart-condition-required]")).toBe("Choose at least one condition");
    expect(await (await app.find("[data-testid=todo-smart-save]")).isEnabled()).toBe(false);
    await press(await app.driver.findElement({ xpath: "//*[@data-testid='todo-smart-editor']//button[normalize-space(.)='Important and urgent']" }));
    await press(await app.find("[data-testid=todo-smart-save]"));
    const row = await waitFor(async () => (await app.driver.findElements({ css: "[data-testid=todo-nav-smart]" }))[0], 30_000, "the new smart list");
    const uid = await row.getAttribute("data-uid");
    // it becomes the page's filter
    await waitFor(async () => (await js<string>("return location.hash")).includes("filter=priority:high"), 10_000, "the filter in the address");
    const titleText = () => js<string>("return document.querySelector('[data-testid=todo-title]').textContent");
    const title = await waitFor(async () => (await titleText()) === "Urgent" && "Urgent", 20_000, "the title").catch(titleText);
    expect(title).toBe("Urgent");
    const saved = await call<{ smartLists: Array<{ uid: string; filter: string }> }>("TodoListService/ListTodoSmartLists", {});
    expect(saved.smartLists).toEqual([expect.objectContaining({ uid, filter: "?filter=priority:high" })]);

    // deleted on another device while this page still lists it
    await call("TodoListService/DeleteTodoSmartList", { uid });
    await press(await row.findElement({ css: "[data-testid=todo-nav-menu]" }));
    await press(await app.driver.findElement({ xpath: "//*[@data-testid='todo-nav-smart']//button[@role='menuitem'][1]" }));
    const rename = await app.find("[data-testid=todo-smart-name]");
    await rename.sendKeys(" now");
    await press(await app.find("[data-testid=todo-smart-save]"));
    await waitFor(async () => (await js<string>("return document.body.innerText")).includes("This smart list was deleted elsewhere"), 30_000, "the gone toast");
    await waitFor(async () => (await app.driver.findElements({ css: "[data-testid=todo-nav-smart]" })).length === 0, 30_000, "the smart list to go from the panel");
    // (JSON leaves an empty list out)
    expect((await call<{ smartLists?: unknown[] }>("TodoListService/ListTodoSmartLists", {})).smartLists ?? []).toEqual([]);
  });

  it("asks before deleting a list, counting its open tasks, and keeps the tasks", async () => {
    const list = await call<{ uid: string }>("TodoListService/CreateTodoList", { name: "Home", icon: "home", color: "moss" });
    await call("TodoListService/SetTodoListMemo", { memoUid: memos.overdue, listUid: list.uid });
    await js("location.hash = '#/todo'");
    await js("location.reload()");
    await app.find("[data-testid=todo-page]", 60_000);
    const row = await waitFor(
      async () => (await app.driver.findElements({ css: `[data-testid=todo-nav-list][data-uid='${list.uid}']` }))[0],
      30_000,
      "the list in the panel",
    );
    // the panel counts the list's open task before the question does
    await waitFor(async () => (await row.getText()).includes("1"), 30_000, "the list's count");
    await press(await row.findElement({ css: "[data-testid=todo-nav-menu]" }));
    await press(await row.findElement({ css: "[data-testid=todo-nav-delete]" }));
    expect(await app.text("[data-testid=todo-list-delete] [data-testid=todo-confirm-body]")).toBe("1 open task is in it; it stays, without a list.");
    await press(await app.find("[data-testid=todo-list-delete] [data-testid=todo-confirm]"));
    await waitFor(async () => (await js<string>("return document.body.innerText")).includes("List “Home” deleted"), 30_000, "the deleted toast");
    expect((await call<{ todoLists?: unknown[] }>("TodoListService/ListTodoLists", {})).todoLists ?? []).toEqual([]);
    await rowByText("pay rent");
  });

  it("applies a list from the address, ignores an invalid day and keeps a chosen day over a reload", async () => {
    await openTodo("?filter=list:abc&day=2026-13-01");
    await waitFor(async () => (await js<string>("return document.querySelector('[data-testid=todo-empty]')?.textContent ?? ''")) !== "", 30_000, "the empty list filter");
    expect(await js<string>("return location.hash")).toContain("filter=list:abc");
    await openTodo(`?day=${day(1)}`);
    await rowByText("交报告");
    await js("location.reload()");
    await app.find("[data-testid=todo-page]", 60_000);
    await rowByText("交报告");
    expect(await js<string>("return location.hash")).toContain(`day=${day(1)}`);
  });

  it("draws the statistics of 90 days in light and dark", async () => {
    for (const theme of ["default", "default-dark"]) {
      await js("document.documentElement.dataset.theme = arguments[0]", theme);
      await js("location.hash = arguments[0]", "#/todo/stats?range=90");
      await app.find("[data-testid=todo-stats-trend]", 60_000);
      expect((await app.driver.findElements({ css: "[data-testid=todo-stats-bar]" })).length).toBe(13);
      const png = await app.driver.takeScreenshot();
      mkdirSync(OUT_DIR, { recursive: true });
      writeFileSync(path.join(OUT_DIR, `todo-stats-90-${theme}.png`), png, "base64");
    }
  });
});
