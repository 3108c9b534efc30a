// The narrow todo layout's preferences menu at phone width in Chromium: its switches flip and report,
// its entries report and close it, and the syntax help lists every sample with its explanation.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { SYNTAX_SAMPLES } from "../../src/todo/page/NarrowMenus";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/pages/todo-menus.html", { viewport: { width: 390, height: 800 } }));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});

const state = () => page.evaluate(() => ({ ...window.menus }));

describe("narrow preferences menu", () => {
  it("flips its switches and stays open while they change", async () => {
    await page.locator("[data-testid=todo-prefs]").click();
    const lunar = page.locator("[data-testid=todo-prefs-lunar]");
    expect(await lunar.getAttribute("aria-checked")).toBe("true");
    await lunar.click();
    expect(await lunar.getAttribute("aria-checked")).toBe("false");
    await page.locator("[data-testid=todo-prefs-month-view]").click();
    expect(await state()).toMatchObject({ lunar: false, monthView: true });
    expect(await page.locator("[data-testid=todo-prefs-month-view]").getAttribute("aria-checked")).toBe("true");
  });

  it("reports an entry and closes; a press outside closes it too", async () => {
    await page.locator("[data-testid=todo-prefs-lists]").click();
    expect((await state()).entries).toEqual(["lists"]);
    expect(await page.locator("[role=menu]").count()).toBe(0);
    await page.locator("[data-testid=todo-prefs]").click();
    expect(await page.locator("[role=menu]").count()).toBe(1);
    await page.mouse.click(20, 400);
    expect(await page.locator("[role=menu]").count()).toBe(0);
  });

  it("opens the syntax help with every sample and its explanation; Escape closes it", async () => {
    await page.locator("[data-testid=todo-prefs]").click();
    await page.locator("[data-testid=todo-prefs-syntax]").click();
    const sheet = page.locator("[data-testid=todo-syntax]");
    await sheet.waitFor();
    expect(await sheet.locator("h2").textContent()).toBe("Task syntax");
    const samples = await sheet.locator("dt code").allTextContents();
    expect(samples).toEqual(SYNTAX_SAMPLES.map(([s]) => s));
    const explained = await sheet.locator("dd").allTextContents();
    expect(explained).toHaveLength(SYNTAX_SAMPLES.length);
    // every key has a text of its own (a missing one would show the key)
    for (const text of explained) expect(text).not.toMatch(/^todo\./);
    expect(new Set(explained).size).toBe(explained.length);
    await page.keyboard.press("Escape");
    await expect.poll(() => sheet.count()).toBe(0);
  });
});
