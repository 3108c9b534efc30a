// The composer's AI menu against the stand-in's fake AI: the scope hint, polish landing with an inline
// difference (or refused when the target changed meanwhile), tag recommendation into the first line with the
// AI mark.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn } from "../sync/testing/profile";
import { openPage, routeToStandIn, stopHarness } from "./harness";

let server: RunningServer;
let dataDir: string;
let page: Page;
let close: () => Promise<void>;
let token: string;
let hold: Promise<void> | null = null;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-composer-ai-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  token = await signIn(server.url, await createAccount(server.url));
  // The AI item sits on the bar only without a mouse.
  ({ page, close } = await openPage("tests/browser/composer-page.html", { touch: true }));
  await routeToStandIn(page, "**/api/v1/ai/**", server.url, token, { answered: async () => void (await hold) });
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 120_000);

afterAll(async () => {
  await close?.();
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

const text = () => page.evaluate(() => window.page.actions.current!.getContent());

let memoCount = 0;
/** A memo of its own for each case: an edited one would come back as its draft. */
async function mount(content: string): Promise<void> {
  const name = `memos/ai${++memoCount}`;
  await page.evaluate(
    ([name, content]) => {
      window.page.unmount();
      window.page.seed(name!, content!);
      window.page.mount({ memoName: name, autosaveOnly: true });
    },
    [name, content],
  );
  await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
  await page.waitForFunction((c) => window.page.actions.current?.getContent() === c, content);
}

async function openMenu(): Promise<string> {
  await page.click("[data-testid=toolbar-ai]");
  return (await page.textContent("[data-testid=ai-polish-scope]")) ?? "";
}

describe("AI menu", () => {
  it("names the scope with its count of visible characters", async () => {
    await mount("a b\nc");
    await page.click(".cm-content");
    expect(await openMenu()).toBe("Whole note · 3 chars");
    await page.click("[data-testid=toolbar-ai]");
    await page.evaluate(() => window.page.actions.current!.setCursorPosition(0, 3));
    expect(await openMenu()).toBe("Selection · 2 chars");
    // the editor kept the focus
    expect(await page.evaluate(() => window.page.actions.current!.isFocused())).toBe(true);
  });

  it("polish lands with an inline difference and the AI mark", async () => {
    await mount("the the  plan is good");
    await openMenu();
    await page.click("[data-testid=ai-polish]");
    await page.waitForFunction(() => window.page.toasts().includes("Polished · tap to keep"));
    expect(await text()).toBe("---\nai: generated\n---\n\nthe plan is good");
    expect(await page.textContent(".cm-diff-del")).toBe("the the  plan is good");
  });

  it("polish refuses when the target changed while it ran", async () => {
    await mount("a  b");
    let release = () => {};
    hold = new Promise((r) => (release = r));
    await openMenu();
    await page.click("[data-testid=ai-polish]");
    await page.evaluate(() => {
      window.page.actions.current!.setCursorPosition(1);
      window.page.actions.current!.insertText("!");
    });
    release();
    hold = null;
    await page.waitForFunction(() => window.page.toasts().includes("The note changed while polishing — nothing was overwritten. Please try again."));
    expect(await text()).toBe("a!  b");
  });

  it("tag recommendation writes the first line and the AI mark", async () => {
    await mount("Gardening notes\nabout tomatoes");
    await openMenu();
    await page.click("[data-testid=ai-tag-recommend]");
    await page.waitForFunction(() => window.page.actions.current!.getContent().startsWith("---"));
    expect(await text()).toBe("---\nai: generated\n---\n\n#Gardening #tomatoes #about\nGardening notes\nabout tomatoes");
  });
});

describe("tag recommendation dialog", () => {
  it("offers no tag the memo has in another case, and saves the chosen ones with the AI mark", async () => {
    await page.evaluate(() => {
      window.page.unmount();
      window.page.seed("memos/tagged", "#gardening\nGardening notes about tomatoes");
      window.page.mountTagDialog("memos/tagged", ["gardening"]);
    });
    await page.waitForSelector("[data-testid=recommend-tag]");
    expect(await page.$$eval("[data-testid=recommend-tag]", (els) => els.map((e) => (e as HTMLElement).dataset.tag))).toEqual(["tomatoes", "about"]);
    await page.click("[data-testid=recommend-tag][data-tag=about] input");
    await page.click("[data-testid=recommend-tags-add]");
    await page.waitForFunction(() => window.page.toasts().includes("Added 1 tag"));
    const update = await page.evaluate(() => window.page.calls.filter((c) => c.method === "update" && c.name === "memos/tagged").at(-1));
    expect(await page.evaluate(() => window.page.opened.at(-1))).toEqual(["tag-dialog-closed", "memos/tagged"]);
    expect(update).toMatchObject({ paths: ["content"], content: "---\nai: generated\n---\n\n#gardening #tomatoes\nGardening notes about tomatoes" });
  });
});
