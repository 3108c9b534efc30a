// Inline images in the editor: the resize handle (5 % to 100 %, written into the marker line of that
// picture's occurrence) and selection by click.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { stopHarness } from "./harness";
import { mount, openEditorPage, settle, type EditorPage } from "./editor-driver";

// A 40 x 30 PNG, served for every picture address of the test.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAACgAAAAeCAIAAADRv8uKAAAAK0lEQVR42u3NMQ0AAAgDsMlBDrKRhQw4mvRvputExGKxWCwWi8VisVj8N14vntxMQ2xrOgAAAABJRU5ErkJggg==",
  "base64",
);

vi.setConfig({ hookTimeout: 180_000, testTimeout: 60_000 });

let ep: EditorPage;
beforeAll(async () => {
  ep = await openEditorPage();
  await ep.page.route("**/__pictures/**", (r) => r.fulfill({ status: 200, contentType: "image/png", body: PNG }));
});
afterAll(async () => {
  await ep.close();
  await stopHarness();
});

const DOC = "first line\n<!--img:attachments/p width=50-->\nmiddle\n<!--img:attachments/p-->\nlast line";
const text = () => ep.page.evaluate(() => window.ed.text());

/** Drags the handle of the n-th picture by dx pixels. */
async function dragHandle(n: number, dx: number): Promise<void> {
  const { page } = ep;
  const picture = page.locator(".cm-md-inline-image").nth(n);
  await picture.locator("img").waitFor();
  await picture.hover();
  const box = (await picture.locator(".cm-md-inline-image-resize").boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) await page.mouse.move(box.x + box.width / 2 + (dx * i) / 5, box.y + box.height / 2);
  await page.mouse.up();
  await settle(page);
}

describe("inline image widths", () => {
  it("stops at 5 % and writes only the dragged occurrence's line", async () => {
    await mount(ep.page, DOC, { attachmentBase: `${await ep.page.evaluate(() => location.origin)}/__pictures/` });
    await dragHandle(1, -5000);
    expect((await text()).split("\n")).toEqual(["first line", "<!--img:attachments/p width=50-->", "middle", "<!--img:attachments/p width=5-->", "last line"]);
    const share = await ep.page.locator(".cm-md-inline-image").nth(1).evaluate((el) => el.getBoundingClientRect().width / el.parentElement!.getBoundingClientRect().width);
    expect(share).toBeGreaterThan(0.03);
    expect(share).toBeLessThan(0.08);
  });

  it("stops at 100 %, keeping the marker and showing the full width", async () => {
    await mount(ep.page, DOC, { attachmentBase: `${await ep.page.evaluate(() => location.origin)}/__pictures/` });
    await dragHandle(0, 5000);
    expect((await text()).split("\n")[1]).toBe("<!--img:attachments/p width=100-->");
    expect(await ep.page.locator(".cm-md-inline-image").first().getAttribute("class")).toContain("cm-md-inline-image-full");
  });

  it("a click selects the picture and moves the caret off its line", async () => {
    const { page } = ep;
    await mount(page, "first line\n<!--img:attachments/p-->\nlast line", { attachmentBase: `${await page.evaluate(() => location.origin)}/__pictures/` });
    await page.locator(".cm-md-inline-image img").waitFor();
    await page.locator(".cm-md-inline-image img").click();
    await settle(page);
    expect(await page.locator(".cm-md-inline-image").getAttribute("class")).toContain("cm-md-inline-image-selected");
    expect(await page.evaluate(() => window.ed.view.state.selection.main.head)).toBe("first line".length);
    // a press elsewhere ends the selection
    await page.locator(".cm-line").last().click();
    expect(await page.locator(".cm-md-inline-image").getAttribute("class")).not.toContain("cm-md-inline-image-selected");
  });
});

