// The share renderer in Chromium: a 540 px card of 3,000 px at scale 2, one of 10,000 px within the pixel
// budget (about 1.49), the theme's card background drawn and the rounded corners cut away.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let errors: string[];
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/share.html", { viewport: { width: 1400, height: 900 } }));
  await page.waitForFunction(() => window.ready === true);
});
afterAll(async () => {
  await close();
  await stopHarness();
});

describe("share picture", () => {
  it.each([
    [3000, 2, [1080, 6000]],
    [10_000, Math.sqrt(12_000_000 / (540 * 10_000)), [805, 14_907]],
  ])("renders a 540 x %i px card at scale %f", async (height, scale, pixels) => {
    const out = await page.evaluate((h) => window.renderCard(h), height);
    expect([out.width, out.height]).toEqual([540, height]);
    expect(out.scale).toBeCloseTo(scale, 4);
    expect(out.pixels).toEqual(pixels);
    // the card's own background is replaced by the theme's; the corner is cut (transparent)
    expect(out.middle.slice(0, 3)).toEqual([0, 255, 0]);
    expect(out.corner[3]).toBe(0);
    expect(errors).toEqual([]);
  });
});
