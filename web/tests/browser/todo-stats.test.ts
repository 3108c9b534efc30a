// The statistics charts in Chromium: the average line's label never lies on a bar, averages show one
// decimal unless whole, the heatmap names its months and weekday rows, and the done mark is drawn, not a
// glyph an emoji font must supply.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;
let errors: string[];

beforeAll(async () => {
  ({ page, close, errors } = await openPage("tests/browser/pages/todo-stats.html", { viewport: { width: 1280, height: 900 } }));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});

// a Thursday in December
const TODAY = "2026-12-17";
const show = (range: 7 | 30 | 90 | 365, counts: number[]) => page.evaluate(([r, c, d]) => window.showStats(r, c, d), [range, counts, TODAY] as const);
const repeat = (n: number, v: number) => Array.from({ length: n }, () => v);

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

describe("trend chart", () => {
  it.each([
    ["90 days, the current week far above the rest", 90, [...repeat(7, 9), ...repeat(83, 1)]],
    ["90 days, only the current week", 90, repeat(3, 4)],
    ["90 days, every week alike", 90, repeat(90, 1)],
    ["90 days, the last week empty and the one before tall", 90, [...repeat(7, 0), ...repeat(7, 6), ...repeat(76, 1)]],
    ["30 days, today far above the rest", 30, [12, ...repeat(29, 1)]],
    ["30 days, the last days at the average", 30, [2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4]],
    ["7 days, today tallest", 7, [5, 1, 1, 0, 2, 1, 1]],
    ["a year, the current month tallest", 365, repeat(17, 3)],
    ["a year, every month alike", 365, repeat(365, 1)],
    // the line lies just over the axis: below it would meet the axis labels
    ["90 days, one completion today", 90, [1]],
    ["30 days, one completion today", 30, [1]],
    ["7 days, one completion today", 7, [1]],
  ] as const)("keeps the average label off the bars and the axis labels: %s", async (_name, range, counts) => {
    await show(range, [...counts]);
    const { label, bars, axis, view } = await page.evaluate(() => {
      const svg = document.querySelector<SVGSVGElement>("[data-testid=todo-stats-trend-chart]")!;
      const box = (e: SVGGraphicsElement) => {
        const b = e.getBBox();
        return { x: b.x, y: b.y, width: b.width, height: b.height };
      };
      const text = svg.querySelector<SVGTextElement>("[data-testid=todo-stats-avg-label]");
      return {
        label: text ? box(text) : null,
        bars: [...svg.querySelectorAll<SVGPathElement>("[data-testid=todo-stats-bar-shape]")].map(box),
        axis: [...svg.querySelectorAll<SVGTextElement>("[data-testid=todo-stats-x-label]")].map(box),
        view: svg.viewBox.baseVal.height,
      };
    });
    expect(label).not.toBeNull();
    expect(bars.length).toBeGreaterThan(0);
    const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    expect(bars.filter((b) => overlaps(label!, b))).toEqual([]);
    expect(axis.length).toBeGreaterThan(0);
    expect(axis.filter((b) => overlaps(label!, b))).toEqual([]);
    expect(label!.y).toBeGreaterThanOrEqual(0);
    expect(label!.y + label!.height).toBeLessThanOrEqual(view);
  });

  it.each([
    // 1 of 90 days is 0.011 a day and 0.077 a week (13 weeks)
    [90, [1], "0.0 a day", "avg 0.1/week"],
    [7, repeat(7, 1), "1 a day", "avg 1/day"],
    [30, repeat(12, 1), "0.4 a day", "avg 0.4/day"],
    // 13 months from 2025-12-18 through 2026-12-17
    [365, [5], "0.0 a day", "avg 0.4/month"],
    [90, repeat(26, 1), "0.3 a day", "avg 2/week"],
  ] as const)("shows averages with one decimal unless whole (%s days)", async (range, counts, summary, label) => {
    await show(range, [...counts]);
    expect(await page.locator("[data-testid=todo-stats-avg]").textContent()).toBe(summary);
    expect(await page.locator("[data-testid=todo-stats-avg-label]").textContent()).toBe(label);
  });

  it("draws the done mark of the subtitle instead of asking a font for it", async () => {
    for (const range of [7, 90, 365] as const) {
      await show(range, [1]);
      const sub = page.locator("[data-testid=todo-stats-trend] > p").first();
      expect(await sub.locator("svg[data-testid=todo-stats-done-mark]").count()).toBe(1);
      const text = await sub.evaluate((p) => [...p.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join("|"));
      expect(text.startsWith("By |")).toBe(true);
      expect(text).not.toContain("✅");
      const mark = await sub.locator("svg").boundingBox();
      expect(mark!.width).toBeGreaterThan(8);
    }
  });
});

describe("heatmap", () => {
  it.each([
    // 2026-09-19 through 2026-12-17
    [90, ["Sep", "Oct", "Nov", "Dec"], ["2026-09-19", "2026-10-01", "2026-11-01", "2026-12-01"]],
    // 2025-12-18 through 2026-12-17
    [
      365,
      ["Dec", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"],
      ["2025-12-18", ...Array.from({ length: 12 }, (_, i) => `2026-${String(i + 1).padStart(2, "0")}-01`)],
    ],
  ] as const)("labels the months over their columns and the Monday, Wednesday, Friday and Sunday rows (%s days)", async (range, months, firsts) => {
    await show(range, repeat(range, 1));
    const heat = page.locator("[data-testid=todo-stats-heat]");
    expect(await heat.locator("[data-testid=todo-stats-heat-month]").allTextContents()).toEqual(months);
    const labelX = await heat.locator("[data-testid=todo-stats-heat-month]").evaluateAll((els) => els.map((e) => e.getBoundingClientRect().left));
    const cellX = await heat.evaluate(
      (el, keys) => keys.map((k) => el.querySelector(`[data-day="${k}"]`)!.getBoundingClientRect().left),
      [...firsts],
    );
    expect(labelX.map((x, i) => Math.abs(x - cellX[i]) < 1)).toEqual(months.map(() => true));
    const rows = heat.locator("[data-testid=todo-stats-heat-weekday]");
    expect(await rows.allTextContents()).toEqual(["Mon", "Wed", "Fri", "Sun"]);
    // each row label stands level with its row's cells: Monday 2026-12-14, Sunday 2026-12-13
    const rowY = await rows.evaluateAll((els) => els.map((e) => e.getBoundingClientRect().top));
    const dayY = await heat.evaluate(
      (el, keys) => keys.map((k) => el.querySelector(`[data-day="${k}"]`)!.getBoundingClientRect().top),
      ["2026-12-14", "2026-12-16", "2026-12-11", "2026-12-13"],
    );
    expect(rowY.map((y, i) => Math.abs(y - dayY[i]) < 1)).toEqual([true, true, true, true]);
  });

  it("heads the 30-day calendar with narrow weekday names, Monday first, and starts at the first day's weekday", async () => {
    await show(30, repeat(30, 1));
    const heat = page.locator("[data-testid=todo-stats-heat]");
    expect(await heat.locator("[data-testid=todo-stats-heat-weekday]").allTextContents()).toEqual(["M", "T", "W", "T", "F", "S", "S"]);
    // 2026-11-18 is a Wednesday: third column
    const [head, first] = await heat.evaluate((el) => [
      el.querySelectorAll("[data-testid=todo-stats-heat-weekday]")[2].getBoundingClientRect().left,
      el.querySelector('[data-day="2026-11-18"]')!.getBoundingClientRect().left,
    ]);
    expect(Math.abs(head - first)).toBeLessThan(1);
    expect(errors).toEqual([]);
  });
});
