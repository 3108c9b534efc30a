// The lock screen as a blocking overlay, in Chromium at phone width: a touch swipe that began on a todo
// row before the lock came up is cancelled (the row snaps back) and goes no further under it, no swipe
// reaches the row while locked, the lock screen's own controls still answer, and once unlocked the row
// swipes again.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CDPSession, Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let cdp: CDPSession;
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/pages/lock-overlay.html", { viewport: { width: 390, height: 800 } }));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
  cdp = await page.context().newCDPSession(page);
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});

async function rowCentre(): Promise<{ x: number; y: number }> {
  const box = (await page.locator("[data-testid=row-body]").boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

const touch = (type: "touchStart" | "touchMove" | "touchEnd", at?: { x: number; y: number }) =>
  cdp.send("Input.dispatchTouchEvent", { type, touchPoints: at ? [at] : [] });

/** Moves a finger already down from `from` by dx in ten steps. */
async function moveBy(from: { x: number; y: number }, dx: number): Promise<void> {
  for (let i = 1; i <= 10; i++) await touch("touchMove", { x: from.x + (dx * i) / 10, y: from.y });
}

async function swipe(dx: number): Promise<void> {
  const at = await rowCentre();
  await touch("touchStart", at);
  await moveBy(at, dx);
  await touch("touchEnd");
}

const completed = () => page.evaluate(() => window.lockedRow.completed);

describe("the lock screen blocks touch swipes", () => {
  it("stops a swipe begun before the lock, and every swipe while locked; the row swipes again once unlocked", async () => {
    // unlocked: a 90 px swipe completes the task
    await swipe(90);
    await expect.poll(completed).toBe(1);

    // a swipe under way when the lock comes up
    const at = await rowCentre();
    await touch("touchStart", at);
    await moveBy(at, 30);
    await page.evaluate(() => window.lockStore.lock());
    await page.locator("[data-testid=app-lock-screen]").waitFor();
    await moveBy({ x: at.x + 30, y: at.y }, 70);
    await touch("touchEnd");
    await expect.poll(() => page.locator("[data-testid=swipe-row]").getAttribute("data-offset")).toBe("0");
    // and a fresh one where the row lies, under the lock screen
    await swipe(90);
    await new Promise((r) => setTimeout(r, 300));
    expect(await completed()).toBe(1);

    // the lock screen's own controls still take a finger: the eye button shows the PIN
    const eye = (await page.locator("[data-testid=app-lock-pin-input-reveal]").boundingBox())!;
    const tap = { x: eye.x + eye.width / 2, y: eye.y + eye.height / 2 };
    await touch("touchStart", tap);
    await touch("touchEnd");
    await expect.poll(() => page.locator("#app-lock-pin-input").getAttribute("type")).toBe("text");

    await page.locator("#app-lock-pin-input").fill("123456");
    await page.locator("#app-lock-pin-input").press("Enter");
    await page.locator("[data-testid=app-lock-screen]").waitFor({ state: "detached" });
    await swipe(90);
    await expect.poll(completed).toBe(2);
  });
});
