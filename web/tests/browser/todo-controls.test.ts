// At phone width in Chromium: the capture sheet shows what the title says in its fields, organizes the
// title, sends the parsed task and stays filled when the save fails; the task detail's images preview,
// remove and append uploads, and a failed upload changes nothing; a task row and its menu work from the
// keyboard alone.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/pages/todo-controls.html", { viewport: { width: 390, height: 800 } }));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});

/** The local date in the page, days from today. */
const day = (offset: number) =>
  page.evaluate((n) => {
    const d = new Date();
    d.setDate(d.getDate() + n);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  }, offset);

const sheet = () => page.locator("[data-testid=todo-capture-sheet]");
const openSheet = async () => {
  await page.evaluate(() => window.dispatchEvent(new Event("open-todo-composer")));
  await sheet().waitFor();
};

describe("capture sheet", () => {
  it("shows the title's date, time and priority in its fields and sends the parsed task with the note", async () => {
    await openSheet();
    await page.locator("[data-testid=todo-sheet-title]").fill("明天下午 4 点交报告 !高");
    await page.locator("[data-testid=todo-sheet-note]").fill("  第三季度  ");
    expect(await page.locator("[data-testid=todo-sheet-date]").textContent()).toContain("Tomorrow");
    expect(await page.locator("[data-testid=todo-sheet-time]").inputValue()).toBe("16:00");
    expect(await page.locator("[data-testid=todo-sheet-priority]").inputValue()).toBe("high");
    // a priority chosen by hand wins over the title's
    await page.locator("[data-testid=todo-sheet-priority]").selectOption("low");
    await page.locator("[data-testid=todo-sheet-send]").click();
    await expect.poll(() => sheet().count()).toBe(0);
    const tomorrow = await day(1);
    expect(await page.evaluate(() => window.sheet.sent)).toEqual([
      { title: "交报告", priority: "low", scheduled: tomorrow, reminder: `${tomorrow} 16:00`, note: "第三季度" },
    ]);
    // the next opening starts empty
    await openSheet();
    expect(await page.locator("[data-testid=todo-sheet-title]").inputValue()).toBe("");
    expect(await page.locator("[data-testid=todo-sheet-send]").isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => sheet().count()).toBe(0);
  });

  it("organizes the phrases out of the title, and says so when there are none", async () => {
    await openSheet();
    const title = page.locator("[data-testid=todo-sheet-title]");
    await title.fill("后天 9点 还书");
    await page.locator("[data-testid=todo-sheet-organize]").click();
    expect(await title.inputValue()).toBe("还书");
    // the fields keep what the phrases said once the title no longer holds them
    expect(await page.locator("[data-testid=todo-sheet-time]").inputValue()).toBe("09:00");
    await page.getByText("Date, time and priority taken from the text").waitFor();
    await page.locator("[data-testid=todo-sheet-organize]").click();
    expect(await title.inputValue()).toBe("还书");
    await page.getByText("Nothing to take from the text").waitFor();
    await page.keyboard.press("Escape");
  });

  it("keeps the text when the save fails; an undated task goes on the selected day", async () => {
    await page.evaluate(() => {
      window.sheet.sent = [];
      window.sheet.failSend = true;
      window.sheet.selectedDay = "2030-01-15";
      window.sheet.reset();
    });
    await openSheet();
    const title = page.locator("[data-testid=todo-sheet-title]");
    await title.fill("买菜");
    await title.press("Enter");
    await page.waitForTimeout(200);
    expect(await sheet().count()).toBe(1);
    expect(await title.inputValue()).toBe("买菜");
    await page.evaluate(() => (window.sheet.failSend = false));
    await title.press("Enter");
    await expect.poll(() => sheet().count()).toBe(0);
    expect(await page.evaluate(() => window.sheet.sent)).toEqual([{ title: "买菜", priority: null, scheduled: "2030-01-15" }]);
  });
});

