// The frame's dialog in Chromium, opened by a caller that passes a new close handler on every render: typing
// in its field keeps the focus there, and Escape closes it through the handler of the latest render, giving
// the focus back to what had it before.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/pages/dialog.html"));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});

const focused = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.testid ?? document.activeElement?.getAttribute("role") ?? null);

describe("Dialog", () => {
  it("keeps the focus in its field while typing and closes with the latest handler", async () => {
    await page.click("[data-testid=opener]");
    await page.waitForSelector("[data-testid=dialog]");
    expect(await focused()).toBe("dialog");
    await page.click("[data-testid=field]");
    await page.keyboard.type("batchtag", { delay: 20 });
    expect(await page.inputValue("[data-testid=field]")).toBe("batchtag");
    expect(await focused()).toBe("field");

    await page.keyboard.press("Escape");
    await page.waitForSelector("[data-testid=dialog]", { state: "detached" });
    expect(await page.evaluate(() => window.dialogPage.closedWith())).toEqual(["batchtag"]);
    expect(await focused()).toBe("opener");
  });
});
