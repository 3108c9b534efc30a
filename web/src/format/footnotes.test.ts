import { describe, expect, it } from "vitest";
import {
  footnoteDefinitionInsertion,
  maskCodeForFootnotes,
  nextFootnoteId,
  orphanFootnoteRefs,
  parseFootnotes,
  planFootnoteInsertion,
  referencedFootnotes,
  removeFootnote,
  removeFootnoteDefinition,
  removeFootnoteDefinitions,
  setFootnoteText,
  trailingFootnoteBlock,
} from "./footnotes";

const applyEdits = (text: string, edits: Array<{ from: number; to: number; text: string }>) =>
  [...edits].sort((a, b) => b.from - a.from).reduce((t, e) => t.slice(0, e.from) + e.text + t.slice(e.to), text);

describe("parseFootnotes", () => {
  it("numbers ids by first reference and returns only defined references", () => {
    const text = "b[^b] a[^a] again[^b] none[^z]\n\n[^a]: A\n[^b]: B";
    const { refs, defs } = parseFootnotes(text);
    expect(refs.map((r) => [r.id, r.ordinal])).toEqual([
      ["b", 1],
      ["a", 2],
      ["b", 1],
    ]);
    expect(refs[0]).toMatchObject({ from: 1, to: 5 });
    expect(defs.map((d) => [d.id, d.text, d.used, d.form, d.editable])).toEqual([
      ["a", "A", true, "single", true],
      ["b", "B", true, "single", true],
    ]);
  });

  it("ignores code, whitespace ids, tab-indented definitions and references inside definitions", () => {
    const text = "```\n[^1]\n[^1]: in fence\n```\n`[^1]` [^a b]\n\t[^1]: tab\n[^2]: see [^1]\n[^1]: one";
    const { refs, defs } = parseFootnotes(text);
    expect(defs.map((d) => d.id)).toEqual(["2", "1"]);
    // Only the reference on the tab-indented line (which is no definition) counts.
    expect(refs.map((r) => [r.id, text.slice(r.from - 1, r.to)])).toEqual([["1", "\t[^1]"]]);
  });

  it("reads continuation lines and marks later duplicates", () => {
    const text = "x[^1]\n\n[^1]: first\n  more\n\tmore\n[^1]: again\n[^2]: two\n   ";
    const { defs } = parseFootnotes(text);
    expect(defs.map((d) => [d.id, d.form, d.editable])).toEqual([
      ["1", "multiline", false],
      ["1", "duplicate", false],
      ["2", "multiline", false],
    ]);
    expect(text.slice(defs[0].from, defs[0].to)).toBe("[^1]: first\n  more\n\tmore\n");
  });

  it("returns the same shared object for a repeated text (cache)", () => {
    const text = "cache test [^1]\n\n[^1]: x";
    expect(parseFootnotes(text)).toBe(parseFootnotes(text));
  });
});

describe("code masking for footnotes", () => {
  it("masks fences per line and pairs backtick runs of equal length only", () => {
    expect(maskCodeForFootnotes("a ``x`y`` b")).toBe("a         b");
    expect(maskCodeForFootnotes("a ``x` b")).toBe("a ``x` b");
    expect(maskCodeForFootnotes("~~~~ js\n[^1]\n~~~\n~~~~ \nafter")).toBe("       \n    \n   \n     \nafter");
  });
});

