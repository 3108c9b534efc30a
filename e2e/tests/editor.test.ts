// The memo editor in the real shell (WebKitGTK under Xvfb): live preview around the caret, the editor keys,
// a shortcut with its default and a user override, undo, the formula preview, Chinese typed through the
// input method of GTK, and the extensions where WebKit's own input matters (full-width brackets and spaces
// from the input method, typing in table cells, the properties panel's tag input).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Key } from "selenium-webdriver";
import { buildEditorFixture } from "../fixtures/editor/build";
import { makeProfile, startDriverSession, waitFor, type DriverSession, type Profile } from "../src/harness";

let profile: Profile;
let s: DriverSession;

beforeAll(async () => {
  const fixture = await buildEditorFixture();
  profile = makeProfile();
  // GTK's own input method (Ctrl+Shift+U and hex digits) gives a real preedit without an IME daemon.
  s = await startDriverSession(profile, { assetDir: fixture, env: { GTK_IM_MODULE: "gtk-im-context-simple" } });
  await s.driver.manage().setTimeouts({ script: 60_000 });
  await s.driver.wait(async () => (await s.driver.executeScript("return document.body.dataset.ready")) === "1", 60_000);
}, 120_000);

afterAll(async () => {
  await s?.close();
  profile?.dispose();
});

/** Splits "text with a | caret" into the text and the caret offset. */
function withCaret(marked: string): { doc: string; caret: number } {
  const caret = marked.indexOf("|");
  return caret < 0 ? { doc: marked, caret: marked.length } : { doc: marked.slice(0, caret) + marked.slice(caret + 1), caret };
}

const frames = () => s.driver.executeAsyncScript("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))");

async function mount(marked: string, head?: number): Promise<void> {
  const { doc, caret } = withCaret(marked);
  await s.driver.executeScript("window.mountEditor({ doc: arguments[0], selection: arguments[1], head: arguments[2] })", doc, caret, head);
  await s.find(".cm-content");
  await frames();
}

async function current(): Promise<string> {
  return s.driver.executeScript<string>("const t = window.ed.text(), c = window.ed.caret(); return t.slice(0, c) + '|' + t.slice(c);");
}

const MODS: Record<string, string> = { Ctrl: Key.CONTROL, Shift: Key.SHIFT, Alt: Key.ALT };

/** Presses keys one after another; "Ctrl+Shift+z" holds the named modifiers around the last key. */
async function press(...keys: string[]): Promise<void> {
  for (const k of keys) {
    const parts = k.length > 1 && k.includes("+") ? k.split("+") : [k];
    const key = parts.pop()!;
    const actions = s.driver.actions({ async: true });
    for (const m of parts) actions.keyDown(MODS[m]);
    actions.keyDown(key).keyUp(key);
    for (const m of parts.reverse()) actions.keyUp(MODS[m]);
    await actions.perform();
    await frames();
  }
}

const lineText = (n: number) => s.driver.executeScript<string>("return window.ed.lineText(arguments[0])", n);

describe("live preview in the shell", () => {
  it("hides marks on lines away from the caret and shows them when the caret arrives", async () => {
    await mount("aa **bold** zz\n\nnext [site](https://example.com/x)|");
    expect(await lineText(1)).toBe("aa bold zz");
    expect(await lineText(3)).toBe("next [site](https://example.com/x)");
    // Caret at the document start: not touching the bold span yet.
    await press("Ctrl+" + Key.HOME);
    expect(await lineText(1)).toBe("aa bold zz");
    expect(await lineText(3)).toBe("next site");
    await press(Key.ARROW_RIGHT, Key.ARROW_RIGHT, Key.ARROW_RIGHT);
    expect(await lineText(1)).toBe("aa **bold** zz");
    await press("Ctrl+" + Key.END);
    expect(await lineText(1)).toBe("aa bold zz");
    expect(await lineText(3)).toBe("next [site](https://example.com/x)");
  });
});

