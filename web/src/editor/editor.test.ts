import { describe, expect, it } from "vitest";
import { Text } from "@codemirror/state";
import { blankStepLines, isBlankFolded } from "./blank";
import { findInlineMath } from "./preview/rules/math";
import { chipKind } from "./preview/rules/tasks";
import { scanBlocks, setFrontmatterEnd } from "./preview/blocks";
import { safeAddress, styleSpanStyle } from "./preview/inlineHtml";
import { isStructural, lazilyContinues, listLineInfo } from "./keys/context";
import { tokenizeHashtags } from "./textModel";

describe("blank-line folding", () => {
  it.each([
    [0, 1, "between", true],
    [0, 1, "trailing", false],
    [1, 3, "between", false],
    [2, 3, "between", true],
    [2, 3, "trailing", false],
    [0, 2, "trailing", true],
  ] as const)("index %i of %i (%s) folded: %s", (i, n, kind, folded) => {
    expect(isBlankFolded(i, n, kind)).toBe(folded);
  });
  it.each([
    [1, "between", 2],
    [2, "between", 1],
    [1, "trailing", 1],
    [2, "trailing", 2],
  ] as const)("run of %i (%s) steps by %i", (n, kind, k) => {
    expect(blankStepLines(n, kind)).toBe(k);
  });
});

describe("inline formulas", () => {
  it.each([
    ["$a$", ["a"]],
    ["\\$5 and $6", []],
    ["\\\\$x$", ["x"]],
    ["$a$ and $b$ and $$c$$", ["a", "b", "c"]],
    ["$$ $x$ $$", [" $x$ "]],
    ["$$", []],
    ["$ unclosed", []],
    ["$$a$", []],
  ])("%s", (line, tex) => {
    expect(findInlineMath(line).map((f) => f.tex)).toEqual(tex);
  });
});

describe("math block scan", () => {
  const scan = (text: string) => scanBlocks(Text.of(text.split("\n")));
  it("pairs fences in order, outside fenced code", () => {
    const r = scan("$$\nx\n$$\n```\n$$\n```\n$$\ny\n$$ \n$$");
    expect(r.math.map((b) => [b.from, b.to])).toEqual([
      [0, 7],
      [19, 27],
    ]);
  });
  it("skips the frontmatter", () => {
    setFrontmatterEnd((doc) => (doc.line(1).text === "---" ? doc.line(3).to : 0));
    try {
      expect(scan("---\n$$\n---\n$$\nx\n$$").math.map((b) => b.from)).toEqual([11]);
    } finally {
      setFrontmatterEnd(() => 0);
    }
  });
  it("notes diagram fences and footnote references", () => {
    const r = scan("text[^1]\n```mermaid\ngraph TD\n```\n~~~ Mindmap x\n~~~");
    expect(r.diagramFences).toEqual([9, 33]);
    expect(r.mayHaveFootnotes).toBe(true);
  });
});

describe("inline HTML values", () => {
  it.each([
    ["color: red; font-size: 20px", "color: red"],
    ["background-color:#ffcc00", "background-color: #ffcc00"],
    ["color: rgba(1, 2, 3, 0.5)", "color: rgba(1, 2, 3, 0.5)"],
    ["color: var(--primary)", "color: var(--primary)"],
    ["color: calc(1px)", null],
    ["color: url(x)", null],
    ["font-size: 20px", null],
  ])("style %s", (style, kept) => {
    expect(styleSpanStyle(style)).toBe(kept);
  });
  it.each([
    ["https://example.com/a", true],
    ["mailto:a@b.c", true],
    ["#x", true],
    ["/path", true],
    ["relative/page", true],
    ["javascript:alert(1)", false],
    ["data:text/html,x", false],
    ["//evil.test/x", false],
    ["http://", false],
  ])("address %s allowed: %s", (href, ok) => {
    expect(safeAddress(href)).toBe(ok);
  });
});

describe("key-rule line classification", () => {
  it.each([
    ["- [ ] a", "task"],
    ["  * b", "bullet"],
    ["12) c", "ordered"],
    ["plain", "none"],
  ])("%s is %s", (line, kind) => {
    expect(listLineInfo(line).kind).toBe(kind);
  });
  it.each([
    ["# h", true],
    ["> q", true],
    ["| a |", true],
    ["---", true],
    ["```", true],
    ["$$", true],
    ["<div>", true],
    ["[x]: https://a", true],
    ["text", false],
    ["    code", false],
  ])("%s structural: %s", (line, s) => {
    expect(isStructural(line)).toBe(s);
  });
  it.each([
    ["a", "b", true],
    ["a", "- b", false],
    ["# h", "b", false],
    ["a", "| t |", true],
    ["a", "", false],
  ])("%s then %s lazily continues: %s", (a, b, lazy) => {
    expect(lazilyContinues(a, b)).toBe(lazy);
  });
});

describe("chips and tags", () => {
  it.each([
    ["⏫", false, "priority high"],
    ["📅 2000-01-01", false, "overdue"],
    ["📅 2000-01-01", true, "due"],
    ["📅 2999-01-01", false, "due"],
    ["🔁 every week", false, "repeat"],
    ["✅ 2024-01-01", true, "done"],
  ])("%s (done %s) is %s", (raw, done, kind) => {
    expect(chipKind(raw, done)).toBe(kind);
  });
  it.each([
    ["#tag and #中文/子 end", ["#tag", "#中文/子"]],
    ["a#b ##c # d", []],
    ["(#x)", ["#x"]],
  ])("%s", (line, tags) => {
    expect(tokenizeHashtags(line).map((t) => line.slice(t.start, t.end))).toEqual(tags);
  });
});

describe("initial caret", () => {
  it.each([
    ["after a clean frontmatter block in a rich editor", "---\ntitle: x\n---\nbody", { rich: true }, 17],
    ["at the start without frontmatter", "body", { rich: true }, 0],
    ["at the start of a broken frontmatter", "---\n: bad\n---\nbody", { rich: true }, 0],
    ["at the start in source mode", "---\ntitle: x\n---\nbody", { rich: true, sourceMode: true }, 0],
    ["where the host puts it", "---\ntitle: x\n---\nbody", { rich: true, initialSelection: { anchor: 2 } }, 2],
  ])("%s", async (_n, doc, opts, head) => {
    const { createMemoEditorState } = await import("./state");
    expect(createMemoEditorState({ doc, ...opts }).selection.main.head).toBe(head);
  });
});