describe("moving an inline image", () => {
  /** Drags the n-th picture to the document position `to` (its screen point, moved by dx), in steps. */
  async function dragPicture(n: number, to: number, dx = 1): Promise<void> {
    const { page } = ep;
    const img = page.locator(".cm-md-inline-image img").nth(n);
    await img.waitFor();
    const from = (await img.boundingBox())!;
    const target = await page.evaluate(([pos, dx]) => {
      const r = window.ed.view.coordsAtPos(pos)!;
      return { x: r.left + dx, y: (r.top + r.bottom) / 2 };
    }, [to, dx] as const);
    const [x0, y0] = [from.x + from.width / 2, from.y + from.height / 2];
    await page.mouse.move(x0, y0);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(x0 + ((target.x - x0) * i) / 8, y0 + ((target.y - y0) * i) / 8);
    expect(await page.locator(".cm-md-inline-image-moving").count()).toBe(1);
    expect(await page.locator("body > .cm-md-inline-image-move-ghost").count()).toBe(1);
    expect(await page.locator("body > .cm-md-inline-image-move-indicator").count()).toBe(1);
    await page.mouse.up();
    await settle(page);
    expect(await page.locator(".cm-md-inline-image-move-ghost, .cm-md-inline-image-move-indicator, .cm-md-inline-image-moving").count()).toBe(0);
  }

  it("dropped inside a paragraph line, splits it around the marker line of the dragged occurrence", async () => {
    await mount(ep.page, DOC, { attachmentBase: `${await ep.page.evaluate(() => location.origin)}/__pictures/` });
    await dragPicture(1, DOC.indexOf("middle") + 3);
    expect((await text()).split("\n")).toEqual(["first line", "<!--img:attachments/p width=50-->", "mid", "<!--img:attachments/p-->", "dle", "last line"]);
    // the click that ended the move selected nothing
    expect(await ep.page.locator(".cm-md-inline-image-selected").count()).toBe(0);
  });

  it("dropped next to its own line, stays", async () => {
    await mount(ep.page, DOC, { attachmentBase: `${await ep.page.evaluate(() => location.origin)}/__pictures/` });
    await dragPicture(0, DOC.indexOf("middle"), -3);
    expect(await text()).toBe(DOC);
  });
});

describe("embed lines", () => {
  const BOARD = "![[board:b1]]";
  const MEMO = "![[memo:m1#^a1|Quoted]]";
  const slots = () =>
    ep.page.locator(".cm-embed-slot").evaluateAll((els) => els.map((e) => ({ ...(e as HTMLElement).dataset, embedSlot: undefined })));

  it.each([
    { what: "a board line always, a memo line only with embeds", embeds: false, doc: `top\n\n${BOARD}\n\n${MEMO}\n\nend`, want: [{ embedUid: "b1", embedKind: "board" }] },
    {
      what: "both with embeds",
      embeds: true,
      doc: `top\n\n${BOARD}\n\n${MEMO}\n\nend`,
      want: [{ embedUid: "b1", embedKind: "board" }, { embedUid: "m1", embedAnchor: "^a1", embedAlias: "Quoted" }],
    },
    { what: "no slot for an embed inside a paragraph or code", embeds: true, doc: `top\n${BOARD}\n\n\`\`\`\n${MEMO}\n\`\`\`\nend`, want: [] },
  ])("$what", async ({ embeds, doc, want }) => {
    // "‸" marks the caret: the memo embed's alias holds a "|".
    await mount(ep.page, `${doc}‸`, { embeds });
    expect(await slots()).toEqual(want.map((w) => ({ ...w, embedSlot: undefined })));
  });

  it("a memo embed shows as text while the caret is on its line", async () => {
    await mount(ep.page, `top‸\n\n${MEMO}\n\nend`, { embeds: true });
    expect(await ep.page.locator(".cm-embed-slot").count()).toBe(1);
    await ep.page.evaluate(() => window.ed.setCaret(window.ed.text().indexOf("![[memo") + 3));
    await settle(ep.page);
    expect(await ep.page.locator(".cm-embed-slot").count()).toBe(0);
  });

  it.each(["Backspace", "Delete"])("%s on a board line deletes it with the blank line above", async (key) => {
    await mount(ep.page, `top\n\n${BOARD}\n\nend`);
    await ep.page.evaluate(() => window.ed.setCaret(window.ed.text().indexOf("![[board")));
    await ep.page.keyboard.press(key);
    await settle(ep.page);
    expect(await text()).toBe("top\n\nend");
  });
});
