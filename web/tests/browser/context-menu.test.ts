// The editor's right-click menu drawn in the page (outside the shell): the entries with a page action only,
// a pick runs the formatting command; and the glyphs the shell's menus get, drawn by the browser.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/composer-page.html"));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 90_000);
afterAll(async () => {
  await close();
  await stopHarness();
});
beforeEach(async () => {
  await page.evaluate(() => {
    window.page.unmount();
    localStorage.clear();
  });
});

const menuTexts = () => page.locator("[data-testid=editor-context-menu] > [role=menuitem], [data-testid=editor-context-menu] .context-menu__submenu > button").allInnerTexts();

describe("the page's editor menu", () => {
  it("shows the page's entries at the pointer and formats the line with a pick", async () => {
    await page.evaluate(() => window.page.mount({ cacheKey: "home-memo" }));
    await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
    await page.click(".cm-content");
    await page.keyboard.type("first line");
    await page.click(".cm-content", { button: "right" });
    await page.waitForSelector("[data-testid=editor-context-menu]");
    const texts = (await menuTexts()).map((t) => t.replace(/[›✓]/g, "").trim());
    expect(texts).toEqual(["Undo", "Redo", "Cut", "Copy", "Paste", "Todo", "List", "Ordered List", "Quote", "Heading", "Search"]);

    await page.click("[data-testid=editor-context-menu] button:has-text('Todo')");
    await page.waitForFunction(() => window.page.actions.current?.getContent() === "- [ ] first line");
    expect(await page.locator("[data-testid=editor-context-menu]").count()).toBe(0);

    // Escape closes without running anything.
    await page.click(".cm-content", { button: "right" });
    await page.waitForSelector("[data-testid=editor-context-menu]");
    await page.keyboard.press("Escape");
    await page.waitForSelector("[data-testid=editor-context-menu]", { state: "detached" });
    expect(await page.evaluate(() => window.page.actions.current?.getContent())).toBe("- [ ] first line");
  });
});

describe("menu glyphs for the shell", () => {
  it("draws 36 x 36 RGBA pixels in the light and the dark colour", async () => {
    const light = await page.evaluate(() => window.page.glyph("search", false));
    const dark = await page.evaluate(() => window.page.glyph("search", true));
    expect(light?.length).toBe(36 * 36 * 4);
    expect(light?.colours).toEqual(["61,61,61"]);
    expect(dark?.colours).toEqual(["220,220,220"]);
  });
});
