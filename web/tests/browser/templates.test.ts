// The templates settings section in headless Chromium against the stand-in: the template check in the create
// dialog, Undo of a creation, reordering by keyboard drag, and a hidden built-in chosen as the default; new memos
// from the list's new-memo menu (the default template, the template submenu).
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { MemoService, TemplateService } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn, type Account } from "../sync/testing/profile";
import { openPage, stopHarness } from "./harness";
import { goSignedIn } from "./frame-helpers";

let server: RunningServer;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-templates-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  process.env.QV_API_BASE = server.url;
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

async function transport(account: Account) {
  const token = await signIn(server.url, account);
  const bearer: Interceptor = (next) => (req) => {
    req.header.set("Authorization", `Bearer ${token}`);
    return next(req);
  };
  return createConnectTransport({ baseUrl: server.url, httpVersion: "1.1", interceptors: [bearer] });
}

async function service(account: Account) {
  return createClient(TemplateService, await transport(account));
}

/** The text of the editor open in the object pane and where its caret is. */
async function paneEditor(page: Page): Promise<{ doc: string; caret: number }> {
  await page.waitForSelector("[data-testid=object-pane] .cm-editor.cm-focused .cm-content", { timeout: 60_000 });
  return page.evaluate(() => {
    type View = { state: { doc: { toString(): string }; selection: { main: { head: number } } } };
    const el = document.querySelector("[data-testid=object-pane] .cm-content") as (Element & { cmTile?: { root?: { view?: View } } }) | null;
    const view = el?.cmTile?.root?.view;
    if (!view) throw new Error("no editor view in the pane");
    return { doc: view.state.doc.toString(), caret: view.state.selection.main.head };
  });
}

/** The memo's template reference as the server stored it. */
async function storedTemplateRef(account: Account, content: string) {
  const memos = createClient(MemoService, await transport(account));
  const list = await memos.listMemos({ pageSize: 50 });
  const memo = list.memos.find((m) => m.content === content);
  return memo ? { id: memo.template?.id ?? "", name: memo.template?.name ?? "" } : null;
}

/** The app at `route`, signed in as `account`, in English, with the template calls it sends. */
async function open(route: string, account: Account) {
  const token = await signIn(server.url, account);
  const opened = await openPage("tests/browser/pages/frame-blank.html", { viewport: { width: 1280, height: 800 } });
  const { page } = opened;
  const upserts: { name: string; title: string; order: number }[] = [];
  page.on("request", (r) => {
    if (!r.url().includes("TemplateService/UpsertTemplate")) return;
    const body = JSON.parse(r.postData() ?? "{}") as { template?: { name?: string; title?: string; order?: number } };
    upserts.push({ name: body.template?.name ?? "", title: body.template?.title ?? "", order: body.template?.order ?? 0 });
  });
  await goSignedIn(page, token, route);
  await page.waitForSelector("[data-testid=templates-section]", { timeout: 60_000 });
  return { ...opened, upserts };
}

const lastToast = (page: Page) => page.locator("[data-testid=toaster] [role=status]").last();

