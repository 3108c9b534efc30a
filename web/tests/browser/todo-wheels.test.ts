// Wheels in Chromium: a wheel settles on the item nearest where scrolling stopped, never on a disabled
// one, takes clicks and arrow keys; the repeat end picker clamps the day to the month and can be switched off.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/pages/todo-wheels.html", { viewport: { width: 390, height: 800 } }));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});

const wheels = () => page.evaluate(() => ({ ...window.wheels }));
const scrollTo = (css: string, top: number) => page.locator(css).evaluate((el, t) => el.scrollTo({ top: t }), top);
const selected = (css: string) => page.locator(`${css} [aria-selected=true]`).textContent();

describe("wheel picker", () => {
  it("starts centred on its value", async () => {
    await expect.poll(() => page.locator("[data-testid=hours]").evaluate((el) => el.scrollTop)).toBe(10 * 44);
    expect(await selected("[data-testid=hours]")).toBe("10");
  });

  it("chooses the nearest item once scrolling stops, skipping disabled ones", async () => {
    await scrollTo("[data-testid=hours]", 16 * 44 + 10);
    await expect.poll(async () => (await wheels()).hour).toBe("16");
    // 12 to 14 are disabled: from 13 the nearest enabled item, looking below first, is 15
    await scrollTo("[data-testid=hours]", 13 * 44);
    await expect.poll(async () => (await wheels()).hour).toBe("15");
    await expect.poll(() => page.locator("[data-testid=hours]").evaluate((el) => el.scrollTop)).toBe(15 * 44);
  });

  it("takes a click and the arrow keys, stepping over disabled items", async () => {
    await page.locator("[data-testid=hours] [data-value='09']").click();
    await expect.poll(async () => (await wheels()).hour).toBe("09");
    // a click that does not scroll the wheel (scrolling chooses by itself)
    await page.locator("[data-testid=hours] [data-value='13']").dispatchEvent("click");
    expect((await wheels()).hour).toBe("09");
    await page.locator("[data-testid=hours]").focus();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await expect.poll(async () => (await wheels()).hour).toBe("15");
  });
});

describe("repeat end picker", () => {
  it("starts at the end date, clamps the day when the month changes and saves the date", async () => {
    await page.locator("[data-testid=open-until]").click();
    await expect.poll(() => selected("[data-testid=todo-wheel-day]")).toBe("31");
    await page.locator("[data-testid=todo-wheel-month] [data-value='02']").click();
    await expect.poll(() => selected("[data-testid=todo-wheel-day]")).toBe("28");
    expect(await page.locator("[data-testid=todo-wheel-day] [role=option]").count()).toBe(28);
    await page.locator("[data-testid=todo-repeat-until-save]").click();
    expect((await wheels()).saved).toEqual(["2026-02-28"]);
  });

  it("saves no end date when switched off", async () => {
    await page.locator("[data-testid=open-until]").click();
    await page.locator("[data-testid=todo-repeat-until-switch]").click();
    await page.locator("[data-testid=todo-repeat-until-save]").click();
    expect((await wheels()).saved).toEqual(["2026-02-28", ""]);
  });
});
