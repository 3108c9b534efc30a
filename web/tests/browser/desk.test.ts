// The writing desk in a browser against the stand-in's compose service: the materials panel (count, search,
// sort by source, picks kept without a refetch, adding a card) and the selection assists (which buttons, a
// streamed counterexample adopted under the passage's line, a passage that moved or repeats, a cut stream).
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn } from "../sync/testing/profile";
import { openPage, routeToStandIn, stopHarness } from "./harness";

let server: RunningServer;
let dataDir: string;
let page: Page;
let close: () => Promise<void>;
let token: string;
const materialRequests: string[] = [];
const uid = (name: string) => name.slice("memos/".length);
let paper = "";
let cardA = "";
let cardB = "";

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-desk-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  token = await signIn(server.url, await createAccount(server.url));
  const memos = directClient(server.url, token);
  cardA = uid((await memos.createMemo({ memo: { content: "a\nrivers rise #water" } })).name);
  cardB = uid((await memos.createMemo({ memo: { content: "b\ndams hold #water" } })).name);
  const source = uid((await memos.createMemo({ memo: { content: "# On water\nthe source card #water" } })).name);
  const opened = await fetch(`${server.url}/api/v1/compose/drafts`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify({ sourceUid: source }),
  });
  paper = uid(((await opened.json()) as { name: string }).name);

  ({ page, close } = await openPage("tests/browser/pages/desk.html"));
  await routeToStandIn(page, "**/api/v1/compose/**", server.url, token, {
    seen: (request) => {
      const url = new URL(request.url());
      if (url.pathname.endsWith("/materials")) materialRequests.push(url.searchParams.get("memoUid") ?? "");
    },
  });
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
  await page.evaluate(
    (list) => window.desk.seed(list),
    [
      { uid: cardA, content: "a\nrivers rise #water" },
      { uid: cardB, content: "b\ndams hold #water" },
    ],
  );
}, 120_000);

afterAll(async () => {
  await close?.();
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

const rowUids = () => page.$$eval("[data-testid=material-row]", (els) => els.map((e) => (e as HTMLElement).dataset.uid));
const count = () => page.textContent("[data-testid=materials-count]");
const scripted = (materials: Array<{ uid: string; label: string }>, title = "Water", collection = true) =>
  server.testing.ai.next("/api/v1/compose/materials", {
    status: 200,
    body: { sourceUid: "src", sourceTitle: title, sourceIsCollection: collection, materials: materials.map((m) => ({ ...m, via: "tag" })) },
  });

describe("materials panel", () => {
  it("lists the paper's materials, keeps picks without a refetch on reopening", async () => {
    await page.evaluate(({ paper }) => window.desk.mount(paper, "# Paper\n"), { paper });
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=material-row]").length === 2);
    expect(await rowUids()).toEqual([cardA, cardB]);
    expect(await count()).toBe("2");
    expect(await page.textContent("[data-testid=materials-source]")).toBe("starting from “On water”");
    expect((await page.evaluate(() => window.desk.state()))?.picked).toEqual([cardA, cardB]);
    // one list request, by the materials' ids
    expect(await page.evaluate(() => window.desk.listFilters.at(-1))).toContain(`uid in ["${cardA}", "${cardB}"]`);

    await page.click(`[data-testid=material-row][data-uid="${cardA}"]`);
    expect((await page.evaluate(() => window.desk.state()))?.picked).toEqual([cardB]);
    await page.evaluate(({ paper }) => (window.desk.unmount(), window.desk.mount(paper, "# Paper\n")), { paper });
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=material-row]").length === 2);
    expect(materialRequests.filter((u) => u === paper)).toHaveLength(1);
    expect(await page.isChecked(`[data-testid=material-row][data-uid="${cardA}"] input`)).toBe(false);
    expect(await page.isChecked(`[data-testid=material-row][data-uid="${cardB}"] input`)).toBe(true);
  });

  it("counts a material whose memo is gone, searches, sorts by source", async () => {
    await page.evaluate(() =>
      window.desk.seed([
        { uid: "x1", content: "Excerpt two QUOTE" },
        { uid: "x2", content: "Excerpt one" },
        { uid: "plain", content: "Plain quote card" },
      ]),
    );
    scripted([
      { uid: "x1", label: "书摘·乙书" },
      { uid: "gone", label: "" },
      { uid: "x2", label: "书摘·甲书" },
      { uid: "plain", label: "#tag" },
    ]);
    await page.evaluate(() => window.desk.mount("paper-2", "# Paper\n"));
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=material-row]").length === 3);
    expect(await count()).toBe("4");
    expect(await rowUids()).toEqual(["x1", "x2", "plain"]);
    expect(await page.textContent("[data-testid=materials-source]")).toBe("from the collection “Water”");

    await page.click("[data-testid=materials-sort]");
    expect(await rowUids()).toEqual(["plain", "x2", "x1"]);
    expect(await page.getAttribute("[data-testid=materials-sort]", "aria-pressed")).toBe("true");

    await page.click("[data-testid=materials-search-toggle]");
    await page.keyboard.type(" quote ");
    expect(await rowUids()).toEqual(["plain", "x1"]);
    await page.keyboard.press("Escape");
    expect(await page.$("[data-testid=materials-search]")).toBeNull();
    expect(await rowUids()).toEqual(["plain", "x2", "x1"]);
  });

  it("adds a card by hand, never one already listed, and none past 30", async () => {
    await page.evaluate(() => window.desk.seed([{ uid: "extra", content: "Extra water card" }]));
    await page.evaluate(({ paper }) => window.desk.mount(paper, "# Paper\n"), { paper });
    await page.click("[data-testid=materials-add]");
    await page.fill("[data-testid=desk-add-card] input", "water");
    await page.waitForSelector("[data-testid=desk-add-card] button[data-uid=extra]");
    expect(await page.$$eval("[data-testid=desk-add-card] button[data-uid]", (els) => els.map((e) => (e as HTMLElement).dataset.uid))).toEqual(["extra"]);
    await page.click("[data-testid=desk-add-card] button[data-uid=extra]");
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=material-row]").length === 3);
    expect((await page.evaluate(() => window.desk.state()))?.materials.at(-1)).toEqual({ uid: "extra", via: "manual", label: "" });

    scripted(Array.from({ length: 30 }, (_, i) => ({ uid: `m${i}`, label: "" })));
    await page.evaluate(() => window.desk.mount("paper-30", "# Paper\n"));
    await page.waitForFunction(() => document.querySelector("[data-testid=materials-count]")?.textContent === "30");
    expect(await page.isDisabled("[data-testid=materials-add]")).toBe(true);
  });
});

