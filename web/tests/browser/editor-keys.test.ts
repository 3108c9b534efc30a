// Enter, Shift-Enter, Tab, Shift-Tab, Backspace and Delete, typed into a real editor.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { stopHarness } from "./harness";
import { marked, mount, openEditorPage, settle, type EditorPage } from "./editor-driver";

let ep: EditorPage;
beforeAll(async () => {
  ep = await openEditorPage();
});
afterAll(async () => {
  await ep.close();
  await stopHarness();
});

const Z = "\u200b";

// [name, document with caret, keys pressed in order, expected document with caret]
const cases: [string, string, string[], string][] = [
  ["Enter at a paragraph's end starts a new paragraph", "para|", ["Enter"], "para\n\n|"],
  ["Shift-Enter is a soft break", "para|", ["Shift+Enter"], "para\n|"],
  ["Enter between lazily joined lines separates them", "a|\nb", ["Enter"], "a\n\n|b"],
  ["Enter mid-paragraph splits it with a blank line", "ab|cd", ["Enter"], "ab\n\n|cd"],
  ["Enter continues a bullet list", "- a|", ["Enter"], "- a\n- |"],
  ["Enter on the new empty bullet ends the list with a blank line", "- a|", ["Enter", "Enter"], "- a\n\n|"],
  ["Enter on a lone bullet without a paragraph above clears it", "- |", ["Enter"], "|"],
  ["Enter continues a task list with an open box", "- [x] done|", ["Enter"], "- [x] done\n- [ ] |"],
  ["Enter after item 3) continues with 4.", "1. a\n2. b\n3) c|", ["Enter"], "1. a\n2. b\n3) c\n4. |"],
  ["Enter continues a one-level quote", "> q|", ["Enter"], "> q\n> |"],
  ["Enter on the empty quote line leaves it as the closer", "> q|", ["Enter", "Enter"], "> q\n> \n|"],
  ["Enter on an empty two-level quote line drops a level", "> > |", ["Enter"], "> |"],
  ["Enter after an opening fence closes it", "```js|", ["Enter"], "```js\n|\n```"],
  ["Enter inside a fenced block is a plain break", "```\nab|\n```", ["Enter"], "```\nab\n|\n```"],
  ["Enter on the blank last line inside a fence leaves the block", "```\ncode\n|\n```\nnext", ["Enter"], "```\ncode\n```\n|next"],
  ["Enter on the blank last line of a fence at the end appends a line", "```\ncode\n|\n```", ["Enter"], "```\ncode\n```\n|"],
  ["Tab on the first item does nothing", "- a|\n- b", ["Tab"], "- a|\n- b"],
  ["Tab nests the second item under the first", "- a\n- b|", ["Tab"], "- a\n  - b|"],
  ["Tab aligns to the first item's text", "-   a\n- b|", ["Tab"], "-   a\n    - b|"],
  ["Tab in a numbered list renumbers the rest", "1. a\n2. b|\n3. c", ["Tab"], "1. a\n   1. b|\n2. c"],
  ["Tab joins an existing nested list", "- a\n  * x\n- b|", ["Tab"], "- a\n  * x\n  * b|"],
  ["Tab with the caret in the marker lands after the new marker", "- a\n|- b", ["Tab"], "- a\n  - |b"],
  [
    "Shift-Tab on a middle nested item moves it after its parent",
    "- p\n  - x\n  - y|\n  - z\n- q",
    ["Shift+Tab"],
    "- p\n  - x\n  - z\n- y|\n- q",
  ],
  ["Shift-Tab on the last nested item changes it in place", "- p\n  - x|", ["Shift+Tab"], "- p\n- x|"],
  [
    "Shift-Tab out of a numbered sublist renumbers both lists",
    "1. p\n   1. x|\n   2. y\n2. q",
    ["Shift+Tab"],
    "1. p\n   1. y\n2. x|\n3. q",
  ],
  ["Tab indents a paragraph with a zero-width space and a tab", "text|", ["Tab"], `${Z}\ttext|`],
  ["a second Tab adds a second tab", "text|", ["Tab", "Tab"], `${Z}\t\ttext|`],
  ["Shift-Tab twice restores the line", "text|", ["Tab", "Tab", "Shift+Tab", "Shift+Tab"], "text|"],
  ["a letter typed after a closing fence goes on a line below the block", "```\ncode\n```|", ["x"], "```\ncode\n```\nx|"],
  ["after an opening fence it stays on the fence line", "```|\ncode\n```", ["j"], "```j|\ncode\n```"],
  ["Backspace joins a paragraph across one blank line", "a\n\n|b", ["Backspace"], "a|b"],
  ["Backspace removes one visible empty line", "a\n\n\n|b", ["Backspace"], "a\n\n|b"],
  ["Backspace on a visible empty line removes one step", "a\n\n|\n\nb", ["Backspace"], "a|\n\nb"],
  ["Backspace after a single blank below a list item keeps the default", "- a\n\n|b", ["Backspace"], "- a\n|b"],
  ["Backspace before a heading keeps the blank line", "a\n\n|# H", ["Backspace"], "a\n|# H"],
  ["Delete joins the next paragraph across one blank line", "a|\n\nb", ["Delete"], "a|b"],
  ["Delete removes one visible empty line below", "a|\n\n\nb", ["Delete"], "a|\n\nb"],
  ["Delete of trailing blank lines", "a|\n\n", ["Delete"], "a|"],
];

