// The settings page in headless Chromium against the stand-in: its address (section, anchor and their
// fall-backs), the navigation editor of phone layouts, and the preference rows' writes.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../sync/testing/profile";
import { openPage, stopHarness } from "./harness";

let server: RunningServer;
let dataDir: string;
let admin: Account;
let user: Account;
const logs: string[] = [];

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-settings-"));
  // With the fake AI: the statistics read its insight overview.
  server = await startServer({ dataDir, port: 0, log: (l) => logs.push(l), ai: {}, appLock: { secret: "browser-test-app-lock-key" } });
  process.env.QV_API_BASE = server.url;
  admin = await createAccount(server.url);
  user = await createAccount(server.url);
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

const PHONE = { width: 390, height: 844 };

/** A page of the app at `route`, signed in as `account`, in English. */
async function open(route: string, account: Account, viewport = { width: 1280, height: 800 }) {
  const token = await signIn(server.url, account);
  const opened = await openPage("tests/browser/pages/frame-blank.html", { viewport });
  const { page } = opened;
  // The mask as it travels: Connect JSON writes the paths in lower camel case ("font_size" as "fontSize").
  const writes: { mask: string; setting: Record<string, unknown> }[] = [];
  const userUpdates: { mask: string; user: Record<string, unknown> }[] = [];
  page.on("request", (r) => {
    if (r.url().includes("UserService/UpdateUser") && !r.url().includes("UpdateUserSetting")) {
      const body = JSON.parse(r.postData() ?? "{}") as { updateMask?: string; user?: Record<string, unknown> };
      userUpdates.push({ mask: body.updateMask ?? "", user: body.user ?? {} });
    }
    if (!r.url().includes("UserService/UpdateUserSetting")) return;
    const body = JSON.parse(r.postData() ?? "{}") as { updateMask?: string; setting?: { generalSetting?: Record<string, unknown> } };
    writes.push({ mask: body.updateMask ?? "", setting: body.setting?.generalSetting ?? {} });
  });
  await page.context().addInitScript((t) => {
    if (sessionStorage.getItem("__qv_seeded")) return;
    sessionStorage.setItem("__qv_seeded", "1");
    localStorage.setItem("memos-locale", "en");
    localStorage.setItem("memos_access_token", t);
    localStorage.setItem("memos_token_expires_at", new Date(Date.now() + 3_600_000).toISOString());
  }, token);
  await page.goto(new URL(route, page.url()).href);
  return { ...opened, writes, userUpdates };
}

const sectionOf = (page: Page) => page.getAttribute("[data-testid=settings-page]", "data-section");

