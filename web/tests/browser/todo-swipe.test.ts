// Swipe rows at phone width in Chromium: a touch swipe of 70 px to the right completes, a shorter one does
// not, a mouse drag never swipes, and a left swipe reveals the actions.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CDPSession, Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let cdp: CDPSession;
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/pages/todo-swipe.html", { viewport: { width: 390, height: 800 } }));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
  cdp = await page.context().newCDPSession(page);
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});

async function touchSwipe(dx: number): Promise<void> {
  const box = (await page.locator("[data-testid=row-body]").boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
  for (let i = 1; i <= 10; i++) {
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: x + (dx * i) / 10, y }] });
  }
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

const counts = () => page.evaluate(() => ({ ...window.swipe }));
const offset = () => page.locator("[data-testid=swipe-row]").getAttribute("data-offset");

describe("swipe row", () => {
  it("completes on a 70 px touch swipe to the right, not on 50 px", async () => {
    await touchSwipe(50);
    expect(await counts()).toEqual({ completed: 0, deleted: 0 });
    await touchSwipe(70);
    await expect.poll(counts).toEqual({ completed: 1, deleted: 0 });
    await expect.poll(offset).toBe("0");
  });

  it("never swipes with the mouse", async () => {
    const box = (await page.locator("[data-testid=row-body]").boundingBox())!;
    await page.mouse.move(box.x + 100, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(box.x + 200, box.y + 20, { steps: 10 });
    await page.mouse.up();
    expect(await counts()).toEqual({ completed: 1, deleted: 0 });
    expect(await offset()).toBe("0");
  });

  it("reveals the delete action on a left swipe and runs it", async () => {
    await touchSwipe(-80);
    await expect.poll(offset).not.toBe("0");
    await page.locator("[data-swipe-action=delete]").click();
    await expect.poll(counts).toEqual({ completed: 1, deleted: 1 });
  });
});
