// The template picker, the save-as-template dialog and the AI fill in headless Chromium against the stand-in
// with its fake AI.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { TemplateService } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn, type Account } from "../sync/testing/profile";
import { openTempNodeDriver } from "../../src/store/nodeDriver";
import type { SqlStatement, SqlValue } from "../../src/store/db";
import { openPage, stopHarness } from "./harness";

let server: RunningServer;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-template-panels-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  process.env.QV_API_BASE = server.url;
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

/** `mirror`: the page plays the shell, its local mirror a real SQLite file held here. */
async function setUp(opts: { mirror?: boolean } = {}) {
  const account: Account = await createAccount(server.url);
  const token = await signIn(server.url, account);
  const bearer: Interceptor = (next) => (req) => {
    req.header.set("Authorization", `Bearer ${token}`);
    return next(req);
  };
  const templates = createClient(TemplateService, createConnectTransport({ baseUrl: server.url, httpVersion: "1.1", interceptors: [bearer] }));
  const opened = await openPage(`tests/browser/pages/templates.html${opts.mirror ? "?mirror=1" : ""}`);
  if (opts.mirror) {
    const db = openTempNodeDriver();
    await opened.page.exposeFunction("__sql", async (op: "select" | "execute" | "batch", query: unknown, values?: SqlValue[]) => {
      if (op === "batch") return db.batch(query as SqlStatement[]);
      return op === "select" ? db.select(query as string, values) : db.execute(query as string, values);
    });
    const closePage = opened.close;
    opened.close = async () => {
      await closePage();
      db.dispose();
    };
  }
  await opened.page.evaluate((t) => {
    localStorage.setItem("memos_access_token", t);
    localStorage.setItem("memos_token_expires_at", new Date(Date.now() + 3_600_000).toISOString());
  }, token);
  await opened.page.waitForSelector("body[data-ready='1']", { timeout: 60_000 });
  return { ...opened, account, templates };
}

const mount = (page: Page, user: string, what: unknown) => page.evaluate(([u, w]) => window.tpl.mount(u as string, w as never), [user, what] as const);
const toasts = (page: Page) => page.locator("[data-testid=toaster] [role=status] > span:first-child").allInnerTexts();
const active = (page: Page) => page.getAttribute("[data-testid=template-picker-item][data-active=true]", "data-template-id");

describe("template picker", () => {
  it("wraps around with the arrows, creates from the meeting template with today's date and the caret after its first heading, and goes back on Escape", async () => {
    const { page, account, templates, close } = await setUp();
    await templates.upsertTemplate({ parent: account.user, template: { name: "", title: "Daily", content: "## Done\n\n- [ ] x" }, templateId: "daily" });
    await mount(page, account.user, { kind: "picker", date: "2026-03-05" });
    await page.waitForSelector(`[data-template-id='${account.user}/templates/daily']`);
    expect(await active(page)).toBe("aar");
    await page.keyboard.press("ArrowUp");
    expect(await active(page)).toBe(`${account.user}/templates/daily`);
    await page.keyboard.press("ArrowDown");
    expect(await active(page)).toBe("aar");
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowDown");
    expect(await active(page)).toBe("meeting");
    expect(await page.locator("[data-testid=template-preview] [data-row-kind]").evaluateAll((rows) => rows.map((r) => `${r.getAttribute("data-row-kind")}:${r.textContent}`))).toEqual([
      "meta:{{date}}",
      "heading:Agenda",
      "heading:Decisions",
      "heading:Open disagreement",
      "heading:Actions (who / by when)",
      "todo:☐ ",
    ]);
    await page.keyboard.press("Enter");
    const [picked] = await page.evaluate(() => window.tpl.picked);
    expect(picked!.seed.split("\n")[0]).toBe("2026-03-05");
    expect(picked!.caret).toBe(22);
    expect(picked!.template).toEqual({ id: "meeting", name: "Meeting notes" });
    await page.keyboard.press("Escape");
    expect(await page.evaluate(() => window.tpl.backs)).toBe(1);
    await close();
  });
});

