// Writing aids in a real editor: heading folds, rendered HTML blocks, footnote deletion and cut.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { stopHarness } from "./harness";
import { mount, openEditorPage, settle, type EditorPage } from "./editor-driver";

let ep: EditorPage;
beforeAll(async () => {
  ep = await openEditorPage();
});
afterAll(async () => {
  await ep.close();
  await stopHarness();
});

const visibleText = () => ep.page.evaluate(() => (document.querySelector(".cm-content") as HTMLElement).innerText);

describe("heading folds", () => {
  it("folding an H2 hides up to the next H1 or H2 but not past an H2 inside a fence; a click on the placeholder unfolds", async () => {
    await mount(ep.page, "‸# Top\n\n## Two\nbody\n```\n## fenced\n```\n### three\nmore\n## Next\nafter\n# One\nend");
    const toggles = ep.page.locator(".cm-md-hfold");
    expect(await toggles.count()).toBe(5);
    await toggles.nth(1).click();
    await settle(ep.page);
    const text = await visibleText();
    expect(text).not.toContain("body");
    expect(text).not.toContain("fenced");
    expect(text).not.toContain("more");
    expect(text).toContain("Next");
    expect(await ep.page.locator(".cm-md-hfold").nth(1).getAttribute("aria-expanded")).toBe("false");
    await ep.page.click(".cm-md-folded");
    await settle(ep.page);
    expect(await visibleText()).toContain("fenced");
  });
});

describe("HTML blocks", () => {
  it("renders a block without event handlers, unsafe addresses or scripts, and shows the source at the caret", async () => {
    await mount(ep.page, 'top‸\n\n<div onclick="alert(1)" id="x" class="fixed inset-0"><a href="javascript:alert(1)">bad</a> <a href="https://example.com">good</a><script>window.pwned=1</script><b style="color: red; position: fixed">bold</b></div>\n\nend');
    const html = await ep.page.evaluate(() => document.querySelector(".cm-md-html-block")?.innerHTML ?? null);
    expect(html).toBe('<div id="user-content-x"><a>bad</a> <a href="https://example.com">good</a><b style="color: red">bold</b></div>');
    expect(await ep.page.evaluate(() => (window as unknown as { pwned?: number }).pwned)).toBeUndefined();
    await ep.page.evaluate(() => window.ed.setCaret(10));
    await settle(ep.page);
    expect(await ep.page.locator(".cm-md-html-block").count()).toBe(0);
  });
});

describe("deep HTML blocks", () => {
  it("nests a block's HTML no deeper than the reading view does and shows the rest as text", async () => {
    await mount(ep.page, "top‸\n\n" + "<div>\n".repeat(300) + "deep\n" + "</div>\n".repeat(300) + "\nend");
    const shape = await ep.page.evaluate(() => {
      const block = document.querySelector(".cm-md-html-block")!;
      let depth = 0;
      for (let el: Element | null = block.querySelector("div"); el; el = el.querySelector(":scope > div")) depth++;
      return { depth, text: block.textContent ?? "" };
    });
    expect(shape.depth).toBe(64);
    // the tags past the limit, and as many closing ones, as text
    expect(shape.text.split("<div>").length - 1).toBe(300 - 64);
    expect(shape.text.split("</div>").length - 1).toBe(300 - 64);
    expect(shape.text).toContain("deep");
  });
});

describe("HTML blocks after edits", () => {
  it("draws a block pasted in later and stops drawing one whose opening tag is removed", async () => {
    await mount(ep.page, "top\n\nmiddle\n\nend‸");
    const blocks = () => ep.page.evaluate(() => Array.from(document.querySelectorAll(".cm-md-html-block")).map((b) => b.textContent));
    await ep.page.evaluate(() => {
      const at = window.ed.text().indexOf("middle");
      window.ed.view.dispatch({ changes: { from: at, insert: "<div>made</div>\n\n" }, userEvent: "input.paste" });
    });
    await settle(ep.page);
    expect(await blocks()).toEqual(["made"]);
    // typing elsewhere keeps it
    await ep.page.keyboard.type("!");
    await settle(ep.page);
    expect(await blocks()).toEqual(["made"]);
    await ep.page.evaluate(() => {
      const at = window.ed.text().indexOf("<div>");
      window.ed.view.dispatch({ changes: { from: at, to: at + 5 }, userEvent: "delete" });
    });
    await settle(ep.page);
    expect(await blocks()).toEqual([]);
  });
});

