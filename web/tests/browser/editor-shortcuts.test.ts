// Shortcuts bound through the registry: defaults, user overrides (optimistic, rolled back on failure),
// input-field skipping, and the non-Apple typewriter combination.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let errors: string[];
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/editor-shortcuts.html"));
  await page.waitForFunction(() => document.body.dataset.ready === "1");
  await page.waitForSelector(".cm-content");
});
afterAll(async () => {
  await close();
  await stopHarness();
});

async function pressIn(selector: string, keys: string): Promise<string[]> {
  await page.evaluate(() => (window.fired = []));
  await page.focus(selector);
  await page.keyboard.press(keys);
  return page.evaluate(() => window.fired);
}

describe("shortcut registry in a page", () => {
  it("defaults fire on their target (mod is Ctrl here)", async () => {
    expect(await pressIn(".cm-content", "Control+b")).toEqual(["bold"]);
    expect(await pressIn(".cm-content", "Meta+b")).toEqual([]);
    expect(await pressIn(".cm-content", "Control+Shift+b")).toEqual([]);
  });

  it("the typewriter shortcut fires on Ctrl+Alt+Shift+T", async () => {
    expect(await pressIn(".cm-content", "Control+Alt+Shift+T")).toEqual(["typewriter"]);
    expect(await pressIn(".cm-content", "Control+Alt+t")).toEqual([]);
  });

  it("mod+= fires with or without Shift", async () => {
    expect(await pressIn("#editor", "Control+=")).toEqual(["font-increase"]);
    expect(await pressIn("#editor", "Control+Shift+=")).toEqual(["font-increase"]);
  });

  it("a window shortcut that skips inputs stays quiet in a text field; an editor one fires in the editor", async () => {
    expect(await pressIn("#field", "Control+n")).toEqual([]);
    expect(await pressIn(".cm-content", "Control+b")).toEqual(["bold"]);
  });

  it("an override takes effect at once and is stored; the default written back removes it", async () => {
    expect(await page.evaluate(() => window.setOverride("editor.bold", "alt+mod+b"))).toBeNull();
    await page.waitForFunction(() => window.effective["editor.bold"] === "alt+mod+b");
    expect(await pressIn(".cm-content", "Control+b")).toEqual([]);
    expect(await pressIn(".cm-content", "Control+Alt+b")).toEqual(["bold"]);
    expect(await page.evaluate(() => window.writes.at(-1))).toEqual([{ id: "editor.bold", keyCombo: "alt+mod+b" }]);
    expect(await page.evaluate(() => window.setOverride("editor.bold", "b+mod"))).toBeNull();
    await page.waitForFunction(() => window.effective["editor.bold"] === "mod+b");
    expect(await page.evaluate(() => window.writes.at(-1))).toEqual([]);
    expect(await pressIn(".cm-content", "Control+b")).toEqual(["bold"]);
  });

  it("a failed write puts the previous overrides back; unknown ids are refused", async () => {
    await page.evaluate(() => (window.failWrites = true));
    expect(await page.evaluate(() => window.setOverride("editor.italic", "alt+mod+i"))).toBe("server down");
    expect(await page.evaluate(() => window.effective["editor.italic"])).toBe("mod+i");
    await page.evaluate(() => (window.failWrites = false));
    expect(await page.evaluate(() => window.setOverride("editor.nope", "mod+q"))).toBe("unknown shortcut id: editor.nope");
  });

  it("reset returns every shortcut to its default", async () => {
    await page.evaluate(() => window.setOverride("global.new-memo", "alt+mod+n"));
    await page.waitForFunction(() => window.effective["global.new-memo"] === "alt+mod+n");
    await page.evaluate(() => window.resetShortcuts());
    await page.waitForFunction(() => window.effective["global.new-memo"] === "mod+n");
    expect(await page.evaluate(() => window.writes.at(-1))).toEqual([]);
  });

  it("ends without page errors", () => {
    expect(errors).toEqual([]);
  });
});