describe("save as template", () => {
  it("keeps 10 of 12 long lines, then overwrites a template of the same name keeping its order and AI instructions, and Undo restores it", async () => {
    const { page, account, templates, close } = await setUp();
    const weekly = await templates.upsertTemplate({ parent: account.user, template: { name: "", title: "Weekly", content: "### Old", order: 7, aiSpec: "keep me" }, templateId: "weekly" });
    // Task lines: no blank line is missing between them.
    const text = Array.from({ length: 12 }, (_, i) => `- [ ] item ${String(i).padStart(2, "0")} `.padEnd(49, "x")).join("\n");
    await mount(page, account.user, { kind: "save", text });
    await page.waitForSelector("[data-testid=save-template-truncated]");
    expect(await page.innerText("[data-testid=save-template-truncated]")).toBe(
      "Templates hold at most 500 characters: the first 10 lines (499 characters) are kept, 100 characters dropped.",
    );
    expect(await page.inputValue("[data-testid=save-template-name]")).toBe("item 00 xxxxxxxxxxxx");
    await page.fill("[data-testid=save-template-name]", "Long");
    await page.click("[data-testid=save-template-submit]");
    await expect.poll(() => toasts(page)).toEqual(["Saved as “Long”"]);
    const saved = (await templates.listTemplates({ parent: account.user })).templates;
    expect(saved.filter((t) => t.title === "Long").map((t) => [t.content.split("\n").length, t.content.length])).toEqual([[10, 499]]);

    await mount(page, account.user, { kind: "save", text: "### New\n\n- [ ] " });
    await page.fill("[data-testid=save-template-name]", " Weekly ");
    await page.waitForSelector("[data-testid=save-template-duplicate]");
    await page.click("[data-testid=save-template-submit]");
    await expect.poll(async () => (await toasts(page)).at(-1)).toBe("Overwrote “Weekly”");
    const over = (await templates.listTemplates({ parent: account.user })).templates.find((t) => t.name === weekly.name)!;
    expect([over.content, over.order, over.aiSpec]).toEqual(["### New\n\n- [ ] ", 7, "keep me"]);
    await page.locator("[data-testid=toaster] [role=status]").last().locator("button", { hasText: "Undo" }).click();
    await expect
      .poll(async () => {
        const t = (await templates.listTemplates({ parent: account.user })).templates.find((x) => x.name === weekly.name)!;
        return [t.content, t.order, t.aiSpec];
      })
      .toEqual(["### Old", 7, "keep me"]);
    await close();
  });

  it("offline in the shell saves on the device with the offline wording, marked Not synced until a sync pushed it", async () => {
    const { page, account, templates, close } = await setUp({ mirror: true });
    await page.evaluate(() => void (window.tpl.online = false));
    const saves = [
      { text: "### Plan\n\n- [ ] ", toast: "Saved “Plan” on this device; it will sync when you are back online" },
      { text: "### Plan\n\n### Risks", toast: "Overwrote “Plan” on this device; it will sync when you are back online" },
    ];
    for (const [i, save] of saves.entries()) {
      await mount(page, account.user, { kind: "save", text: save.text });
      expect(await page.inputValue("[data-testid=save-template-name]")).toBe("Plan");
      await page.click("[data-testid=save-template-submit]");
      await expect.poll(async () => (await toasts(page)).slice(i)).toEqual([save.toast]);
    }
    expect((await templates.listTemplates({ parent: account.user })).templates).toEqual([]);

    const plan = () => page.locator(`[data-testid=template-picker-item][data-template-id^="${account.user}/templates/"]`);
    await mount(page, account.user, { kind: "picker", date: "2026-03-05" });
    await plan().waitFor();
    expect(await plan().locator("span.font-medium").innerText()).toBe("Plan");
    expect(await plan().locator("[data-testid=template-pending]").allInnerTexts()).toEqual(["Not synced"]);

    await page.evaluate(() => void (window.tpl.online = true));
    expect(await page.evaluate((u) => window.tpl.sync(u), account.user)).toBeGreaterThan(0);
    expect((await templates.listTemplates({ parent: account.user })).templates.map((t) => [t.title, t.content])).toEqual([["Plan", "### Plan\n\n### Risks"]]);
    await mount(page, account.user, { kind: "picker", date: "2026-03-05" });
    await plan().waitFor();
    await expect.poll(() => plan().locator("[data-testid=template-pending]").count()).toBe(0);
    await close();
  });

  it("blocks a gapped selection until the blank line is added, and then shows the corrected draft", async () => {
    const { page, account, templates, close } = await setUp();
    await mount(page, account.user, { kind: "save", text: "## Weekly review\nContext\nSome text" });
    expect(await page.inputValue("[data-testid=save-template-name]")).toBe("Weekly review");
    expect(await page.isDisabled("[data-testid=save-template-submit]")).toBe(true);
    await page.click("[data-testid=skeleton-fix-gaps]");
    expect(await page.innerText("[data-testid=save-template-preview]")).toBe("## Weekly review\nContext\n\nSome text");
    await page.click("[data-testid=save-template-submit]");
    await expect.poll(async () => (await templates.listTemplates({ parent: account.user })).templates.map((t) => t.content)).toEqual(["## Weekly review\nContext\n\nSome text"]);
    await close();
  });
});

