import { describe, expect, it } from "vitest";
import { blockDiff, blockUnits, markWords } from "./blocks";

const kinds = (old: string, now: string) => blockDiff(old, now).rows.map((r) => r.kind);

describe("block units", () => {
  it("cuts lists into items and keeps the exact source with prefix, plain text and suffix", () => {
    const units = blockUnits("## Title ##\n\n- one\n- **two**\n\nplain a\nline b\n\n```js\ncode\n```");
    expect(units.map((u) => [u.type, u.source, u.markable, u.prefix, u.plain, u.suffix])).toEqual([
      ["heading", "## Title ##", true, "## ", "Title", " ##"],
      ["listItem", "- one", true, "- ", "one", ""],
      ["listItem", "- **two**", false, "", "", ""],
      ["paragraph", "plain a\nline b", true, "", "plain a\nline b", ""],
      ["code", "```js\ncode\n```", false, "", "", ""],
    ]);
  });

  it.each([
    ["an escape", "a \\* b"],
    ["an entity", "a &amp; b"],
    ["a link", "see [x](https://example.com)"],
  ])("is not markable with %s", (_what, text) => {
    expect(blockUnits(text)[0].markable).toBe(false);
  });

  it("has none for blank text", () => {
    expect(blockUnits(" \n\n ")).toEqual([]);
  });
});

describe("block diff", () => {
  const ten = "one two three four five six seven eight nine ten";

  it("marks the one changed word of a paragraph as one modified block", () => {
    const d = blockDiff(`Intro\n\n${ten}`, `Intro\n\n${ten.replace("five", "FIVE")}`);
    expect(d.rows.map((r) => r.kind)).toEqual(["same", "mod"]);
    const mod = d.rows[1];
    expect(mod.kind === "mod" && mod.markedSource).toBe("one two three four <del>five</del><ins>FIVE</ins> six seven eight nine ten");
    expect(mod.kind === "mod" && mod.source).toBe(ten.replace("five", "FIVE"));
    expect([d.added, d.removed, d.modified]).toEqual([0, 0, 1]);
    expect(d.rows.map((r) => r.key)).toEqual(["same:0", "mod:1"]);
  });

  it.each([
    ["an unrelated paragraph", "The quick brown fox jumps over the lazy dog today", "Completely different words appear in this sentence now", ["del", "add"]],
    ["a short paragraph rewritten at the same length", "abcdefghij klmnopqrs", "zyxwvutsrq ponmlkjih", ["mod"]],
    ["a heading turned into a paragraph", "# Same words here", "Same words here", ["del", "add"]],
    ["an empty version against an empty text", "", "", []],
    ["a block added", "a", "a\n\nb", ["same", "add"]],
  ])("%s", (_what, old, now, expected) => {
    expect(kinds(old, now)).toEqual(expected);
  });

  it("pairs rewritten blocks in order until one pairing fails", () => {
    // the third pair would mark well, but the failed second one ends the pairing
    const old = "alpha beta gamma delta\n\nThe quick brown fox jumps over the lazy dog today\n\none two three\n\nkept";
    const now = "alpha beta GAMMA delta\n\nCompletely different words appear in this sentence now\n\none two four\n\nkept";
    expect(kinds(old, now)).toEqual(["mod", "del", "del", "add", "add", "same"]);
  });

  it("keeps the item mark and escapes the marked text", () => {
    const d = blockDiff("- a < b & c\n- z", "- a < d & c\n- z");
    const mod = d.rows.find((r) => r.kind === "mod");
    expect(mod?.kind === "mod" && mod.markedSource).toBe("- a &lt; <del>b</del><ins>d</ins> &amp; c");
  });

  it("collapses long unchanged runs of blocks", () => {
    const paras = Array.from({ length: 6 }, (_, i) => `para ${i}`);
    const d = blockDiff([...paras, "the old end here"].join("\n\n"), [...paras, "the new end here"].join("\n\n"));
    expect(d.rows.map((r) => (r.kind === "gap" ? `gap ${r.count}` : r.kind))).toEqual(["same", "gap 4", "same", "mod"]);
  });

  it("does not pair blocks of different kinds or without plain text", () => {
    const [h] = blockUnits("# word");
    const [p] = blockUnits("word");
    const [code] = blockUnits("```\nword\n```");
    expect([markWords(h, p), markWords(code, code)]).toEqual([null, null]);
  });
});
