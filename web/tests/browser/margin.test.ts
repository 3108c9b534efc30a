// Margin notes in Chromium: anchors of repeated words (text, U+001F, offset) found again after edits, the
// selection popover, the stacking of notes on one line, the groups of unplaced notes and the normalised text.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let errors: string[];
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/margin.html"));
  await page.waitForFunction(() => window.ready === true);
});
afterAll(async () => {
  await close();
  await stopHarness();
});

type Note = { name: string; content: string; anchor: string };

async function mount(html: string, notes: Note[] = [], revealed = true) {
  await page.evaluate(([h, n, r]) => window.mount(h, n, r), [html, notes, revealed] as const);
  await page.waitForSelector("[data-memo-content-root]");
}

/** Selects the n-th occurrence (from 0) of a text lying inside one text node, then lifts the mouse. */
async function select(text: string, nth = 0) {
  await page.evaluate(
    ([t, n]) => {
      const walker = document.createTreeWalker(document.querySelector("[data-memo-content-root]")!, NodeFilter.SHOW_TEXT);
      let seen = 0;
      for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
        for (let i = node.data.indexOf(t); i !== -1; i = node.data.indexOf(t, i + 1)) {
          if (seen++ !== n) continue;
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + t.length);
          const sel = window.getSelection()!;
          sel.removeAllRanges();
          sel.addRange(range);
          document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
          return;
        }
      }
      throw new Error(`no occurrence ${n} of ${t}`);
    },
    [text, nth] as const,
  );
}

/** The client rectangle of the n-th occurrence of a text. */
async function rectOf(text: string, nth: number) {
  return page.evaluate(
    ([t, n]) => {
      const walker = document.createTreeWalker(document.querySelector("[data-memo-content-root]")!, NodeFilter.SHOW_TEXT);
      let seen = 0;
      for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
        for (let i = node.data.indexOf(t); i !== -1; i = node.data.indexOf(t, i + 1)) {
          if (seen++ !== n) continue;
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + t.length);
          const r = range.getBoundingClientRect();
          return { left: r.left, bottom: r.bottom };
        }
      }
      return null;
    },
    [text, nth] as const,
  );
}

const underline = (key: string) =>
  page.locator(`[data-margin-underline="${key}"]`).first().evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, bottom: r.bottom };
  });