describe("templates settings", () => {
  it("blocks a level-5 heading, fixes a missing blank line, creates the template, and Undo deletes it", async () => {
    const account = await createAccount(server.url);
    const templates = await service(account);
    const { page, close } = await open("/setting?section=templates", account);
    await page.click("[data-testid=template-create]");
    await page.fill("[data-testid=template-create-name]", "Weekly");
    await page.fill("[data-testid=template-create-content]", "##### Detail\nbody");
    expect(await page.locator("[data-testid=skeleton-issue]").allInnerTexts()).toEqual(["Line 1: 只支持 h1–h4，当前是 h5"]);
    expect(await page.isDisabled("[data-testid=template-create-submit]")).toBe(true);

    await page.fill("[data-testid=template-create-content]", "### Done\nContext\nSome text");
    expect(await page.innerText("[data-testid=skeleton-gaps]")).toContain("1 place needs a blank line");
    expect(await page.isDisabled("[data-testid=template-create-submit]")).toBe(true);
    await page.click("[data-testid=skeleton-fix-gaps]");
    expect(await page.inputValue("[data-testid=template-create-content]")).toBe("### Done\nContext\n\nSome text");
    expect(await page.innerText("[data-testid=skeleton-passed]")).toBe("Skeleton check passed: 27 characters (limit 500).");
    await page.click("[data-testid=template-create-submit]");

    await expect.poll(() => lastToast(page).locator("span").first().innerText()).toBe("Saved as “Weekly”");
    await page.waitForSelector("[data-testid=template-row-title]:has-text('Weekly')");
    const stored = await templates.listTemplates({ parent: account.user });
    expect(stored.templates.map((t) => [t.title, t.content])).toEqual([["Weekly", "### Done\nContext\n\nSome text"]]);

    await lastToast(page).locator("button", { hasText: "Undo" }).click();
    await expect.poll(async () => (await templates.listTemplates({ parent: account.user })).templates.length).toBe(0);
    await page.waitForSelector("[data-testid=template-row]", { state: "detached" });
    await close();
  });

  it("moving the third of five templates to the top saves exactly the three that moved, in list order", async () => {
    const account = await createAccount(server.url);
    const templates = await service(account);
    for (let i = 1; i <= 5; i++) {
      await templates.upsertTemplate({ parent: account.user, template: { name: "", title: `T${i}`, content: `### S${i}`, order: i, aiSpec: `spec${i}` }, templateId: `t${i}` });
    }
    const { page, upserts, close } = await open("/setting?section=templates", account);
    await page.waitForSelector("[data-testid=template-row]:nth-child(5)");
    await page.focus("[data-testid=template-row][data-name$='/t3'] [data-testid=template-drag]");
    // The keyboard sensor measures between steps: give each its frame.
    for (const key of ["Space", "ArrowUp", "ArrowUp", "Space"]) {
      await page.keyboard.press(key);
      await page.waitForTimeout(150);
    }
    await expect.poll(() => upserts.length).toBe(3);
    await page.waitForTimeout(300);
    const base = `${account.user}/templates`;
    expect(upserts).toEqual([
      { name: `${base}/t3`, title: "T3", order: 1 },
      { name: `${base}/t1`, title: "T1", order: 2 },
      { name: `${base}/t2`, title: "T2", order: 3 },
    ]);
    expect(await page.locator("[data-testid=template-row-title]").allInnerTexts()).toEqual(["T3", "T1", "T2", "T4", "T5"]);
    await expect
      .poll(async () => (await templates.listTemplates({ parent: account.user })).templates.map((t) => [t.title, t.aiSpec]))
      .toEqual([["T3", "spec3"], ["T1", "spec1"], ["T2", "spec2"], ["T4", "spec4"], ["T5", "spec5"]]);
    await close();
  });

  it("choosing the hidden built-in reading as default turns its switch on", async () => {
    const account = await createAccount(server.url);
    const templates = await service(account);
    await templates.updateTemplateSettings({ parent: account.user, settings: { hiddenBuiltinIds: ["reading", "wbs"] } });
    const { page, close } = await open("/setting?section=templates", account);
    await page.waitForSelector("[data-testid=builtin-switch-reading]:not(:checked)");
    expect(await page.innerText("[data-testid=template-default-value]")).toBe("Blank note");
    await page.click("[data-testid=template-default]");
    await page.click("[data-testid=default-choice-builtin\\:reading]");
    await page.waitForSelector("[data-testid=builtin-switch-reading]:checked");
    expect(await page.innerText("[data-testid=template-default-value]")).toBe("Reading notes");
    expect(await page.isChecked("[data-testid=builtin-switch-wbs]")).toBe(false);
    await expect
      .poll(async () => {
        const l = await templates.listTemplates({ parent: account.user });
        return [l.hiddenBuiltinIds, l.defaultTemplates.map((d) => [d.scenario, d.templateId])];
      })
      .toEqual([["wbs"], [["new", "builtin:reading"]]]);

    // A blank new memo now starts from the reading skeleton, caret at the start of its quote line.
    await page.goto(new URL("/", page.url()).href);
    await page.click("[data-testid=new-memo-button]");
    await page.click("[data-testid=new-memo-note]");
    const reading = "### The passage\n\n> \n\n### My take\n\n### Where I can use it\n\n- [ ] ";
    await expect.poll(async () => (await paneEditor(page)).doc, { timeout: 30_000 }).toBe(reading);
    expect((await paneEditor(page)).caret).toBe(reading.indexOf("> "));
    expect(await storedTemplateRef(account, reading)).toEqual({ id: "reading", name: "Reading notes" });

    // "Blank note" again after the default is removed: an empty memo without a template.
    await templates.updateTemplateSettings({ parent: account.user, settings: { hiddenBuiltinIds: ["wbs"], defaultFor: { scenario: "new", templateId: "" } } });
    await page.goto(new URL("/", page.url()).href);
    await page.click("[data-testid=new-memo-button]");
    await page.click("[data-testid=new-memo-note]");
    await expect.poll(async () => (await paneEditor(page)).doc, { timeout: 30_000 }).toBe("");
    expect(await storedTemplateRef(account, "")).toEqual({ id: "", name: "" });
    await close();
  });
});

