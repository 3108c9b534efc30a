// The daily review's settings section in headless Chromium against the stand-in: what each scope, tag,
// range and goal change sends.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createClient } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { UserService } from "@quorvale/proto";
import { createAccount, signIn, type Account } from "../sync/testing/profile";
import { openPage, stopHarness } from "./harness";
import { goSignedIn } from "./frame-helpers";

let server: RunningServer;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-review-settings-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  process.env.QV_API_BASE = server.url;
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

/** The section on the settings page, signed in as a fresh account with `general` stored first. */
async function open(general: Record<string, unknown> = {}) {
  const account: Account = await createAccount(server.url);
  const token = await signIn(server.url, account);
  const users = createClient(
    UserService,
    createConnectTransport({ baseUrl: server.url, httpVersion: "1.1", interceptors: [(next) => (req) => (req.header.set("Authorization", `Bearer ${token}`), next(req))] }),
  );
  await users.updateUserSetting({
    setting: { name: `${account.user}/settings/GENERAL`, value: { case: "generalSetting", value: { timezone: Intl.DateTimeFormat().resolvedOptions().timeZone, ...general } } },
    updateMask: { paths: ["timezone", ...Object.keys(general).map((k) => k.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`))] },
  });
  const opened = await openPage("tests/browser/pages/frame-blank.html", { viewport: { width: 1280, height: 800 } });
  const { page } = opened;
  const writes: { mask: string; setting: Record<string, unknown> }[] = [];
  page.on("request", (r) => {
    if (!r.url().includes("UserService/UpdateUserSetting")) return;
    const body = JSON.parse(r.postData() ?? "{}") as { updateMask?: string; setting?: { generalSetting?: Record<string, unknown> } };
    writes.push({ mask: body.updateMask ?? "", setting: body.setting?.generalSetting ?? {} });
  });
  await goSignedIn(page, token, "/setting?section=daily-review");
  await page.waitForSelector("[data-testid=daily-review-section]", { timeout: 60_000 });
  return { ...opened, writes };
}

const toastText = (page: Page) => page.locator("[data-testid=toaster] [role=status] > span").last().innerText();
const value = (page: Page, row: string) => page.innerText(`[data-testid=${row}-value]`);

describe("daily review section", () => {
  it("choosing include under all opens the tag picker and sends nothing; closing it empty goes back to all with the notice", async () => {
    const { page, writes, close } = await open();
    await page.click("[data-testid=review-scope-row]");
    await page.click("[data-testid=choice-include]");
    await page.waitForSelector("[data-testid=review-tag-picker]");
    expect(await value(page, "review-scope-row")).toBe("Only these tags");
    expect(await value(page, "review-tags-row")).toBe("None chosen");
    await page.keyboard.press("Escape");
    await page.waitForSelector("[data-testid=review-tag-picker]", { state: "detached" });
    expect(await toastText(page)).toBe("Choose at least one tag; the scope is back to all notes");
    expect(await value(page, "review-scope-row")).toBe("All notes");
    await page.waitForTimeout(400);
    expect(writes).toEqual([]);
    await close();
  });

  it("committing the stored tags sends nothing; an emptied choice sends the default filter; include to exclude sends the scope alone", async () => {
    const { page, writes, close } = await open({ reviewScope: "include", reviewTags: ["Work"] });
    expect(await value(page, "review-tags-row")).toBe("Work");
    await page.click("[data-testid=review-tags-row]");
    await page.click("[data-testid=review-tags-done]");
    await page.waitForSelector("[data-testid=review-tag-picker]", { state: "detached" });
    await page.waitForTimeout(400);
    expect(writes).toEqual([]);
    await page.click("[data-testid=review-tags-row]");
    await page.click("[data-testid=review-tag-Work]");
    await page.click("[data-testid=review-tags-done]");
    await expect.poll(() => writes.length).toBe(1);
    // Empty values are left out of the JSON on the wire; the mask names both.
    expect(writes[0]!.mask).toBe("reviewScope,reviewTags");
    expect(writes[0]!.setting.reviewTags ?? []).toEqual([]);
    expect(writes[0]!.setting.reviewScope ?? "").toBe("");
    expect(await toastText(page)).toBe("Choose at least one tag; the scope is back to all notes");
    expect(await value(page, "review-scope-row")).toBe("All notes");
    await close();

    const second = await open({ reviewScope: "include", reviewTags: ["Work"] });
    await second.page.click("[data-testid=review-scope-row]");
    await second.page.click("[data-testid=choice-exclude]");
    await expect.poll(() => second.writes.length).toBe(1);
    expect(second.writes[0]).toEqual({ mask: "reviewScope", setting: { reviewScope: "exclude" } });
    await second.page.waitForSelector("[data-testid=saved-mark]");
    expect(await value(second.page, "review-tags-row")).toBe("Work");
    await second.close();
  });

  it("the goal dialog stays within 1 and 50 and sends the goal once", async () => {
    const { page, writes, close } = await open({ reviewDailyGoal: 49 });
    expect(await value(page, "review-goal-row")).toBe("49 cards");
    await page.click("[data-testid=review-goal-row]");
    await page.click("[data-testid=review-goal-plus]");
    expect(await page.isDisabled("[data-testid=review-goal-plus]")).toBe(true);
    expect(await page.innerText("[data-testid=review-goal-value]")).toBe("50 cards");
    await page.click("[data-testid=review-goal-done]");
    await expect.poll(() => writes.length).toBe(1);
    expect(writes[0]).toEqual({ mask: "reviewDailyGoal", setting: { reviewDailyGoal: 50 } });
    await page.waitForSelector("[data-testid=review-goal-dialog]", { state: "detached" });
    await page.click("[data-testid=review-goal-row]");
    for (let i = 0; i < 55; i++) {
      if (await page.isDisabled("[data-testid=review-goal-minus]")) break;
      await page.click("[data-testid=review-goal-minus]");
    }
    expect(await page.innerText("[data-testid=review-goal-value]")).toBe("1 card");
    expect(await page.isDisabled("[data-testid=review-goal-minus]")).toBe(true);
    await close();
  });
});
