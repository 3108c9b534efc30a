// Formatting commands as text in, text out. "‸" marks a caret, "«…»" a selection (anchor at «).
import { describe, expect, it } from "vitest";
import { Text } from "@codemirror/state";
import { applyToText, type CommandInput, type TextEdit } from "./edit";
import { clearBlockFormat, clearFormat, headingToggle, listToggle, quoteToggle, type ToggleMemoryCell } from "./block";
import { highlightToggle, inlineMarkDeletions, setColorSpan, toolbarBold, wrapToggle } from "./inline";
import { fenceBlock, formatDate, insertDivider, markdownLink, wikiLink } from "./insert";
import { markerPlacement, markerRenames, plainOccurrences, trailingMarkerChange } from "./markers";
import { formatCommandForShortcut, selectionAsMarkdown, toolbarState } from "./table";
import { linkPasteEdit, pastedAddress } from "./linkPaste";

function parse(marked: string): CommandInput {
  let text = marked;
  let from: number;
  let to: number;
  if (text.includes("‸")) {
    from = to = text.indexOf("‸");
    text = text.replace("‸", "");
  } else {
    from = text.indexOf("«");
    text = text.replace("«", "");
    to = text.indexOf("»");
    text = text.replace("»", "");
  }
  return { doc: Text.of(text.split("\n")), from, to };
}

function render(input: CommandInput, edit: TextEdit | null): string {
  if (!edit) return "(unchanged)";
  const text = applyToText(input.doc.toString(), edit);
  const a = edit.selection.anchor;
  const h = edit.selection.head ?? a;
  if (a === h) return text.slice(0, a) + "‸" + text.slice(a);
  const [s, e] = [Math.min(a, h), Math.max(a, h)];
  return text.slice(0, s) + "«" + text.slice(s, e) + "»" + text.slice(e);
}

function run(marked: string, cmd: (input: CommandInput) => TextEdit | null): string {
  const input = parse(marked);
  return render(input, cmd(input));
}

/** Runs commands in sequence on the same memory, feeding each result to the next. */
function chain(marked: string, cmds: Array<(input: CommandInput, memory: ToggleMemoryCell) => TextEdit | null>): string[] {
  const memory: ToggleMemoryCell = { current: null };
  const out: string[] = [];
  let cur = marked;
  for (const cmd of cmds) {
    cur = run(cur, (input) => cmd(input, memory));
    out.push(cur);
  }
  return out;
}

describe("wrap toggles", () => {
  it.each([
    ["bold wraps the selection and keeps the text selected", "a «word» b", "**", "**", "a **«word»** b"],
    ["bold on a selection that includes the marks removes them", "a «**word**» b", "**", "**", "a «word» b"],
    ["bold on a selection surrounded by the marks removes them", "a **«word»** b", "**", "**", "a «word» b"],
    ["an empty selection gets both marks with the caret between", "a ‸b", "**", "**", "a **‸**b"],
    ["underline uses tags", "«x»", "<u>", "</u>", "<u>«x»</u>"],
    ["underline unwraps tags around the selection", "<u>«x»</u>", "<u>", "</u>", "«x»"],
    ["a selection too short to hold both marks is wrapped", "«**»", "**", "**", "**«**»**"],
    ["inline code", "run «ls» now", "`", "`", "run `«ls»` now"],
  ])("%s", (_name, input, open, close, expected) => {
    expect(run(input, (i) => wrapToggle(i, open, close))).toBe(expected);
  });
});

describe("heading toggles", () => {
  it.each([
    ["a plain line gets n marks and a blank", "Title‸", 2, "## Title‸"],
    ["a level-3 heading becomes level 2", "### Ti‸tle", 2, "## Ti‸tle"],
    ["the same level removes the heading", "## Ti‸tle", 2, "Ti‸tle"],
    ["another level keeps the blanks after the marks", "###   T‸", 1, "#   T‸"],
    ["a list prefix is replaced", "- it‸em", 1, "# it‸em"],
    ["a caret at the line start goes after the prefix", "‸Title", 3, "### ‸Title"],
    ["a heading below a paragraph line is set apart by a blank line", "para\nnext‸", 2, "para\n\n## next‸"],
    ["a heading inside a quote keeps the quote", "> quo‸ted", 1, "> # quo‸ted"],
    ["removing a heading keeps the next paragraph line apart", "## Ti‸tle\nbody", 2, "Ti‸tle\n\nbody"],
  ])("%s", (_name, input, level, expected) => {
    expect(run(input, (i) => headingToggle(i, level))).toBe(expected);
  });

  it("heading 2 on a level-3 heading, then heading 2 again, ends with no heading", () => {
    expect(chain("### Plan‸", [(i, m) => headingToggle(i, 2, m), (i, m) => headingToggle(i, 2, m)])).toEqual([
      "## Plan‸",
      "Plan‸",
    ]);
  });

  it("toggling a heading off right after adding it restores the text exactly", () => {
    const start = "one\ntwo‸\nthree";
    const [added, back] = chain(start, [(i, m) => headingToggle(i, 1, m), (i, m) => headingToggle(i, 1, m)]);
    expect(added).toBe("one\n\n# two‸\nthree");
    expect(back).toBe(start);
  });
});