describe("task detail images", () => {
  const names = () => page.evaluate(() => window.images.names);

  it("opens a picture in the preview", async () => {
    await page.locator("[data-testid=images-host] [data-testid=todo-detail-image][data-name='attachments/a2'] button").first().click();
    await page.locator("[data-testid=image-preview]").waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("[data-testid=image-preview]").count()).toBe(0);
  });

  it("removes one picture and appends uploaded ones in order; a failed upload changes nothing", async () => {
    await page.locator("[data-testid=images-host] [data-testid=todo-detail-image][data-name='attachments/a1'] [data-testid=todo-detail-image-remove]").click();
    expect(await names()).toEqual(["attachments/a2"]);
    const png = { mimeType: "image/png", buffer: Buffer.from("89504e470d0a1a0a", "hex") };
    await page.locator("[data-testid=images-host] [data-testid=todo-detail-image-input]").setInputFiles([
      { name: "x.png", ...png },
      { name: "y.png", ...png },
    ]);
    await expect.poll(names).toEqual(["attachments/a2", "attachments/new2-0", "attachments/new2-1"]);
    expect(await page.locator("[data-testid=images-host] [data-testid=todo-detail-image]").count()).toBe(3);
    await page.evaluate(() => (window.images.failUpload = true));
    await page.locator("[data-testid=images-host] [data-testid=todo-detail-image-input]").setInputFiles([{ name: "z.png", ...png }]);
    await expect.poll(() => page.evaluate(() => window.images.uploadFailures)).toBe(1);
    expect(await names()).toEqual(["attachments/a2", "attachments/new2-0", "attachments/new2-1"]);
  });
});

describe("task row and its menu from the keyboard", () => {
  const calls = () => page.evaluate(() => window.row.calls.splice(0));
  const focused = () => page.evaluate(() => ({ testid: document.activeElement?.getAttribute("data-testid") ?? null, text: document.activeElement?.textContent ?? "" }));
  const entries = () => page.locator("[data-testid=todo-row-menu] [role=menuitem]").allTextContents();

  it("selects with Enter; the menu key opens the menu on its first entry, the arrows wrap, Enter runs one and gives the focus back", async () => {
    await page.locator("[data-testid=todo-row]").focus();
    await page.keyboard.press("Enter");
    expect(await calls()).toEqual(["select"]);
    await page.keyboard.press("Shift+F10");
    const all = await entries();
    // dates, defer, skip, stop, open the note, no list, new list, delete
    expect(all).toHaveLength(8);
    expect((await focused()).text).toBe(all[0]);
    await page.keyboard.press("ArrowUp");
    expect((await focused()).text).toBe(all[7]);
    await page.keyboard.press("ArrowDown");
    expect((await focused()).text).toBe(all[0]);
    await page.keyboard.press("End");
    expect((await focused()).text).toBe(all[7]);
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowDown");
    expect((await focused()).text).toBe(all[1]);
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator("[data-testid=todo-row-menu]").count()).toBe(0);
    expect(await calls()).toEqual(["defer"]);
    expect((await focused()).testid).toBe("todo-row");
  });

  it("reaches the hidden more button with Tab; Escape closes its menu without running anything", async () => {
    await page.locator("[data-testid=todo-row]").focus();
    await page.keyboard.press("Tab");
    expect((await focused()).testid).toBe("todo-check");
    await page.keyboard.press("Tab");
    expect((await focused()).testid).toBe("todo-row-more");
    await page.keyboard.press("Enter");
    await page.locator("[data-testid=todo-row-menu]").waitFor();
    expect((await focused()).text).toBe((await entries())[0]);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("[data-testid=todo-row-menu]").count()).toBe(0);
    expect((await focused()).testid).toBe("todo-row-more");
    expect(await calls()).toEqual([]);
  });

  it("picks the task with Space in select mode", async () => {
    await page.locator("[data-testid=select-mode]").click();
    await page.locator("[data-testid=todo-row]").focus();
    await page.keyboard.press(" ");
    expect(await calls()).toEqual(["pick"]);
  });
});

describe("the narrow detail sheet", () => {
  const detail = () => page.evaluate(() => ({ ...window.detail }));

  it("writes nothing by itself; a failed save keeps it open, a saved one closes it", async () => {
    const title = page.locator("[data-testid=detail-sheet-host] [data-testid=todo-detail-title]");
    await title.fill("写周报 v2");
    // longer than the pane's autosave delay
    await page.waitForTimeout(900);
    expect(await detail()).toMatchObject({ written: [], done: 0 });
    await page.evaluate(() => (window.detail.failWrite = true));
    await page.locator("[data-testid=todo-detail-save]").click();
    await page.waitForTimeout(200);
    expect(await detail()).toMatchObject({ written: [], done: 0 });
    expect(await title.inputValue()).toBe("写周报 v2");
    await page.evaluate(() => (window.detail.failWrite = false));
    await page.locator("[data-testid=todo-detail-save]").click();
    await expect.poll(() => page.locator("[data-testid=detail-sheet-host]").count()).toBe(0);
    expect(await detail()).toMatchObject({ written: ["Report\n\n- [ ] 写周报 v2"], done: 1 });
  });
});
