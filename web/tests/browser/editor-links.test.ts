// Memo links drawn by their labels, and the reader surfaces' aids (block-id lines, link clicks), and the kept
// selection, in a real editor.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { stopHarness } from "./harness";
import { lineText, mount, openEditorPage, settle, type EditorPage } from "./editor-driver";

let ep: EditorPage;
beforeAll(async () => {
  ep = await openEditorPage();
});
afterAll(async () => {
  await ep.close();
  await stopHarness();
});

const resolved = (text: string) => ({ text, target: text, targetFull: text, dead: false });
async function labels(entries: [string, ReturnType<typeof resolved> | { text: string; dead: boolean; recoverable?: boolean }][]): Promise<void> {
  await ep.page.evaluate((entries) => window.ed.linkLabels(entries as never), entries);
  await settle(ep.page);
}
const links = () =>
  ep.page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>(".cm-md-wikilink")).map((el) => ({
      cls: el.className,
      text: el.textContent,
      data: { ...el.dataset },
      title: el.title,
    })),
  );

describe("memo links", () => {
  it("show a skeleton until the target is known, then its title; the id never shows", async () => {
    await mount(ep.page, "see [[memo:abc]] here\n\nend‸");
    expect(await links()).toEqual([{ cls: "cm-md-wikilink cm-md-wikilink-skel", text: "", data: { memoLink: "abc" }, title: "" }]);
    expect(await lineText(ep.page, 1)).toBe("see  here");
    await labels([["abc#|", resolved("Shopping list")]]);
    expect(await links()).toEqual([{ cls: "cm-md-wikilink", text: "Shopping list", data: { memoLink: "abc" }, title: "" }]);
    expect(await lineText(ep.page, 1)).toBe("see Shopping list here");
    // The caret inside shows the brackets around the title, still without the id.
    await ep.page.evaluate(() => window.ed.setCaret(8));
    await settle(ep.page);
    expect(await lineText(ep.page, 1)).toBe("see [[Shopping list]] here");
  });

  it("a deleted target shows the dead form struck through with the dead tooltip", async () => {
    await mount(ep.page, "[[memo:gone]]\n\nend‸");
    await labels([["gone#|", { text: "Deleted note", dead: true, recoverable: true }]]);
    const [dead] = await links();
    expect(dead).toEqual({
      cls: "cm-md-wikilink cm-md-wikilink-dead",
      text: "Deleted note",
      data: { memoDeadLink: "gone", memoDeadTitle: "Deleted note", memoDeadRecoverable: "1" },
      title: "Memo deleted or not accessible",
    });
    const style = await ep.page.evaluate(() => getComputedStyle(document.querySelector(".cm-md-wikilink-dead")!).textDecorationLine);
    expect(style).toBe("line-through");
  });

  it("an alias equal to the title shows as styled text, a different title as the widget", async () => {
    await mount(ep.page, "[[memo:a|Same]] and [[memo:b#^b1|Other]]\n\nend‸");
    await labels([
      ["a#|Same", { ...resolved("Same") }],
      ["b#^b1|Other", { ...resolved("Block text") }],
    ]);
    const drawn = await links();
    expect(drawn.map((l) => [l.text, l.data.memoAlias ?? null, l.data.memoAnchor ?? null])).toEqual([
      ["Same", "Same", null],
      ["Block text", "Other", "^b1"],
    ]);
    expect(await lineText(ep.page, 1)).toBe("Same and Block text");
  });

  it("title links show their title or alias, never the new: prefix", async () => {
    await mount(ep.page, "[[new:Plans|later]] and [[Ideas]]\n\nend‸");
    expect(await lineText(ep.page, 1)).toBe("later and Ideas");
    const marks = await ep.page.evaluate(() => Array.from(document.querySelectorAll<HTMLElement>(".cm-md-wikilink-new")).map((e) => [e.textContent, e.dataset.newLink]));
    expect(marks).toEqual([
      ["later", "Plans"],
      ["Ideas", "Ideas"],
    ]);
  });

  it("links inside code stay text", async () => {
    await mount(ep.page, "`[[memo:abc]]`\n\nend‸");
    expect(await links()).toEqual([]);
  });
});

describe("reader surfaces", () => {
  it("block-id lines carry their anchor as id; a read-only editor hides the anchor text, code keeps it", async () => {
    await mount(ep.page, "A paragraph ^b1\n\n```\ncode ^c2\n```\n\n## Heading ^h3", { readOnly: true, reader: true });
    const ids = await ep.page.evaluate(() => Array.from(document.querySelectorAll<HTMLElement>(".cm-line[data-block-id]")).map((l) => [l.id, l.dataset.blockId]));
    expect(ids).toEqual([
      ["^b1", "b1"],
      ["^h3", "h3"],
    ]);
    expect(await lineText(ep.page, 1)).toBe("A paragraph");
    expect(await lineText(ep.page, 4)).toContain("code ^c2");
  });

  it("a click on a link of an unfocused reader opens it without focusing the editor; a focused editable one edits", async () => {
    await mount(ep.page, "go [there](https://example.com/x) or <https://example.org>\n\nplain text", { reader: true });
    await ep.page.click(".cm-md-link >> nth=0");
    await settle(ep.page);
    expect(await ep.page.evaluate(() => window.openedLinks)).toEqual(["https://example.com/x"]);
    expect(await ep.page.evaluate(() => window.ed.view.hasFocus)).toBe(false);
    // a click away from links focuses as usual, and then links are text to edit
    await ep.page.click(".cm-line >> nth=2");
    await settle(ep.page);
    expect(await ep.page.evaluate(() => window.ed.view.hasFocus)).toBe(true);
    await ep.page.click(".cm-md-link >> nth=0");
    expect(await ep.page.evaluate(() => window.openedLinks)).toEqual(["https://example.com/x"]);
  });

  it("a read-only editor opens any clicked link, autolinks without their brackets", async () => {
    await mount(ep.page, "see <https://example.org/a> now", { readOnly: true, reader: true });
    await ep.page.click(".cm-md-link");
    expect(await ep.page.evaluate(() => window.openedLinks)).toEqual(["https://example.org/a"]);
  });
});

describe("kept selection", () => {
  it("draws the selection and a caret while the grid is active, and nothing after", async () => {
    await mount(ep.page, "one two three");
    await ep.page.evaluate(() => window.ed.setCaret(4, 7));
    await ep.page.evaluate(() => window.ed.keptSelection(true));
    await settle(ep.page);
    const kept = () =>
      ep.page.evaluate(() => ({
        marked: Array.from(document.querySelectorAll(".cm-grid-selection")).map((e) => e.textContent),
        carets: document.querySelectorAll(".cm-grid-caret").length,
      }));
    expect(await kept()).toEqual({ marked: ["two"], carets: 1 });
    await ep.page.evaluate(() => window.ed.setCaret(0, 3));
    await settle(ep.page);
    expect(await kept()).toEqual({ marked: ["one"], carets: 1 });
    await ep.page.evaluate(() => window.ed.keptSelection(false));
    await settle(ep.page);
    expect(await kept()).toEqual({ marked: [], carets: 0 });
  });
});