describe("list and quote toggles", () => {
  it.each([
    ["bullet on a plain line", "item‸", "bullet", "- item‸"],
    ["todo on a bullet line swaps the prefix", "- it‸em", "todo", "- [ ] it‸em"],
    ["bullet on a todo line swaps the prefix", "- [ ] it‸em", "bullet", "- it‸em"],
    ["bullet off on a bullet line", "- it‸em", "bullet", "it‸em"],
    ["numbered on a heading", "## it‸em", "ordered", "1. it‸em"],
    ["the caret on a lazy continuation line acts on the item", "- first\nmo‸re", "bullet", "first\nmo‸re"],
    ["removal below another item sets the line apart", "- a\n- b‸", "bullet", "- a\n\nb‸"],
    ["an empty line gets the bare prefix", "para\n‸", "todo", "para\n\n- [ ] ‸"],
    ["a plain line after a list item joins the list without a gap", "- a\n\nb‸", "bullet", "- a\n\n- b‸"],
    ["a new item before a paragraph line is set apart from it", "it‸em\n\nnext", "bullet", "- it‸em\n\nnext"],
  ] as const)("%s", (_name, input, kind, expected) => {
    expect(run(input, (i) => listToggle(i, kind))).toBe(expected);
  });

  it.each([
    ["numbered over several lines counts in order and renumbers", "«a\n7. b\n- c»", "ordered", "«1. a\n2. b\n3. c»"],
    ["bullet over mixed lines keeps bullets; a lazy line stays with its item", "«- a\nb\n- [ ] c\n\nd»", "bullet", "«- a\nb\n- c\n\n- d»"],
    ["all already bullets: all lose the prefix", "«- a\n- b»", "bullet", "«a\nb»"],
    ["removal under a quote item is set apart from it", "> q\n«- a\n- b»", "bullet", "> q\n\n«a\nb»"],
    ["removal above a setext underline is set apart from it", "«- a»\n---", "bullet", "«a»\n\n---"],
    ["blank lines inside the selection are skipped", "«a\n\nb»", "todo", "«- [ ] a\n\n- [ ] b»"],
    ["a selection ending at the next line's start leaves that line", "«a\n»b", "bullet", "«- a\n»b"],
  ] as const)("%s", (_name, input, kind, expected) => {
    expect(run(input, (i) => listToggle(i, kind))).toBe(expected);
  });

  it("bullet under a paragraph line inserts a blank line, and toggling straight back restores both lines", () => {
    const start = "first line\nsecond‸ line";
    const [on, off] = chain(start, [(i, m) => listToggle(i, "bullet", m), (i, m) => listToggle(i, "bullet", m)]);
    expect(on).toBe("first line\n\n- second‸ line");
    expect(off).toBe(start);
  });

  it("numbering several lines and toggling straight back restores their old prefixes", () => {
    const start = "intro\n«a\n7. b\n- c»";
    const [on, off] = chain(start, [(i, m) => listToggle(i, "ordered", m), (i, m) => listToggle(i, "ordered", m)]);
    expect(on).toBe("intro\n\n«1. a\n2. b\n3. c»");
    expect(off.replace(/[«»]/g, "")).toBe(start.replace(/[«»]/g, ""));
  });

  it("the memory does not restore once the text changed in between", () => {
    const memory: ToggleMemoryCell = { current: null };
    const on = run("a\nb‸", (i) => listToggle(i, "bullet", memory));
    expect(on).toBe("a\n\n- b‸");
    const typed = on.replace("‸", "c‸");
    // Without the memory the prefix goes, and the line is kept apart from the paragraph above.
    expect(run(typed, (i) => listToggle(i, "bullet", memory))).toBe("a\n\nbc‸");
  });

  it("the memory of one kind does not restore another kind", () => {
    const [on, other] = chain("x\ny‸", [(i, m) => listToggle(i, "todo", m), (i, m) => listToggle(i, "bullet", m)]);
    expect(on).toBe("x\n\n- [ ] y‸");
    expect(other).toBe("x\n\n- y‸");
  });

  it.each([
    ["quote on", "said‸", "> said‸"],
    ["quote off", "> said‸", "said‸"],
    ["quote off removes one level", "> > sa‸id", "> sa‸id"],
    ["quote on a line followed by a plain line sets that line apart", "sa‸id\nnext", "> sa‸id\nnext"],
  ])("%s", (_name, input, expected) => {
    expect(run(input, (i) => quoteToggle(i))).toBe(expected);
  });
});