describe("AI fill", () => {
  it("offers only templates with AI instructions, fills 2 of 4 meeting slots and writes Not mentioned under the others", async () => {
    const { page, account, templates, close } = await setUp();
    await templates.upsertTemplate({ parent: account.user, template: { name: "", title: "Plain", content: "### A" }, templateId: "plain" });
    await templates.upsertTemplate({ parent: account.user, template: { name: "", title: "Recipe", content: "### A", aiSpec: "do it" }, templateId: "recipe" });
    await mount(page, account.user, { kind: "fill", source: "We went through the budget. We decided to hire." });
    await page.click("[data-testid=template-fill-button]");
    await page.waitForSelector(`[data-template-id='${account.user}/templates/recipe']`);
    expect(await page.$(`[data-template-id='${account.user}/templates/plain']`)).toBeNull();
    expect(await page.innerText("[data-testid=template-picker-hint]")).toContain("AI only moves facts");
    await page.click("[data-template-id=meeting]");
    await page.waitForSelector("[data-testid=template-fill-slot]");
    expect(await page.innerText("[data-testid=template-fill-lead]")).toBe("2 / 4 slots have content. Confirm to write them into the note.");
    expect(await page.locator("[data-testid=template-fill-badge]").allInnerTexts()).toEqual(["Filled", "Filled", "Not mentioned", "Not mentioned"]);
    await page.click("[data-testid=template-fill-write]");
    const [applied] = await page.evaluate(() => window.tpl.applied);
    expect(applied!.filled).toBe(2);
    expect(applied!.label).toBe("Not mentioned");
    expect(applied!.missing).toEqual(["Open disagreement", "Actions (who / by when)"]);
    expect(applied!.text).toContain("### Agenda\n\nWe went through the budget.\n\n### Decisions\n\nWe decided to hire.\n\n### Open disagreement\n\nNot mentioned");
    await expect.poll(() => toasts(page)).toEqual(["Filled 2 slots with “Meeting notes”"]);

    // The note changed meanwhile: nothing written, and the user is told.
    await page.evaluate(() => (window.tpl.applyAnswer = false));
    await page.click("[data-testid=template-fill-button]");
    await page.click("[data-template-id=meeting]");
    await page.click("[data-testid=template-fill-write]:not([disabled])");
    await expect.poll(async () => (await toasts(page)).at(-1)).toBe("The note changed, so nothing was written");
    await close();
  });

  it("shows a failed fill with Retry, refuses a result with formatting issues, and shows slot text as text", async () => {
    const { page, account, close } = await setUp();
    await mount(page, account.user, { kind: "fill", source: "Budget." });
    server.testing.ai.next("/api/v1/ai/template/fill", { status: 500, body: { message: "boom" } });
    await page.click("[data-testid=template-fill-button]");
    await page.click("[data-template-id=reading]");
    await page.waitForSelector("[data-testid=template-fill-error]");
    expect(await page.innerText("[data-testid=template-fill-error]")).toBe("This fill did not finish");
    expect(await page.isDisabled("[data-testid=template-fill-write]")).toBe(true);

    const hostile = '<img src=x onerror="window.__pwned=1">';
    server.testing.ai.next("/api/v1/ai/template/fill", {
      status: 200,
      body: { slots: [{ heading: "The passage", content: hostile, missing: false }, { heading: "My take", content: "##### deep", missing: false }] },
    });
    await page.click("[data-testid=template-fill-retry]");
    await page.waitForSelector("[data-testid=template-fill-slot]");
    expect(await page.locator("[data-testid=template-fill-content]").first().innerText()).toBe(hostile);
    expect(await page.$("[data-testid=template-fill-dialog] img")).toBeNull();
    await page.click("[data-testid=template-fill-write]");
    await expect.poll(async () => (await toasts(page)).at(-1)).toBe("The result has formatting issues and was not written");
    expect(await page.evaluate(() => window.tpl.applied.length)).toBe(0);
    expect(await page.isVisible("[data-testid=template-fill-dialog]")).toBe(true);
    expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
    await close();
  });
});

