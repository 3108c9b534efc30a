// Formula and diagram previews: they appear, follow edits, switch modes, and render hostile input inert.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { stopHarness } from "./harness";
import { mount, openEditorPage, setCaret, settle, type EditorPage } from "./editor-driver";

let ep: EditorPage;
beforeAll(async () => {
  ep = await openEditorPage();
});
afterAll(async () => {
  await ep.close();
  await stopHarness();
});

const panel = (kind: string) => `.cm-md-block-panel[data-kind="${kind}"]`;

describe("formula previews", () => {
  it("appear beside the source and follow edits without rebuilding the panel", async () => {
    const { page } = ep;
    await mount(page, "intro\n\n$$\nx^2\n$$\n\nend");
    await page.waitForSelector(`${panel("math")}[data-preview-state="ready"] .katex`);
    expect(await page.locator(".cm-md-block-anchor").getAttribute("data-placement")).toBe("right");
    await page.locator(".cm-md-block-anchor").evaluate((el) => ((el as HTMLElement & { marked?: boolean }).marked = true));
    await setCaret(page, 13);
    await page.keyboard.press("Backspace");
    await page.keyboard.type("3+y");
    await settle(page);
    await page.waitForFunction(() => document.querySelector(".cm-md-block-panel .katex-html")?.textContent === "x3+y");
    expect(await page.locator(".cm-md-block-anchor").evaluate((el) => (el as HTMLElement & { marked?: boolean }).marked)).toBe(true);
  });

  it("typing above a block moves its preview without drawing it again, and the preview still finds its block", async () => {
    const { page } = ep;
    await mount(page, "intro\n\n$$\nx^2\n$$\n\n$$\ny_1\n$$\n\nend");
    await page.waitForSelector(`${panel("math")}[data-preview-state="ready"] .katex`);
    await page.evaluate(() =>
      document.querySelectorAll(".cm-md-block-anchor .katex").forEach((el) => ((el as HTMLElement & { marked?: boolean }).marked = true)),
    );
    await setCaret(page, 5);
    await page.keyboard.type(" more");
    await page.keyboard.press("Enter");
    await page.keyboard.type("next");
    await settle(page);
    expect(
      await page.evaluate(() =>
        Array.from(document.querySelectorAll(".cm-md-block-anchor .katex")).map((el) => !!(el as HTMLElement & { marked?: boolean }).marked),
      ),
    ).toEqual([true, true]);
    // A click on the second preview puts the caret at the start of its formula, where it now is.
    await page.locator(panel("math")).nth(1).click();
    await settle(page);
    const text = await page.evaluate(() => window.ed.text());
    expect(await page.evaluate(() => window.ed.caret())).toBe(text.indexOf("y_1"));
    // An edit inside the first block still updates its preview.
    await setCaret(page, text.indexOf("x^2") + 3);
    await page.keyboard.type("+z");
    await page.waitForFunction(() => document.querySelector(".cm-md-block-panel .katex-html")?.textContent === "x2+z");
  });

  it.each([
    ["blank content", "a\n\n$$\n\n$$\n\nb"],
    ["a fence inside fenced code", "```\n$$\nx\n$$\n```\n\nb"],
  ])("none for %s", async (_n, doc) => {
    await mount(ep.page, doc);
    expect(await ep.page.locator(".cm-md-block-anchor").count()).toBe(0);
  });

  it("a TeX error shows in place and links from TeX stay inert", async () => {
    const { page } = ep;
    await mount(page, "$$\n\\frac{1}{\n$$\n\n$$\n\\href{javascript:alert(1)}{x}\n$$\n\nend");
    await page.waitForSelector(`${panel("math")}[data-preview-state="ready"]`);
    expect(await page.locator(panel("math")).count()).toBe(2);
    expect(await page.locator('.cm-md-block-panel a[href^="javascript"]').count()).toBe(0);
    expect(await page.locator(panel("math")).first().textContent()).toContain("\\frac");
  });
});