describe("clearing format", () => {
  it.each([
    ["body text removes a task prefix then the quote", "> - [ ] ta‸sk", "ta‸sk"],
    ["body text removes a heading without separation", "para\n## ti‸tle", "para\nti‸tle"],
    ["body text on a plain line changes nothing", "pl‸ain", "(unchanged)"],
  ])("%s", (_name, input, expected) => {
    expect(run(input, (i) => clearBlockFormat(i))).toBe(expected);
  });

  it.each([
    ["marks on every selected line", "«**bold** and ~~gone~~\n<u>u</u> *it* `co*de*`»", "«bold and gone\nu it co*de*»"],
    ["block prefixes of selected heads too", "«# **T**\n- *x*»", "«T\nx»"],
    ["a lone asterisk stays", "«2 * 3 = 6»", "(unchanged)"],
  ])("%s", (_name, input, expected) => {
    expect(run(input, (i) => clearFormat(i))).toBe(expected);
  });

  it("inline marks inside code are kept as text", () => {
    const line = "`**x**` **y**";
    const kept = [...line].filter((_c, i) => !inlineMarkDeletions(line).some(([a, b]) => i >= a && i < b)).join("");
    expect(kept).toBe("**x** y");
  });
});

describe("highlight", () => {
  const bg = '<span style="background-color: rgba(34, 197, 94, 0.35)">';
  it.each([
    ["wraps with the given colour and selects the text", "a «b» c", "a " + bg + "«b»</span> c"],
    ["unwraps a selected span", `«${bg}b</span>»`, "«b»"],
    ["removes the span around the selection", `${bg}x«y»z</span>`, "x«y»z"],
    ["only the innermost background span goes", `${bg}a<span style="color: red">${bg}«b»</span></span></span>`, `${bg}a<span style="color: red">«b»</span></span>`],
    ["a colour-only span is not a highlight", '<span style="color: red">«b»</span>', '<span style="color: red">' + bg + "«b»</span></span>"],
  ])("%s", (_name, input, expected) => {
    expect(run(input, (i) => highlightToggle(i, "rgba(34, 197, 94, 0.35)"))).toBe(expected);
  });
});

describe("colour picker", () => {
  const red = '<span style="color: #dc2626">';
  const blue = '<span style="color: #2563eb">';
  const bg = '<span style="background-color: rgba(34, 197, 94, 0.35)">';
  it.each([
    ["wraps the selection in a text colour and keeps it selected", "a «b» c", "color", "#2563eb", "a " + blue + "«b»</span> c"],
    ["a selected span takes the new colour", `«${red}b</span>»`, "color", "#2563eb", `«${blue}b</span>»`],
    ["the span around the selection takes the new colour", `${red}x«y»z</span>`, "color", "#2563eb", `${blue}x«y»z</span>`],
    ["none removes the selected span", `«${red}b</span>»`, "color", null, "«b»"],
    ["none removes the span around the selection", `${bg}x«y»z</span>`, "background-color", null, "x«y»z"],
    ["a highlight span is not a text colour", `${bg}«b»</span>`, "color", "#2563eb", `${bg}${blue}«b»</span></span>`],
    ["a highlight on coloured text", `${red}«b»</span>`, "background-color", "rgba(34, 197, 94, 0.35)", `${red}${bg}«b»</span></span>`],
  ] as const)("%s", (_name, input, property, color, expected) => {
    expect(run(input, (i) => setColorSpan(i, property, color))).toBe(expected);
  });

  it.each([
    ["none without a span", "a «b» c", null],
    ["a colour on an empty selection", "a ‸b", "#2563eb"],
  ])("asks for no edit: %s", (_name, input, color) => {
    expect(setColorSpan(parse(input), "color", color)).toBeNull();
  });
});

