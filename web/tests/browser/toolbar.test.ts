// The composer's toolbar in a real browser: with a mouse the less frequent items sit in "More" with their
// shortcuts and the bar can be hidden; the link editor edits a link or one just typed; presses keep the
// editor's focus; on a phone-sized touch screen the short bar and the format grid.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

const ready = (page: Page) => page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });

async function mount(page: Page, props: Record<string, unknown>, text = ""): Promise<void> {
  await page.evaluate(() => {
    window.page.unmount();
    localStorage.removeItem("users/1-toolbar");
  });
  await page.evaluate((p) => window.page.mount(p), { cacheKey: "toolbar", ...props });
  await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
  if (text) {
    await page.evaluate((t) => window.page.actions.current!.setContent(t), text);
  }
}

const editorText = (page: Page) => page.evaluate(() => window.page.actions.current!.getContent());
const editorFocused = (page: Page) => page.evaluate(() => window.page.actions.current!.isFocused());
const select = (page: Page, from: number, to: number) =>
  page.evaluate(([f, t]) => {
    window.page.actions.current!.focus();
    window.page.actions.current!.setCursorPosition(f!, t!);
  }, [from, to]);
const barItems = (page: Page) => page.$$eval("[role=toolbar] [data-toolbar-item]", (els) => els.filter((e) => !e.closest("[role=menu]")).map((e) => e.getAttribute("data-toolbar-item")));

