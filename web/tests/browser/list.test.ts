// Memo lists in Chromium, paged from a real local mirror: paging, order, filters and search in the
// address, view settings.
import { mkdirSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it, vi } from "vitest";
import { stopHarness } from "./harness";
import { cardNames, openList, type SeedRow } from "./list-helpers";

// The first page load compiles the renderer's libraries (math, diagrams, highlighting): allow for a slow machine.
vi.setConfig({ testTimeout: 180_000, hookTimeout: 180_000 });

afterAll(stopHarness);

const BASE = 1_700_000_000;
const rows = (n: number, extra: (i: number) => Partial<SeedRow> = () => ({})): SeedRow[] =>
  Array.from({ length: n }, (_, i) => ({ name: `memos/m${i}`, content: `Memo number ${i}`, create_time: BASE + i * 60, ...extra(i) }));

describe("home list", () => {
  it("pages through the mirror, pinned first then newest, and counts the loaded memos at the end", async () => {
    const seed = rows(40, (i) => (i === 3 ? { pinned: 1 } : {}));
    const { page, errors, close } = await openList(seed);
    await page.waitForSelector("[data-memo-name]");
    const first = await cardNames(page);
    expect(first[0]).toBe("memos/m3");
    expect(first.slice(1, 4)).toEqual(["memos/m39", "memos/m38", "memos/m37"]);
    const scroller = page.locator("[data-testid=memo-list-scroll]");
    // scrolling to the end loads the remaining pages of 16
    for (let i = 0; i < 12 && !(await page.locator("[data-testid=memo-list-end]").count()); i++) {
      await scroller.evaluate((e) => e.scrollTo(0, e.scrollHeight));
      await page.waitForTimeout(250);
    }
    expect(await page.locator("[data-testid=memo-list-end]").textContent()).toBe("40 notes in total");
    // only visible rows (plus a few) are mounted
    expect((await cardNames(page)).length).toBeLessThan(30);
    expect(errors).toEqual([]);
    await close();
  });

  it("narrows the list by a search and writes it into the address; removing the chip restores it", async () => {
    const seed = rows(20, (i) => (i % 5 === 0 ? { content: `Needle "quoted" ${i}` } : {}));
    const { page, close } = await openList(seed);
    await page.waitForSelector("[data-memo-name]");
    await page.click("[data-testid=search-toggle]");
    await page.fill("[data-testid=memo-search] input", 'Needle "quoted"');
    await page.keyboard.press("Shift+Enter");
    // the parameter holds factor ":" and the URL-encoded value
    await expect.poll(() => new URL(page.url()).searchParams.get("filter")).toBe("contentSearch:Needle%20%22quoted%22");
    await expect.poll(() => cardNames(page), { timeout: 10_000 }).toEqual(["memos/m15", "memos/m10", "memos/m5", "memos/m0"]);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("memos-recent-searches") ?? "[]"))).toEqual(['Needle "quoted"']);
    await page.click('[aria-label="Remove \\"Needle \\"quoted\\"\\""]');
    await expect.poll(() => new URL(page.url()).searchParams.get("filter")).toBeNull();
    await expect.poll(async () => (await cardNames(page)).slice(0, 2)).toEqual(["memos/m19", "memos/m18"]);
    await close();
  });

  it("applies a quick filter from the filter menu and a tag filter from the address", async () => {
    const seed = rows(12, (i) => ({
      content: i % 3 === 0 ? `code ${i}\n\n\`\`\`js\nx\n\`\`\`` : `plain ${i} #topic${i % 2}`,
      tags: i % 3 === 0 ? [] : [`topic${i % 2}`],
    }));
    const { page, close } = await openList(seed);
    await page.waitForSelector("[data-memo-name]");
    await page.click("[data-testid=filter-menu] > button");
    await page.click("text=Has code");
    await expect.poll(() => new URL(page.url()).searchParams.get("filter")).toBe("property.hasCode:true");
    await expect.poll(() => cardNames(page), { timeout: 10_000 }).toEqual(["memos/m9", "memos/m6", "memos/m3", "memos/m0"]);
    await page.goto(new URL("?filter=tagSearch:topic1", page.url()).href);
    await page.waitForFunction(() => window.listReady === true);
    await expect.poll(() => cardNames(page), { timeout: 10_000 }).toEqual(["memos/m11", "memos/m7", "memos/m5", "memos/m1"]);
    await close();
  });

  it.each([
    ["the user's statistics, tag paths with their prefixes", `?stats=${encodeURIComponent(JSON.stringify({ "work/x": 7, "work/y": 2, far: 4 }))}`, ["#work", "#work/x", "#far", "#work/y"]],
    ["the loaded memos without statistics", "", ["#near", "#other"]],
  ])("offers the most used tags in the search panel from %s", async (_what, query, expected) => {
    const seed = rows(6, (i) => ({ content: `m ${i} #${i < 4 ? "near" : "other"}`, tags: [i < 4 ? "near" : "other"] }));
    const { page, close } = await openList(seed, { query });
    await page.waitForSelector("[data-memo-name]");
    await page.click("[data-testid=search-toggle]");
    await page.focus("[data-testid=memo-search] input");
    await expect.poll(() => page.locator("[data-testid=memo-search] [data-kind=tag]").allTextContents()).toEqual(expected);
    await close();
  });

  it("switches to a timeline with day headers and to masonry lanes, and keeps the choice", async () => {
    const day = 86_400;
    const now = Math.floor(Date.now() / 1000);
    const seed: SeedRow[] = [
      { name: "memos/today", content: "today", create_time: now - 60 },
      { name: "memos/yesterday", content: "yesterday", create_time: now - day - 60 },
      { name: "memos/old", content: "old", create_time: now - 40 * day },
    ];
    const { page, close } = await openList(seed, { viewport: { width: 1400, height: 800 } });
    await page.waitForSelector("[data-memo-name]");
    await page.click("[data-testid=view-menu] > button");
    await page.click("text=Timeline");
    await expect.poll(() => page.locator(".memo-list-group-header").allTextContents()).toHaveLength(3);
    const headers = await page.locator(".memo-list-group-header").allTextContents();
    expect(headers.slice(0, 2)).toEqual(["Today", "Yesterday"]);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("memos-view-setting"))) ?? "{}")).toMatchObject({ layout: "LIST", dateGrouping: true });
    await page.click("[data-testid=view-menu] > button");
    await page.click("text=Masonry");
    await expect.poll(() => page.locator("[data-row-key]").evaluateAll((els) => new Set(els.map((e) => (e as HTMLElement).style.left)).size)).toBeGreaterThan(1);
    await page.reload();
    await page.waitForSelector("[data-memo-name]");
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("memos-view-setting"))) ?? "{}")).toMatchObject({ layout: "MASONRY" });
    await close();
  });

  it("shows the archive's own empty message and its memos only", async () => {
    const seed = rows(3, (i) => (i === 1 ? { state: "ARCHIVED" } : {}));
    const { page, close } = await openList(seed, { query: "?page=archive" });
    await page.waitForSelector("[data-memo-name]");
    expect(await cardNames(page)).toEqual(["memos/m1"]);
    await close();
    const empty = await openList(rows(2), { query: "?page=archive" });
    await empty.page.waitForSelector("[data-testid=memo-list-empty]");
    expect(await empty.page.locator("[data-testid=memo-list-empty]").textContent()).toBe("The recycle bin is empty");
    await empty.close();
  });

  it("says so when restoring everything stops part-way, and lists what moved", async () => {
    const { page, db, close } = await openList(rows(3, () => ({ state: "ARCHIVED" })), { query: "?page=archive" });
    await page.waitForSelector("[data-memo-name]");
    expect((await cardNames(page)).sort()).toEqual(["memos/m0", "memos/m1", "memos/m2"]);
    // the second memo restored can not be written
    const order = await cardNames(page);
    db.raw.exec(`CREATE TRIGGER refuse BEFORE UPDATE OF state ON memo WHEN old.name = '${order[1]}' BEGIN SELECT RAISE(ABORT, 'disk refused the write'); END`);
    await page.click("button[aria-haspopup=menu]:has-text('⋯')");
    await page.click("[role=menuitem]:has-text('Restore all')");
    await expect.poll(() => page.locator("[role=status][data-toast-kind=error] > span").allTextContents()).toEqual(["Something went wrong."]);
    // what was restored before the failure has left the recycle bin; the rest is still there
    await expect.poll(() => cardNames(page)).toEqual(order.slice(1));
    await close();
  });
});

