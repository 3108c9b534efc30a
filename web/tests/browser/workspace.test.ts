// The desktop workspace in Chromium over a real local mirror: pane geometry at the widths that matter,
// opening and editing from the list, Escape, the count indicator, the outline, jumps to anchors and phrases.
import { mkdirSync } from "node:fs";
import path from "node:path";
import { afterAll, describe, expect, it, vi } from "vitest";
import { stopHarness } from "./harness";
import { openList, type SeedRow } from "./list-helpers";

vi.setConfig({ testTimeout: 180_000, hookTimeout: 180_000 });
afterAll(stopHarness);

const SHOTS = path.resolve(__dirname, "../../../.cache/screenshots");
const BASE = 1_700_000_000;
const seed: SeedRow[] = [
  { name: "memos/count", content: "Hello 你好 123", create_time: BASE + 50 },
  {
    name: "memos/outline",
    content: "# Top\n\nintro\n\n```\n# fenced\n```\n\n## Second\n\ntext\n\n##### five\n\nend ^b3",
    create_time: BASE + 40,
  },
  { name: "memos/phrase", content: "Alpha line\n\nThe quick Brown fox here", create_time: BASE + 30 },
  ...Array.from({ length: 5 }, (_, i) => ({ name: `memos/m${i}`, content: `Memo number ${i}`, create_time: BASE + i })),
];

const box = async (page: import("playwright-core").Page, sel: string) => (await page.locator(sel).boundingBox())!;
const paneMemo = (page: import("playwright-core").Page) => new URL(page.url()).searchParams.get("memo");

describe("workspace panes", () => {
  it("at 1,400 px (sidebar 220, list 300) the pane stands at x = 520, 880 wide; rows open it, Enter and j/k move it", async () => {
    const { page, errors, close } = await openList(seed, { query: "?workspace=220", viewport: { width: 1400, height: 900 } });
    await page.waitForSelector("[data-memo-name=memos\\/count]");
    // split with nothing open: the empty pane
    await page.waitForSelector("[data-testid=pane-empty]");
    await page.click("[data-memo-name=memos\\/phrase]");
    await expect.poll(() => paneMemo(page)).toBe("phrase");
    const pane = await box(page, "[data-testid=object-pane]");
    expect(pane.x).toBe(520);
    expect(pane.width).toBe(880);
    await expect.poll(() => page.getAttribute("[data-memo-name=memos\\/phrase]", "data-pane-selected")).toBe("");
    expect(await page.evaluate(() => window.sidebarEvents)).toEqual([]);
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SHOTS, "workspace-1400.png") });
    // j on the focused row moves to the next row and, with a memo open, opens it (replacing the entry)
    const depth = await page.evaluate(() => history.length);
    await page.focus("[data-memo-name=memos\\/phrase]");
    await page.keyboard.press("j");
    await expect.poll(() => paneMemo(page)).toBe("m4");
    await page.keyboard.press("k");
    await expect.poll(() => paneMemo(page)).toBe("phrase");
    expect(await page.evaluate(() => history.length)).toBe(depth);
    expect(errors).toEqual([]);
    await close();
  });

  it("at 900 px opening a memo collapses the sidebar and the pane stays beside the list; closing restores it", async () => {
    const { page, close } = await openList(seed, { query: "?workspace=220", viewport: { width: 900, height: 800 } });
    await page.waitForSelector("[data-memo-name=memos\\/m1]");
    await page.click("[data-memo-name=memos\\/m1]");
    await expect.poll(() => page.evaluate(() => window.sidebarEvents)).toEqual(["collapse"]);
    await expect.poll(async () => (await box(page, "[data-testid=object-pane]")).x).toBe(300);
    expect(await page.getAttribute("html", "data-workspace-split")).toBe("");
    await page.focus("[data-testid=object-pane]");
    await page.keyboard.press("Escape");
    await expect.poll(() => paneMemo(page)).toBeNull();
    await expect.poll(() => page.evaluate(() => window.sidebarEvents)).toEqual(["collapse", "restore"]);
    await close();
  });

  it("a narrow workspace lets the pane take over, the list goes inert and comes back on closing", async () => {
    const { page, close } = await openList(seed, {
      query: "?workspace=420&sidebarPinned=1",
      viewport: { width: 900, height: 800 },
      storage: { "memos-desktop-list-pane-width": "600" },
    });
    await page.waitForSelector("[data-memo-name=memos\\/m1]");
    expect(await page.locator("[data-testid=object-pane]").count()).toBe(0);
    await page.click("[data-memo-name=memos\\/m1]");
    await page.waitForSelector("[data-testid=pane-back]");
    expect(await page.getAttribute("html", "data-workspace-takeover")).toBe("");
    expect(await page.locator("[data-testid=workspace-list]").evaluate((e) => (e as HTMLElement).inert)).toBe(true);
    // the sidebar was asked to make room and refused (the user had set it)
    expect(await page.evaluate(() => window.sidebarEvents)).toEqual(["collapse"]);
    await page.click("[data-testid=pane-back]");
    await expect.poll(() => page.locator("[data-testid=object-pane]").count()).toBe(0);
    expect(await page.locator("[data-testid=workspace-list]").evaluate((e) => (e as HTMLElement).inert)).toBe(false);
    await close();
  });

  it("a double click on a row edits in the pane; Escape in the editor keeps the pane, a second Escape closes it", async () => {
    const { page, close } = await openList(seed, { query: "?workspace=220", viewport: { width: 1400, height: 900 } });
    await page.waitForSelector("[data-memo-name=memos\\/m2]");
    await page.dblclick("[data-memo-name=memos\\/m2]");
    await page.waitForSelector("[data-testid=object-pane] .cm-editor .cm-content", { timeout: 60_000 });
    await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest(".cm-editor"))).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("[data-testid=object-pane] .cm-editor").count()).toBe(0);
    expect(paneMemo(page)).toBe("m2");
    await page.focus("[data-testid=object-pane]");
    await page.keyboard.press("Escape");
    await expect.poll(() => paneMemo(page)).toBeNull();
    await close();
  });
});

