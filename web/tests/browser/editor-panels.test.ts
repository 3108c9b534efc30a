// The properties and footnotes panels of a rich editor: what they show of the text and how their edits land
// in it.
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

const text = () => ep.page.evaluate(() => window.ed.text());
const props = ".cm-doc-frontmatter";
const notes = ".cm-doc-footnotes";

async function typeInto(selector: string, typed: string): Promise<void> {
  await ep.page.click(selector);
  await ep.page.keyboard.type(typed);
  await settle(ep.page);
}

describe("the properties panel", () => {
  it("a valid block is hidden until the caret reaches line 1", async () => {
    await mount(ep.page, "---\ntitle: Trip\ntags: [a, b]\n---\n\n‸body");
    expect(await ep.page.locator(props).count()).toBe(0);
    expect(await ep.page.locator(".cm-line").allInnerTexts()).toEqual(["body"]);
    expect(await ep.page.evaluate(() => window.ed.actions.canToggleProperties())).toBe(true);
    await ep.page.keyboard.press("ArrowUp");
    await settle(ep.page);
    expect(await ep.page.locator(`${props} .cm-doc-header`).textContent()).toBe("Properties · 2");
    // collapsed: the known entries but the title as chips
    expect(await ep.page.locator(".cm-doc-summary-chip").allInnerTexts()).toEqual(["#a", "#b"]);
    // hidden again from the control object: the caret leaves the block
    await ep.page.evaluate(() => window.ed.actions.setPropertiesVisible(false));
    await settle(ep.page);
    expect(await ep.page.locator(props).count()).toBe(0);
    expect(await ep.page.evaluate(() => window.ed.caret())).toBe("---\ntitle: Trip\ntags: [a, b]\n---\n\n".length);
  });

  it("a broken block opens with its error and repair box; Reparse writes the box back", async () => {
    await mount(ep.page, "---\n!!\ntitle: a\n---\n\nbody‸");
    await ep.page.waitForSelector(`${props} .cm-doc-error`);
    expect(await ep.page.locator(".cm-doc-header").textContent()).toBe("Properties cannot be parsed");
    expect(await ep.page.locator(".cm-doc-error").innerText()).toBe("Line 2: unrecognized line");
    expect(await ep.page.evaluate(() => window.ed.actions.canToggleProperties())).toBe(false);
    await ep.page.fill(".cm-doc-broken-textarea", "---\ntitle: Mended\n---");
    await ep.page.click(".cm-doc-actions button >> text=Reparse");
    await settle(ep.page);
    expect(await text()).toBe("---\ntitle: Mended\n---\n\nbody");
    expect(await ep.page.locator(".cm-doc-error").count()).toBe(0);
  });

  it('"work," in the tag input adds the tag; inputs write their value; removing the last property removes the block', async () => {
    await mount(ep.page, "---\ntitle: Old\ntags: [a]\n---\n\nbody‸");
    await ep.page.evaluate(() => window.ed.actions.setPropertiesVisible(true));
    await settle(ep.page);
    await ep.page.click(`${props} .cm-doc-header-button`);
    await settle(ep.page);
    await typeInto(".cm-doc-tag-input", "work,");
    expect(await text()).toBe("---\ntitle: Old\ntags: [a, work]\n---\n\nbody");
    expect(await ep.page.inputValue(".cm-doc-tag-input")).toBe("");
    expect(await ep.page.locator(".cm-doc-tag").allInnerTexts()).toEqual(["#a×", "#work×"]);
    // an input method's Enter confirms its candidate, it adds no tag
    await ep.page.dispatchEvent(".cm-doc-tag-input", "keydown", { key: "Enter", keyCode: 229, isComposing: true });
    expect(await text()).toBe("---\ntitle: Old\ntags: [a, work]\n---\n\nbody");

    await ep.page.fill(".cm-doc-property-row[data-doc-key=title] .cm-doc-property-input", "New name");
    await settle(ep.page);
    expect(await text()).toBe("---\ntitle: New name\ntags: [a, work]\n---\n\nbody");
    // the input kept its element (and focus) while its value went into the text
    expect(await ep.page.evaluate(() => document.activeElement?.classList.contains("cm-doc-property-input"))).toBe(true);

    await ep.page.click(".cm-doc-property-row[data-doc-key=title] .cm-doc-remove");
    await settle(ep.page);
    await ep.page.click(".cm-doc-property-row[data-doc-key=tags] .cm-doc-remove");
    await settle(ep.page);
    expect(await text()).toBe("body");
    expect(await ep.page.locator(props).count()).toBe(0);
  });
});