describe("rich memos in the list", () => {
  const RICH: SeedRow[] = [
    { name: "memos/math", create_time: BASE + 500, content: "Euler: $e^{i\\pi} + 1 = 0$\n\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$" },
    { name: "memos/code", create_time: BASE + 400, content: "```ts\nexport function add(a: number, b: number): number {\n  return a + b;\n}\n```" },
    { name: "memos/diagram", create_time: BASE + 300, content: "```mermaid\ngraph LR\n  Draft --> Review --> Publish\n```" },
    { name: "memos/table", create_time: BASE + 200, content: "| Day | Focus | Done |\n|---|---|:-:|\n| Mon | Writing | ✓ |\n| Tue | Review | ✓ |\n| Wed | Reading | |" },
    { name: "memos/tasks", create_time: BASE + 100, content: "Plan #work\n\n- [x] Outline ✅ 2024-01-02\n- [ ] Draft 📅 2001-01-03 ⏫\n- [ ] Publish 🔁 every week 📅 2999-01-01" },
  ];
  const SHOTS = process.env.QV_RENDER_SHOTS ?? path.join(os.tmpdir(), "qv-render-shots");

  it.each(["light", "dark"] as const)("draws math, code, a diagram, a table and tasks (%s)", async (scheme) => {
    mkdirSync(SHOTS, { recursive: true });
    const { page, errors, close } = await openList(RICH, { viewport: { width: 900, height: 1800 }, colorScheme: scheme });
    if (scheme === "dark") await page.evaluate(() => document.documentElement.setAttribute("data-theme", "default-dark"));
    await page.waitForSelector("[data-memo-name=memos\\/tasks]");
    await page.waitForSelector(".mermaid-diagram svg", { timeout: 30_000 });
    await page.waitForSelector("code.hljs .hljs-keyword", { timeout: 30_000 });
    expect(await page.locator(".mermaid-diagram svg").textContent()).toContain("Review");
    expect(await page.locator(".katex").count()).toBe(2);
    expect(await page.locator("table tr").count()).toBe(4);
    expect(await page.locator(".task-chip-overdue").count()).toBe(1);
    expect(await page.locator("style[data-hljs-theme]").getAttribute("data-hljs-theme")).toBe(scheme);
    await page.screenshot({ path: path.join(SHOTS, `list-${scheme}.png`) });
    expect(errors).toEqual([]);
    await close();
  });
});

