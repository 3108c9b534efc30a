// The paper outline the editor keeps while the text changes, against the outline read afresh from the same
// text: edits that move headings, make or unmake them, open or close fences, or touch the title line.
import { describe, expect, it } from "vitest";
import { EditorState, type TransactionSpec } from "@codemirror/state";
import { outlineOf, paperOutline, paperOutlineOf } from "./outline";

const PAPER = "# Title\nintro\n## A\ntext a\n\n## B\n```\n## X\n```\n##### Deep\nlast line";

function kept(doc: string, caret: number, edits: ((s: EditorState) => TransactionSpec)[]) {
  let state = EditorState.create({ doc, selection: { anchor: caret }, extensions: paperOutline() });
  for (const edit of edits) state = state.update(edit(state)).state;
  return { kept: paperOutlineOf(state), fresh: outlineOf(state.doc, state.selection.main.head) };
}

const at = (needle: string, offset = 0) => (s: EditorState) => s.doc.toString().indexOf(needle) + offset;
const insert = (where: (s: EditorState) => number, text: string) => (s: EditorState) => ({ changes: { from: where(s), insert: text }, selection: { anchor: where(s) + text.length } });
const remove = (where: (s: EditorState) => number, length: number) => (s: EditorState) => ({ changes: { from: where(s), to: where(s) + length } });
const caret = (where: (s: EditorState) => number) => (s: EditorState) => ({ selection: { anchor: where(s) } });

describe("paper outline", () => {
  it("reads a titled paper: rows below the title, none deep or fenced, none marked above the first", () => {
    const o = outlineOf(EditorState.create({ doc: PAPER }).doc, 3);
    expect(o).toEqual({ items: [{ text: "A", from: PAPER.indexOf("## A") }, { text: "B", from: PAPER.indexOf("## B") }], current: -1, anchor: "# Title".length });
  });

  it.each([
    ["typing in a paragraph above the headings", [insert(at("intro", 5), " more words")]],
    ["typing under a heading, then moving the caret across it", [insert(at("text a", 6), "!"), caret(at("last line"))]],
    ["a new line that becomes a heading", [insert(at("text a", 6), "\n## C")]],
    ["a heading typed a letter at a time", [insert(at("text a", 6), "\n#"), insert(at("text a", 8), "#"), insert(at("text a", 9), " "), insert(at("text a", 10), "C")]],
    ["a heading's marks deleted", [remove(at("## A"), 3)]],
    ["a heading joined to the line above", [remove(at("## B", -2), 2)]],
    ["the fence's opening removed, the fenced heading now counts", [remove(at("```"), 4)]],
    ["a fence opened above the headings", [insert(at("intro"), "~~~\n")]],
    ["the title line no longer a heading", [remove(at("# Title"), 2)]],
    ["a paste of several lines with headings", [insert(at("last line"), "## D\ntext\n### E\n")]],
  ])("keeps the outline a fresh reading gives: %s", (_, edits) => {
    const r = kept(PAPER, PAPER.indexOf("text a"), edits);
    expect(r.kept).toEqual(r.fresh);
  });

  it("keeps its rows' value when only the caret moves within a section", () => {
    let state = EditorState.create({ doc: PAPER, selection: { anchor: PAPER.indexOf("text a") }, extensions: paperOutline() });
    const before = paperOutlineOf(state);
    state = state.update({ selection: { anchor: PAPER.indexOf("text a") + 3 } }).state;
    expect(paperOutlineOf(state)).toBe(before);
  });
});
