import { afterAll, describe, expect, it } from "vitest";
import { openPage, stopHarness } from "./harness";

afterAll(stopHarness);

describe("front end in a plain browser", () => {
  it("boots without errors and shows the product name", async () => {
    const { page, errors, close } = await openPage("tests/browser/pages/boot.html");
    await page.waitForSelector("#product-name");
    expect(await page.textContent("#product-name")).toBe("Quorvale");
    expect(errors).toEqual([]);
    await close();
  });
});
