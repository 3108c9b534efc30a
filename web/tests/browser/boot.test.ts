import { afterAll, describe, expect, it } from "vitest";
import { openPage, stopHarness } from "./harness";

afterAll(stopHarness);

describe("front end in a plain browser", () => {
  it("boots without errors and lands signed out on the sign-in route", async () => {
    const { page, errors, close } = await openPage("");
    await page.waitForSelector("[data-testid=page-sign-in]");
    expect(new URL(page.url()).pathname).toBe("/auth");
    expect(await page.title()).toBe("quorvale");
    expect(errors).toEqual([]);
    await close();
  });
});
