// Link input rules as typed transactions on a rich editor state.
import { describe, expect, it } from "vitest";
import { ensureSyntaxTree } from "@codemirror/language";
import type { EditorState, Extension } from "@codemirror/state";
import { wikiLinkLabelsFacet } from "../config";
import { createMemoEditorState } from "../state";
import { linkKey, type WikiLinkLabel } from "./labels";
import { bracketFix, retargetAt } from "./rules";

/** "‸" marks the caret (and, twice, a selection). */
function stateOf(marked: string, extraExtensions?: Extension): EditorState {
  const a = marked.indexOf("‸");
  const b = marked.indexOf("‸", a + 1);
  const doc = marked.replace(/‸/g, "");
  const state = createMemoEditorState({ doc, rich: true, extraExtensions, initialSelection: b < 0 ? { anchor: a } : { anchor: a, head: b - 1 } });
  ensureSyntaxTree(state, state.doc.length, 5_000);
  return state;
}

function typed(marked: string, text: string, userEvent = "input.type", extraExtensions?: Extension): string {
  const state = stateOf(marked, extraExtensions);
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

describe("typing next to a resolved link", () => {
  const labels = (entries: Array<[string, WikiLinkLabel]>) => wikiLinkLabelsFacet.of({ labels: new Map(entries), deadTitle: "gone" });
  const known = labels([
    [linkKey("abc", "", ""), { text: "Garden…", target: "Garden…", targetFull: "Garden | plan]", dead: false }],
    [linkKey("abc", "", "here"), { text: "here", target: "Garden…", targetFull: "Garden plan", dead: false }],
    [linkKey("load", "", ""), { text: "", dead: false, loading: true }],
  ]);

  it.each([
    ["a letter after the opening brackets goes before the title", "see [[‸memo:abc]] x", "x", "see [[x‸Garden  plan]] x"],
    ["a letter at the end of the target goes after it", "see [[memo:abc‸]] x", "y", "see [[Garden  plany‸]] x"],
    ["the end of the target of an aliased link is the bar", "[[memo:abc‸|here]]", "z", "[[Garden planz‸|here]]"],
    ["a bar at the end is left to the alias rule", "[[memo:abc‸]]", "|", "[[memo:abc|‸]]"],
    ["a link still loading keeps its id", "[[‸memo:load]]", "x", "[[x‸memo:load]]"],
    ["an unknown link keeps its id", "[[‸memo:zzz]]", "x", "[[x‸memo:zzz]]"],
    ["an embed keeps its id", "![[‸memo:abc]]", "x", "![[x‸memo:abc]]"],
    ["inside the id nothing happens", "[[memo:a‸bc]]", "x", "[[memo:ax‸bc]]"],
  ])("%s", (_name, before, text, expected) => {
    expect(typed(before, text, "input.type", known)).toBe(expected);
  });

  it("an input method's text is left alone, and the rule finds the link where its composition starts", () => {
    expect(typed("[[‸memo:abc]]", "x", "input.type.compose", known)).toBe("[[x‸memo:abc]]");
    const state = stateOf("[[memo:abc‸]]", known);
    expect(retargetAt(state, state.selection.main.head)).toEqual({ from: 2, to: 10, title: "Garden  plan", atStart: false });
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
