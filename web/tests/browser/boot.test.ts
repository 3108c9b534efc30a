import { afterAll, describe, expect, it } from "vitest";
import { stopHarness } from "./harness";
import { openFrame, waitForApp } from "./frame-helpers";

afterAll(stopHarness);

describe("front end in a plain browser", () => {
  it("boots without errors and lands signed out on the sign-in route", async () => {
    // The server never answers here; a signed-out page must not need it to show sign-in.
    const { page, errors, close } = await openFrame("/");
    await waitForApp(page);
    await page.waitForFunction(() => location.pathname === "/auth");
    expect(await page.title()).toBe("quorvale");
    expect(errors).toEqual([]);
    await close();
  });
});