describe("settings page", () => {
  it.each([
    ["/setting?section=member", "user", "my-account"],
    ["/setting?section=member", "admin", "member"],
  ] as const)("%s as %s shows %s", async (route, who, section) => {
    const { page, close } = await open(route, who === "admin" ? admin : user);
    await page.waitForSelector("[data-testid=settings-page]", { timeout: 60_000 });
    expect(await sectionOf(page)).toBe(section);
    await close();
  });

  it("scrolls to the navigation editor at phone width; dragging memos does nothing, dragging another entry saves the order", async () => {
    const { page, writes, close } = await open("/setting?section=navigation", user, PHONE);
    await page.waitForSelector("#navigation-settings [data-testid=nav-row-memos]", { timeout: 60_000 });
    expect(await sectionOf(page)).toBe("preference");
    await page.waitForFunction(() => {
      const top = document.getElementById("navigation-settings")!.getBoundingClientRect().top;
      return top >= -2 && top < 120;
    });
    const order = () => page.$$eval("[data-testid^=nav-row-]", (rows) => rows.map((r) => r.getAttribute("data-testid")!.slice("nav-row-".length)));
    const before = await order();
    expect(before[0]).toBe("memos");
    expect(await page.$("[data-testid=nav-handle-memos]")).toBeNull();

    const drag = async (fromCss: string, toCss: string) => {
      const from = (await page.locator(fromCss).boundingBox())!;
      const to = (await page.locator(toCss).boundingBox())!;
      await page.mouse.move(from.x + 10, from.y + from.height / 2);
      await page.mouse.down();
      for (let i = 1; i <= 10; i++) await page.mouse.move(from.x + 10, from.y + from.height / 2 + ((to.y - from.y) * i) / 10);
      await page.mouse.up();
    };
    await drag("[data-testid=nav-row-memos]", "[data-testid=nav-row-walk]");
    await page.waitForTimeout(400);
    expect(await order()).toEqual(before);
    expect(writes).toEqual([]);

    // The same gesture on a handle moves the entry and sends the new order alone.
    await drag("[data-testid=nav-handle-walk]", "[data-testid=nav-row-todo]");
    await page.waitForFunction(() => document.querySelectorAll("[data-testid^=nav-row-]")[1]?.getAttribute("data-testid") === "nav-row-walk");
    await expect.poll(() => writes.length).toBe(1);
    expect(writes[0]!.mask).toBe("navigationOrder");
    expect((writes[0]!.setting.navigationOrder as string[]).slice(0, 3)).toEqual(["memos", "walk", "todo"]);
    expect(await page.getAttribute("[data-testid=nav-row-walk]", "data-status")).toBe("bottom-tab");
    await close();
  });

  it("normalises the reminder time before sending it, and sends nothing when it stays the same", async () => {
    const { page, writes, close } = await open("/setting?section=preference", user);
    await page.waitForSelector("[data-testid=pref-reminder-time]", { timeout: 60_000 });
    expect(await page.innerText("[data-testid=pref-reminder-time-value]")).toBe("08:00");
    await page.click("[data-testid=pref-reminder-time]");
    await page.fill("[data-testid=reminder-time-input]", "07:05");
    await page.click("[data-testid=reminder-time-done]");
    await expect.poll(() => writes.length).toBe(1);
    expect(writes[0]).toEqual({ mask: "todoReminderTime", setting: { todoReminderTime: "07:05" } });
    await page.waitForSelector("[data-testid=saved-mark]");
    await page.click("[data-testid=pref-reminder-time]");
    await page.click("[data-testid=reminder-time-done]");
    await page.waitForTimeout(400);
    expect(writes).toHaveLength(1);
    await close();
  });
});

const toastText = (page: Page) => page.locator("[data-testid=toaster] [role=status] > span").last().innerText();

