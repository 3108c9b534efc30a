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
