import { describe, expect, it, vi } from "vitest";
import { caretScrollDelta, handoverPosition } from "./caret";
import { createEditorActionsProxy } from "./proxy";
import { EDITOR_ACTION_NAMES, type EditorActions } from "./types";

describe("caret visibility", () => {
  const box = { top: 100, bottom: 500, scrollTop: 300, paddingTop: 0 };
  it.each([
    ["a caret well inside stays", 200, 0, 0],
    ["a caret whose next line would pass the bottom scrolls by the excess plus 8", 470, 0, 470 + 48 - 500 + 8],
    ["the tray inset counts as hidden", 400, 80, 400 + 48 - 420 + 8],
    ["a caret above the top scrolls up to sit at the top padding", 60, 0, -48],
  ])("%s", (_name, caretTop, inset, delta) => {
    expect(caretScrollDelta({ top: caretTop }, box, inset, 24)).toBe(delta);
  });

  it("scrolls to 0 when the padding could not be kept otherwise", () => {
    expect(caretScrollDelta({ top: 95 }, { ...box, scrollTop: 10, paddingTop: 16 }, 0, 24)).toBe(-10);
  });

  it("the viewport's bottom limits a container taller than the window", () => {
    expect(caretScrollDelta({ top: 300 }, { ...box, bottom: 2000 }, 0, 24, 320)).toBe(300 + 48 - 320 + 8);
  });
});

describe("caret hand-over", () => {
  const text = "# Plan\n\nBuy milk and eggs today\nthen call";
  it.each([
    ["a recorded offset wins and is clamped", { offset: 999, before: "x" }, text.length],
    ["between the texts around the click", { before: "milk and ", after: "eggs" }, text.indexOf("eggs")],
    ["zero-width spaces are ignored", { before: "milk\u200b and ", after: "eggs" }, text.indexOf("eggs")],
    ["after the before text when the pair is not found", { before: "call", after: "nowhere" }, text.length],
    ["at the after text when only it is found", { before: "nowhere", after: "then" }, text.indexOf("then")],
    ["nothing found", { before: "zz", after: "yy" }, null],
  ])("%s", (_name, record, expected) => {
    expect(handoverPosition(text, record)).toBe(expected);
  });
});

describe("actions proxy", () => {
  function fakeActions(overrides: Partial<EditorActions>): EditorActions {
    const base = Object.fromEntries(EDITOR_ACTION_NAMES.map((n) => [n, vi.fn()])) as unknown as EditorActions;
    return Object.assign(base, overrides);
  }

  it("answers like an absent editor before anything is attached", () => {
    const p = createEditorActionsProxy();
    expect(p.getContent()).toBe("");
    expect(p.replaceTextSilently("a", "b")).toBe(0);
    expect(p.insertInlineImagesAtAnchor("x", ["attachments/a"])).toBe(false);
    expect(p.getVisibleCaretPosition()).toBeNull();
    expect(p.historyDepth()).toEqual({ undo: 0, redo: 0 });
    expect(p.getSelectionRange()).toEqual({ start: 0, end: 0 });
    expect(p.getEditorState()).toBeNull();
    expect(() => p.focus()).not.toThrow();
  });

  it("forwards every call with its arguments once attached, and stops after detaching", () => {
    const p = createEditorActionsProxy();
    const setCursor = vi.fn();
    p.attach(fakeActions({ getContent: () => "text", setCursorPosition: setCursor }));
    expect(p.getContent()).toBe("text");
    p.setCursorPosition(2, 5);
    expect(setCursor).toHaveBeenCalledWith(2, 5);
    p.attach(null);
    expect(p.getContent()).toBe("");
  });

  it("moves listeners subscribed early to each attached editor, and unsubscribes them there", () => {
    const p = createEditorActionsProxy();
    const heard: string[] = [];
    const off = p.subscribe((e) => heard.push(String(e.docChanged)));
    const make = (name: string) => {
      const listeners = new Set<(e: { docChanged: boolean }) => void>();
      const a = fakeActions({
        subscribe: (l) => {
          listeners.add(l);
          return () => void listeners.delete(l);
        },
      });
      return { a, fire: (d: boolean) => listeners.forEach((l) => l({ docChanged: d })), size: () => listeners.size, name };
    };
    const first = make("first");
    const second = make("second");
    p.attach(first.a);
    first.fire(true);
    p.attach(second.a);
    expect(first.size()).toBe(0);
    second.fire(false);
    off();
    expect(second.size()).toBe(0);
    second.fire(true);
    expect(heard).toEqual(["true", "false"]);
  });
});