// [name, document with caret, text typed, expected document with caret]
const typed: [string, string, string, string][] = [
  ["'>' after an opening tag of an HTML block adds its closing tag", "|", "<div>", "<div>|</div>"],
  ["a tag inside a block's element closes too", "<div>\n|\n</div>", "<p>", "<div>\n<p>|</p>\n</div>"],
  ["'</' completes the open element's closing tag", "<div>\nx|", "</", "<div>\nx</div>|"],
  ["a void element gets no closing tag", "<div>\n|\n</div>", "<br>", "<div>\n<br>|\n</div>"],
  ["an element already closed gets no second closing tag", "<div|\n</div>", ">", "<div>|\n</div>"],
  ["a tag inside a paragraph is left as typed", "some |", "<u>", "some <u>|"],
  ["a tag inside a code fence is left as typed", "```\n|\n```", "<div>", "```\n<div>|\n```"],
];

describe("editor keys", () => {
  it.each(typed)("%s", async (_name, start, text, expected) => {
    const { page } = ep;
    await mount(page, start);
    await page.keyboard.type(text);
    await settle(page);
    expect(await marked(page)).toBe(expected);
  });

  it.each(cases)("%s", async (_name, start, keys, expected) => {
    const { page } = ep;
    await mount(page, start);
    for (const k of keys) {
      await page.keyboard.press(k);
      await settle(page);
    }
    expect(await marked(page)).toBe(expected);
  });

  it("undo after a list renumbering restores the exact text and caret", async () => {
    const { page } = ep;
    await mount(page, "1. a\n2. b|\n3. c\n4. d");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.keyboard.type("x");
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    await settle(page);
    expect(await marked(page)).toBe("1. a\n2. b|\n3. c\n4. d");
  });

  it("lists a paper's headings under its title, marks the one under the caret and goes to a pressed one", async () => {
    const { page } = ep;
    const doc = "# Paper\nintro\n## A\ntext a\n```\n## not a heading\n```\n## B|\n##### deep";
    await mount(page, doc, { outline: true });
    const rows = page.locator(".cm-paper-outline .cm-paper-outline-item");
    expect(await rows.allTextContents()).toEqual(["- A", "- B"]);
    expect(await page.locator(".cm-paper-outline-current").textContent()).toBe("- B");
    await rows.first().dispatchEvent("mousedown");
    await settle(page);
    expect(await marked(page)).toBe(doc.replace("|", "").replace("## A", "## A|"));
    expect(await page.locator(".cm-paper-outline-current").textContent()).toBe("- A");
    // typing above the headings moves them; a press still goes to the heading where it is now
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("End");
    await page.keyboard.type(" grows");
    await rows.nth(1).dispatchEvent("mousedown");
    await settle(page);
    expect(await marked(page)).toBe(doc.replace("|", "").replace("intro", "intro grows").replace("## B", "## B|"));
    expect(await page.locator(".cm-paper-outline-current").textContent()).toBe("- B");
    // typing in the title keeps the lines under it
    await mount(page, "# Pa|per\nintro\n## A\n## B", { outline: true });
    await page.keyboard.type("xy");
    await settle(page);
    expect(await marked(page)).toBe("# Paxy|per\nintro\n## A\n## B");
    expect(await rows.allTextContents()).toEqual(["- A", "- B"]);
    // a new line under the title: the outline stays right under the title, above the new line
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("sub");
    await settle(page);
    expect(await marked(page)).toBe("# Paxyper\n\nsub|\nintro\n## A\n## B");
    const blocks = () => page.evaluate(() => [...document.querySelector(".cm-content")!.children].map((e) => (e.classList.contains("cm-paper-outline") ? "outline" : e.textContent)));
    expect(await blocks()).toEqual(["H1Paxyper", "outline", "", "sub", "intro", "H2A", "H2B"]);
    // a single heading gives no outline, nor does an editor without the option
    await mount(page, "# Paper\n## A|");
    await mount(page, "# Paper\n## A\n## B|", { outline: false });
    expect(await page.locator(".cm-paper-outline").count()).toBe(0);
    await mount(page, "# Paper\n## A|", { outline: true });
    expect(await page.locator(".cm-paper-outline").count()).toBe(0);
  });

  it("ends without page errors", () => {
    expect(ep.errors).toEqual([]);
  });
});