describe("editor keys in the shell", () => {
  // [name, document with caret, keys, expected document with caret]
  const cases: [string, string, string[], string][] = [
    ["Enter continues a bullet list", "- a|", [Key.ENTER], "- a\n- |"],
    ["Enter on the empty item ends the list", "- a|", [Key.ENTER, Key.ENTER], "- a\n\n|"],
    ["Enter continues a task list with an open box", "- [x] done|", [Key.ENTER], "- [x] done\n- [ ] |"],
    ["Enter after item 3) continues with 4.", "1. a\n2. b\n3) c|", [Key.ENTER], "1. a\n2. b\n3) c\n4. |"],
    ["Enter continues a quote", "> q|", [Key.ENTER], "> q\n> |"],
    ["Enter at a paragraph's end starts a new paragraph", "para|", [Key.ENTER], "para\n\n|"],
    ["Shift-Enter is a soft break", "para|", ["Shift+" + Key.ENTER], "para\n|"],
    ["Enter after an opening fence closes it", "```js|", [Key.ENTER], "```js\n|\n```"],
    ["Tab nests a list item", "- a\n- b|", [Key.TAB], "- a\n  - b|"],
    ["Tab in a numbered list renumbers the rest", "1. a\n2. b|\n3. c", [Key.TAB], "1. a\n   1. b|\n2. c"],
    ["Shift-Tab un-nests the last nested item", "- a\n  - b|", ["Shift+" + Key.TAB], "- a\n- b|"],
    ["Tab indents a paragraph, Shift-Tab restores it", "text|", [Key.TAB, "Shift+" + Key.TAB], "text|"],
    ["Backspace joins paragraphs across one blank line", "a\n\n|b", [Key.BACK_SPACE], "a|b"],
    ["Backspace removes one visible empty line", "a\n\n\n|b", [Key.BACK_SPACE], "a\n\n|b"],
    ["Backspace before a heading keeps the blank line", "a\n\n|# H", [Key.BACK_SPACE], "a\n|# H"],
    ["Delete joins the next paragraph across one blank line", "a|\n\nb", [Key.DELETE], "a|b"],
  ];
  it.each(cases)("%s", async (_name, start, keys, expected) => {
    await mount(start);
    await press(...keys);
    expect(await current()).toBe(expected);
  });

  it("undo steps back to the exact starting text and caret, redo forward again", async () => {
    const start = "1. a\n2. b|\n3. c\n\ntail **x**";
    await mount(start);
    await press(Key.TAB, Key.END, "z", Key.ENTER, "y", Key.ENTER, Key.ENTER);
    const edited = await current();
    expect(edited).not.toBe(start);
    for (let i = 0; i < 12 && (await current()) !== start; i++) await press("Ctrl+z");
    expect(await current()).toBe(start);
    for (let i = 0; i < 12 && (await current()) !== edited; i++) await press("Ctrl+Shift+z");
    expect(await current()).toBe(edited);
  });
});

describe("shortcuts in the shell", () => {
  const fired = () => s.driver.executeScript<string[]>("const f = window.fired; window.fired = []; return f;");

  it("the default Ctrl+B reaches the editor's binding, then a user override replaces it", async () => {
    await mount("one |word two", 8);
    await fired();
    await press("Ctrl+b");
    expect(await fired()).toEqual(["bold"]);
    expect(await s.driver.executeScript("return window.ed.text()")).toBe("one **word** two");

    expect(await s.driver.executeScript("return window.setOverride('editor.bold', 'alt+mod+b')")).toBeNull();
    await waitFor(
      async () => (await s.driver.executeScript("return window.effective['editor.bold']")) === "alt+mod+b",
      10_000,
      "the override to take effect",
    );
    await mount("one |word two", 8);
    await press("Ctrl+b");
    expect(await fired()).toEqual([]);
    expect(await s.driver.executeScript("return window.ed.text()")).toBe("one word two");
    await press("Ctrl+Alt+b");
    expect(await fired()).toEqual(["bold"]);
    expect(await s.driver.executeScript("return window.ed.text()")).toBe("one **word** two");

    // Back to the default for the other cases.
    expect(await s.driver.executeScript("return window.setOverride('editor.bold', 'mod+b')")).toBeNull();
    await waitFor(
      async () => (await s.driver.executeScript("return window.effective['editor.bold']")) === "mod+b",
      10_000,
      "the default to return",
    );
  });

  it("a window shortcut that skips text input stays quiet while typing in the editor", async () => {
    await mount("abc|");
    await fired();
    await press("Ctrl+n");
    expect(await fired()).toEqual([]);
    expect(await current()).toBe("abc|");
  });
});

describe("formula preview in the shell", () => {
  it("appears for a formula block and follows edits to it", async () => {
    await mount("intro\n\n$$\nx^2|\n$$\n\nend");
    const ready = '.cm-md-block-panel[data-kind="math"][data-preview-state="ready"] .katex-html';
    expect(await s.text(ready, 20_000)).toBe("x2");
    await press(Key.BACK_SPACE, "3", "+", "y");
    await waitFor(
      async () => (await s.driver.executeScript("return document.querySelector(arguments[0])?.textContent", ready)) === "x3+y",
      20_000,
      "the preview to follow the edit",
    );
  });
});