describe("links, fences and inserts", () => {
  it.each([
    ["a selected address becomes the link target with the caret in the brackets", "see «https://x.org/a» now", "see [‸](https://x.org/a) now"],
    ["selected text becomes the link text with url selected", "«docs»", "[docs](«url»)"],
    ["an address with a space is not an address", "«https://x y»", "[https://x y](«url»)"],
  ])("markdown link: %s", (_name, input, expected) => {
    expect(run(input, (i) => markdownLink(i))).toBe(expected);
  });

  it.each([
    ["a selected word becomes a placeholder link with the word as pending alias", "go «home» now", "go [[‸|home]] now", "home"],
    ["no selection inserts [[", "a ‸b", "a [[‸b", null],
    ["a selection with a line break inserts [[ at its start", "«a\nb»", "[[‸a\nb", null],
    ["inside a link without alias a | is inserted", "[[memo:abc«1»]]", "[[memo:abc1|‸]]", undefined],
    ["inside a link with an alias the caret goes before ]]", "[[Pl«a»n|P]]", "[[Plan|P‸]]", undefined],
  ])("wiki link: %s", (_name, input, expected, alias) => {
    const parsed = parse(input);
    const r = wikiLink(parsed);
    expect(render(parsed, r.edit)).toBe(expected);
    expect(r.pendingAlias).toBe(alias);
  });

  it.each([
    ["no selection: fence, blank line, fence", "‸", "```\n‸\n```"],
    ["no selection inside a line: on lines of its own", "ab‸cd", "ab\n```\n‸\n```\ncd"],
    ["whole lines", "«x\ny»", "```\n«x\ny»\n```"],
    ["mid-line selection gets line breaks around", "a«b»c", "a\n```\n«b»\n```\nc"],
    ["selection ending at a line start", "«x\n»y", "```\n«x\n»```\ny"],
  ])("fence: %s", (_name, input, expected) => {
    expect(run(input, (i) => fenceBlock(i))).toBe(expected);
  });

  it.each([
    ["on an empty first line", "‸", "---\n‸"],
    ["below a paragraph line a blank line keeps the paragraph from becoming a heading", "para\n‸", "para\n\n---\n‸"],
    ["inside a line the divider goes on its own line", "ab‸", "ab\n\n---\n‸"],
  ])("divider: %s", (_name, input, expected) => {
    expect(run(input, (i) => insertDivider(i))).toBe(expected);
  });

  it("dates use two-digit fields and the local clock", () => {
    const d = new Date(2024, 0, 5, 7, 3);
    expect(["datetime", "date", "month-day", "time"].map((f) => formatDate(d, f as never))).toEqual([
      "2024-01-05 07:03",
      "2024-01-05",
      "01-05",
      "07:03",
    ]);
  });
});

describe("toolbar state and bold", () => {
  it.each([
    ["x **b‸old** y", { bold: true }],
    ["x **bold** ‸y", { bold: false }],
    ["- [ ] ta‸sk", { todo: true, list: false }],
    ["- a\nlaz‸y", { list: true }],
    ["3. n‸", { orderedList: true }],
    ["## h‸", { heading: true }],
    ["> q‸", { quote: true }],
    ["![a](https://x.org/p.png) ‸", { imageLink: true }],
    ["![a](/local.png) ‸", { imageLink: false }],
  ])("%s", (marked, expected) => {
    const { doc, from } = parse(marked);
    expect(toolbarState(doc.toString(), from)).toMatchObject(expected);
  });

  it.each([
    ["removes the nearest pair around the caret", "a **b‸c** d", "a b‸c d"],
    ["wraps when not bold", "a «bc» d", "a **«bc»** d"],
  ])("toolbar bold %s", (_name, input, expected) => {
    expect(run(input, (i) => toolbarBold(i))).toBe(expected);
  });
});

