// The relation graphs in a real browser: labels drawn on the canvas in the theme's colours, a theme switch
// recolouring them, a collection's graph merging relations per pair, and its rail.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";
import type { Drawn } from "./pages/graph-page";

let page: Page;
let close: () => Promise<void>;
let errors: string[];
const REF = 1;
const COMMENT = 2;

beforeAll(async () => {
  ({ page, close, errors } = await openPage("tests/browser/pages/graph.html"));
  await page.waitForFunction(() => window.ready === true);
});
afterAll(async () => {
  await close();
  await stopHarness();
});

/** A theme class's text colour as a canvas writes it. */
function themeColor(cls: string): Promise<string> {
  return page.evaluate((c) => {
    const probe = document.createElement("span");
    probe.className = c;
    document.body.appendChild(probe);
    const ctx = document.createElement("canvas").getContext("2d")!;
    ctx.fillStyle = getComputedStyle(probe).color;
    probe.remove();
    return String(ctx.fillStyle);
  }, cls);
}

/** The last colour each text was drawn in, once every text in `texts` has been drawn in `where`. */
async function drawnColors(where: string, texts: string[]): Promise<Map<string, string>> {
  await page.waitForFunction(([w, want]) => (want as string[]).every((t) => window.drawn.some((d) => d.where === w && d.text === t)), [where, texts] as const);
  const drawn: Drawn[] = await page.evaluate(() => window.drawn);
  return new Map(drawn.filter((d) => d.where === where).map((d) => [d.text, d.color]));
}

describe("memo relation graph", () => {
  const snippets = { focus: "Focus memo", a: "Alpha note that runs long", b: "<b>bold</b> words", CcDdEeFf: "" };
  const show = () =>
    page.evaluate(
      ([s, r]) => window.showMemoGraph(r as unknown as [string, string, number][], s as Record<string, string>),
      [snippets, [["focus", "a", REF], ["b", "focus", REF], ["focus", "CcDdEeFf", REF], ["focus", "d", COMMENT]]] as const,
    );
  const labels = ["Focus me…", "Alpha no…", "<b>bold<…", "ccddee"];

  it("draws a memo with three relations as labelled nodes in the theme's colours, comments left out", async () => {
    await show();
    await page.locator('[data-testid="memo-relation-graph"] canvas').waitFor();
    expect(await page.locator('[data-testid="memo-relation-graph"]').getAttribute("data-nodes")).toBe("4");
    const colors = await drawnColors("memo-relation-graph", labels);
    const main = await themeColor("text-primary");
    const node = await themeColor("text-muted-foreground");
    expect(main).not.toBe(node);
    expect([...colors.keys()].sort()).toEqual([...labels].sort());
    expect(colors.get("Focus me…")).toBe(main);
    for (const l of labels.slice(1)) expect(colors.get(l)).toBe(node);
  });

  it("recolours without a reload when the theme switches, and back", async () => {
    await show();
    const light = await drawnColors("memo-relation-graph", labels);
    for (const theme of ["default-dark", "default"]) {
      await page.evaluate(() => (window.drawn = []));
      await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
      const main = await themeColor("text-primary");
      await page.waitForFunction(
        (m) => window.drawn.some((d) => d.where === "memo-relation-graph" && d.text === "Focus me…" && d.color === m),
        main,
      );
      const now = await drawnColors("memo-relation-graph", labels);
      expect(now.get("Alpha no…")).toBe(await themeColor("text-muted-foreground"));
      if (theme === "default-dark") expect(now.get("Focus me…")).not.toBe(light.get("Focus me…"));
      else expect(now).toEqual(light);
    }
  });

  it("shows a node's label on hover as text, and opens a related memo on click but not the memo itself", async () => {
    await show();
    await drawnColors("memo-relation-graph", labels);
    const at = async (text: string) => {
      const d = (await page.evaluate(() => window.drawn)).filter((x) => x.text === text).at(-1)!;
      // labels sit 5 px under the node's centre
      return { x: d.px, y: d.py - 5 };
    };
    // the layout may still move on a loaded machine: point where the node is drawn now until the graph sees it
    const tip = page.locator(".float-tooltip-kap");
    await expect
      .poll(
        async () => {
          const bold = await at("<b>bold<…");
          await page.mouse.move(bold.x, bold.y);
          await page.waitForTimeout(150);
          return page.evaluate(() => (document.querySelector(".float-tooltip-kap") as HTMLElement | null)?.innerText ?? null);
        },
        { timeout: 20_000, interval: 300 },
      )
      .toBe("<b>bold</b> words");
    expect(await tip.locator("b").count()).toBe(0);
    const focus = await at("Focus me…");
    await page.mouse.click(focus.x, focus.y);
    expect(await page.evaluate(() => window.location2)).toBe("/start|null");
    await expect
      .poll(
        async () => {
          const alpha = await at("Alpha no…");
          await page.mouse.move(alpha.x, alpha.y);
          await page.waitForTimeout(150);
          await page.mouse.click(alpha.x, alpha.y);
          return page.evaluate(() => window.location2);
        },
        { timeout: 20_000, interval: 300 },
      )
      .toMatch(/^\/memos\/a\|/);
    expect(await page.evaluate(() => window.location2)).toBe('/memos/a|{"from":"/start"}');
  });
});

