// Input rules as transactions on a state: footnotes follow their references, media lines stay media lines,
// heading sections.
import { describe, expect, it } from "vitest";
import { EditorState, Text, type TransactionSpec } from "@codemirror/state";
import { richFacet } from "../config";
import { footnoteFilter, middleChange } from "./footnotes";
import { headingSection } from "./headingFolds";
import { mediaLineFilter } from "./mediaLine";

function after(doc: string, spec: (s: EditorState) => TransactionSpec, opts: { rich?: boolean; caret?: number } = {}): string {
  const state = EditorState.create({
    doc,
    selection: { anchor: opts.caret ?? 0 },
    extensions: [richFacet.of(opts.rich ?? true), footnoteFilter, mediaLineFilter],
  });
  return state.update(spec(state)).state.doc.toString();
}

const del = (from: number, to: number, userEvent = "delete.backward") => () => ({ changes: { from, to }, userEvent });

describe("footnotes follow their references", () => {
  const doc = "See[^1] here.\n\n[^1]: the note";
  const ref = doc.indexOf("[^1]");

  it("deleting the only reference deletes the definition and the blank lines before it", () => {
    expect(after(doc, del(ref, ref + 4))).toBe("See here.");
  });

  it("cutting the only reference keeps the definition", () => {
    expect(after(doc, del(ref, ref + 4, "delete.cut"))).toBe("See here.\n\n[^1]: the note");
  });

  it("a definition still referenced elsewhere stays", () => {
    const two = "A[^1] B[^1]\n\n[^1]: n";
    expect(after(two, del(1, 5))).toBe("A B[^1]\n\n[^1]: n");
  });

  it("typing a new reference in a rich editor appends its empty definition, not in a plain one", () => {
    const typed = (rich: boolean) =>
      after("Text", () => ({ changes: { from: 4, insert: "[^2]" }, userEvent: "input.type", selection: { anchor: 8 } }), { rich, caret: 4 });
    expect(typed(true)).toBe("Text[^2]\n\n[^2]: \n");
    expect(typed(false)).toBe("Text[^2]");
  });

  it("changes nothing for edits that are not input or deletion", () => {
    expect(after(doc, () => ({ changes: { from: ref, to: ref + 4 } }))).toBe("See here.\n\n[^1]: the note");
  });

  it("dispatches only the differing middle", () => {
    expect(middleChange("abXcd", "abYYcd")).toEqual({ from: 2, to: 3, insert: "YY" });
    expect(middleChange("same", "same")).toBeNull();
  });
});

describe("media lines", () => {
  const img = "<!--img:attachments/abc-->";
  const type = (at: number, text: string, userEvent = "input.type") => () => ({ changes: { from: at, insert: text }, userEvent });

  it.each([
    ["typing at the end of a picture line goes to the next line", img, img.length, "x", `${img}\nx`],
    ["typing at its start goes above it", img, 0, "x", `x\n${img}`],
    ["pasting at the start of a board line leaves a blank line", "![[board:b1]]", 0, "text", "text\n\n![[board:b1]]"],
    ["typing on a blank line under a board line is wrapped", "![[board:b1]]\n", 14, "y", "![[board:b1]]\n\ny"],
    ["plain lines are left alone", "plain", 5, "x", "plainx"],
  ])("%s", (_name, doc, at, text, expected) => {
    expect(after(doc, type(at, text, _name.includes("pasting") ? "input.paste" : "input.type"), { caret: at })).toBe(expected);
  });
});

describe("heading sections", () => {
  const doc = Text.of(["# A", "a", "## B", "b", "```", "## not a heading", "```", "", "## C", "c", "# D", "", "## E"]);
  it.each([
    ["an H2 runs to the next H2, past one inside a fence", 3, "## B\nb\n```\n## not a heading\n```"],
    ["an H2 before an H1 stops there", 9, "## C\nc"],
    ["an H1 runs to the next H1", 1, "# A\na\n## B\nb\n```\n## not a heading\n```\n\n## C\nc"],
  ])("%s", (_name, line, text) => {
    const s = headingSection(doc, line)!;
    expect(doc.sliceString(doc.line(line).from, s.to)).toBe(text);
    expect(s.from).toBe(doc.line(line).to);
  });
  it("an empty section or a plain line has none", () => {
    expect(headingSection(doc, 13)).toBeNull();
    expect(headingSection(doc, 2)).toBeNull();
  });
});