describe("account section", () => {
  it("saves a nickname cleaned of the zero-width space and the double space; refuses one letter and punctuation with the rule", async () => {
    const { page, userUpdates, close } = await open("/setting?section=my-account", await createAccount(server.url));
    await page.click("[data-testid=nickname-row]", { timeout: 60_000 });
    for (const bad of ["a", "!!"]) {
      await page.fill("[data-testid=nickname-input]", bad);
      expect(await page.getAttribute("[data-testid=nickname-rules]", "data-valid")).toBe("false");
      await page.click("[data-testid=nickname-save]");
      await expect.poll(() => toastText(page)).toBe("2 to 16 characters, with at least one letter or digit");
      expect(await page.isVisible("[data-testid=nickname-editor]")).toBe(true);
    }
    expect(userUpdates).toEqual([]);
    await page.fill("[data-testid=nickname-input]", "Ann  Lee\u200B");
    await page.press("[data-testid=nickname-input]", "Enter");
    await page.waitForSelector("[data-testid=nickname-row]");
    expect(userUpdates).toEqual([{ mask: "displayName", user: expect.objectContaining({ displayName: "Ann Lee" }) }]);
    expect(await page.innerText("[data-testid=nickname-row-value]")).toBe("Ann Lee");
    await close();
  });

  it("binds a phone with the code the stand-in prints, the countdown starting at 60", async () => {
    const { page, close } = await open("/setting?section=my-account", await createAccount(server.url));
    await page.click("[data-testid=phone-row]", { timeout: 60_000 });
    const phone = `139${String(Date.now() % 1e8).padStart(8, "0")}`;
    await page.fill("[data-testid=phone-input]", phone.slice(0, 10));
    expect(await page.isDisabled("[data-testid=sms-send]")).toBe(true);
    await page.fill("[data-testid=phone-input]", `${phone}99`);
    expect(await page.inputValue("[data-testid=phone-input]")).toBe(phone);
    await page.click("[data-testid=sms-send]");
    await page.waitForFunction(() => /^(60|59)s$/.test(document.querySelector("[data-testid=sms-send]")!.textContent ?? ""));
    expect(await page.isDisabled("[data-testid=sms-send]")).toBe(true);
    const line = logs.reverse().find((l) => l.includes(`+86${phone} code `));
    logs.reverse();
    const code = line!.slice(-6);
    await page.fill("[data-testid=phone-code]", code === "000000" ? "111111" : "000000");
    await page.click("[data-testid=phone-confirm]");
    await expect.poll(() => toastText(page)).toMatch(/code/i);
    expect(await page.isVisible("[data-testid=phone-dialog]")).toBe(true);
    await page.fill("[data-testid=phone-code]", code);
    await page.click("[data-testid=phone-confirm]");
    await page.waitForSelector("[data-testid=phone-dialog]", { state: "detached" });
    await expect.poll(() => page.innerText("[data-testid=phone-row-value]")).toBe(phone);
    await close();
  });

  it("without a phone asks for the word 注销 (spaces allowed), then signs out by itself", async () => {
    const { page, close } = await open("/setting?section=my-account", await createAccount(server.url));
    await page.click("[data-testid=deletion-row]", { timeout: 60_000 });
    expect(await page.isDisabled("[data-testid=deletion-next]")).toBe(true);
    await page.check("[data-testid=deletion-agree]");
    await page.click("[data-testid=deletion-next]");
    for (const word of ["注 销", "delete"]) {
      await page.fill("[data-testid=deletion-word]", word);
      expect(await page.isDisabled("[data-testid=deletion-confirm]")).toBe(true);
    }
    await page.fill("[data-testid=deletion-word]", "  注销 ");
    await page.click("[data-testid=deletion-confirm]");
    await page.waitForSelector("[data-testid=deletion-step][data-step=done]");
    // Not at once: the page signs out on its own a moment later.
    await page.waitForTimeout(1500);
    expect(new URL(page.url()).pathname).toBe("/setting");
    await page.waitForFunction(() => location.pathname === "/auth", undefined, { timeout: 10_000 });
    await close();
  });
});

describe("statistics page", () => {
  it("shows the pulse and the year, and a day with memos leads to the list filtered by that day", async () => {
    const account = await createAccount(server.url);
    const memos = directClient(server.url, await signIn(server.url, account));
    for (const content of ["#work one", "#work two", "#idea three"]) await memos.createMemo({ memo: { content } });
    const { page, close } = await open("/stats", account);
    await page.waitForSelector("[data-testid=stats-pulse]", { timeout: 60_000 });
    // 3 memos in all: the first days of writing.
    expect(await page.getAttribute("[data-testid=stats-pulse]", "data-kind")).toBe("cold");
    expect(await page.innerText("[data-testid=pulse-recent]")).toBe("3");
    const d = new Date();
    const today = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    const day = page.locator(`[data-testid=stats-day-${today}]`);
    expect(await day.getAttribute("data-heat")).toBe("2");
    // "work" was used twice in the last 14 days and never before: rising.
    expect(await page.innerText("[data-testid=themes-up]", { timeout: 30_000 })).toContain("#work\n0 → 2");
    await page.screenshot({ path: path.join(os.tmpdir(), "qv-stats-page.png"), fullPage: true });
    await day.click();
    await page.waitForFunction(() => location.pathname === "/");
    expect(new URL(page.url()).searchParams.get("filter")).toBe(`displayTime:${today}`);
    await close();
  });
});