describe("AI fill after a dictation", () => {
  const memo = (page: Page) => page.evaluate(() => window.tpl.memo);
  const dictate = async (page: Page, user: string, text: string, spoken: string) => {
    await mount(page, user, { kind: "dictation", text, spoken });
    await page.waitForSelector("[data-testid=voice-edit-tray][data-phase=dictated] [data-testid=template-fill-button]");
  };

  it("the notice's fill replaces the dictated text, the strip asks for the first empty section and the answer takes its line", async () => {
    const { page, account, close } = await setUp();
    const spoken = "We went through the budget. We decided to hire.";
    await dictate(page, account.user, "Earlier line", spoken);
    expect((await memo(page)).text).toBe(`Earlier line\n\n${spoken}`);
    expect(await page.getAttribute("[data-testid=template-fill-button]", "aria-label")).toBe("Organize with template");
    await page.click("[data-testid=template-fill-button]");
    await page.click("[data-template-id=meeting]");
    await page.waitForSelector("[data-testid=template-fill-slot]");
    expect(await page.innerText("[data-testid=template-fill-lead]")).toBe("2 / 4 slots have content. Confirm to write them into the note.");
    await page.click("[data-testid=template-fill-write]");
    await expect.poll(() => toasts(page)).toEqual(["Filled 2 slots with “Meeting notes”"]);
    const filled = (await memo(page)).text;
    expect(filled.replace(/^Earlier line\n\n\d{4}-\d{2}-\d{2}\n\n/, "")).toBe(
      "### Agenda\n\nWe went through the budget.\n\n### Decisions\n\nWe decided to hire.\n\n### Open disagreement\n\nNot mentioned\n\n### Actions (who / by when)\n\nNot mentioned",
    );
    expect(await page.$("[data-testid=template-fill-dialog]")).toBeNull();

    expect(await page.innerText("[data-testid=template-ask] > span")).toBe("“Open disagreement” wasn't mentioned in this recording. Add a line now?");
    expect(await page.isDisabled("[data-testid=template-ask-save]")).toBe(true);
    await page.fill("[data-testid=template-ask-input]", "  Nobody objected ");
    await page.click("[data-testid=template-ask-save]");
    const answered = await memo(page);
    expect(answered.text).toBe(filled.replace("### Open disagreement\n\nNot mentioned", "### Open disagreement\n\nNobody objected"));
    expect(answered.caret).toBe(answered.text.indexOf("Nobody objected") + "Nobody objected".length);
    await page.waitForSelector("[data-testid=template-ask]", { state: "detached" });
    await close();
  });

  it("editing the dictated text while the dialog is open ends in the stale message and writes nothing; in Chinese the empty sections read 未提到", async () => {
    const { page, account, close } = await setUp();
    const spoken = "We went through the budget.";
    await dictate(page, account.user, "", spoken);
    await page.click("[data-testid=template-fill-button]");
    await page.click("[data-template-id=meeting]");
    await page.waitForSelector("[data-testid=template-fill-slot]");
    await page.evaluate(() => window.tpl.setMemo(window.tpl.memo.text.replace("budget", "budget plan")));
    await page.click("[data-testid=template-fill-write]");
    await expect.poll(() => toasts(page)).toEqual(["The note changed, so nothing was written"]);
    expect((await memo(page)).text).toBe("We went through the budget plan.");
    expect(await page.$("[data-testid=template-ask]")).toBeNull();

    await page.evaluate(() => window.tpl.locale("zh-Hans"));
    await dictate(page, account.user, "", "预算过了一遍。");
    await page.click("[data-testid=template-fill-button]");
    await page.click("[data-template-id=meeting]");
    await page.click("[data-testid=template-fill-write]:not([disabled])");
    await page.waitForSelector("[data-testid=template-ask]");
    const text = (await memo(page)).text;
    expect(text.match(/^### .*\n\n未提到$/gm)).toEqual(["### 结论\n\n未提到", "### 分歧\n\n未提到", "### 待办（谁 / 什么时候）\n\n未提到"]);
    expect(await page.innerText("[data-testid=template-ask] > span")).toBe("「结论」这段录音里没提到，现在补一句吗？");
    // Ignore (Escape in the strip) ends the ask.
    await page.press("[data-testid=template-ask-input]", "Escape");
    await page.waitForSelector("[data-testid=template-ask]", { state: "detached" });
    await close();
  });
});