describe("diagram previews", () => {
  it("render on first use and update with the source", async () => {
    const { page } = ep;
    await mount(page, "```mermaid\ngraph TD\nA-->B\n```\n\nafter");
    await page.waitForSelector(`${panel("mermaid")}[data-preview-state="ready"] svg`, { timeout: 30_000 });
    expect(await page.locator(".cm-md-block-headbar .cm-md-code-lang").textContent()).toBe("mermaid");
    await setCaret(page, 25);
    await page.keyboard.type("\nB-->Cnode");
    await page.waitForFunction(
      () => document.querySelector(".cm-md-block-panel svg")?.textContent?.includes("Cnode"),
      null,
      { timeout: 30_000 },
    );
  });

  it("a broken diagram says so, with the error as tooltip, and keeps the source editable", async () => {
    const { page } = ep;
    await mount(page, "```mermaid\ngraph TD\nA--> -->\n```\n\nafter");
    await page.waitForSelector(`${panel("mermaid")}[data-preview-state="error"]`, { timeout: 30_000 });
    expect(await page.locator(panel("mermaid")).textContent()).toBe("Diagram failed to render");
    expect((await page.locator(panel("mermaid")).getAttribute("title"))?.length).toBeGreaterThan(0);
    await setCaret(page, 19);
    await page.keyboard.type("X");
    expect(await page.evaluate(() => window.ed.text())).toContain("graph TDX");
  });

  it("labels with markup render without live handlers", async () => {
    const { page } = ep;
    await page.evaluate(() => ((window as unknown as { hit: number }).hit = 0));
    await mount(page, '```mermaid\ngraph TD\nA["<img src=x onerror=window.hit=1>"]-->B\n```\n\nafter');
    await page.waitForSelector(`${panel("mermaid")}[data-preview-state]:not([data-preview-state="loading"])`, { timeout: 30_000 });
    await settle(page);
    expect(await page.locator(".cm-md-block-panel [onerror]").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { hit: number }).hit)).toBe(0);
  });

  it("a diagram inside a list item gets no preview", async () => {
    await mount(ep.page, "- item\n\n  ```mermaid\n  graph TD\n  A-->B\n  ```\n\nafter");
    expect(await ep.page.locator(".cm-md-block-anchor").count()).toBe(0);
  });
});

describe("view modes", () => {
  it("narrow editors start in code mode and split shows the preview below", async () => {
    const { page } = ep;
    await mount(page, "$$\nx^2\n$$\n\nafter", { width: 500 });
    await page.waitForFunction(() => document.querySelector(".cm-md-block-anchor")?.getAttribute("data-mode") === "code");
    expect(await page.locator(".cm-md-block-panel").count()).toBe(0);
    await page.click(".cm-md-block-view-button");
    const items = page.locator(".cm-md-block-view-item");
    expect(await items.allTextContents()).toEqual([
      expect.stringContaining("Code only"),
      expect.stringContaining("Preview below"),
      expect.stringContaining("Preview only"),
    ]);
    await items.nth(1).click();
    await page.waitForSelector('.cm-md-block-anchor[data-placement="below"] .cm-md-block-panel .katex');
    expect(await page.locator(".cm-md-block-view-button").textContent()).toBe("Preview below");
  });

  it("dragging the divider to 5% folds the source; moving the caret in brings split back", async () => {
    const { page } = ep;
    await mount(page, "$$\nx^2\n$$\n\nafter", { width: 760 });
    await page.waitForSelector(".cm-md-block-divider");
    const content = await page.locator(".cm-content").boundingBox();
    const div = await page.locator(".cm-md-block-divider").boundingBox();
    await page.mouse.move(div!.x + div!.width / 2, div!.y + div!.height / 2);
    await page.mouse.down();
    await page.mouse.move(content!.x + content!.width * 0.05, div!.y + div!.height / 2, { steps: 8 });
    expect(await page.locator(".cm-md-block-divider").getAttribute("data-snap-to")).toBe("preview");
    await page.mouse.up();
    await page.waitForSelector('.cm-md-block-anchor[data-mode="preview"]', { state: "attached" });
    await settle(page);
    expect(await page.locator(".cm-foldPlaceholder").count()).toBe(1);
    await setCaret(page, 4);
    await page.waitForSelector('.cm-md-block-anchor[data-mode="split"]', { state: "attached" });
    expect(await page.locator(".cm-foldPlaceholder").count()).toBe(0);
  });

  it("divider keys: Home snaps to preview only, Enter resets a split to the middle", async () => {
    const { page } = ep;
    await mount(page, "$$\nx^2\n$$\n\nafter", { width: 760 });
    await page.waitForSelector(".cm-md-block-divider");
    await page.focus(".cm-md-block-divider");
    await page.keyboard.press("ArrowRight");
    await settle(page);
    expect(Number(await page.locator(".cm-md-block-divider").getAttribute("aria-valuenow"))).toBeGreaterThan(50);
    await page.focus(".cm-md-block-divider");
    await page.keyboard.press("Enter");
    await settle(page);
    expect(await page.locator(".cm-md-block-divider").getAttribute("aria-valuenow")).toBe("50");
    await page.focus(".cm-md-block-divider");
    await page.keyboard.press("Home");
    await page.waitForSelector('.cm-md-block-anchor[data-mode="preview"]', { state: "attached" });
  });

  it("read-only editors show the rendered block alone", async () => {
    await mount(ep.page, "$$\nx^2\n$$\n\nafter", { readOnly: true });
    await ep.page.waitForSelector(".cm-md-block-preview.cm-md-math-preview .katex");
    expect(await ep.page.locator(".cm-md-block-anchor").count()).toBe(0);
  });

  it("ends without page errors", () => {
    expect(ep.errors).toEqual([]);
  });
});