describe("host slots", () => {
  const q = (...lines: string[]) => lines.map((l) => (l === "" ? ">" : "> " + l)).join("\n");
  const SUMMARY = q("**Summary · AI**", "<!--voice-summary:v1-->", "<!--voice-summary:gist-->", "**One-line summary**", "The gist", "<!--voice-summary:points-->", "**Key points**", "- first", "- second");

  it("keeps a slot for the AI notice at the end of a memo marked AI-generated, and only then", async () => {
    await mount(ep.page, "---\nai: generated\n---\n\nbody‸");
    const slots = () => ep.page.evaluate(() => Array.from(document.querySelectorAll(".cm-ai-notice-widget > .cm-ai-notice-slot")).length);
    expect(await slots()).toBe(1);
    expect(await ep.page.evaluate(() => document.querySelector(".cm-content")!.lastElementChild!.className)).toContain("cm-ai-notice-widget");
    await mount(ep.page, "---\nai: no\n---\n\nbody‸");
    expect(await slots()).toBe(0);
  });

  it("replaces a voice-summary block by one card slot holding the summary", async () => {
    await mount(ep.page, `${SUMMARY}\n\nBody‸`);
    const slot = await ep.page.evaluate(() => {
      const el = document.querySelector<HTMLElement>(".cm-voice-summary-widget > .cm-voice-summary-slot");
      return el ? { summary: JSON.parse(el.dataset.voiceSummary!), kind: el.dataset.voiceSummarySlot } : null;
    });
    expect(slot).toEqual({ summary: { gist: "The gist", points: ["first", "second"] }, kind: "summary" });
    expect(await visibleText()).not.toContain("Key points");
    expect(await visibleText()).toContain("Body");
  });
});

describe("focus mode", () => {
  it("dims the lines of other paragraphs and follows the caret", async () => {
    await mount(ep.page, "one a\none b\n\ntwo‸\n\nthree");
    await ep.page.evaluate(() => window.ed.posture({ focus: true }));
    const dimmed = () =>
      ep.page.evaluate(() => Array.from(document.querySelectorAll(".cm-line.cm-focus-dim")).map((l) => (l as HTMLElement).innerText.trim()));
    expect(await dimmed()).toEqual(["one a", "one b", "", "", "three"]);
    await ep.page.evaluate(() => window.ed.setCaret(2));
    await settle(ep.page);
    expect(await dimmed()).toEqual(["", "two", "", "three"]);
    await ep.page.evaluate(() => window.ed.posture({}));
    expect(await dimmed()).toEqual([]);
  });
});

describe("term highlight", () => {
  it("marks the term case-insensitively and literally, but not in code", async () => {
    await mount(ep.page, "A.b and a.B and axb‸\n\n`a.b`\n\n```\na.b\n```", { term: "a.b" });
    const marks = await ep.page.evaluate(() => Array.from(document.querySelectorAll(".cm-term-highlight")).map((m) => m.textContent));
    expect(marks).toEqual(["A.b", "a.B"]);
  });
});

describe("footnotes", () => {
  const doc = "Text[^1] more.‸\n\n[^1]: the note";
  it("deleting the only reference with Backspace deletes the definition", async () => {
    await mount(ep.page, doc);
    await ep.page.evaluate(() => window.ed.setCaret(8));
    await ep.page.evaluate(() => window.ed.view.dispatch({ changes: { from: 4, to: 8 }, userEvent: "delete.backward" }));
    expect(await ep.page.evaluate(() => window.ed.text())).toBe("Text more.");
  });

  it("cutting it keeps the definition", async () => {
    await mount(ep.page, doc);
    await ep.page.evaluate(() => window.ed.setCaret(4, 8));
    await ep.page.keyboard.press("Control+x");
    expect(await ep.page.evaluate(() => window.ed.text())).toBe("Text more.\n\n[^1]: the note");
  });
});
