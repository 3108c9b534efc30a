// The sidebar's tags in headless Chromium against the stand-in: the limit of 8 with "show more", pins, and an
// inline rename that reaches the server (the tag and its children renamed, a longer tag with the same start kept).
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../sync/testing/profile";
import { openPage, stopHarness } from "./harness";
import { goSignedIn } from "./frame-helpers";

let server: RunningServer;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-tags-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  process.env.QV_API_BASE = server.url;
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

async function withMemos(contents: string[]): Promise<{ account: Account; token: string }> {
  const account = await createAccount(server.url);
  const token = await signIn(server.url, account);
  const client = directClient(server.url, token);
  for (const content of contents) await client.createMemo({ memo: { content } });
  return { account, token };
}

async function open(token: string) {
  const opened = await openPage("tests/browser/pages/frame-blank.html", { viewport: { width: 1280, height: 800 } });
  await goSignedIn(opened.page, token, "/");
  await opened.page.waitForSelector("[data-testid=tag-tree] [data-tag]", { timeout: 60_000 });
  return opened;
}

describe("sidebar tags", () => {
  it("shows 8 of ten tags with a button for the other 2, all after it, 8 again after collapsing; a pin moves a tag up", async () => {
    const { token } = await withMemos(Array.from({ length: 10 }, (_, i) => `note #t${i}`));
    const { page, close } = await open(token);
    const shownTags = () => page.$$eval("[data-testid=tag-all] [data-tag]", (rows) => rows.map((r) => r.getAttribute("data-tag")));
    expect(await shownTags()).toHaveLength(8);
    expect(await page.innerText("[data-testid=tag-show-more]")).toBe("Show 2 more");
    await page.click("[data-testid=tag-show-more]");
    expect(await shownTags()).toHaveLength(10);
    await page.click("[data-testid=tag-show-more]");
    expect(await shownTags()).toHaveLength(8);

    await page.click("[data-testid=tag-all] [data-tag=t0]", { button: "right" });
    await page.click("[data-testid=tag-menu] button:has-text('Pin to top')");
    await page.waitForSelector("[data-testid=tag-pinned] [data-tag=t0]");
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("tag-pinned")))!)).toEqual(["t0"]);
    await close();
    // Room for the first page's cold compile on a busy machine.
  }, 240_000);

  it("renames work to job in place: the server's memos follow, #workshop stays, and the list filters by the new name", async () => {
    const { token } = await withMemos(["plan #work/plan", "today #work", "craft #workshop"]);
    const { page, close } = await open(token);
    await page.click("[data-testid=tag-all] [data-tag=work]", { button: "right" });
    await page.click("[data-testid=tag-menu] button:has-text('Rename')");
    const input = page.locator("[data-tag-rename=work] input");
    expect(await input.evaluate((el: HTMLInputElement) => el.value.slice(el.selectionStart ?? 0, el.selectionEnd ?? 0))).toBe("work");
    await input.fill(" job ");
    await input.press("Enter");

    const client = directClient(server.url, token);
    await expect
      .poll(async () => (await client.listMemos({ pageSize: 10 })).memos.map((m) => m.content).sort(), { timeout: 20_000 })
      .toEqual(["craft #workshop", "plan #job/plan", "today #job"]);
    await page.waitForFunction(() => new URLSearchParams(location.search).get("filter") === "tagSearch:job", undefined, { timeout: 20_000 });
    await page.waitForSelector("[data-testid=tag-all] [data-tag=job]", { timeout: 20_000 });
    await close();
  });

  it("a rename to a lone slash or to the same name does nothing", async () => {
    const { token } = await withMemos(["a #keep"]);
    const { page, close } = await open(token);
    for (const typed of ["/", "keep"]) {
      await page.click("[data-testid=tag-all] [data-tag=keep]", { button: "right" });
      await page.click("[data-testid=tag-menu] button:has-text('Rename')");
      await page.locator("[data-tag-rename=keep] input").fill(typed);
      await page.locator("[data-tag-rename=keep] input").press("Enter");
    }
    await page.waitForTimeout(500);
    expect((await directClient(server.url, token).listMemos({ pageSize: 10 })).memos.map((m) => m.content)).toEqual(["a #keep"]);
    expect(await page.evaluate(() => location.search)).toBe("");
    await close();
  });
});
