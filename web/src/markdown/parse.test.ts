import { describe, expect, it } from "vitest";
import { MAX_CONTAINER_DEPTH, limitContainerDepth, parseMarkdown, walkListItems } from "./parse";
import { parseTasks } from "../tasks/taskLine";

const depthOf = (text: string) => {
  let depth = 0;
  let node: { type: string; children?: unknown[] } = parseMarkdown(text);
  for (;;) {
    const first = node.children?.[0] as { type: string; children?: unknown[] } | undefined;
    if (!first || (first.type !== "blockquote" && first.type !== "list" && first.type !== "listItem")) return depth;
    if (first.type !== "list") depth++;
    node = first;
  }
};

describe("parseMarkdown", () => {
  it("parses GFM with positions", () => {
    const tree = parseMarkdown("# T\n\n- [x] done\n\n| a |\n|---|\n| 1 |\n\nx[^1]\n\n[^1]: n");
    expect(tree.children.map((c) => c.type)).toEqual(["heading", "list", "table", "paragraph", "footnoteDefinition"]);
    expect(tree.children[1].position?.start.line).toBe(3);
  });

  it("never throws, even on nesting deep enough to overflow the stack", { timeout: 60_000 }, () => {
    for (const unit of [">", "> ", "1. ", "> - "]) {
      const text = unit.repeat(Math.ceil(40_000 / unit.length)) + "x";
      expect(() => parseMarkdown(text)).not.toThrow();
      expect(depthOf(text)).toBe(MAX_CONTAINER_DEPTH);
    }
  });

  it("keeps shallow nesting, thematic breaks and code untouched", () => {
    const shallow = "> ".repeat(MAX_CONTAINER_DEPTH) + "x".repeat(200);
    expect(limitContainerDepth(shallow)).toBe(shallow);
    const rule = "- ".repeat(200);
    expect(limitContainerDepth(rule)).toBe(rule);
    expect(parseMarkdown(rule).children[0].type).toBe("thematicBreak");
    const code = "```\n" + ">".repeat(200) + "\n```";
    expect(limitContainerDepth(code)).toBe(code);
  });

  it("tasks follow the memo grammar: none inside math, none turned into setext headings", () => {
    expect(parseTasks("$$\n- [ ] not a task\n$$\n- [ ] a\n  ---").map((t) => [t.lineNumber, t.content])).toEqual([[3, "a"]]);
  });

  it("keeps line numbers after a capped line", () => {
    const text = ">".repeat(500) + "\n\n- [ ] after";
    expect(parseTasks(text).map((t) => [t.lineNumber, t.content])).toEqual([[2, "after"]]);
  });

  it("walks list items in document order with the enclosing-match flag", () => {
    const seen: Array<[number, boolean]> = [];
    walkListItems(parseMarkdown("- a\n  - b\n    - c\n- d"), (item, inside) => {
      seen.push([item.position!.start.line, inside]);
      return item.position!.start.line === 2;
    });
    expect(seen).toEqual([
      [1, false],
      [2, false],
      [3, true],
      [4, false],
    ]);
  });
});

describe("bare boxes", () => {
  it.each([
    ["- [ ]\n", false, 0],
    ["- [x]  ", true, 0],
    ["- [X]\n\n  more", true, 1],
  ])("%j renders as a checkbox item", (text, checked, children) => {
    const list = parseMarkdown(text).children[0] as { type: string; children: Array<{ checked: boolean | null; children: unknown[] }> };
    expect(list.type).toBe("list");
    expect(list.children[0].checked).toBe(checked);
    expect(list.children[0].children).toHaveLength(children);
  });

  it("leaves a box at the very end, or followed by text, to the parser", () => {
    const atEnd = parseMarkdown("- [ ]").children[0] as { children: Array<{ checked: boolean | null }> };
    expect(atEnd.children[0].checked).toBeNull();
    const glued = parseMarkdown("- [ ]x").children[0] as { children: Array<{ checked: boolean | null }> };
    expect(glued.children[0].checked).toBeNull();
  });
});