describe("footnote queries", () => {
  it("trailing block, next id and orphans", () => {
    const text = "a[^1] b[^3] c[^9]\n\n[^1]: one\n\n[^2]: two\n[^4]: four\n\n \n";
    const block = trailingFootnoteBlock(text)!;
    expect(text.slice(block.from, block.to)).toBe("[^1]: one\n\n[^2]: two\n[^4]: four\n");
    expect(block.ids).toEqual(["1", "2", "4"]);
    expect(nextFootnoteId(text)).toBe("3");
    expect(orphanFootnoteRefs(text).map((r) => r.id)).toEqual(["3", "9"]);
    expect(trailingFootnoteBlock("[^1]: x\n\nafter")).toBeNull();
    expect(referencedFootnotes(text).map((d) => d.id)).toEqual(["1"]);
  });

  it("setFootnoteText edits the first single-line definition only", () => {
    expect(setFootnoteText("[^1]:  old\n[^1]: dup", "1", "new")).toBe("[^1]:  new\n[^1]: dup");
    expect(setFootnoteText("[^1]: old\r\nx", "1", "new")).toBe("[^1]: new\r\nx");
    const multi = "[^1]: a\n  b";
    expect(setFootnoteText(multi, "1", "z")).toBe(multi);
    expect(setFootnoteText(multi, "7", "z")).toBe(multi);
  });
});

describe("footnote removal", () => {
  it("removes definitions and tidies the seam", () => {
    expect(removeFootnoteDefinitions("a\n[^1]: x\nb")).toBe("a\nb");
    expect(removeFootnoteDefinition("Text[^1]\n\n[^1]: note\n", "1")).toBe("Text[^1]");
    expect(removeFootnoteDefinition("a\n\n[^1]: x\n\n\nb\n\n[^2]: y", "1")).toBe("a\n\nb\n\n[^2]: y");
    expect(removeFootnoteDefinition("a\n\n[^1]: x\n[^2]: y\n", "1")).toBe("a\n\n[^2]: y\n");
    const none = "a [^1]";
    expect(removeFootnoteDefinition(none, "1")).toBe(none);
  });

  it("removeFootnote drops references and definition", () => {
    expect(removeFootnote("a[^1] b[^1] `[^1]`\n\n[^1]: x", "1")).toBe("a b `[^1]`");
  });
});

describe("footnote insertion", () => {
  it("definition insertion after the trailing block or at the end", () => {
    expect(footnoteDefinitionInsertion("t\n\n[^1]: x", "2")).toEqual({ from: 10, insert: "\n[^2]: \n" });
    expect(footnoteDefinitionInsertion("t\n\n[^1]: x\n", "2")).toEqual({ from: 11, insert: "[^2]: \n" });
    expect(footnoteDefinitionInsertion("Hello", "1")).toEqual({ from: 5, insert: "\n\n[^1]: \n" });
    expect(footnoteDefinitionInsertion("Hello\n", "1")).toEqual({ from: 6, insert: "\n[^1]: \n" });
    expect(footnoteDefinitionInsertion("Hello\r\n\r\n", "1")).toEqual({ from: 9, insert: "[^1]: \r\n" });
    expect(footnoteDefinitionInsertion("", "1")).toEqual({ from: 0, insert: "[^1]: \n" });
  });

  it.each([
    ["Hello", 5, "Hello[^1]\n\n[^1]: \n", 9],
    ["Hello\n", 6, "Hello\n[^1]\n[^1]: \n", 10],
    ["Hello world", 5, "Hello[^1] world\n[^1]: \n", 9],
    ["Text[^1]\n\n[^1]: a", 16, "Text[^1][^2]\n\n[^1]: a\n[^2]: \n", 12],
    ["\n\n[^1]: a\n", 5, "\n\n[^2]\n\n[^1]: a\n[^2]: \n", 6],
    ["| a | b |\n\n[^1]: a\n", 12, "| a | b |\n\n[^2]\n[^1]: a\n[^2]: \n", 15],
    ["```\ncode\n```\n\n[^1]: a", 21, "```\ncode\n```\n\n[^2]\n[^1]: a\n[^2]: \n", 18],
  ])("planFootnoteInsertion(%j, %i)", (text, caret, want, wantCaret) => {
    const plan = planFootnoteInsertion(text, caret);
    expect(applyEdits(text, plan.edits)).toBe(want);
    const after = applyEdits(text, plan.edits);
    expect(after.slice(plan.caret - `[^${plan.id}]`.length, plan.caret)).toBe(`[^${plan.id}]`);
    expect(plan.caret).toBe(wantCaret);
  });
});
