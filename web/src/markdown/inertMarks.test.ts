import { describe, expect, it } from "vitest";
import { MAX_EMPHASIS_MARKS, hideInertMarks } from "./inertMarks";
import { MEMO_SYNTAX, parseMarkdown } from "./parse";

/** The text under a node. */
const toString = (node: unknown): string => {
  const n = node as { value?: string; children?: unknown[] };
  return typeof n.value === "string" ? n.value : (n.children ?? []).map(toString).join("");
};
const definedIn = (text: string) => ({ links: text.includes("]:"), notes: text.includes("[^") && text.includes("]:") });

/** The tree of the text with its inert brackets hidden, put back: must be the tree of the text itself. */
function guardedTree(text: string) {
  const hidden = hideInertMarks(text, definedIn(text));
  if (!hidden) return { tree: parseMarkdown(text, MEMO_SYNTAX), swapped: 0 };
  expect(hidden.text.length).toBe(text.length);
  // Short texts parse whole, so this is the plain parse of the changed text.
  const tree = parseMarkdown(hidden.text, MEMO_SYNTAX);
  hidden.restore(tree);
  let swapped = 0;
  for (let i = 0; i < text.length; i++) if (hidden.text[i] !== text[i]) swapped++;
  return { tree, swapped };
}

describe("hideInertMarks", () => {
  // [text, whether some bracket can be hidden]
  const cases: Array<[string, boolean]> = [
    ["[a [b] c](u) and [d]", true],
    ["[a](u) [b] [c][d] [e][] ![f] ![g](h)", true],
    ["x [^1] y\n\n[^1]: note", false],
    ["[a] [^n] [b]\n\n[a]: /u", false],
    ["- [ ] t\n- [x] d\n- [X] e\n- [\t] f", false],
    ["`[a]` b] (u) [c `]` d](u)", true],
    ["[a <span>]</span> b](u) [c $]$ d](e)", false],
    ["\\[a] \\\\[b] [c\\] d] [e\\\\]", true],
    ["<![CDATA[ x ]]>\n\na <![CDATA[ [ ]]> b", false],
    ["www.a.com/[x](y) [z] https://a.b/c]d [e http://x.y/(", true],
    ["*[a]* _[b]_ a*[b]*c **[x]**y", true],
    ["| [a | b] |\n|---|---|\n| [c] | d] |", true],
    ["# [a\nb](u)\n\n[c\n\nd](u)", true],
    ["[a](b(c) [d]( [e](f (g", true],
    [")]([ ]]] [[[ ((", true],
    ["> [a\n> b](u) [c]\n> d]", true],
    ["1. [a](\n2. b) [c]\n   d](e)", true],
    ["[a\r\nb](u) [c]\rd] (e\r\n)", true],
    ["x [a] y\n\n    [b] code\n\n```\n[c] ](\n```", true],
    ["[".repeat(40) + "]".repeat(40) + "[a](".repeat(20), true],
  ];

  it.each(cases)("gives the tree of the text itself: %j", (text, hides) => {
    const { tree, swapped } = guardedTree(text);
    expect(tree).toEqual(parseMarkdown(text, MEMO_SYNTAX));
    expect(swapped > 0).toBe(hides);
  });

  it("hides every bracket of the slow shapes and leaves text without brackets alone", () => {
    for (const text of ["[".repeat(3000), "]".repeat(3000), "[[".repeat(1500), "[a](".repeat(750), "[a] ".repeat(750)]) {
      const hidden = hideInertMarks(text, definedIn(text))!;
      expect(hidden.text).not.toMatch(/[[\]]/);
    }
    expect(hideInertMarks("plain text (with parentheses", { links: false, notes: false })).toBeNull();
  });

  it("uses stand-ins the text does not hold", () => {
    const text = "\uFE5D\uFE5E\uFE59 [a] b ( c";
    const { tree } = guardedTree(text);
    expect(tree).toEqual(parseMarkdown(text, MEMO_SYNTAX));
  });

  it("reads the emphasis marks of a block beyond the cap as text, never those that start a line", () => {
    const dense = "a*".repeat(MAX_EMPHASIS_MARKS + 100);
    const text = `${dense}\n* * *\n- b_c_ mail a_b@example.com\n~~~\ncode\n~~~\n\n*kept* _too_`;
    const hidden = hideInertMarks(text, definedIn(text))!;
    let swapped = 0;
    for (let i = 0; i < text.length; i++) if (hidden.text[i] !== text[i]) swapped++;
    expect(swapped).toBe(100 + 2); // the marks after the cap, and "b_c_" on the list line
    const tree = parseMarkdown(hidden.text, MEMO_SYNTAX);
    hidden.restore(tree);
    expect(tree.children.map((c) => c.type)).toEqual(["paragraph", "thematicBreak", "list", "code", "paragraph"]);
    expect(toString(tree.children[0]).endsWith("a*a*a*a*a*")).toBe(true);
    const emphasis = (tree.children[0] as { children: Array<{ type: string }> }).children.filter((c) => c.type === "emphasis").length;
    expect(emphasis).toBe(MAX_EMPHASIS_MARKS / 2);
    expect(JSON.stringify(tree.children[2])).toContain('"url":"mailto:a_b@example.com"');
    expect(tree.children[4]).toMatchObject({ children: [{ type: "emphasis" }, { type: "text", value: " " }, { type: "emphasis" }] });
  });

  it("puts the brackets back into the element a formula carries", () => {
    // A half-open interval: "[" with no "]" after it, "(" with no ")".
    const text = "x".repeat(1100) + "\n\n$$\n[0, 1) ( a\n$$\n\nInline $[0, 1)$ too";
    const tree = parseMarkdown(text, MEMO_SYNTAX);
    const formulas = JSON.stringify(tree.children.slice(1));
    expect(formulas).toContain('"value":"[0, 1) ( a"');
    expect(formulas.match(/"value":"[^"]*"/g)!.filter((v) => v.includes("[0, 1)"))).toHaveLength(4);
  });

  it("leaves blocks under the cap alone", () => {
    const text = "a *b* ".repeat(MAX_EMPHASIS_MARKS / 2 - 1) + "\n\n" + "c _d_ ".repeat(MAX_EMPHASIS_MARKS / 2);
    expect(hideInertMarks(text, definedIn(text))).toBeNull();
  });
});
