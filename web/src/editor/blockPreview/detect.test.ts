import { describe, expect, it } from "vitest";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState, type Transaction } from "@codemirror/state";
import { memoMarkdown } from "../language";
import { blockScanField } from "../preview/blocks";
import { findPreviewBlocks, previewBlocksAfter } from "./detect";

const make = (doc: string) => {
  const s = EditorState.create({ doc, extensions: [memoMarkdown(), blockScanField] });
  ensureSyntaxTree(s, s.doc.length, 5000);
  return s;
};

/** The blocks after an edit, worked out from the blocks before it, against a full scan of the same text and tree. */
function check(tr: Transaction): void {
  const derived = previewBlocksAfter(tr);
  // A state with nothing changed has the same text and syntax tree, and no blocks worked out yet.
  expect(derived).toEqual(findPreviewBlocks(tr.state.update({}).state));
}

const DOC = [
  "intro line",
  "",
  "$$",
  "x^2",
  "$$",
  "",
  "middle **text**",
  "",
  "$$",
  "",
  "$$",
  "",
  "```mermaid",
  "graph TD",
  "A-->B",
  "```",
  "",
  "- item",
  "",
  "$$",
  "y_1",
  "$$",
  "end",
].join("\n");

describe("preview blocks after an edit", () => {
  // [name, text to find, offset from it, deleted length, inserted text]
  const edits: [string, string, number, number, string][] = [
    ["typing above every block", "intro", 5, 0, " more"],
    ["a new line between blocks", "middle", 0, 0, "new\n\n"],
    ["typing inside a formula", "x^2", 3, 0, "+z"],
    ["writing into an empty formula block", "$$\n\n$$", 3, 0, "q"],
    ["typing inside a diagram", "A-->B", 5, 0, "\nB-->C"],
    ["closing a formula early", "y_1", 0, 0, "$$\n"],
    ["opening a fence above the blocks", "intro", 0, 0, "```\n"],
    ["turning the list into a paragraph", "- item", 0, 2, ""],
    ["deleting a formula's closing line", "y_1\n$$", 3, 3, ""],
    ["typing on the line right after a formula", "$$\n\nmiddle", 2, 0, "x"],
    ["typing at the end", "end", 3, 0, " text"],
  ];
  it.each(edits)("%s", (_name, find, offset, del, insert) => {
    const state = make(DOC);
    findPreviewBlocks(state);
    const at = DOC.indexOf(find) + offset;
    check(state.update({ changes: { from: at, to: at + del, insert } }));
  });

  it("a run of keystrokes keeps agreeing with a fresh scan", () => {
    let state = make(DOC);
    findPreviewBlocks(state);
    let at = DOC.indexOf("middle") + 6;
    for (const ch of "typed $ text\nand more") {
      const tr = state.update({ changes: { from: at, insert: ch } });
      check(tr);
      state = tr.state;
      at++;
    }
  });
});