describe("with a mouse", () => {
  let page: Page;
  let close: () => Promise<void>;
  beforeAll(async () => {
    ({ page, close } = await openPage("tests/browser/composer-page.html"));
    await ready(page);
  }, 150_000);
  afterAll(async () => {
    await close();
  });
  beforeEach(async () => {
    await page.evaluate(() => localStorage.clear());
  });

  it("lists underline in More with Ctrl+U, not on the bar, and runs it with the focus kept", async () => {
    expect(await page.evaluate(() => matchMedia("(hover: hover) and (pointer: fine)").matches)).toBe(true);
    await mount(page, {}, "hello world");
    const bar = await barItems(page);
    expect(bar).toEqual(expect.arrayContaining(["todo", "bold", "italic", "link", "undo", "more"]));
    for (const moved of ["underline", "strike", "quote", "heading", "insert-link", "tag", "search", "ai"]) expect(bar).not.toContain(moved);

    await select(page, 6, 11);
    await page.click("[data-testid=toolbar-more]");
    const rows = await page.$$eval("[data-testid=toolbar-more-menu] [role=group]", (groups) =>
      groups.map((g) => [...g.querySelectorAll("[data-toolbar-item]")].map((r) => [r.getAttribute("data-toolbar-item"), r.querySelector("kbd")?.textContent ?? ""])),
    );
    expect(rows[0]).toEqual([["underline", "Ctrl+U"], ["strike", "Shift+Ctrl+U"], ["quote", "Shift+Ctrl+T"]]);
    expect(rows.at(-1)).toEqual([["hide-toolbar", ""]]);
    expect(rows.flat().map(([id]) => id)).toEqual(expect.arrayContaining(["heading", "code", "footnote", "insert-link", "file", "video", "ocr", "search"]));

    await page.click("[data-testid=toolbar-more-menu] [data-toolbar-item=underline]");
    expect(await editorText(page)).toBe("hello <u>world</u>");
    expect(await page.$("[data-testid=toolbar-more-menu]")).toBeNull();
    expect(await editorFocused(page)).toBe(true);

    // a bar press never takes the focus (the underlined word is still selected)
    await page.click("[role=toolbar] [data-toolbar-item=bold]");
    expect(await editorFocused(page)).toBe(true);
    expect(await editorText(page)).toBe("hello <u>**world**</u>");
  });

  it("the voice button sits before Send; no dictation key without the grid", async () => {
    await mount(page, {}, "hello");
    const right = await page.$$eval("[role=toolbar] [data-testid=voice-edit-start] ~ *, [role=toolbar] [data-testid=voice-edit-start]", (els) =>
      els.map((e) => e.getAttribute("data-testid") ?? e.getAttribute("title")),
    );
    expect([right[0], right.at(-1)]).toEqual(["voice-edit-start", "composer-send"]);
    expect(await page.getAttribute("[data-testid=voice-edit-start]", "aria-label")).toBe("Voice");
    expect(await page.isDisabled("[data-testid=voice-edit-start]")).toBe(false);
    expect(await page.$("[data-testid=grid-dictate]")).toBeNull();
  });

  it("hiding the bar stores 1 and leaves the show button; showing stores 0; the shortcut toggles", async () => {
    await mount(page, {});
    await page.evaluate(() => {
      (window as unknown as { seen: unknown[] }).seen = [];
      window.addEventListener("desktop-toolbar-visibility-changed", (e) => (window as unknown as { seen: unknown[] }).seen.push((e as CustomEvent).detail));
    });
    await page.click("[data-testid=toolbar-more]");
    await page.click("[data-testid=toolbar-more-menu] [data-toolbar-item=hide-toolbar]");
    expect(await page.evaluate(() => localStorage.getItem("quorvale-editor-toolbar-hidden"))).toBe("1");
    expect(await barItems(page)).toEqual(["show-toolbar"]);
    expect(await page.evaluate(() => (window as unknown as { seen: unknown[] }).seen)).toEqual([{ hidden: true }]);

    // a composer mounted later follows the stored preference
    await mount(page, {});
    expect(await barItems(page)).toEqual(["show-toolbar"]);
    await page.click("[data-toolbar-item=show-toolbar]");
    expect(await page.evaluate(() => localStorage.getItem("quorvale-editor-toolbar-hidden"))).toBe("0");
    expect(await barItems(page)).toContain("bold");

    await page.click(".cm-content");
    await page.keyboard.press("Control+Shift+Y");
    expect(await page.evaluate(() => localStorage.getItem("quorvale-editor-toolbar-hidden"))).toBe("1");
    // the bar is drawn again on the next render
    await expect.poll(() => barItems(page)).toEqual(["show-toolbar"]);
  });

  it("the link shortcut right after typing «[word](» edits that partial link; an address with a space goes in angle brackets", async () => {
    await mount(page, {});
    await page.click(".cm-content");
    await page.keyboard.type("see [word](");
    await page.keyboard.press("Control+Shift+K");
    await page.waitForSelector("[data-testid=link-editor]");
    expect(await page.textContent("[data-testid=link-editor] .font-medium")).toBe("Edit Link");
    expect(await page.inputValue("[data-testid=link-editor-text]")).toBe("word");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("link-editor-url");
    expect(await page.getAttribute("[data-testid=link-editor]", "data-layout")).toBe("popover");
    expect(await page.isDisabled("[data-testid=link-editor-done]")).toBe(true);
    await page.keyboard.type("my notes (draft).md");
    await page.keyboard.press("Enter");
    expect(await page.$("[data-testid=link-editor]")).toBeNull();
    expect(await editorText(page)).toBe("see [word](<my notes (draft).md>)");
    expect(await page.evaluate(() => window.page.actions.current!.getCursorPosition())).toBe("see [word](<my notes (draft).md>)".length);
    expect(await editorFocused(page)).toBe(true);
  });

  it("edits a whole link, removes one, inserts one from the selection, and Escape changes nothing", async () => {
    await mount(page, {}, "a [old\\] text](http://x.y) b");
    await select(page, 4, 4);
    await page.click("[data-testid=toolbar-more]");
    await page.click("[data-testid=toolbar-more-menu] [data-toolbar-item=insert-link]");
    expect(await page.inputValue("[data-testid=link-editor-text]")).toBe("old] text");
    await page.fill("[data-testid=link-editor-text]", "  ");
    await page.fill("[data-testid=link-editor-url]", "https://q.example/p");
    await page.click("[data-testid=link-editor-done]");
    expect(await editorText(page)).toBe("a [https://q.example/p](https://q.example/p) b");

    await select(page, 5, 5);
    await page.keyboard.press("Control+Shift+K");
    await page.click("[data-testid=link-editor-remove]");
    expect(await editorText(page)).toBe("a https://q.example/p b");

    await select(page, 0, 1);
    await page.keyboard.press("Control+Shift+K");
    expect(await page.textContent("[data-testid=link-editor] .font-medium")).toBe("Insert Link");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("link-editor-text");
    await page.keyboard.press("Escape");
    expect(await page.$("[data-testid=link-editor]")).toBeNull();
    expect(await editorText(page)).toBe("a https://q.example/p b");
    expect(await editorFocused(page)).toBe(true);
  });

  it("the link editor and the video dialog close when another editor becomes the active one", async () => {
    await mount(page, {}, "some text");
    await page.click(".cm-content");
    await page.keyboard.press("Control+Shift+K");
    await page.waitForSelector("[data-testid=link-editor]");
    await page.evaluate(() => window.page.activateOther());
    await expect.poll(() => page.locator("[data-testid=link-editor]").count()).toBe(0);
    // active again: the video dialog opens from "More" and closes the same way
    await page.click(".cm-content");
    await page.click("[data-testid=toolbar-more]");
    await page.click("[data-testid=toolbar-more-menu] [data-toolbar-item=video]");
    await page.click("[data-testid=toolbar-more-menu] [data-toolbar-item=video-link]");
    await page.waitForSelector("[data-testid=video-link-dialog]");
    await page.evaluate(() => window.page.activateOther());
    await expect.poll(() => page.locator("[data-testid=video-link-dialog]").count()).toBe(0);
  });

  it("the document variant puts the block-type picker first and the list picker in place of the list items", async () => {
    await mount(page, { toolbar: "doc" }, "## Title\nbody");
    await select(page, 3, 3);
    const bar = await barItems(page);
    expect(bar[0]).toBe("block-type");
    expect(bar).toContain("list-type");
    for (const gone of ["heading", "list", "ordered"]) expect(bar).not.toContain(gone);
    expect(await page.getAttribute("[data-testid=toolbar-block-type]", "title")).toBe("Heading 2");
    await page.click("[data-testid=toolbar-block-type]");
    await page.click("[data-toolbar-item=block-todo]");
    expect(await editorText(page)).toBe("- [ ] Title\nbody");
    expect(await editorFocused(page)).toBe(true);
    await page.click("[data-testid=toolbar-list-picker]");
    await page.click("[data-toolbar-item=list-ordered]");
    expect(await editorText(page)).toBe("1. Title\nbody");
  });

  it("the video link dialog takes only a web address and inserts it on lines of its own", async () => {
    await mount(page, {}, "before");
    await select(page, 6, 6);
    await page.click("[data-testid=toolbar-more]");
    await page.click("[data-testid=toolbar-more-menu] [data-toolbar-item=video]");
    await page.click("[data-testid=toolbar-more-menu] [data-toolbar-item=video-link]");
    await page.fill("[data-testid=video-link-url]", "not an address");
    expect(await page.isDisabled("[data-testid=video-link-confirm]")).toBe(true);
    await page.fill("[data-testid=video-link-url]", " https://www.bilibili.com/video/BV1xx ");
    await page.click("[data-testid=video-link-confirm]");
    expect(await editorText(page)).toBe("before\n\n[▶ Video](https://www.bilibili.com/video/BV1xx)\n");
  });
});