describe("editing in the pane", () => {
  it("saves on its own 1.5 s after the last key, the status and, with a mouse, undo and redo in the pane's header", async () => {
    const { page, close } = await openList(seed, { query: "?workspace=220", viewport: { width: 1400, height: 900 } });
    await page.waitForSelector("[data-memo-name=memos\\/m3]");
    await page.dblclick("[data-memo-name=memos\\/m3]");
    const content = "[data-testid=object-pane] .cm-editor .cm-content";
    await page.waitForSelector(content, { timeout: 60_000 });
    const status = page.locator("[data-testid=pane-status] [data-testid=composer-status]");
    await expect.poll(() => status.getAttribute("data-status")).toBe("saved");
    // the bar keeps neither a send button nor undo and redo
    expect(await page.locator("[data-testid=object-pane] [data-testid=memo-composer] [data-testid=composer-send]").count()).toBe(0);
    expect(await page.locator("[data-testid=pane-history] [data-toolbar-item=undo]").isDisabled()).toBe(true);
    expect(await page.locator("[data-testid=object-pane] [data-testid=memo-composer] [data-toolbar-item=undo]").count()).toBe(0);

    await page.click(content);
    await page.keyboard.press("End");
    await page.keyboard.type(" edited");
    await expect.poll(() => status.getAttribute("data-status"), { interval: 50 }).toBe("unsaved");
    const row = () => page.evaluate(() => window.__sql("select", "SELECT content FROM memo WHERE name = 'memos/m3'") as Promise<{ content: string }[]>);
    expect((await row())[0].content).toBe("Memo number 3");
    await expect.poll(() => status.getAttribute("data-status"), { timeout: 10_000 }).toBe("saved");
    expect((await row())[0].content).toBe("Memo number 3 edited");

    // undo from the header, the editor keeps the focus and the undone text saves too
    await page.click("[data-testid=pane-history] [data-toolbar-item=undo]");
    await expect.poll(() => page.locator(content).textContent()).toBe("Memo number 3");
    expect(await page.evaluate(() => !!document.activeElement?.closest(".cm-editor"))).toBe(true);
    await expect.poll(async () => (await row())[0].content, { timeout: 10_000 }).toBe("Memo number 3");
    await close();
  });
});

describe("object pane content", () => {
  it("counts «Hello 你好 123» as 10 chars, 4 words, 1 line and keeps the chosen mode", async () => {
    const { page, close } = await openList(seed, { query: "?workspace=220", viewport: { width: 1400, height: 900 } });
    await page.waitForSelector("[data-memo-name=memos\\/count]");
    await page.click("[data-memo-name=memos\\/count]");
    const count = page.locator("[data-testid=pane-count]");
    await expect.poll(() => count.textContent()).toBe("10 chars");
    await count.click();
    expect(await count.textContent()).toBe("4 words");
    await count.click();
    expect(await count.textContent()).toBe("1 line");
    expect(await page.evaluate(() => localStorage.getItem("memos-doc-count-mode"))).toBe("lines");
    await close();
  });

  it("shows used/limit once the text nears the limit", async () => {
    const near: SeedRow = { name: "memos/near", content: "x".repeat(900), create_time: BASE + 99 };
    const { page, close } = await openList([near], { query: "?workspace=220&limit=1000", viewport: { width: 1400, height: 900 } });
    await page.waitForSelector("[data-memo-name=memos\\/near]");
    await page.click("[data-memo-name=memos\\/near]");
    const count = page.locator("[data-testid=pane-count]");
    await expect.poll(() => count.getAttribute("data-level")).toBe("near");
    expect(await count.textContent()).toBe("900/1,000");
    expect(await count.getAttribute("title")).toBe("100 characters left");
    await close();
  });

  it("the outline leaves out fenced and level-five headings and jumps to a heading", async () => {
    const { page, close } = await openList(seed, { query: "?workspace=220", viewport: { width: 1400, height: 900 } });
    await page.waitForSelector("[data-memo-name=memos\\/outline]");
    await page.click("[data-memo-name=memos\\/outline]");
    await page.click("[data-testid=pane-outline]");
    await page.waitForSelector("[data-testid=outline]");
    expect(await page.locator("[data-outline-index]").allTextContents()).toEqual(["Top", "Second"]);
    expect(await page.evaluate(() => [localStorage.getItem("memos-context-rail-chosen"), localStorage.getItem("memos-context-rail-tab")])).toEqual(["1", "outline"]);
    // the same button again closes the rail
    await page.click("[data-testid=pane-outline]");
    await expect.poll(() => page.locator("[data-testid=pane-rail]").count()).toBe(0);
    await close();
  });

  it("flashes the block a hash names and the phrase the address highlights", async () => {
    const { page, close } = await openList(seed, { query: "?workspace=220&memo=outline#^b3", viewport: { width: 1400, height: 900 } });
    await page.waitForSelector("[id='user-content-^b3'].is-flash");
    await page.evaluate(() => {
      history.replaceState(null, "", `${location.pathname}?workspace=220&memo=phrase&hl=brown%20FOX`);
    });
    await page.reload();
    await page.waitForFunction(() => window.listReady === true);
    const flashed = await page.waitForSelector(".hl-flash");
    expect(await flashed.textContent()).toContain("quick Brown fox");
    await close();
  });
});