describe("new memos from the template submenu", () => {
  it("the keyboard opens the submenu on the first template; a built-in and one's own template each start a memo", async () => {
    const account = await createAccount(server.url);
    const templates = await service(account);
    const own = "Weekly intro\n\n## Wins\n\nsomething\n\n## Next";
    await templates.upsertTemplate({ parent: account.user, template: { name: "", title: "Weekly", content: own, order: 1, aiSpec: "" }, templateId: "weekly" });
    const { page, close } = await open("/setting?section=templates", account);
    await page.goto(new URL("/", page.url()).href);
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    });

    // Keyboard: Arrow Right opens the submenu with its first template active and the focus inside;
    // Arrow Up wraps to the last; Arrow Left closes it and gives the focus back to the entry.
    await page.click("[data-testid=new-memo-button]");
    await page.focus("[data-testid=new-memo-template]");
    await page.keyboard.press("ArrowRight");
    await page.waitForSelector("[data-testid=new-memo-template-submenu] [data-testid=template-picker]:focus");
    // One's own templates arrive with the list query, after the built-ins.
    await page.waitForSelector(`[data-testid=new-memo-template-submenu] [data-template-id="${account.user}/templates/weekly"]`);
    const active = () => page.getAttribute("[data-testid=new-memo-template-submenu] [data-active=true]", "data-template-id");
    expect(await active()).toBe("aar");
    await page.keyboard.press("ArrowUp");
    expect(await active()).toBe(`${account.user}/templates/weekly`);
    await page.keyboard.press("ArrowLeft");
    await page.waitForSelector("[data-testid=new-memo-template-submenu]", { state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("new-memo-template");

    // "meeting" (fourth built-in) by keyboard: the date line first, the caret at the end of its first heading.
    await page.keyboard.press("ArrowRight");
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowDown");
    expect(await active()).toBe("meeting");
    await page.keyboard.press("Enter");
    const meeting = `${today}\n\n### Agenda\n\n### Decisions\n\n### Open disagreement\n\n### Actions (who / by when)\n\n- [ ] `;
    await expect.poll(async () => (await paneEditor(page)).doc, { timeout: 30_000 }).toBe(meeting);
    expect((await paneEditor(page)).caret).toBe(22);
    expect(await storedTemplateRef(account, meeting)).toEqual({ id: "meeting", name: "Meeting notes" });

    // One's own template by pointer: the submenu opens on hovering the entry; the caret goes under the first heading.
    await page.keyboard.press("Escape");
    await page.click("[data-testid=new-memo-button]");
    await page.hover("[data-testid=new-memo-template]");
    await page.waitForSelector("[data-testid=new-memo-template-submenu] [data-testid=template-picker-item]");
    // Every item is on top where it is drawn: nothing of the submenu is clipped by the list pane or covered.
    const hidden = await page.evaluate(() =>
      [...document.querySelectorAll("[data-testid=new-memo-template-submenu] [data-testid=template-picker-item]")]
        .filter((el) => {
          const r = el.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return !hit || !el.contains(hit);
        })
        .map((el) => el.getAttribute("data-template-id")),
    );
    expect(hidden).toEqual([]);
    await page.click(`[data-testid=new-memo-template-submenu] [data-template-id="${account.user}/templates/weekly"]`);
    await expect.poll(async () => (await paneEditor(page)).doc, { timeout: 30_000 }).toBe(own);
    expect((await paneEditor(page)).caret).toBe(own.indexOf("something"));
    expect(await storedTemplateRef(account, own)).toEqual({ id: `${account.user}/templates/weekly`, name: "Weekly" });
    await close();
  });
});

describe("a new memo outside the workspace", () => {
  it("the new-memo request on another page creates the memo from the default template and edits it on its own page", async () => {
    const account = await createAccount(server.url);
    const templates = await service(account);
    await templates.updateTemplateSettings({ parent: account.user, settings: { defaultFor: { scenario: "new", templateId: "builtin:reading" } } });
    const { page, close } = await open("/setting?section=templates", account);
    await page.goto(new URL("/todo", page.url()).href);
    await page.waitForSelector("[data-testid=sidebar]", { timeout: 60_000 });
    // What the menu bar's "New Note" and its shortcut send.
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("desktop-new-memo", { detail: { voice: false } })));
    // The short link lands on the memo's page with the request to edit kept.
    await page.waitForURL(/\/memos\/[^/]+$/, { timeout: 30_000 });
    const reading = "### The passage\n\n> \n\n### My take\n\n### Where I can use it\n\n- [ ] ";
    const editor = await page.waitForSelector("[data-testid=page-memo-detail] .cm-editor.cm-focused .cm-content", { timeout: 30_000 });
    const state = await editor.evaluate((el) => {
      type View = { state: { doc: { toString(): string }; selection: { main: { head: number } } } };
      const view = (el as Element & { cmTile?: { root?: { view?: View } } }).cmTile?.root?.view;
      return view ? { doc: view.state.doc.toString(), caret: view.state.selection.main.head } : null;
    });
    expect(state).toEqual({ doc: reading, caret: reading.indexOf("> ") });
    const uid = new URL(page.url()).pathname.split("/").pop();
    const memos = createClient(MemoService, await transport(account));
    await expect.poll(async () => (await memos.getMemo({ name: `memos/${uid}` })).template?.id, { timeout: 30_000 }).toBe("reading");
    await close();
  });
});
