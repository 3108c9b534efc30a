// The suggestion popups of the composer's editor: slash commands, tags and task dates.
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
// A new draft key per case: a draft written just after the previous case must not come back.
let run = 0;
beforeEach(async () => {
  await page.evaluate(() => {
    window.page.unmount();
    localStorage.clear();
  });
  run++;
  await page.evaluate((key) => window.page.mount({ cacheKey: key }), `suggest-${run}`);
  await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
  await page.click(".cm-content");
});

const options = (name: string) => page.locator(`[role=listbox][aria-label="${name}"] [role=option]`);
const text = () => page.evaluate(() => window.page.actions.current!.getContent());

describe("slash commands", () => {
  it("offers the seven commands, narrows to table, and Enter mid-paragraph inserts a table between blank lines", async () => {
    await page.keyboard.type("before after");
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowLeft");
    await page.keyboard.type("/");
    expect(await options("Slash commands").allInnerTexts()).toEqual(["/todo", "/code", "/link", "/table", "/hr", "/strike", "/math"]);
    expect(await page.getAttribute(".cm-content", "role")).toBe("combobox");
    await page.keyboard.type("ta");
    expect(await options("Slash commands").allInnerTexts()).toEqual(["/table"]);
    await page.keyboard.press("Enter");
    await page.click('.cm-md-table-picker-cell[data-rows="2"][data-cols="2"]');
    expect(await text()).toBe("before \n\n| Header | Header |\n| --- | --- |\n|  |  |\n\nafter");
  });

  it("inserts a command's text with the caret inside, and Escape closes without inserting", async () => {
    await page.keyboard.type("/co");
    await page.keyboard.press("Enter");
    expect(await text()).toBe("```\n\n```");
    expect(await page.evaluate(() => window.page.actions.current!.getCursorPosition())).toBe(4);
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Delete");
    await page.keyboard.type("x /");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Escape");
    expect(await options("Slash commands").count()).toBe(0);
    expect(await text()).toBe("x /");
  });
});

describe("tags", () => {
  it("lists the user's tags most used first and inserts the chosen one; ## does not open", async () => {
    await page.evaluate(() => window.page.setTagCounts({ work: 5, home: 2, "work/deep": 5 }));
    await page.keyboard.type("#");
    expect(await options("Tag suggestions").allInnerTexts()).toEqual(["#work", "#work/deep", "#home"]);
    await page.keyboard.type("ho");
    await page.keyboard.press("Tab");
    expect(await text()).toBe("#home ");
    await page.keyboard.type("#");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.type("#");
    expect(await options("Tag suggestions").count()).toBe(0);
  });
});

describe("dates on task lines", () => {
  it("offers nothing on a plain line and 明天 with its date on a task line", async () => {
    await page.keyboard.type("plain @");
    expect(await options("Date suggestions").count()).toBe(0);
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Delete");
    await page.keyboard.type("- [ ] call @");
    await page.evaluate(() => {
      const cm = document.querySelector(".cm-content")!;
      cm.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
    });
    await page.keyboard.insertText("明");
    await page.evaluate(() => document.querySelector(".cm-content")!.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: "明" })));
    const tomorrow = await page.evaluate(() => {
      const d = new Date();
      d.setDate(d.getDate() + 1);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    });
    const shown = await options("Date suggestions").allInnerTexts();
    expect(shown[0]).toBe(`明天${tomorrow}`);
    expect(shown.some((s) => s.includes("紧急"))).toBe(false);
    // Enter right after the input method committed is its own, not a choice
    await page.keyboard.press("Enter");
    expect(await text()).not.toContain("📅");
  });

  it("a chosen date writes the due marker and the date", async () => {
    await page.keyboard.type("- [ ] call @");
    await page.keyboard.press("Enter");
    const t = await text();
    expect(t).toMatch(/^- \[ \] call 📅 \d{4}-\d{2}-\d{2} $/);
  });
});
