// useWalkIndex in Chromium: its states, a failed reload that keeps the older index, and the reload that a
// refresh of the memo lists asks for 1.5 s later.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let errors: string[];
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/walk-hook.html"));
  await page.waitForFunction(() => window.ready === true, undefined, { timeout: 60_000 }).catch((e) => {
    throw new Error(`${e}; page errors: ${errors.join(" | ")}`);
  });
});
afterAll(async () => {
  await close();
  await stopHarness();
});

const last = () => page.evaluate(() => window.seen[window.seen.length - 1]);

describe("useWalkIndex", () => {
  it("loads, keeps the older index when a reload fails, and reloads after a list refresh", async () => {
    await page.waitForFunction(() => document.getElementById("state")?.textContent === "ready");
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => [window.reads, window.builds])).toEqual([1, 1]);
    expect(await page.evaluate(() => window.seen)).toEqual([
      { state: "loading", ids: [] },
      { state: "ready", ids: ["a", "b"] },
    ]);

    // A failed build of a new corpus leaves the older index on screen.
    await page.evaluate(() => {
      window.nextCorpus = ["a", "b", "c"];
      window.failBuild = true;
      window.retry();
    });
    await page.waitForFunction(() => window.builds === 2, undefined, { timeout: 5000 }).catch(async (e) => {
      throw new Error(`${e}; ${await page.evaluate(() => JSON.stringify({ b: window.builds, r: window.reads, s: window.seen }))}; ${errors.join(" | ")}`);
    });
    await page.waitForTimeout(200);
    expect(await last()).toEqual({ state: "ready", ids: ["a", "b"] });

    // A refresh of the memo lists reloads 1.5 s later, reading the corpus afresh.
    await page.evaluate(() => {
      window.failBuild = false;
      window.refreshList();
    });
    const readsAfterRefresh = await page.evaluate(() => window.reads);
    await page.waitForTimeout(800);
    expect(await page.evaluate(() => window.reads)).toBe(readsAfterRefresh);
    await page.waitForFunction(() => window.seen[window.seen.length - 1].ids.length === 3, undefined, { timeout: 5000 });
    expect(await last()).toEqual({ state: "ready", ids: ["a", "b", "c"] });

    // An empty corpus clears the index.
    await page.evaluate(() => {
      window.nextCorpus = [];
      window.retry();
    });
    await page.waitForFunction(() => document.getElementById("state")?.textContent === "empty");
    expect(await last()).toEqual({ state: "empty", ids: [] });

    // Failing with no index loaded is "failed"; a retry that works recovers.
    await page.evaluate(() => {
      window.nextCorpus = "offline";
      window.retry();
    });
    await page.waitForFunction(() => document.getElementById("state")?.textContent === "failed");
    await page.evaluate(() => {
      window.nextCorpus = ["z"];
      window.retry();
    });
    await page.waitForFunction(() => document.getElementById("state")?.textContent === "ready");
    expect(await last()).toEqual({ state: "ready", ids: ["z"] });
    expect(errors.filter((e) => !e.includes("[walk]"))).toEqual([]);
  });
});