describe("on a phone-sized touch screen", () => {
  let page: Page;
  let close: () => Promise<void>;
  beforeAll(async () => {
    ({ page, close } = await openPage("tests/browser/composer-page.html", { touch: true, viewport: { width: 390, height: 760 } }));
    await ready(page);
  }, 150_000);
  afterAll(async () => {
    await close();
    await stopHarness();
  });

  it("shows the short bar; the grid runs underline and returns to the keyboard; cursor keys edit", async () => {
    expect(await page.evaluate(() => matchMedia("(hover: hover) and (pointer: fine)").matches)).toBe(false);
    // the preference is ignored on touch
    await page.evaluate(() => localStorage.setItem("quorvale-editor-toolbar-hidden", "1"));
    await mount(page, {}, "one two");
    expect(await barItems(page)).toEqual(["undo", "redo", "tag", "link", "todo", "format-grid", "dismiss-keyboard"]);
    await select(page, 4, 7);
    await page.tap("[data-toolbar-item=format-grid]");
    await page.waitForSelector("[data-testid=format-grid]");
    // Dictation lives under the grid here; the voice command's button is not on the phone bar.
    expect(await page.textContent("[data-testid=grid-dictate]")).toBe("Dictate");
    expect(await page.getAttribute("[data-toolbar-item=format-grid]", "aria-label")).toBe("Back to keyboard");
    const cells = await page.$$eval("[data-testid=format-grid] .grid > *", (els) => els.map((e) => e.getAttribute("data-grid-item") ?? e.getAttribute("data-grid-key") ?? "-"));
    expect(cells).toEqual([
      "outdent", "image", "quote", "table", "video", "file",
      "indent", "heading", "bold", "italic", "underline", "strike",
      "move-left", "list", "color", "code", "insert-link", "backspace",
      "move-right", "footnote", "block-math", "inline-math", "space", "newline",
    ]);
    await page.tap("[data-grid-item=underline]");
    expect(await editorText(page)).toBe("one <u>two</u>");
    expect(await page.$("[data-testid=format-grid]")).toBeNull();

    await page.tap("[data-toolbar-item=format-grid]");
    await page.screenshot({ path: "/tmp/toolbar-grid.png" });
    await select(page, 2, 2);
    await page.tap("[data-grid-key=backspace]");
    await page.tap("[data-grid-key=space]");
    await page.tap("[data-grid-key=move-right]");
    await page.tap("[data-grid-key=newline]");
    expect(await editorText(page)).toBe("o e\n <u>two</u>");
    await page.tap("[data-grid-key=move-left]");
    expect(await page.evaluate(() => window.page.actions.current!.getCursorPosition())).toBe(4);
    await page.tap("[data-grid-item=heading]");
    await page.tap("[data-grid-choice=h2]");
    // the heading stands apart from the paragraph above it
    expect(await editorText(page)).toBe("o e\n\n## <u>two</u>");
  });

  it("send saves exactly once on a tap", async () => {
    await mount(page, {}, "tap to send");
    await page.evaluate(() => (window.page.calls.length = 0));
    await page.tap("[data-testid=composer-send]");
    await page.waitForFunction(() => window.page.calls.length > 0);
    await new Promise((r) => setTimeout(r, 400));
    expect(await page.evaluate(() => window.page.calls.map((c) => c.method))).toEqual(["create"]);
  });
});
