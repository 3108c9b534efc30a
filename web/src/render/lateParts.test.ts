// The renderer's parts that load on first need (the typesetter, the raw HTML parser): what a memo shows
// before they arrive, that it is drawn again once they do, and that a failed load shows the source.
import { describe, expect, it, vi } from "vitest";
import { toHtml } from "hast-util-to-html";
import { toText } from "hast-util-to-text";
import type { Root } from "hast";

const MEMO = "Area $\\pi r^2$ here.\n\n$$\n\\sum_{i=1}^n i\n$$\n\n```math\ne^{i\\pi}\n```\n\nSome <b>bold</b> and\n\n<details><summary>More</summary>inside</details>";
const TEX = ["\\pi r^2", "\\sum_{i=1}^n i", "e^{i\\pi}"];

const held = (tree: Root) => {
  const out: string[] = [];
  const walk = (n: Root | Root["children"][number]) => {
    if (n.type === "element" && (n.properties.className as string[] | undefined)?.includes("memo-held")) out.push(`${n.tagName}:${toText(n).trim()}`);
    if ("children" in n) n.children.forEach(walk);
  };
  walk(tree);
  return out;
};

describe("the renderer's late parts", () => {
  it("holds formulas and raw HTML hidden with their source until their parts arrive, then draws them finished", async () => {
    vi.resetModules();
    const { renderMemoTree, hasRenderedTree } = await import("./pipeline");
    const late = await import("./lateModule");
    const told = vi.fn();
    const stop = late.subscribeLateModules(told);

    const first = renderMemoTree(MEMO);
    // Every formula and each piece of raw HTML stands in its place, text kept; nothing typeset, no code block.
    expect(held(first)).toEqual([
      "span:\\pi r^2",
      "div:\\sum_{i=1}^n i",
      "div:e^{i\\pi}",
      "span:<b>",
      "span:</b>",
      "span:<details><summary>More</summary>inside</details>",
    ]);
    const firstHtml = toHtml(first);
    expect(firstHtml).not.toMatch(/katex|<pre|<code|<details/);
    expect(hasRenderedTree(MEMO)).toBe(false);

    await vi.waitFor(() => expect(told).toHaveBeenCalledTimes(2), { timeout: 10_000 });
    stop();
    const done = renderMemoTree(MEMO);
    expect(held(done)).toEqual([]);
    const html = toHtml(done);
    expect(html.match(/class="katex"/g)?.length).toBe(3);
    expect(html.match(/class="katex-display"/g)?.length).toBe(2);
    for (const tex of TEX) expect(html).toContain(tex); // the TeX annotation of the typeset formula
    expect(html).toContain("<b>bold</b>");
    expect(html).toContain("<details><summary>More</summary>inside</details>");
    expect(hasRenderedTree(MEMO)).toBe(true);
    expect(renderMemoTree(MEMO)).toBe(done);
  });

  it("shows formulas as TeX and raw HTML as text when their parts cannot load", async () => {
    vi.resetModules();
    vi.doMock("rehype-katex", () => {
      throw new Error("no typesetter");
    });
    vi.doMock("rehype-raw", () => {
      throw new Error("no parser");
    });
    const failed = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      const { renderMemoTree } = await import("./pipeline");
      const late = await import("./lateModule");
      const told = vi.fn();
      const stop = late.subscribeLateModules(told);
      renderMemoTree(MEMO);
      await vi.waitFor(() => expect(told).toHaveBeenCalledTimes(2), { timeout: 10_000 });
      stop();
      expect(failed).toHaveBeenCalledTimes(2);

      const tree = renderMemoTree(MEMO);
      expect(held(tree)).toEqual([]);
      const text = toText(tree);
      for (const tex of TEX) expect(text).toContain(tex);
      expect(text).toContain("<b>bold</b>");
      expect(text).toContain("<details><summary>More</summary>inside</details>");
      expect(toHtml(tree)).not.toContain("katex");
    } finally {
      failed.mockRestore();
      vi.doUnmock("rehype-katex");
      vi.doUnmock("rehype-raw");
    }
  });
});