describe("margin notes", () => {
  it("anchors a twice-occurring word by text, U+001F and offset, and underlines the nearest occurrence after edits", async () => {
    await mount("<p>The cat sat. Then the cat ran far away.</p>");
    await select("cat", 1);
    await page.waitForSelector("[data-testid=selection-popover]");
    await page.click("[data-testid=selection-write-note]");
    const normalised = await page.evaluate(() => window.normalised());
    const offset = normalised.indexOf("cat", normalised.indexOf("cat") + 1);
    await expect.poll(() => page.evaluate(() => window.drafts.at(-1))).toBe(`cat\u001f${offset}`);
    // a word that occurs once is stored as it is
    await select("ran");
    expect(await page.evaluate(() => window.anchorOfSelection())).toBe("ran");
    // earlier text changed a little: the note still marks the second cat, not the first
    await mount("<p>The big cat sat down. Then the cat ran far away.</p>", [{ name: "memos/n1", content: "note", anchor: `cat\u001f${offset}` }]);
    await page.waitForSelector('[data-margin-underline="memos/n1"]');
    const second = (await rectOf("cat", 1))!;
    const line = await underline("memos/n1");
    expect(Math.abs(line.left - second.left)).toBeLessThan(1);
    expect(Math.abs(line.bottom - second.bottom)).toBeLessThan(3);
  });

  it("offers no popover for a single character or a collapsed selection, and one for two characters", async () => {
    await mount("<p>ab cd</p>");
    const cases: [string, string, boolean][] = [
      ["one character", "a", false],
      ["two characters", "ab", true],
    ];
    for (const [what, text, shown] of cases) {
      await select(text);
      await page.waitForTimeout(50);
      expect(await page.locator("[data-testid=selection-popover]").count(), what).toBe(shown ? 1 : 0);
    }
    await page.evaluate(() => {
      window.getSelection()!.collapseToStart();
      document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
    });
    await expect.poll(() => page.locator("[data-testid=selection-popover]").count()).toBe(0);
  });

  const editing = async (text: string) => {
    await page.evaluate((t) => window.mountEditing(t), text);
    await page.waitForSelector(".cm-content");
  };
  const popoverFormats = () => page.locator("[data-testid=selection-popover] [data-format]").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));

  it("offers the formatting buttons only while the pane's editor shows the text", async () => {
    await mount("<p>make this word bold</p>");
    await select("word");
    await page.waitForSelector("[data-testid=selection-popover]");
    expect(await popoverFormats()).toEqual([]);
    await editing("make this word bold");
    await select("word");
    await page.waitForSelector("[data-testid=selection-popover][data-formats]");
    expect(await popoverFormats()).toEqual(["Bold", "Italic", "Text colour", "Underline", "Strikethrough", "Inline code"]);
    expect(await page.locator("[data-testid=selection-write-note]").count()).toBe(1);
  });

  it.each([
    ["editor.format-bold", "make this **word** bold"],
    ["editor.format-italic", "make this *word* bold"],
    ["editor.format-underline", "make this <u>word</u> bold"],
    ["editor.format-strike", "make this ~~word~~ bold"],
    ["editor.format-inline-code", "make this `word` bold"],
  ])("%s wraps the selection in the pane's editor", async (format, expected) => {
    await editing("make this word bold");
    await select("word");
    await page.click(`[data-testid=selection-popover] [data-format="${format}"]`);
    expect(await page.evaluate(() => window.editorText())).toBe(expected);
    // the press kept the selection, so the popover is still there for the next button
    expect(await page.locator("[data-testid=selection-popover]").count()).toBe(1);
  });

  it("colours and highlights the selection from the picker, and None takes each off again", async () => {
    await editing("make this word bold");
    await select("word");
    await page.click('[data-testid=selection-popover] [data-format="editor.format-text-color"]');
    await page.click('[data-testid=selection-color-picker] [data-color-property="color"][data-color-value="#2563eb"]');
    expect(await page.evaluate(() => window.editorText())).toBe('make this <span style="color: #2563eb">word</span> bold');
    await page.click('[data-testid=selection-color-picker] [data-color-property="background-color"][data-color-value="rgba(34, 197, 94, 0.35)"]');
    expect(await page.evaluate(() => window.editorText())).toBe(
      'make this <span style="color: #2563eb"><span style="background-color: rgba(34, 197, 94, 0.35)">word</span></span> bold',
    );
    expect(await page.evaluate(() => localStorage.getItem("memos-last-highlight-color"))).toBe("rgba(34, 197, 94, 0.35)");
    await page.click('[data-testid=selection-color-picker] [data-color-none="color"]');
    await page.click('[data-testid=selection-color-picker] [data-color-none="background-color"]');
    expect(await page.evaluate(() => window.editorText())).toBe("make this word bold");
  });

  it("keeps the popover inside the window: 380 px of room with formatting buttons, 180 px without", async () => {
    const size = page.viewportSize()!;
    const width = 650;
    await page.setViewportSize({ width, height: size.height });
    try {
      const html = "<p style='text-align: right'>text that ends far right</p>";
      for (const [what, formats, room] of [
        ["reading", false, 180],
        ["editing", true, 380],
      ] as const) {
        if (formats) await editing("text that ends far right");
        else await mount(html);
        if (formats) await page.evaluate(() => ((document.querySelector(".cm-content") as HTMLElement).style.textAlign = "right"));
        await select("right");
        const left = (await rectOf("right", 0))!.left;
        // far enough right that both rules cut in
        expect(left, what).toBeGreaterThan(width - 180);
        await page.waitForSelector("[data-testid=selection-popover]");
        const box = await page.locator("[data-testid=selection-popover]").boundingBox();
        expect(box!.x, what).toBe(width - room);
      }
    } finally {
      await page.setViewportSize(size);
    }
  });

  it("stacks two notes on one line 14 px apart, the second below the first", async () => {
    await mount("<p>alpha beta gamma</p><p style='margin-top: 400px'>far below</p>", [
      { name: "memos/a", content: "first note", anchor: "alpha" },
      { name: "memos/b", content: "second note\nwith two lines", anchor: "gamma" },
    ]);
    await page.waitForSelector('[data-margin-note="memos/b"]');
    await expect
      .poll(async () => {
        const [a, b] = await Promise.all(["memos/a", "memos/b"].map((n) => page.locator(`[data-margin-note="${n}"]`).evaluate((el) => el.getBoundingClientRect().toJSON())));
        return Math.round(b.top - a.bottom);
      })
      .toBe(14);
    const [a, line] = await Promise.all([page.locator('[data-margin-note="memos/a"]').boundingBox(), rectOf("alpha", 0)]);
    expect(a!.y).toBeLessThanOrEqual(line!.bottom);
  });

  it("groups notes without a place: whole memo for unrelated words, orphan for vanished text; guesses a block by shared words", async () => {
    await mount("<p>Gardening tomatoes in spring</p><p>Database indexes and queries</p>", [
      { name: "memos/whole", content: "完全无关 xyz", anchor: "" },
      { name: "memos/gone", content: "lost", anchor: "no longer here" },
      { name: "memos/guess", content: "slow queries need indexes", anchor: "" },
    ]);
    await page.waitForSelector('[data-margin-note="memos/gone"]');
    const headers = await page.locator("[data-testid=margin-notes] h4").allInnerTexts();
    expect(headers).toEqual(["Whole memo", "Text no longer found"]);
    const order = await page.locator("[data-margin-note]").evaluateAll((els) => els.map((e) => [e.getAttribute("data-margin-note"), Math.round(e.getBoundingClientRect().top)]));
    const names = order.sort((x, y) => (x[1] as number) - (y[1] as number)).map((x) => x[0]);
    expect(names).toEqual(["memos/guess", "memos/whole", "memos/gone"]);
    expect(await page.locator('[data-margin-note="memos/guess"] article').getAttribute("data-guessed")).toBe("");
  });

  it("reads text across two paragraphs with one space between them", async () => {
    await mount("<p>first  para\n</p><p>  second<br>line</p><span class='cm-widgetBuffer'>x</span>", [], false);
    expect(await page.evaluate(() => window.normalised())).toBe("first para second line");
    expect(errors).toEqual([]);
  });
});
