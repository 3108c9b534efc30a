// The find and replace panel in a real editor: fields, chips, counter and keys.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { stopHarness } from "./harness";
import { mount, openEditorPage, type EditorPage } from "./editor-driver";

let ep: EditorPage;
beforeAll(async () => {
  ep = await openEditorPage();
});
afterAll(async () => {
  await ep.close();
  await stopHarness();
});

const FIND = '.cm-search-quorvale-input[name="search"]';
const REPLACE = '.cm-search-quorvale-input[name="replace"]';
const count = () => ep.page.locator(".cm-search-quorvale-count").innerText();
const open = () => ep.page.evaluate(() => window.ed.actions.openSearch());

describe("find", () => {
  it("reads \\t in the find field as a tab", async () => {
    await mount(ep.page, "|xa\tb and ab");
    await open();
    await ep.page.keyboard.type("a\\tb");
    expect(await ep.page.inputValue(FIND)).toBe("a\\tb");
    expect(await count()).toBe("1 / 1");
  });

  it("counts the match at the caret, then the next one, and after the last the first", async () => {
    await mount(ep.page, "ab  ab  ab  ab  ab  end");
    await ep.page.evaluate(() => window.ed.setCaret(9));
    await open();
    await ep.page.keyboard.type("ab");
    expect(await count()).toBe("3 / 5");
    await ep.page.keyboard.press("Enter");
    expect(await count()).toBe("4 / 5");
    await ep.page.keyboard.press("Shift+Enter");
    await ep.page.keyboard.press("Shift+Enter");
    expect(await count()).toBe("2 / 5");
    await ep.page.evaluate(() => window.ed.setCaret(21));
    expect(await count()).toBe("1 / 5");
  });

  it("gives 0 / 0 and disabled buttons for an unmatched bracket in regex mode", async () => {
    await mount(ep.page, "a (b) c|");
    await open();
    await ep.page.keyboard.type("(");
    expect(await count()).toBe("1 / 1");
    await ep.page.click('.cm-search-quorvale-chip[title="Regular expression"]');
    expect(await ep.page.getAttribute('.cm-search-quorvale-chip[title="Regular expression"]', "aria-pressed")).toBe("true");
    expect(await count()).toBe("0 / 0");
    const disabled = await ep.page.$$eval(".cm-search-quorvale button[disabled]", (bs) => bs.map((b) => b.getAttribute("aria-label") ?? b.textContent));
    expect(disabled).toEqual(["Previous match", "Next match"]);
    expect(ep.errors).toEqual([]);
  });

  it("Escape in the panel closes it and does not reach a surrounding dialog; Control-F is not the editor's", async () => {
    await mount(ep.page, "text|");
    await ep.page.evaluate(() => {
      (window as unknown as { escapes: number }).escapes = 0;
      document.addEventListener("keydown", (e) => {
        if (e.key === "Escape") (window as unknown as { escapes: number }).escapes++;
      });
    });
    await ep.page.keyboard.press("Control+f");
    expect(await ep.page.locator(".cm-search-quorvale").count()).toBe(0);
    await open();
    await ep.page.keyboard.press("Escape");
    expect(await ep.page.locator(".cm-search-quorvale").count()).toBe(0);
    expect(await ep.page.evaluate(() => (window as unknown as { escapes: number }).escapes)).toBe(0);
  });
});

describe("replace", () => {
  it("Control-H opens the replace row focused; Enter there replaces the current match and moves on", async () => {
    await mount(ep.page, "|cat cat cat");
    await ep.page.keyboard.press("Control+h");
    expect(await ep.page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.name)).toBe("replace");
    await ep.page.keyboard.type("dog");
    await ep.page.click(FIND);
    await ep.page.keyboard.type("cat");
    await ep.page.keyboard.press("Enter");
    await ep.page.click(REPLACE);
    await ep.page.keyboard.press("Enter");
    expect(await ep.page.evaluate(() => window.ed.text())).toBe("dog cat cat");
    // after an edit the count follows once the keys pause
    await expect.poll(count).toBe("1 / 2");
  });

  it("replace all uses $& and groups in regex mode, and the toggle hides the row", async () => {
    await mount(ep.page, "a1 b2|");
    await ep.page.keyboard.press("Control+h");
    await ep.page.keyboard.type("<$1:$&>");
    await ep.page.click(FIND);
    await ep.page.keyboard.type("[a-z](\\d)");
    await ep.page.click(".cm-search-quorvale-chip >> text=.*");
    await ep.page.click(".cm-search-quorvale-replace-all");
    expect(await ep.page.evaluate(() => window.ed.text())).toBe("<1:a1> <2:b2>");
    await ep.page.click(".cm-search-quorvale-replace-toggle");
    expect(await ep.page.locator(REPLACE).count()).toBe(0);
  });
});
