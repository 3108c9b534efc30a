// The board embed card against answers of the board service: the picture for the theme as a blob image, the
// private placeholder, a missing board, and the way in.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;
const LIGHT = '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="#ff0000"/></svg>';

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/pages/board-card.html"));
  await page.route("**/memos.api.v1.BoardService/GetBoard", async (route) => {
    const { uid } = route.request().postDataJSON() as { uid: string };
    if (uid === "light") return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ uid, svgLight: LIGHT, svgDark: "", revision: "1" }) });
    if (uid === "private") return route.fulfill({ status: 403, contentType: "application/json", body: JSON.stringify({ code: "permission_denied", message: "no" }) });
    return route.fulfill({ status: 404, contentType: "application/json", body: JSON.stringify({ code: "not_found", message: "gone" }) });
  });
  await page.waitForFunction(() => window.ready === true);
});
afterAll(async () => {
  await close();
  await stopHarness();
});

describe("board embed card", () => {
  it("shows a board with only a light picture in the dark theme too, as an image of a blob", async () => {
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "default-dark"));
    await page.evaluate(() => window.showCard("light"));
    const img = page.locator(".board-paper img");
    await img.waitFor();
    expect(await img.getAttribute("src")).toMatch(/^blob:/);
    expect(await img.evaluate((el: HTMLImageElement) => el.complete && el.naturalWidth)).toBe(40);
    expect(await page.locator(".board-paper svg").count()).toBe(0);
  });

  it("shows the private placeholder for another user's board", async () => {
    await page.evaluate(() => window.showCard("private"));
    await page.locator("[data-board-private]").waitFor();
    expect(await page.locator("[data-board-private]").innerText()).toBe("Only the creator can view this board");
  });

  it("frames an unknown board empty and still opens its page on click and on Enter", async () => {
    await page.evaluate(() => (window.opened = []));
    await page.evaluate(() => window.showCard("missing"));
    const card = page.locator('[data-board-uid="missing"]');
    await card.waitFor();
    expect(await page.locator(".board-paper img").count()).toBe(0);
    expect((await page.locator(".board-paper").boundingBox())!.height).toBeGreaterThanOrEqual(140);
    await card.click();
    await card.press("Enter");
    expect(await page.evaluate(() => window.opened)).toEqual(["/board/missing", "/board/missing"]);
  });
});
