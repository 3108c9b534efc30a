// Hostile memo text in the editor: every shape parses and goes through the live-preview pass without
// throwing, and quotes and list items nest no deeper than the reading view reads them.
import { describe, expect, it } from "vitest";
import { ensureSyntaxTree } from "@codemirror/language";
import { markdownLanguage } from "@codemirror/lang-markdown";
import type { Tree } from "@lezer/common";
import type { EditorState } from "@codemirror/state";
import { MAX_CONTAINER_DEPTH } from "../markdown/parse";
import { DEFAULT_EDITOR_LABELS } from "./labels";
import { buildLivePreview } from "./preview/pass";
import { createMemoEditorState } from "./state";

function open(doc: string, readOnly: boolean): EditorState {
  const state = createMemoEditorState({ doc, rich: true, readOnly, nativeSelection: false });
  expect(ensureSyntaxTree(state, state.doc.length, 60_000)).not.toBeNull();
  // The finished parse reaches the state's tree with the next transaction.
  return state.update({}).state;
}

function pass(state: EditorState, caret: number | null) {
  return buildLivePreview(state, [{ from: 0, to: state.doc.length }], {
    rich: true,
    readOnly: caret === null,
    revealPos: caret,
    labels: DEFAULT_EDITOR_LABELS,
    covered: [],
    hiddenAudio: [],
    lazyImages: false,
    unavailableImages: new Set(),
  });
}

/** The most quotes and list items around any node of the tree (walked without recursion). */
function containerDepth(state: EditorState): number {
  const tree = ensureSyntaxTree(state, state.doc.length)!;
  let depth = 0;
  let max = 0;
  tree.iterate({
    enter: (n) => {
      if (n.name === "Blockquote" || n.name === "ListItem") max = Math.max(max, ++depth);
    },
    leave: (n) => {
      if (n.name === "Blockquote" || n.name === "ListItem") depth--;
    },
  });
  return max;
}

let indented = "";
for (let i = 0; i < 300; i++) indented += " ".repeat(2 * i) + "- item\n";

// [shape, text, nests past the limit when unchecked]
const shapes: [string, string, boolean][] = [
  ["a 40 KB line of '> '", "> ".repeat(20 * 1024), true],
  ["a 40 KB line of '- '", "- ".repeat(20 * 1024) + "x", true],
  ["a line of '1. '", "1. ".repeat(10 * 1024) + "x", true],
  ["quote and list markers mixed", "> - ".repeat(8 * 1024) + "x", true],
  ["300 list items, each indented one level more", indented, true],
  ["'> ' lines nesting one level more each", Array.from({ length: 200 }, (_, i) => "> ".repeat(i + 1) + "q").join("\n"), true],
  ["2,500 opening divs", "<div>".repeat(2500), false],
  ["2,000 nested spans", "<span>".repeat(2000) + "x" + "</span>".repeat(2000), false],
  ["64 KB of '<div>' lines", "<div>\n".repeat(11 * 1024), false],
  ["65,536 lines", "line\n".repeat(65536), false],
  ["64 KB of '['", "[".repeat(64 * 1024), false],
  ["40 KB of '[['", "[[".repeat(20 * 1024), false],
  ["a paragraph of '[a]('", "[a](".repeat(2000), false],
  ["500 nested \\sqrt{ in a formula", "$" + "\\sqrt{".repeat(500) + "x" + "}".repeat(500) + "$", false],
  ["5,000 footnotes", Array.from({ length: 5000 }, (_, i) => `x[^${i}]`).join(" ") + "\n\n" + Array.from({ length: 5000 }, (_, i) => `[^${i}]: n`).join("\n"), false],
  ["a long run of blank lines", "a\n" + "\n".repeat(50_000) + "b", false],
];

describe("hostile text in the editor", () => {
  it.each(shapes)("%s: parses and draws read-only and at the caret, nesting within the limit", (_name, doc, deep) => {
    for (const readOnly of [true, false]) {
      const state = open(doc, readOnly);
      const depth = containerDepth(state);
      expect(depth).toBeLessThanOrEqual(MAX_CONTAINER_DEPTH);
      if (deep) expect(depth).toBe(MAX_CONTAINER_DEPTH);
      expect(() => pass(state, readOnly ? null : Math.floor(state.doc.length / 2))).not.toThrow();
    }
  });

  it("markers past the limit stay in the text as a paragraph", () => {
    const state = open("> ".repeat(100) + "end", true);
    const tree = ensureSyntaxTree(state, state.doc.length)!;
    let paragraphFrom = -1;
    tree.iterate({
      enter: (n) => {
        if (n.name === "Paragraph") paragraphFrom = n.from;
      },
    });
    expect(paragraphFrom).toBe(2 * MAX_CONTAINER_DEPTH);
    expect(state.doc.sliceString(paragraphFrom)).toBe("> ".repeat(100 - MAX_CONTAINER_DEPTH) + "end");
  });

  it("nesting within the limit parses as before", () => {
    const doc = "> > quote\n> > - item\n>   - [ ] task\n\n- a\n  - b\n    1. c\n";
    const names: string[] = [];
    ensureSyntaxTree(open(doc, true), doc.length)!.iterate({ enter: (n) => void names.push(n.name) });
    expect(names.filter((n) => n === "Blockquote")).toHaveLength(2);
    expect(names.filter((n) => n === "ListItem")).toHaveLength(5);
    expect(names).toContain("Task");
  });
});

describe("links the editor's parser closes without an address part", () => {
  const nodes = (tree: Tree) => {
    const out: string[] = [];
    tree.iterate({ enter: (n) => void out.push(`${n.name}:${n.from}-${n.to}`) });
    return out;
  };
  // Links and images whose "](" no ")" follows, next to ones that take an address and to emphasis and code.
  it.each([
    "[a](b",
    "[a]([b](c",
    "![i](x [l](y",
    "[a](b) [c](d",
    "[[a](b [c]](",
    "*[a](* **[b](** `[c](`",
    "[a [b](c",
    "[x [a](b] y",
    "[x ![a](b] [y [c](d](e",
    "[a](<b> [c](",
    "x [a](\n[b](",
    "[a](".repeat(50),
    "[a](".repeat(50) + ")",
    // Shortcut references and footnote calls: a "]" that neither "(" nor "[" follows.
    "x[^1] y[^2]. [a] [] [ ] ![] ![ ] ![i] [b][c] [d][] [e](f) [[g]] [[h|i]]",
    "[a [b] c] [d ![e] f] ![g [h] i]",
    "![x [y](] [z [w] k] m",
    "![x [y]] [z [w] k] m [n](o) [p]",
    "*[a]* **[b** c] `[d]` [e `]` f]",
    "[a\nb] [c\n\nd]",
    "x[^1] ".repeat(50),
    "[a](".repeat(20) + "[b] ".repeat(20),
    // Openers that no "]" follows, before and after ones that close.
    "[[a] [b [c [[",
    "*a [b* [c] [d *e [f ![g",
    "[a\n[b]\n[c\n\n[d] [e",
    "[".repeat(200),
  ])("%s parses as the Markdown parser reads it", (text) => {
    const doc = text.replace(/\\n/g, "\n");
    expect(nodes(ensureSyntaxTree(open(doc, true), doc.length)!)).toEqual(nodes(markdownLanguage.parser.parse(doc)));
  });
});