describe("card menu", () => {
  const row = (db: Awaited<ReturnType<typeof openList>>["db"], name: string) =>
    db.raw.prepare("SELECT state, pinned, deleted_at FROM memo WHERE name = ?").get(name) as { state: string; pinned: number; deleted_at: number } | undefined;
  const menu = async (page: Awaited<ReturnType<typeof openList>>["page"], name: string, item: string) => {
    await page.click(`[data-memo-name="${name}"] .memo-card-header`, { button: "right" });
    await page.click(`[data-testid=memo-context-menu] [data-menu-item=${item}]`);
  };

  it("pins, duplicates and moves a memo to the recycle bin, writing each change to the mirror", async () => {
    const { page, db, errors, close } = await openList(rows(3));
    await page.waitForSelector("[data-memo-name]");
    await menu(page, "memos/m1", "pin");
    await expect.poll(() => row(db, "memos/m1")?.pinned).toBe(1);
    await expect.poll(async () => (await cardNames(page))[0]).toBe("memos/m1");

    await menu(page, "memos/m0", "duplicate");
    await expect.poll(() => (db.raw.prepare("SELECT count(*) AS n FROM memo WHERE content = 'Memo number 0'").get() as { n: number }).n).toBe(2);
    await expect.poll(async () => (await cardNames(page)).length).toBe(4);

    await menu(page, "memos/m2", "archive");
    await expect.poll(() => row(db, "memos/m2")?.state).toBe("ARCHIVED");
    await expect.poll(async () => (await cardNames(page)).includes("memos/m2")).toBe(false);
    // The menu closes after each action.
    expect(await page.locator("[data-testid=memo-context-menu]").count()).toBe(0);
    expect(errors).toEqual([]);
    await close();
  });

  it("edits a memo in place on a double click: saves with the shortcut, leaves with Escape", async () => {
    const { page, db, errors, close } = await openList(rows(2), { viewport: { width: 1200, height: 900 } });
    const content = (name: string) => (db.raw.prepare("SELECT content FROM memo WHERE name = ?").get(name) as { content: string }).content;
    const editor = "[data-memo-name='memos/m1'] [data-testid=memo-composer]:not([data-loading]) .cm-content";
    await page.waitForSelector("[data-memo-name='memos/m1'] .memo-markdown");
    await page.dblclick("[data-memo-name='memos/m1'] .memo-markdown");
    await page.waitForSelector(editor, { timeout: 60_000 });
    await page.click(editor);
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" edited");
    await page.keyboard.press("Control+Enter");
    await expect.poll(() => content("memos/m1"), { timeout: 30_000 }).toBe("Memo number 1 edited");
    await expect.poll(() => page.locator("[data-memo-name='memos/m1'] [data-testid=memo-composer]").count()).toBe(0);
    await expect.poll(() => page.locator("[data-memo-name='memos/m1'] .memo-markdown").textContent()).toContain("Memo number 1 edited");

    await page.dblclick("[data-memo-name='memos/m0'] .memo-markdown");
    const second = "[data-memo-name='memos/m0'] [data-testid=memo-composer]:not([data-loading]) .cm-content";
    await page.waitForSelector(second, { timeout: 60_000 });
    await page.click(second);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("[data-memo-name='memos/m0'] [data-testid=memo-composer]").count()).toBe(0);
    expect(content("memos/m0")).toBe("Memo number 0");
    expect(errors).toEqual([]);
    await close();
  });

  it("copies the link and the identifier, and deletes from the archive only after confirming", async () => {
    const { page, db, close } = await openList(rows(2, (i) => (i === 1 ? { state: "ARCHIVED" } : {})), { query: "?page=archive" });
    await page.evaluate(() => {
      (window as unknown as { copied: string[] }).copied = [];
      Object.defineProperty(navigator, "clipboard", { value: { writeText: async (s: string) => void (window as unknown as { copied: string[] }).copied.push(s) } });
    });
    await page.waitForSelector("[data-memo-name]");
    await menu(page, "memos/m1", "copy-link");
    await menu(page, "memos/m1", "copy-identifier");
    const origin = new URL(page.url()).origin;
    await expect.poll(() => page.evaluate(() => (window as unknown as { copied: string[] }).copied)).toEqual([`${origin}/m/m1`, "m1"]);

    await menu(page, "memos/m1", "delete");
    expect(row(db, "memos/m1")?.state).toBe("ARCHIVED");
    await page.click("[data-testid=memo-delete-confirm]");
    await expect.poll(() => { const r = row(db, "memos/m1"); return !r || r.deleted_at > 0; }).toBe(true);
    await page.waitForSelector("[data-testid=memo-list-empty]");
    await close();
  });
});

