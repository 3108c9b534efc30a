// Link input rules as typed transactions on a rich editor state.
import { describe, expect, it } from "vitest";
import { ensureSyntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import { createMemoEditorState } from "../state";
import { bracketFix } from "./rules";

/** "‸" marks the caret (and, twice, a selection). */
function stateOf(marked: string): EditorState {
  const a = marked.indexOf("‸");
  const b = marked.indexOf("‸", a + 1);
  const doc = marked.replace(/‸/g, "");
  const state = createMemoEditorState({ doc, rich: true, initialSelection: b < 0 ? { anchor: a } : { anchor: a, head: b - 1 } });
  ensureSyntaxTree(state, state.doc.length, 5_000);
  return state;
}

function typed(marked: string, text: string, userEvent = "input.type"): string {
  const state = stateOf(marked);
  const sel = state.selection.main;
  const next = state.update({ changes: { from: sel.from, to: sel.to, insert: text }, selection: { anchor: sel.from + text.length }, userEvent }).state;
  const doc = next.doc.toString();
  const c = next.selection.main.head;
  return doc.slice(0, c) + "‸" + doc.slice(c);
}

describe("alias bar", () => {
  it.each([
    ["after the closing brackets of a memo link", "see [[memo:abc]]‸ x", "see [[memo:abc|‸]] x"],
    ["right before them", "see [[memo:abc‸]] x", "see [[memo:abc|‸]] x"],
    ["a title link", "[[Plans]]‸", "[[Plans|‸]]"],
  ])("typing | %s starts the alias before the brackets", (_name, before, expected) => {
    expect(typed(before, "|")).toBe(expected);
  });

  it("leaves a link that has a bar, code, and an input method's text alone", () => {
    expect(typed("[[memo:a|x]]‸", "|")).toBe("[[memo:a|x]]|‸");
    expect(typed("`[[memo:a]]‸`", "|")).toBe("`[[memo:a]]|‸`");
    expect(typed("[[memo:a]]‸", "|", "input.type.compose")).toBe("[[memo:a]]|‸");
  });
});

describe("full-width brackets", () => {
  it.each([
    ["two full-width openers", "a 【‸", "【", "a [[‸"],
    ["a mixed pair, taking the closers after the caret", "a ［‸】】", "［", "a [[‸"],
    ["an input method's closer after an open link", "a [[memo‸", "】", "a [[memo‸"],
  ])("%s", (_name, before, text, expected) => {
    expect(typed(before, text)).toBe(expected);
  });

  it("keeps plain brackets, closers of a closed link and brackets in code", () => {
    expect(typed("a [‸", "[")).toBe("a [[‸");
    expect(typed("a [[x]] ‸", "】")).toBe("a [[x]] 】‸");
    expect(typed("`【‸`", "【")).toBe("`【【‸`");
  });

  it("after a composition, the same fix applies to the committed text", () => {
    const state = stateOf("x 【【‸");
    const fix = bracketFix(state, null)!;
    const next = state.update(fix).state;
    expect(next.doc.toString()).toBe("x [[");
    expect(next.selection.main.head).toBe(4);
  });
});