/** Selects [from, to) of the editor text the way a user's key-up would end it. */
async function select(from: number, to: number): Promise<void> {
  await page.evaluate(
    ([f, t]) => {
      window.desk.actions.focus();
      window.desk.actions.setCursorPosition(f, t);
      document.dispatchEvent(new KeyboardEvent("keyup", { key: "Shift" }));
    },
    [from, to],
  );
}

const text = () => page.evaluate(() => window.desk.actions.getContent());

describe("selection assists", () => {
  const doc = "# Paper\nThe passage sits here.\nNext line.";
  const at = doc.indexOf("passage");

  async function open(content: string, picks: "all" | "none") {
    await page.evaluate(({ paper, content }) => window.desk.mount(paper, content), { paper, content });
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=material-row]").length >= 2);
    await page.evaluate(
      ([picks, a, b]) => {
        const s = window.desk.state()!;
        for (const u of [a, b]) {
          const on = s.picked.includes(u!);
          if ((picks === "all") !== on) document.querySelector<HTMLElement>(`[data-testid=material-row][data-uid="${u}"]`)!.click();
        }
      },
      [picks, cardA, cardB],
    );
  }

  it("shows nothing for blank text, only rephrase without picks", async () => {
    await open("# Paper\nwords    here", "none");
    const spaces = "# Paper\nwords".length;
    await select(spaces, spaces + 4);
    await page.waitForTimeout(50);
    expect(await page.$("[data-testid=assist-popover]")).toBeNull();
    await select(8, 13);
    await page.waitForSelector("[data-testid=assist-popover]");
    const enabled = await page.$$eval("[data-testid=assist-popover] button[data-action]", (els) =>
      els.map((e) => `${(e as HTMLElement).dataset.action}:${(e as HTMLButtonElement).disabled ? "off" : "on"}`),
    );
    expect(enabled).toEqual(["expand:off", "rephrase:on", "counter:off", "cite:off"]);
  });

  it("streams a counterexample and adopts it as a quote under the passage's line, after an edit elsewhere too", async () => {
    await open(doc, "all");
    await select(at, at + "passage".length);
    await page.click("[data-testid=assist-popover] button[data-action=counter]");
    await page.waitForSelector("[data-testid=assist-answer][data-status=done]");
    expect(await page.textContent("[data-testid=assist-answer]")).toBe("a\nb");
    expect(await page.$("[data-testid=assist-popover] [data-testid=ai-generated-notice]")).not.toBeNull();
    // an edit before the passage moves it
    await page.evaluate(() => {
      window.desk.actions.setCursorPosition(0, 0);
      window.desk.actions.insertText("Intro\n");
    });
    await page.click("[data-testid=assist-adopt]");
    expect(await text()).toBe("Intro\n# Paper\nThe passage sits here.\n\n> a\n> b\nNext line.");
    expect(await page.$("[data-testid=assist-popover]")).toBeNull();
  });

  it("refuses to adopt when the passage now occurs twice", async () => {
    await open(doc, "all");
    await select(at, at + "passage".length);
    await page.click("[data-testid=assist-popover] button[data-action=counter]");
    await page.waitForSelector("[data-testid=assist-answer][data-status=done]");
    await page.evaluate(() => {
      window.desk.actions.setCursorPosition(0, 0);
      window.desk.actions.insertText("passage\n");
    });
    const before = await text();
    await page.click("[data-testid=assist-adopt]");
    await page.waitForFunction(() => window.desk.toasts().includes("That passage changed while this was running. Select it again to adopt."));
    expect(await text()).toBe(before);
  });

  it("a cut stream shows the failure and leaves the text unchanged", async () => {
    await open(doc, "all");
    await select(at, at + "passage".length);
    server.testing.ai.next("/api/v1/compose/assist", { cutAfter: 1 });
    await page.click("[data-testid=assist-popover] button[data-action=counter]");
    await page.waitForSelector("[data-testid=assist-answer][data-status=error]");
    expect(await page.textContent("[data-testid=assist-answer]")).toBe("Couldn't reach the server. Check your connection and try again.");
    expect(await page.$("[data-testid=assist-adopt]")).toBeNull();
    expect(await text()).toBe(doc);
    // closing drops the answer (the passage, still selected, offers the buttons again)
    await page.click("[data-testid=assist-discard]");
    expect(await page.$("[data-testid=assist-answer]")).toBeNull();
  });
});