describe("marker placement and silent edits", () => {
  const img = (n: string) => `<!--img:attachments/${n}-->`;
  it.each([
    ["two markers in the middle of a line split it", "ab|cd", [img("a"), img("b")], `ab\n\n${img("a")}\n\n${img("b")}\n\ncd`],
    ["at the end of a line the following line breaks are replaced", "ab|\n\ncd", [img("a")], `ab\n${img("a")}\ncd`],
    ["a target after line breaks moves back over them", "ab\n\n|cd", [img("a")], `ab\n${img("a")}\ncd`],
    ["in an empty text", "|", [img("a")], `${img("a")}\n`],
    ["at the very start of a line of text", "|cd", [img("a")], `${img("a")}\n\ncd`],
  ])("%s", (_name, marked, markers, expected) => {
    const at = marked.indexOf("|");
    const text = marked.replace("|", "");
    const plan = markerPlacement(text, at, markers)!;
    const out = applyToText(text, { changes: [plan.change], selection: { anchor: 0 } });
    expect(out).toBe(expected);
    expect(out.slice(0, plan.caret).endsWith(markers[markers.length - 1])).toBe(true);
  });

  it.each([
    ["empty text: no leading line breaks", "", "X", "X"],
    ["one trailing line break gets one more", "a\n", "X", "a\n\nX"],
    ["two trailing line breaks get none", "a\n\n", "X", "a\n\nX"],
    ["no trailing line break gets two", "a", "X", "a\n\nX"],
    ["a matching line after blanks is replaced", "a\n  <!--cache:1-->\nb", "<!--cache:2-->", "a\n<!--cache:2-->\nb"],
  ])("upsert trailing marker: %s", (_name, text, line, expected) => {
    const plan = trailingMarkerChange(text, "<!--cache:", line)!;
    expect(applyToText(text, { changes: [plan.change], selection: { anchor: 0 } })).toBe(expected);
  });

  it("renames image markers keeping the width, and audio markers, but not other names", () => {
    const text = "<!--img:attachments/a width=40-->\n<!--audio:attachments/a-->\n<!--img:attachments/ab-->";
    const occ = markerRenames(text, "attachments/a", "attachments/z");
    expect(applyToText(text, { changes: occ, selection: { anchor: 0 } })).toBe(
      "<!--img:attachments/z width=40-->\n<!--audio:attachments/z-->\n<!--img:attachments/ab-->",
    );
  });

  it("finds every plain occurrence without overlaps", () => {
    expect(plainOccurrences("aaaa", "aa", "b").map((o) => o.from)).toEqual([0, 2]);
    expect(plainOccurrences("a.b", ".", "-").map((o) => o.from)).toEqual([1]);
  });
});

describe("command ids and copied Markdown", () => {
  it.each([
    ["editor.table", "editor.insert-table"],
    ["editor.hr", "editor.insert-divider"],
    ["editor.body", "editor.heading0"],
    ["editor.bold", "editor.bold"],
    ["editor.save", null],
    ["global.print", null],
  ])("shortcut %s runs %s", (shortcut, command) => {
    expect(formatCommandForShortcut(shortcut)).toBe(command);
  });

  it("turns aliased memo links into their alias and markers into Markdown", () => {
    const out = selectionAsMarkdown("see [[memo:abc|Plan]] and [[memo:def]]\n<!--img:attachments/p width=50-->\n<!--file:attachments/f-->");
    expect(out).toMatch(/^see Plan and \[\[memo:def\]\]\n!\[\]\(.*\/file\/attachments\/p\/image#w=50\)\n\[f\]\(.*\/file\/attachments\/f\)$/);
  });
});

describe("pasting an address over a selection", () => {
  it.each([
    ["links the selected text", "see «docs» here", "https://x.org/d", "see [docs](https://x.org/d)‸ here"],
    ["retargets the link the selection sits in", "a [the «docs»](https://old) b", "https://new.org", "a [the docs](https://new.org)‸ b"],
    ["an image is not retargeted", "![«alt»](https://old)", "https://new.org", "![[alt](https://new.org)‸](https://old)"],
    ["an escaped bracket is no link", "\\[«t»](u)", "https://n.org", "\\[[t](https://n.org)‸](u)"],
    ["brackets in the text are escaped", "«a]b»", "https://n.org", "[a\\]b](https://n.org)‸"],
    ["parentheses put the address in angle brackets", "«t»", "https://n.org/a_(b)", "[t](<https://n.org/a_(b)>)‸"],
    ["a blank puts the address in angle brackets", "«t»", "https://n.org/a b", "[t](<https://n.org/a b>)‸"],
    ["a selection over two lines is left to the plain paste", "«a\nb»", "https://n.org", "(unchanged)"],
    ["an empty selection is left to the plain paste", "a‸", "https://n.org", "(unchanged)"],
  ])("%s", (_name, input, address, expected) => {
    expect(run(input, (i) => linkPasteEdit(i, address, false))).toBe(expected);
  });

  it("code is left alone", () => {
    expect(run("«x»", (i) => linkPasteEdit(i, "https://n.org", true))).toBe("(unchanged)");
  });

  it.each([
    ["  https://x.org/a  ", { address: "https://x.org/a", awkward: false }],
    ["https://x.org/a(b)", { address: "https://x.org/a(b)", awkward: true }],
    ["https://x.org/a b", { address: "https://x.org/a b", awkward: true }],
    ["https://x.org/a\nmore", null],
    ["ftp://x.org", null],
    ["see https://x.org", null],
  ])("pasted text %j", (text, expected) => {
    expect(pastedAddress(text)).toEqual(expected);
  });
});