describe("virtual list measuring", () => {
  // Memos of many heights, so that a narrower window wraps each of them onto a different number of lines.
  const seed = rows(14, (i) => ({ content: `Memo ${i}: ${"a few words that wrap ".repeat(4 + i * 9)}` }));
  /** Pairs of mounted rows (and the end line) whose boxes overlap, as "a/b" keys; the list is one lane. */
  const overlaps = (page: Awaited<ReturnType<typeof openList>>["page"]) =>
    page.evaluate(() => {
      const boxes = [...document.querySelectorAll<HTMLElement>("[data-row-key], [data-testid=memo-list-end]")].map((e) => {
        const r = e.getBoundingClientRect();
        return { key: e.dataset.rowKey ?? "end", top: r.top, bottom: r.bottom };
      });
      boxes.sort((a, b) => a.top - b.top);
      const bad: string[] = [];
      for (let i = 1; i < boxes.length; i++) if (boxes[i].top < boxes[i - 1].bottom - 0.5) bad.push(`${boxes[i - 1].key}/${boxes[i].key}`);
      return bad;
    });

  it("re-measures every row after the window narrows and widens again: no two rows overlap, the total sits below the last", async () => {
    const { page, errors, close } = await openList(seed, { viewport: { width: 1600, height: 1000 } });
    await page.waitForSelector("[data-testid=memo-list-end]");
    const scroller = page.locator("[data-testid=memo-list-scroll]");
    // Rows draw their content at idle moments and are measured after; a busy machine takes a while, but the
    // list must come right on its own (the fault was a layout that stayed broken).
    const settled = (what: string) => expect.poll(() => overlaps(page), { message: what, timeout: 30_000, interval: 250 }).toEqual([]);
    await settled("at 1,600 px");
    for (const width of [900, 1600, 900, 1600]) {
      await page.setViewportSize({ width, height: 1000 });
      await page.waitForTimeout(300);
      await settled(`at ${width} px, top of the list`);
      await scroller.evaluate((e) => e.scrollTo(0, e.scrollHeight));
      await page.waitForTimeout(300);
      await settled(`at ${width} px, end of the list`);
      await scroller.evaluate((e) => e.scrollTo(0, 0));
    }
    expect(errors).toEqual([]);
    await close();
  });
});
