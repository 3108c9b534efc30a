// The list's search, filter chips, tag chips and rendering states in Chromium, over a real local mirror.
import { afterAll, describe, expect, it, vi } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";
import { cardNames, openList, type SeedRow } from "./list-helpers";

vi.setConfig({ testTimeout: 180_000, hookTimeout: 180_000 });
afterAll(stopHarness);

const BASE = 1_700_000_000;
const seed = (n: number, extra: (i: number) => Partial<SeedRow> = () => ({})): SeedRow[] =>
  Array.from({ length: n }, (_, i) => ({ name: `memos/m${i}`, content: `Memo number ${i}`, create_time: BASE + i * 60, ...extra(i) }));
const filterParam = (page: Page) => new URL(page.url()).searchParams.get("filter");

interface Case {
  name: string;
  rows: SeedRow[];
  query?: string;
  viewport?: { width: number; height: number };
  /** Runs before the page's scripts. */
  init?: () => void;
  run: (page: Page) => Promise<void>;
}

const CASES: Case[] = [
  {
    name: "the search field takes the focus when the search opens",
    rows: seed(3),
    run: async (page) => {
      await page.click("[data-testid=search-toggle]");
      await expect.poll(() => page.evaluate(() => document.activeElement?.closest("[data-testid=memo-search]") !== null)).toBe(true);
      await page.keyboard.press("Escape");
      await expect.poll(() => page.locator("[data-testid=memo-search]").count()).toBe(0);
      // the shortcut's event opens it focused again
      await page.evaluate(() => window.dispatchEvent(new CustomEvent("focus-search")));
      await expect.poll(() => page.evaluate(() => document.activeElement?.closest("[data-testid=memo-search]") !== null)).toBe(true);
    },
  },
  {
    name: "a search stays on screen as a chip after Escape closes the field, and the chip removes it",
    rows: seed(6, (i) => (i % 2 ? { content: `Needle ${i}` } : {})),
    run: async (page) => {
      await page.click("[data-testid=search-toggle]");
      await page.keyboard.type("Needle");
      await page.keyboard.press("Shift+Enter");
      await expect.poll(() => filterParam(page)).toBe("contentSearch:Needle");
      await page.keyboard.press("Escape");
      await expect.poll(() => page.locator("[data-testid=memo-search]").count()).toBe(0);
      const strip = page.locator("[data-testid=filter-strip] [data-testid=filter-chips] .memo-filter-chip");
      await expect.poll(() => strip.allTextContents()).toEqual(['"Needle"×']);
      await expect.poll(() => cardNames(page)).toEqual(["memos/m5", "memos/m3", "memos/m1"]);
      await page.click('[data-testid=filter-strip] [aria-label="Remove \\"Needle\\""]');
      await expect.poll(() => filterParam(page)).toBeNull();
      await expect.poll(() => page.locator("[data-testid=filter-strip]").count()).toBe(0);
    },
  },
  {
    name: "chips that do not fit the field go behind +N, which lists them",
    rows: seed(2),
    viewport: { width: 900, height: 700 },
    query: `?filter=${["alpha-long-tag-name", "beta-long-tag-name", "gamma-long-tag-name", "delta-long-tag-name", "epsilon-long-tag-name"].map((t) => `tagSearch:${t}`).join(",")}`,
    run: async (page) => {
      await page.click("[data-testid=search-toggle]");
      const overflow = page.locator("[data-testid=memo-search] [data-testid=filter-chip-overflow]");
      await expect.poll(() => overflow.count()).toBe(1);
      const shown = await page.locator("[data-testid=memo-search] [data-testid=filter-chips] .memo-filter-chip").count();
      const hidden = Number((await overflow.innerText()).replace("+", ""));
      expect(shown).toBeGreaterThan(0);
      expect(hidden).toBeGreaterThan(0);
      expect(shown + hidden).toBe(5);
      // the shown chips stay inside the field
      const box = (sel: string) => page.locator(sel).first().boundingBox();
      const field = (await box("[data-testid=memo-search]"))!;
      const chips = (await box("[data-testid=memo-search] [data-testid=filter-chips]"))!;
      expect(chips.x + chips.width).toBeLessThanOrEqual(field.x + field.width);
      await overflow.click();
      expect(await page.locator("[data-testid=memo-search] [role=menu] .memo-filter-chip").count()).toBe(hidden);
      await page.click("[data-testid=memo-search] [role=menu] .memo-filter-chip button");
      await expect.poll(() => filterParam(page)?.split(",").length).toBe(4);
    },
  },
  {
    name: "narrow screens show the chips above the list with plain labels",
    rows: seed(2),
    viewport: { width: 600, height: 800 },
    query: "?filter=tagSearch:work,displayTimeFrom:2024-01-01,property.hasCode:true",
    run: async (page) => {
      const chips = page.locator("[data-testid=memo-filters] .memo-filter-chip");
      await expect.poll(() => chips.count()).toBe(3);
      expect((await chips.allInnerTexts()).map((s) => s.replace(/\n?×$/, ""))).toEqual(["work", "≥ 2024-01-01", "Has code"]);
      await page.click("[data-testid=memo-filters] [data-chip='tagSearch:work'] button[aria-label='Remove filter']");
      await expect.poll(() => filterParam(page)).toBe("displayTimeFrom:2024-01-01,property.hasCode:true");
    },
  },
  {
    name: "Enter on a memo suggestion opens that memo",
    rows: seed(4, (i) => (i === 2 ? { content: "Quarterly plan draft" } : {})),
    run: async (page) => {
      await page.click("[data-testid=search-toggle]");
      await page.keyboard.type("Quarterly");
      await page.waitForSelector("[data-testid=memo-search] [data-kind=memo]");
      expect(await page.locator("[data-testid=memo-search] [role=option]").first().getAttribute("data-kind")).toBe("memo");
      await page.keyboard.press("Enter");
      await expect.poll(() => new URL(page.url()).pathname).toBe("/m/m2");
    },
  },
  {
    name: "hashtags in a card are chips that toggle the list's tag filter",
    rows: seed(3, (i) => ({ content: i === 1 ? "Plan #work/q1 and [link #no](https://example.com) `#code`" : `Other ${i} #home`, tags: [i === 1 ? "work/q1" : "home"] })),
    run: async (page) => {
      const tag = page.locator("[data-memo-name='memos/m1'] .memo-tag");
      await expect.poll(() => tag.count()).toBe(1);
      expect(await tag.getAttribute("data-tag")).toBe("work/q1");
      // drawn apart from the text around it
      const look = await tag.evaluate((el) => {
        const p = el.parentElement!;
        return { tag: getComputedStyle(el).color, text: getComputedStyle(p).color, bg: getComputedStyle(el).backgroundColor };
      });
      expect(look.tag).not.toBe(look.text);
      expect(look.bg).not.toBe("rgba(0, 0, 0, 0)");
      await tag.click();
      await expect.poll(() => filterParam(page)).toBe("tagSearch:work%2Fq1");
      await expect.poll(() => cardNames(page)).toEqual(["memos/m1"]);
      await expect.poll(() => tag.getAttribute("aria-pressed")).toBe("true");
      await tag.click();
      await expect.poll(() => filterParam(page)).toBeNull();
    },
  },
  {
    name: "an empty list says the first sync runs, over three skeleton cards, until it ends",
    rows: [],
    query: "?initialSync=1",
    run: async (page) => {
      const waiting = page.locator("[data-testid=memo-list-initial-sync]");
      await expect.poll(() => waiting.innerText()).toContain("Syncing notes to device…");
      expect(await waiting.locator("[data-testid=memo-skeleton]").count()).toBe(3);
      expect(await page.locator("[data-testid=memo-list-empty]").count()).toBe(0);
      await page.evaluate(() => window.__endInitialSync());
      await expect.poll(() => page.locator("[data-testid=memo-list-empty]").count()).toBe(1);
      expect(await waiting.count()).toBe(0);
    },
  },
  {
    name: "a card waiting for its render shows no raw Markdown",
    rows: [{ name: "memos/raw", create_time: BASE, content: "| A | B |\n|---|---|\n| 1 | [[memo:abc123]] |" }],
    // idle time never comes: every card stays before its first render
    init: () => {
      window.requestIdleCallback = () => 0;
    },
    run: async (page) => {
      await page.waitForSelector("[data-memo-name='memos/raw'] .memo-content-pending", { state: "attached" });
      expect(await page.locator("[data-memo-name='memos/raw'] .memo-content-pending").isVisible()).toBe(false);
      expect(await page.locator("[data-memo-name='memos/raw']").innerText()).not.toMatch(/\||\[\[memo:/);
    },
  },
  {
    name: "a card-only link memo is one row: link mark, the leading link's text and the time; other memos stay cards",
    rows: [
      { name: "memos/link", create_time: BASE + 60, content: "[Rust roadmap](https://blog.rust-lang.org/r) via feed\n\nlong summary **text**", payload: { linkCard: { cardOnly: true, url: "https://blog.rust-lang.org/r" } } },
      { name: "memos/full", create_time: BASE, content: "[Kept](https://example.com/k)\n\nbody", payload: { linkCard: { cardOnly: false, url: "https://example.com/k" } } },
    ],
    run: async (page) => {
      const row = page.locator("[data-memo-name='memos/link'] [data-testid=memo-link-row]");
      await expect.poll(() => row.count()).toBe(1);
      expect(await row.innerText()).toMatch(/^🔗\s*Rust roadmap\s*\S/);
      expect(await page.locator("[data-memo-name='memos/link'] .memo-markdown").count()).toBe(0);
      expect(await page.locator("[data-memo-name='memos/full'] [data-testid=memo-link-row]").count()).toBe(0);
      await page.waitForSelector("[data-memo-name='memos/full'] .memo-markdown");
    },
  },
  {
    name: "restore all empties the archive with a toast; its actions are disabled on an empty archive",
    rows: seed(3, (i) => ({ state: i < 2 ? "ARCHIVED" : "NORMAL" })),
    query: "?page=archive",
    run: async (page) => {
      await page.waitForSelector("[data-memo-name]");
      await page.click("[data-testid=archive-menu] > button");
      await page.click("[data-menu-item=restore-all]");
      await page.waitForSelector("[data-testid=memo-list-empty]");
      await expect.poll(() => page.locator("[role=status][data-toast-kind=success] > span").allTextContents()).toEqual(["All notes in the recycle bin were restored"]);
      await page.click("[data-testid=archive-menu] > button");
      expect(await page.locator("[data-menu-item=restore-all]").isDisabled()).toBe(true);
      expect(await page.locator("[data-menu-item=empty-recycle-bin]").isDisabled()).toBe(true);
    },
  },
  {
    name: "a navigation carrying locateMemo scrolls the list to that memo, once",
    rows: seed(40),
    run: async (page) => {
      await page.waitForSelector("[data-memo-name='memos/m39']");
      // loaded with the first page, but far below: not mounted yet
      expect(await page.locator("[data-memo-name='memos/m25']").count()).toBe(0);
      // the router keeps the page's own state under "usr"
      await page.evaluate(() => {
        history.pushState({ usr: { locateMemo: "memos/m25" }, key: "locate1", idx: 1 }, "", location.pathname);
        window.dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
      });
      await page.waitForSelector("[data-memo-name='memos/m25']", { timeout: 10_000 });
      const scroller = page.locator("[data-testid=memo-list-scroll]");
      expect(await scroller.evaluate((e) => e.scrollTop)).toBeGreaterThan(0);
    },
  },
];

describe("list gaps", () => {
  it.each(CASES.map((c) => [c.name, c] as const))("%s", async (_name, c) => {
    const { page, errors, close } = await openList(c.rows, { query: c.query, viewport: c.viewport, init: c.init });
    try {
      await page.waitForSelector("[data-testid=memo-list-bar]");
      await c.run(page);
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  });
});

describe("memo content gaps", () => {
  const FOOTNOTES = "First claim[^a] and second[^b].\n\n[^a]: Source **one**.\n[^b]: Source two.";
  it.each([
    {
      name: "on a narrow window a footnote opens the sheet; closing it gives the focus back to the reference",
      viewport: { width: 600, height: 800 },
      run: async (page: Page) => {
        await page.evaluate((content) => window.renderMemo({ content, props: { showProperties: true, footnoteSheet: true } }), FOOTNOTES);
        await page.click("#host button.memo-footnote-ref >> nth=1");
        const sheet = page.locator("[data-testid=footnote-sheet] [role=dialog]");
        await expect.poll(() => sheet.getAttribute("aria-label")).toBe("Footnote 2");
        expect(await sheet.innerText()).toContain("Source two.");
        expect(await sheet.innerText()).toContain("2 / 2");
        await page.click("text=Previous");
        expect(await sheet.innerText()).toContain("Source one.");
        await page.keyboard.press("Escape");
        await expect.poll(() => page.locator("[data-testid=footnote-sheet]").count()).toBe(0);
        expect(await page.evaluate(() => document.activeElement?.classList.contains("memo-footnote-ref"))).toBe(true);
      },
    },
    {
      name: "on a wide window the same reference scrolls to its definition, no sheet",
      viewport: { width: 1200, height: 800 },
      run: async (page: Page) => {
        await page.evaluate((content) => window.renderMemo({ content, props: { showProperties: true, footnoteSheet: true } }), FOOTNOTES);
        await page.click("#host button.memo-footnote-ref >> nth=0");
        await expect.poll(() => page.locator("#host .is-flash").count()).toBe(1);
        expect(await page.locator("[data-testid=footnote-sheet]").count()).toBe(0);
      },
    },
    {
      name: "a memo marked as written by AI carries the notice; others do not",
      viewport: { width: 900, height: 800 },
      run: async (page: Page) => {
        await page.evaluate(() => window.renderMemo({ content: "---\nai: generated\n---\nSummary text" }));
        await expect.poll(() => page.locator("#host [data-testid=ai-notice]").innerText()).toContain("Content generated by AI");
        await page.evaluate(() => window.renderMemo({ content: "---\ntitle: mine\n---\nMy own text" }));
        await expect.poll(() => page.locator("#host .memo-markdown").innerText()).toContain("My own text");
        expect(await page.locator("#host [data-testid=ai-notice]").count()).toBe(0);
      },
    },
  ])("$name", async ({ viewport, run }) => {
    const { page, errors, close } = await openPage("tests/browser/pages/render.html", { viewport });
    try {
      await page.waitForFunction(() => window.ready === true, undefined, { timeout: 170_000 });
      await run(page);
      expect(errors).toEqual([]);
    } finally {
      await close();
    }
  });
});
