// The templates settings section in headless Chromium against the stand-in: the template check in the create
// dialog, Undo of a creation, reordering by keyboard drag, and a hidden built-in chosen as the default.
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

async function service(account: Account) {
  const token = await signIn(server.url, account);
  const bearer: Interceptor = (next) => (req) => {
    req.header.set("Authorization", `Bearer ${token}`);
    return next(req);
  };
  return createClient(TemplateService, createConnectTransport({ baseUrl: server.url, httpVersion: "1.1", interceptors: [bearer] }));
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
    expect(await page.innerText("[data-testid=skeleton-gaps]")).toContain("1 place(s)");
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
    await close();
  });
});
