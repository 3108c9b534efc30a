// The focus screen at phone width in Chromium: it opens from the run bar, its clock ticks past the hour,
// pausing stops it, Escape closes it, and finishing completes the task.
import os from "node:os";
import path from "node:path";
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

const SHOTS = process.env.QV_FOCUS_SHOTS ?? path.join(os.tmpdir(), "qv-focus-shots");

let page: Page;
let errors: string[];
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/todo-focus.html", { viewport: { width: 390, height: 844 } }));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});

const clock = () => page.locator("[data-testid=todo-focus-clock]").textContent();
const screen = () => page.locator("[data-testid=todo-focus-screen]");

describe("focus screen", () => {
  it("ticks past the hour, stands still while paused, and closes on Escape", async () => {
    await page.getByRole("button", { name: "展开专注面" }).click();
    const dialog = page.getByRole("dialog", { name: "交报告" });
    await expect.poll(() => dialog.isVisible()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("todo-focus-screen");
    expect(await clock()).toMatch(/^59:5\d$/);
    await expect.poll(clock, { timeout: 15_000 }).toBe("1:00:00");
    await expect.poll(clock, { timeout: 3000 }).toBe("1:00:01");
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SHOTS, "todo-focus-screen.png") });
    expect(await screen().getAttribute("data-running")).toBe("true");

    await screen().getByRole("button", { name: "暂停" }).click();
    const still = await clock();
    await page.waitForTimeout(1500);
    expect(await clock()).toBe(still);
    expect(await screen().getAttribute("data-running")).toBe("false");
    await screen().getByRole("button", { name: "继续" }).click();

    await page.keyboard.press("Escape");
    await expect.poll(() => screen().count()).toBe(0);
    expect(await page.locator("[data-testid=todo-run-bar]").isVisible()).toBe(true);
  });

  it("finishing ends the timer and completes the task", async () => {
    await page.getByRole("button", { name: "展开专注面" }).click();
    await screen().getByRole("button", { name: "完成" }).click();
    await expect.poll(() => page.evaluate(() => window.completed)).toEqual(["交报告"]);
    expect(await page.locator("[data-testid=todo-run-bar]").count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("quorvale.todo.running.v1"))).toBeNull();
    expect(errors).toEqual([]);
  });
});
