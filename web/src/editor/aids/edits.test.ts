// What the panels and embed lines keep across an edit (moved, or read again only where the edit can reach)
// equals what a fresh read of the edited text gives.
import { describe, expect, it } from "vitest";
import { RangeSet, type ChangeSpec, type EditorState } from "@codemirror/state";
import { createMemoEditorState } from "../state";
import { docPanelDecorations } from "./docPanels";
import { embedLinesField } from "./embedLines";

const stateOf = (doc: string, caret = 0) => createMemoEditorState({ doc, rich: true, nativeSelection: false, initialSelection: { anchor: caret } });

/** The state after the edit and a state created from its text and caret. */
function editedAndFresh(doc: string, changes: (doc: string) => ChangeSpec): [EditorState, EditorState] {
  const start = stateOf(doc);
  const edited = start.update({ changes: changes(doc) }).state;
  return [edited, stateOf(edited.doc.toString(), edited.selection.main.head)];
}

const at = (doc: string, marker: string, shift = 0) => {
  const i = doc.indexOf(marker);
  if (i < 0) throw new Error(`no ${marker}`);
  return i + shift;
};

// Enough lines that an edit near the end lies past the head of the text the frontmatter is read from.
const filler = Array.from({ length: 260 }, (_, i) => `Line ${i} of the memo.`).join("\n");
const withFrontmatter = `---\ntitle: Plan\ntags: [a, b]\n---\n${filler}\n\nlast words`;
const withFootnote = `${filler}\n\nA claim [^1] here.\n\n[^1]: the note`;
const almostFootnote = `${filler}\n\nA claim [1] here.\n\n[1]: the note`;

describe("the document panels after an edit", () => {
  it.each([
    ["typing past the head of a memo with frontmatter", withFrontmatter, (d: string) => ({ from: at(d, "last words"), insert: "x" })],
    ["typing into the frontmatter", withFrontmatter, (d: string) => ({ from: at(d, "Plan", 4), insert: "s" })],
    ["a line in the head after the frontmatter that closes it anew", withFrontmatter, (d: string) => ({ from: at(d, "---\nLine 0", 3), insert: "\n---" })],
    ["typing at the last line of the head", withFrontmatter, (d: string) => ({ from: at(d, "Line 197 of"), insert: "x" })],
    ["typing past the head of a memo with footnotes", withFootnote, (d: string) => ({ from: at(d, "A claim"), insert: "x" })],
    ["writing the first footnote reference and definition", almostFootnote, (d: string) => [
      { from: at(d, "[1] here", 1), insert: "^" },
      { from: at(d, "[1]: the", 1), insert: "^" },
    ]],
    ["removing the last footnote reference", withFootnote, (d: string) => [
      { from: at(d, "[^1] here", 1), to: at(d, "[^1] here", 2) },
      { from: at(d, "[^1]: the", 1), to: at(d, "[^1]: the", 2) },
    ]],
    ["a short memo with frontmatter", "---\ntitle: Plan\n---\nbody", (d: string) => ({ from: d.length, insert: "!" })],
  ])("%s", (_what, doc, changes) => {
    const [edited, fresh] = editedAndFresh(doc, changes);
    const a = docPanelDecorations(edited);
    const b = docPanelDecorations(fresh);
    expect(a.size).toBe(b.size);
    expect(RangeSet.eq([a], [b])).toBe(true);
  });

  it("a memo with frontmatter draws its panel before and after typing past its head", () => {
    const [edited] = editedAndFresh(withFrontmatter, (d) => ({ from: at(d, "last words"), insert: "x" }));
    expect(docPanelDecorations(edited).size).toBe(1);
  });
});

describe("embed lines after an edit", () => {
  const embed = "Intro\n\n![[memo:abc]]\n\nOutro text";
  it.each([
    ["typing in a memo without embeds", "Intro\n\nplain\n\nOutro", (d: string) => ({ from: at(d, "plain"), insert: "x" })],
    ["completing an embed by its last bracket", "Intro\n\n![[memo:abc]\n\nOutro", (d: string) => ({ from: at(d, "]"), insert: "]" })],
    ["completing an embed by its first bracket", "Intro\n\n![memo:abc]]\n\nOutro", (d: string) => ({ from: at(d, "!", 1), insert: "[" })],
    ["a deletion that joins the mark", "Intro\n\n![x[memo:abc]]\n\nOutro", (d: string) => ({ from: at(d, "x"), to: at(d, "x", 1) })],
    ["typing elsewhere in a memo with an embed", embed, (d: string) => ({ from: at(d, "Outro"), insert: "x" })],
    ["breaking the embed", embed, (d: string) => ({ from: at(d, "!"), to: at(d, "!", 1) })],
    ["fencing the embed into code", embed, (d: string) => ({ from: at(d, "Intro"), insert: "```\n" })],
    ["a mark inside code, typing after it", "```\n![[memo:abc]]\n```\n\nafter", (d: string) => ({ from: at(d, "after"), insert: "x" })],
    ["a board embed typed in one go", "Intro\n\n\n\nOutro", (d: string) => ({ from: at(d, "\n\n", 2), insert: "![[board:b1]]" })],
  ])("%s", (_what, doc, changes) => {
    const [edited, fresh] = editedAndFresh(doc, changes);
    const a = edited.field(embedLinesField);
    const b = fresh.field(embedLinesField);
    expect(a.lines).toEqual(b.lines);
    expect(a.shown).toEqual(b.shown);
    expect(RangeSet.eq([a.deco], [b.deco])).toBe(true);
  });

  it("an embed completed by an edit is found", () => {
    const [edited] = editedAndFresh("Intro\n\n![memo:abc]]\n\nOutro", (d) => ({ from: at(d, "!", 1), insert: "[" }));
    expect(edited.field(embedLinesField).lines.map((l) => [l.kind, l.uid])).toEqual([["memo", "abc"]]);
  });
});
