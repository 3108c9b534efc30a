import { describe, expect, it } from "vitest";
import { Text } from "@codemirror/state";
import { applyToText, inputOf } from "../../editor/commands";
import { layoutClasses, separatorBefore, sortForTouch, splitOverflow, shortcutText } from "./layout";
import { linkPopoverBox, linkTargetAt, markdownLinkOf } from "./linkTarget";
import { blockTypeAt, convertBlockType } from "./blockType";

const ids = (items: Array<{ id: string }>) => items.map((i) => i.id);

describe("layout classes", () => {
  it.each([
    [true, 1200, "full", { fine: true, narrow: false, phone: false, touchOrder: false }],
    [true, 500, "full", { fine: true, narrow: true, phone: false, touchOrder: false }],
    [false, 767, "full", { fine: false, narrow: true, phone: true, touchOrder: true }],
    [false, 767, "doc", { fine: false, narrow: true, phone: false, touchOrder: true }],
    [false, 768, "full", { fine: false, narrow: false, phone: false, touchOrder: false }],
  ] as const)("fine %s at %i px, %s", (fine, width, variant, want) => {
    expect(layoutClasses(fine, width, variant)).toEqual(want);
  });
});

describe("the More menu of a mouse layout", () => {
  const items = ["heading", "todo", "list", "quote", "bold", "underline", "strike", "tag", "link", "insert-link", "search", "zzz", "undo"].map((id) => ({ id }));
  const effective = { "editor.underline": "mod+u", "editor.strike": "shift+mod+u", "editor.quote": "shift+mod+t", "editor.link": "shift+mod+k", "editor.find": "mod+f", "editor.toggle-toolbar": "shift+mod+y" };

  it("moves the groups' items in the groups' order with their effective shortcuts, the rest stays", () => {
    const { bar, more } = splitOverflow(items, { effective, apple: false, hideItem: { id: "hide-toolbar" } });
    expect(ids(bar)).toEqual(["todo", "list", "bold", "link", "zzz", "undo"]);
    expect(more.map((g) => g.map((e) => [e.item.id, e.shortcut]))).toEqual([
      [["underline", "Ctrl+U"], ["strike", "Shift+Ctrl+U"], ["quote", "Shift+Ctrl+T"]],
      [["heading", ""]],
      [["insert-link", "Shift+Ctrl+K"], ["tag", ""], ["search", "Ctrl+F"]],
      [["hide-toolbar", ""]],
    ]);
  });

  it("shows an override, Apple symbols run together, and no hide group when the bar cannot hide", () => {
    const { more } = splitOverflow(items, { effective: { ...effective, "editor.underline": "alt+mod+u" }, apple: true });
    expect(more[0][0].shortcut).toBe("⌥⌘U");
    expect(more.at(-1)!.map((e) => e.item.id)).toEqual(["insert-link", "tag", "search"]);
    expect(shortcutText(undefined, false)).toBe("");
  });
});

describe("touch order and separators", () => {
  it("sorts by the touch order with unknown ids last in their own order", () => {
    expect(ids(sortForTouch(["outline", "x2", "bold", "undo", "x1", "todo", "redo"].map((id) => ({ id }))))).toEqual(["undo", "redo", "todo", "bold", "outline", "x2", "x1"]);
  });

  it("puts gaps on a mouse layout, lines elsewhere, nothing in touch order or first", () => {
    const mouse = layoutClasses(true, 1200, "full");
    const wide = layoutClasses(false, 1200, "full");
    const touch = layoutClasses(false, 400, "full");
    expect(["todo", "bold", "link", "undo", "quote", "tag"].map((id) => separatorBefore(id, 3, mouse))).toEqual(["gap", "gap", "gap", "gap", null, null]);
    expect(["todo", "quote", "bold", "tag", "code", "undo", "link"].map((id) => separatorBefore(id, 3, wide))).toEqual(["line", "line", "line", "line", "line", "line", null]);
    expect(separatorBefore("todo", 3, touch)).toBeNull();
    expect(separatorBefore("todo", 0, mouse)).toBeNull();
  });
});

