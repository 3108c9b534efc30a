// The page's own reminder cards in Chromium: the address parameter opens its task's card and leaves the
// address; then the earliest reminder due within five minutes shows, never one due six minutes ago; snooze
// writes ten minutes later, the backdrop and Escape only close, complete completes, and no card comes back.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let errors: string[];
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/todo-reminders.html#/todo?reminder=addr:1&day=2027-01-15"));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});

const cardText = () => page.locator("[data-testid=todo-reminder-card] [data-testid=todo-reminder-text]").textContent({ timeout: 5000 });
const calls = () => page.evaluate(() => window.calls);
const cards = () => page.locator("[data-testid=todo-reminder-card]").count();

describe("reminder cards of the page", () => {
  it("opens the addressed task, then the due ones in order, each once", async () => {
    expect(await cardText()).toBe("地址");
    expect(await page.getByRole("dialog", { name: "待办提醒" }).count()).toBe(1);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("todo-reminder-complete");
    expect(await page.evaluate(() => location.hash)).toBe("#/todo?day=2027-01-15");

    await page.keyboard.press("Escape");
    await expect.poll(cardText).toBe("四分钟前");

    await page.locator("[data-testid=todo-reminder-snooze]").click();
    await expect.poll(cardText).toBe("两分钟前");
    // ten minutes after the reminder's own minute, whatever the clock says now
    const due = await page.evaluate(() => {
      const [date, time] = window.items[1].reminder!.split(" ");
      const [y, mo, d] = date.split("-").map(Number);
      const [h, mi] = time.split(":").map(Number);
      const t = new Date(y, mo - 1, d, h, mi + 10);
      const pad = (n: number) => String(n).padStart(2, "0");
      return `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())} ${pad(t.getHours())}:${pad(t.getMinutes())}`;
    });
    expect(await calls()).toEqual([["write", `- [ ] 四分钟前 ⏰ ${due}`]]);
    await expect.poll(() => page.getByText("已延后 10 分钟").count()).toBe(1);

    await page.mouse.click(4, 4); // the backdrop
    await expect.poll(cardText).toBe("一分钟前");

    await page.locator("[data-testid=todo-reminder-complete]").click();
    await expect.poll(calls).toEqual([
      ["write", `- [ ] 四分钟前 ⏰ ${due}`],
      ["complete", "一分钟前"],
    ]);
    expect(await cards()).toBe(0);

    // nothing shown comes back
    await page.waitForTimeout(1000);
    expect(await cards()).toBe(0);
    expect(errors).toEqual([]);
  });
});