describe("composition in the shell", () => {
  const compositions = () => s.driver.executeScript<string[]>("const c = window.composition; window.composition = []; return c;");

  /** Types one character through GTK's input method: Ctrl+Shift+U, its code point in hex, then Space or Enter. */
  async function unicodeEntry(ch: string, confirm: string = Key.SPACE): Promise<void> {
    await press("Ctrl+Shift+u", ...ch.codePointAt(0)!.toString(16).split(""), confirm);
  }

  it("commits Chinese once per character next to hidden marks in a list item; the confirming Enter stays in the input method", async () => {
    await mount("- **粗**体|\n\nafter");
    await compositions();
    for (const ch of "中文输") await unicodeEntry(ch);
    await unicodeEntry("入", Key.ENTER);
    const seen = await compositions();
    // A real preedit grew key by key before each commit.
    expect(seen).toContain("update:u4e2d");
    expect(seen.filter((e) => e.startsWith("end:") && e !== "end:")).toEqual(["end:中", "end:文", "end:输", "end:入"]);
    expect(await current()).toBe("- **粗**体中文输入|\n\nafter");
    // A person's next Enter comes well after the commit; WebKitGTK still treats a key a few milliseconds
    // after it as part of the input method's work.
    await new Promise((r) => setTimeout(r, 300));
    await press(Key.ENTER);
    expect(await current()).toBe("- **粗**体中文输入\n- |\n\nafter");
  });

  // Lines whose hidden marks and widgets sit next to the composed text.
  const lines: [string, string][] = [
    ["right after a revealed closing mark", "para **b**|"],
    ["after a link's hidden address", "[l](u)体|"],
    ["after a task box and struck text", "- [ ] ~~x~~ y|"],
    ["in a numbered item after emphasis", "1. *a* b|"],
    ["in a quote after bold text", "> **q** r|"],
    ["in a heading", "# 标题 **b**|"],
    ["in the middle of a line", "a **b**| c"],
  ];
  it.each(lines)("composes in place %s", async (_name, start) => {
    await mount(start);
    for (const ch of "中文") await unicodeEntry(ch);
    const at = start.indexOf("|");
    expect(await current()).toBe(start.slice(0, at) + "中文|" + start.slice(at + 1));
  });

  it("undo after composed text gives back the text before it", async () => {
    await mount("para **b**|");
    for (const ch of "测试") await unicodeEntry(ch);
    expect(await current()).toBe("para **b**测试|");
    for (let i = 0; i < 4 && (await current()) !== "para **b**|"; i++) await press("Ctrl+z");
    expect(await current()).toBe("para **b**|");
  });
});

describe("extensions in the shell", () => {
  async function unicodeEntry(ch: string, confirm: string = Key.SPACE): Promise<void> {
    await press("Ctrl+Shift+u", ...ch.codePointAt(0)!.toString(16).split(""), confirm);
  }
  const focusedCell = () =>
    s.driver.executeScript<string | null>("const d = document.activeElement?.closest('[data-cell]')?.dataset; return d ? d.row + ',' + d.col : null;");
  const TABLE = "| a | b |\n| --- | --- |\n| 1 | 2 |";

  it("two full-width opening brackets from the input method become [[, and a full-width space after - a plain one", async () => {
    await mount("see |");
    await unicodeEntry("【");
    await unicodeEntry("【");
    await frames();
    expect(await current()).toBe("see [[|");
    await mount("|");
    await press("-");
    await unicodeEntry("\u3000");
    await frames();
    expect(await current()).toBe("- |");
  });

  it("typing in a table cell writes one source line with | escaped and \\* kept; Tab past the last cell appends a row; undo keeps the cell", async () => {
    // the first "|" marks the caret (at the start), the table follows whole
    await mount("|" + TABLE + "\n\nend");
    await (await s.find('.cm-md-table-widget [data-cell][data-row="0"][data-col="1"]')).click();
    await press(Key.END);
    for (const k of ["|", "x", "\\", "*"]) await press(k);
    expect(await s.driver.executeScript("return window.ed.text()")).toBe("| a | b |\n| --- | --- |\n| 1 | 2\\|x\\* |\n\nend");
    expect(await focusedCell()).toBe("0,1");
    await press("Ctrl+z");
    expect(await focusedCell()).toBe("0,1");
    expect(await s.driver.executeScript("return window.ed.text()")).not.toContain("x");
    await press(Key.TAB);
    expect(await s.driver.executeScript("return window.ed.text()")).toBe(TABLE + "\n|  |  |\n\nend");
    expect(await focusedCell()).toBe("1,0");
  });

  it('"work," in the properties tag input adds the tag; the Enter that confirms the input method adds none', async () => {
    await mount("---\ntags: [a]\n---\n\nbody|");
    await s.driver.executeScript("window.ed.actions.setPropertiesVisible(true)");
    await frames();
    await (await s.find(".cm-doc-frontmatter .cm-doc-header-button")).click();
    await (await s.find(".cm-doc-tag-input")).click();
    for (const k of "work,") await press(k);
    const text = () => s.driver.executeScript<string>("return window.ed.text()");
    await waitFor(async () => (await text()) === "---\ntags: [a, work]\n---\n\nbody", 5_000, "the typed tag");
    await (await s.find(".cm-doc-tag-input")).click();
    await unicodeEntry("中", Key.ENTER);
    expect(await text()).toBe("---\ntags: [a, work]\n---\n\nbody");
    await new Promise((r) => setTimeout(r, 300));
    await press(Key.ENTER);
    await waitFor(async () => (await text()) === "---\ntags: [a, work, 中]\n---\n\nbody", 5_000, "the composed tag");
  });
});

describe("the page", () => {
  it("ran without errors", async () => {
    expect(await s.driver.executeScript("return window.pageErrors")).toEqual([]);
  });
});