describe("the link editor's target", () => {
  it("edits the link around the selection, not an image or an escaped one, nor one in code", () => {
    const doc = "see [a \\] b](http://x.y/p) and ![i](http://img) and \\[n](http://n)";
    const at = doc.indexOf("a \\]");
    expect(linkTargetAt(doc, at, at + 1)).toEqual({ from: 4, to: doc.indexOf(" and !"), text: "a ] b", url: "http://x.y/p", rawText: "a \\] b", editing: true });
    expect(linkTargetAt(doc, doc.indexOf("i]"), doc.indexOf("i]")).editing).toBe(false);
    expect(linkTargetAt(doc, doc.indexOf("n]"), doc.indexOf("n]")).editing).toBe(false);
    expect(linkTargetAt(doc, at, at, (p) => p < 20).editing).toBe(false);
  });

  it("reads an address in angle brackets", () => {
    const doc = "[t](<a b.md>)";
    expect(linkTargetAt(doc, 1, 1)).toMatchObject({ from: 0, to: doc.length, url: "a b.md", editing: true });
  });

  it("takes the unfinished link just typed before the caret", () => {
    const doc = "intro [word](";
    expect(linkTargetAt(doc, doc.length, doc.length)).toEqual({ from: 6, to: doc.length, text: "word", url: "", rawText: "word", editing: true });
    const typed = "x [w](http://a";
    expect(linkTargetAt(typed, typed.length, typed.length)).toMatchObject({ from: 2, url: "http://a", editing: true });
    // a ")" later on the line, an image, or a selection: a new link from the selection
    expect(linkTargetAt("[w]( tail)", 4, 4).editing).toBe(false);
    expect(linkTargetAt("![w](", 5, 5).editing).toBe(false);
    expect(linkTargetAt("ab [w](", 0, 2)).toEqual({ from: 0, to: 2, text: "ab", url: "", rawText: "ab", editing: false });
  });

  it("writes the link: angle brackets for spaces or parentheses, escaped ], the address as empty text", () => {
    expect(markdownLinkOf("  my text ", "  http://a.b/c  ")).toBe("[my text](http://a.b/c)");
    expect(markdownLinkOf("t", "my file.md")).toBe("[t](<my file.md>)");
    expect(markdownLinkOf("t", "<http://w/a_(b)>")).toBe("[t](<http://w/a_(b)>)");
    expect(markdownLinkOf("a]b\nc", "u")).toBe("[a\\]b c](u)");
    expect(markdownLinkOf("   ", "http://x")).toBe("[http://x](http://x)");
    expect(markdownLinkOf("t", "   ")).toBeNull();
  });

  it("places the popover below the selection, clamped, and above it near the bottom", () => {
    expect(linkPopoverBox({ left: 100, right: 140, top: 50, bottom: 70 }, { width: 1000, height: 800 })).toEqual({ left: 12, top: 78, width: 336, flipped: false });
    expect(linkPopoverBox({ left: 990, right: 1000, top: 50, bottom: 70 }, { width: 1000, height: 800 }).left).toBe(1000 - 336 - 12);
    expect(linkPopoverBox({ left: 400, right: 500, top: 700, bottom: 720 }, { width: 1000, height: 800 })).toEqual({ left: 282, top: 692, width: 336, flipped: true });
    expect(linkPopoverBox({ left: 0, right: 10, top: 100, bottom: 700 }, { width: 300, height: 800 })).toMatchObject({ width: 276, flipped: false });
  });
});

describe("the block-type picker", () => {
  const type = (text: string, at: number) => blockTypeAt(Text.of(text.split("\n")), at);
  it.each([
    ["plain", 0, "paragraph"],
    ["## two", 3, "h2"],
    ["##### five", 3, null],
    ["> q", 2, "quote"],
    ["- [ ] t", 6, "todo"],
    ["- b", 2, "bullet"],
    ["3. o", 3, "ordered"],
    ["```\ncode\n```\nafter", 6, "code"],
    ["```\ncode\n```\nafter", 15, "paragraph"],
  ] as const)("%j at %i is %s", (text, at, want) => {
    expect(type(text, at)).toBe(want);
  });

  it.each([
    ["## title", 3, "bullet", "- title"],
    ["- [ ] task", 7, "h1", "# task"],
    ["> quoted", 3, "paragraph", "quoted"],
    ["plain", 2, "quote", "> plain"],
    ["a\nb", 0, "code", "```\na\n```\nb"],
  ] as const)("%j becomes %s", (text, at, to, want) => {
    const edit = convertBlockType(inputOf(text, at), to);
    expect(edit && applyToText(text, edit)).toBe(want);
  });

  it("converts every selected line to a list, and changes nothing for the current type", () => {
    const text = "# one\n\n## two";
    const edit = convertBlockType(inputOf(text, 0, text.length), "ordered")!;
    expect(applyToText(text, edit)).toBe("1. one\n\n2. two");
    expect(convertBlockType(inputOf("- x", 2), "bullet")).toBeNull();
  });
});