describe("the footnotes panel", () => {
  const doc = "Text[^1] and more[^2].\n\n[^1]: one\n[^2]: two\n[^9]: orphan";

  it("lists the definitions with inputs; an unreferenced one says so; edits and removal land in the text", async () => {
    await mount(ep.page, `‸${doc}`);
    await ep.page.waitForSelector(notes);
    expect(await ep.page.locator(`${notes} .cm-doc-header-button`).textContent()).toBe("Footnotes · 3");
    const rows = await ep.page.$$eval(".cm-doc-footnote-row", (rs) =>
      rs.map((r) => [r.querySelector(".cm-doc-footnote-ordinal")!.textContent, (r.querySelector("input") as HTMLInputElement).value, r.classList.contains("is-unused"), r.querySelector(".cm-doc-unused")?.textContent ?? null]),
    );
    expect(rows).toEqual([
      ["1", "one", false, null],
      ["2", "two", false, null],
      ["9", "orphan", true, "Not referenced"],
    ]);
    // the blank line before the block goes with it: the paragraph is the only line drawn
    expect(await ep.page.locator(".cm-line").count()).toBe(1);

    await typeInto('[data-doc-focus-key="def:1"]', "!");
    expect(await text()).toBe(doc.replace("[^1]: one", "[^1]: one!"));
    await ep.page.click('.cm-doc-footnote-row[data-footnote-id="2"] .cm-doc-remove');
    await settle(ep.page);
    expect(await text()).toBe("Text[^1] and more.\n\n[^1]: one!\n[^9]: orphan");
  });

  it('"Add footnote" adds a definition on a line of its own and focuses its input', async () => {
    await mount(ep.page, `‸${doc}`);
    await ep.page.click(".cm-doc-add");
    await settle(ep.page);
    expect(await text()).toBe(`${doc}\n[^3]: \n`);
    expect(await ep.page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.docFocusKey)).toBe("def:3");
    await ep.page.keyboard.type("three");
    expect(await text()).toBe(`${doc}\n[^3]: three\n`);
  });

  it("a click on a reference goes to its definition's input and flashes its row; inserting a footnote focuses the new one", async () => {
    await mount(ep.page, `‸${doc}`);
    await ep.page.click('sup.cm-md-footnote-ref[data-footnote-ref="2"]');
    await settle(ep.page);
    expect(await ep.page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.docFocusKey)).toBe("def:2");
    expect(await ep.page.getAttribute('.cm-doc-footnote-row[data-footnote-id="2"]', "class")).toContain("is-flash");
    expect(await ep.page.evaluate(() => window.ed.caret())).toBe(0);

    await ep.page.evaluate(() => {
      window.ed.setCaret(4);
      window.ed.actions.insertFootnote();
    });
    await settle(ep.page);
    expect(await text()).toMatch(/^Text\[\^3\]\[\^1\]/);
    expect(await ep.page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.docFocusKey)).toBe("def:3");
  });

  it("read-only shows only used, single definitions, without inputs or buttons", async () => {
    await mount(ep.page, "A[^1] B[^2]\n\n[^1]: one\n[^2]: two\n[^2]: again\n[^7]: unused", { readOnly: true });
    await ep.page.waitForSelector(notes);
    expect(await ep.page.$$eval(".cm-doc-footnote-row", (rs) => rs.map((r) => r.getAttribute("data-footnote-id")))).toEqual(["1", "2"]);
    expect(await ep.page.locator(`${notes} input, ${notes} .cm-doc-remove, ${notes} .cm-doc-add`).count()).toBe(0);
  });
});

it("logs no errors", async () => {
  expect(await ep.page.evaluate(() => window.pageErrors)).toEqual([]);
});
