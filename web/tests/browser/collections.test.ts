// The collections view of the home list in Chromium, over a real local mirror: the entry, the rows, the name
// dialog creating one (the server stands in through the page), opening a collection and coming back.
import { afterAll, describe, expect, it, vi } from "vitest";
import { Visibility } from "@quorvale/proto";
import { stopHarness } from "./harness";
import { cardNames, openList, type SeedRow } from "./list-helpers";

vi.setConfig({ testTimeout: 180_000, hookTimeout: 180_000 });

afterAll(stopHarness);

const BASE = 1_700_000_000;
const memos: SeedRow[] = [
  { name: "memos/m1", content: "River notes", create_time: BASE },
  { name: "memos/m2", content: "Bridge notes", create_time: BASE + 60 },
];
const collection = (name: string, content: string, t: number): SeedRow => ({ name, content, create_time: t, payload: { collection: true } });
const trip = collection("memos/c1", "### Trip\n[[memo:m1]]\n[[memo:m2]] [[memo:m1]]", BASE + 120);
const blank = collection("memos/c2", "### Someday", BASE + 180);

const toasts = (page: import("playwright-core").Page, kind: "success" | "error") =>
  page.locator(`[role=status][data-toast-kind=${kind}] > span`).allTextContents();

describe("collections list", () => {
  it("the entry switches the home list to the collections and back; rows count cards and say when one was last added", async () => {
    const { page, errors, close } = await openList([...memos, trip, blank]);
    await page.waitForSelector("[data-memo-name=memos\\/m1]");
    // the home list leaves collections out
    expect(await cardNames(page)).toEqual(["memos/m2", "memos/m1"]);
    await page.click("[data-testid=collections-entry]");
    await expect.poll(() => new URL(page.url()).searchParams.get("view")).toBe("collections");
    await expect.poll(() => cardNames(page)).toEqual(["memos/c2", "memos/c1"]);
    await expect.poll(() => page.locator("[data-testid=collections-count]").textContent()).toBe("2 collections");
    const metas = await page.locator("[data-testid=collection-row-meta]").allTextContents();
    expect(metas[0]).toBe("0 cards");
    expect(metas[1]).toMatch(/^2 cards · last added .*2023/);
    // no new-memo menu and no search in the collections
    expect(await page.locator("[data-testid=search-toggle]").count()).toBe(0);
    expect(await page.locator("[data-topbar-search]").count()).toBe(0);
    await page.click("[data-testid=collections-entry]");
    await expect.poll(() => new URL(page.url()).searchParams.get("view")).toBeNull();
    await expect.poll(() => cardNames(page)).toEqual(["memos/m2", "memos/m1"]);
    expect(errors).toEqual([]);
    await close();
  });

  it("with no collections says so", async () => {
    const { page, close } = await openList(memos, { query: "?view=collections" });
    await expect.poll(() => page.locator("[data-testid=memo-list-empty]").textContent()).toBe("No collections yet");
    await expect.poll(() => page.locator("[data-testid=collections-count]").textContent()).toBe("0 collections");
    await close();
  });

  it("the name dialog creates a private collection with the trimmed name, and keeps the name when the server refuses", async () => {
    const { page, db, errors, close } = await openList([...memos, blank], { query: "?view=collections" });
    await page.waitForSelector("[data-testid=collection-row]");
    await page.click("[data-testid=collection-new]");
    const dialog = page.locator("[data-testid=collection-name-dialog]");
    const input = dialog.locator("input");
    expect(await input.getAttribute("placeholder")).toBe("Name this collection");
    const submit = dialog.locator("button[type=submit]");
    await input.fill("   ");
    expect(await submit.isDisabled()).toBe(true);

    await input.fill("a fail");
    await input.press("Enter");
    await expect.poll(() => toasts(page, "error")).toEqual(["Could not create the collection"]);
    expect(await input.inputValue()).toBe("a fail");
    expect(await dialog.count()).toBe(1);

    await input.fill("  Reading list ");
    await input.press("Enter");
    await expect.poll(() => toasts(page, "success")).toEqual(["Collection “Reading list” created"]);
    expect(await dialog.count()).toBe(0);
    const sent = await page.evaluate(() => window.serverCreated);
    expect(sent[1]).toEqual({ content: "### Reading list", collection: true, visibility: Visibility.PRIVATE });
    // the server's answer lands in the mirror and the list shows it
    await expect.poll(() => cardNames(page)).toContain("memos/new2");
    await expect.poll(() => page.locator("[data-testid=collections-count]").textContent()).toBe("2 collections");
    expect(db.raw.prepare("SELECT payload FROM memo WHERE name = 'memos/new2'").get()).toEqual({ payload: expect.stringContaining('"collection":true') });
    expect(errors.filter((e) => !e.includes("refused"))).toEqual([]);
    await close();
  });

  it("a row opens its collection, which leads back to the list", async () => {
    const { page, close } = await openList([...memos, trip], { query: "?view=collections" });
    await page.click("[data-testid=collection-row]");
    await expect.poll(() => new URL(page.url()).searchParams.get("collection")).toBe("c1");
    await expect.poll(() => page.locator("[data-testid=collection-title]").textContent()).toBe("Trip");
    // the members in list order, newest first, each once
    await expect.poll(() => page.locator("[data-testid=collection-members] [data-memo-name]").evaluateAll((els) => els.map((e) => e.getAttribute("data-memo-name")))).toEqual(["memos/m2", "memos/m1"]);
    expect(await page.locator("[data-testid=collection-count]").textContent()).toBe("2 cards");
    await page.click("[data-testid=collection-back]");
    await expect.poll(() => new URL(page.url()).searchParams.get("collection")).toBeNull();
    expect(new URL(page.url()).searchParams.get("view")).toBe("collections");
    await page.waitForSelector("[data-testid=collection-row]");
    await close();
  });

  it("pages through a collection's members, and the search inside it narrows them until closed or another collection opens", async () => {
    const parts: SeedRow[] = Array.from({ length: 20 }, (_, i) => ({ name: `memos/p${i}`, content: i % 5 === 0 ? `Bridge part ${i}` : `Plain part ${i}`, create_time: BASE + 1000 + i * 60 }));
    const outsider: SeedRow = { name: "memos/x1", content: "Bridge outside the collection", create_time: BASE + 9000 };
    const big = collection("memos/c3", `### Big\n${parts.map((m) => `[[memo:${m.name.slice(6)}]]`).join("\n")}`, BASE + 300);
    const one = collection("memos/c4", "### Single\n[[memo:m1]]", BASE + 400);
    const { page, errors, close } = await openList([...memos, ...parts, outsider, big, one], { query: "?view=collections&collection=c3" });
    const members = page.locator("[data-testid=collection-members]");
    const shown = () => members.locator("[data-memo-name]").evaluateAll((els) => els.map((e) => e.getAttribute("data-memo-name")));
    await members.locator("[data-memo-name]").first().waitFor();
    expect(await page.locator("[data-testid=collection-count]").textContent()).toBe("20 cards");
    // scrolling to the end loads the pages after the first; every member shows once, newest first
    const seen: string[] = [];
    const scroller = members.locator("[data-testid=memo-list-scroll]");
    // a screen at a time, so that the virtual list mounts every row on the way
    for (let i = 0; i < 40; i++) {
      for (const n of await shown()) if (n && !seen.includes(n)) seen.push(n);
      const atEnd = await scroller.evaluate((e) => e.scrollTop + e.clientHeight >= e.scrollHeight - 1);
      if (atEnd && (await members.locator("[data-testid=memo-list-end]").count())) break;
      await scroller.evaluate((e) => e.scrollBy(0, e.clientHeight / 2));
      await page.waitForTimeout(150);
    }
    expect(await members.locator("[data-testid=memo-list-end]").textContent()).toBe("20 notes in total");
    expect(seen).toEqual(parts.map((m) => m.name).reverse());

    await page.click("[data-testid=collection-search-toggle]");
    const field = page.locator("[data-testid=collection-search]");
    expect(await field.getAttribute("placeholder")).toBe("Search in this collection");
    await field.fill('  Bridge  ');
    // only members hold the text; the memo outside the collection stays out
    await expect.poll(shown).toEqual(["memos/p15", "memos/p10", "memos/p5", "memos/p0"]);
    expect(await members.locator("[data-testid=memo-list-end]").textContent()).toBe("4 notes in total");
    await field.fill('Bridge "quoted\\');
    await expect.poll(() => members.locator("[data-testid=memo-list-empty]").count()).toBe(1);
    await field.press("Escape");
    expect(await field.count()).toBe(0);
    await expect.poll(async () => (await shown())[0]).toBe("memos/p19");

    // a query left in one collection does not follow into another, nor back
    await page.click("[data-testid=collection-search-toggle]");
    await page.locator("[data-testid=collection-search]").fill("Bridge");
    await expect.poll(shown).toEqual(["memos/p15", "memos/p10", "memos/p5", "memos/p0"]);
    await page.click("[data-testid=collection-back]");
    await page.locator("[data-testid=collection-row][data-memo-name=memos\\/c4]").click();
    await expect.poll(() => page.locator("[data-testid=collection-title]").textContent()).toBe("Single");
    await expect.poll(shown).toEqual(["memos/m1"]);
    expect(await page.locator("[data-testid=collection-count]").textContent()).toBe("1 card");
    expect(await page.locator("[data-testid=collection-search]").count()).toBe(0);
    await page.click("[data-testid=collection-back]");
    await page.locator("[data-testid=collection-row][data-memo-name=memos\\/c3]").click();
    await expect.poll(async () => (await shown())[0]).toBe("memos/p19");
    expect(errors).toEqual([]);
    await close();
  });
});