describe("collection graph and rail", () => {
  const members = [
    { uid: "A", snippet: "Alpha card", relations: [["A", "B", REF], ["B", "A", REF], ["A", "outside", REF]] },
    { uid: "B", snippet: "Beta card", relations: [["A", "B", REF], ["C", "B", COMMENT]] },
    { uid: "C", snippet: "Gamma", relations: [] },
  ];

  it("gives two relations between two members one link; the rail names the hub and the isolated card", async () => {
    await page.evaluate((m) => window.showCollection(m as never), members);
    const graph = page.locator('[data-testid="collection-graph"]');
    await graph.locator("canvas").waitFor();
    expect(await graph.getAttribute("data-links")).toBe("1");
    expect(await page.getByTestId("collection-graph-scope").innerText()).toBe("only these 3 cards, not the whole library");
    const densest = page.getByTestId("graph-rail-densest");
    expect(await densest.locator("[data-graph-member]").evaluateAll((els) => els.map((e) => e.getAttribute("data-graph-member")))).toEqual(["memos/A", "memos/B"]);
    expect(await densest.locator("[data-degree]").allInnerTexts()).toEqual(["1 link · hub of this batch", "1 link"]);
    const isolated = page.getByTestId("graph-rail-isolated");
    expect(await isolated.locator("[data-graph-member]").getAttribute("data-graph-member")).toBe("memos/C");
    expect(await isolated.innerText()).toContain("NOT LINKED TO ANYTHING");
    await isolated.locator("[data-graph-member]").click();
    expect(await page.evaluate(() => window.openedInPane)).toEqual(["memos/C"]);
    const colors = await drawnColors("collection-graph", ["Alpha card", "Beta card", "Gamma"]);
    expect(colors.get("Alpha card")).toBe(await themeColor("text-primary"));
    expect(colors.get("Gamma")).toBe(await themeColor("text-muted-foreground"));
    // once the layout has settled, a click on a node opens that member in the side pane
    const betaDraws = () => page.evaluate(() => window.drawn.filter((d) => d.text === "Beta card").length);
    for (let before = -1, now = await betaDraws(); now !== before; before = now, now = await betaDraws()) await page.waitForTimeout(400);
    // the graph finds the node under the pointer on its next frame: point first, and again where it is drawn now
    // while a loaded machine lags
    await expect
      .poll(
        async () => {
          const beta = (await page.evaluate(() => window.drawn)).filter((d) => d.text === "Beta card").at(-1)!;
          await page.mouse.move(beta.px, beta.py - 6);
          await page.waitForTimeout(150);
          await page.mouse.click(beta.px, beta.py - 6);
          return page.evaluate(() => window.openedInPane.length);
        },
        { timeout: 20_000, interval: 300 },
      )
      .toBeGreaterThan(1);
    const opened = await page.evaluate(() => window.openedInPane);
    expect(opened[0]).toBe("memos/C");
    expect(new Set(opened.slice(1))).toEqual(new Set(["memos/B"]));
  });

  it("highlights the memo open in the side pane when it is a member", async () => {
    await page.evaluate((m) => window.showCollection(m as never, "memos/C"), members);
    const colors = await drawnColors("collection-graph", ["Alpha card", "Gamma"]);
    expect(colors.get("Gamma")).toBe(await themeColor("text-primary"));
    expect(colors.get("Alpha card")).toBe(await themeColor("text-muted-foreground"));
  });

  it("shows the too-few text instead of a graph for one card", async () => {
    await page.evaluate((m) => window.showCollection(m as never), [members[2]]);
    await page.getByTestId("collection-graph-too-few").waitFor();
    expect(await page.getByTestId("collection-graph-too-few").innerText()).toBe("Two cards at least — one dot is not a graph.");
    expect(await page.locator("canvas").count()).toBe(0);
    expect(errors).toEqual([]);
  });
});
