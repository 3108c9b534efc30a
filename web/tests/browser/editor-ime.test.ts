// Chinese input through composition events (CDP Input.imeSetComposition / Input.insertText): nothing is
// duplicated or lost, and the keys an input method uses to confirm do not also act in the editor.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CDPSession } from "playwright-core";
import { stopHarness } from "./harness";
import { lineText, marked, mount, openEditorPage, settle, type EditorPage } from "./editor-driver";

let ep: EditorPage;
let cdp: CDPSession;
beforeAll(async () => {
  ep = await openEditorPage();
  cdp = await ep.page.context().newCDPSession(ep.page);
});
afterAll(async () => {
  await ep.close();
  await stopHarness();
});

/** Types one word the way a pinyin input method does: growing composition, then the committed text. */
async function compose(steps: string[], commit: string): Promise<void> {
  for (const s of steps) {
    await cdp.send("Input.imeSetComposition", { text: s, selectionStart: s.length, selectionEnd: s.length });
  }
  await cdp.send("Input.insertText", { text: commit });
}

describe("composition input", () => {
  it("commits Chinese words once each, in order", async () => {
    const { page } = ep;
    await mount(page, "|");
    await compose(["z", "zh", "zhong", "中"], "中文");
    await compose(["s", "sh", "shu"], "输入");
    await page.keyboard.type(" ok ");
    await compose(["c", "ce"], "测试");
    await settle(page);
    expect(await marked(page)).toBe("中文输入 ok 测试|");
  });

  it("composes next to hidden marks and inside a list item without losing text", async () => {
    const { page } = ep;
    await mount(page, "- **粗**体|\n\nafter");
    await compose(["h", "he"], "和");
    await compose(["x", "xi"], "细");
    await settle(page);
    expect(await marked(page)).toBe("- **粗**体和细|\n\nafter");
  });

  it("the Enter that confirms a composition does not also break the line", async () => {
    const { page } = ep;
    await mount(page, "- 项目|");
    // The input method's Enter follows its commit at once: both go out together, so a busy machine
    // does not put a human-sized pause between them.
    await cdp.send("Input.imeSetComposition", { text: "yi", selectionStart: 2, selectionEnd: 2 });
    await Promise.all([
      cdp.send("Input.insertText", { text: "一" }),
      cdp.send("Input.dispatchKeyEvent", { type: "keyDown", key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, text: "\r" }),
      cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Enter", code: "Enter", windowsVirtualKeyCode: 13 }),
    ]);
    await settle(page);
    expect(await marked(page)).toBe("- 项目一|");
    await page.waitForTimeout(150);
    await page.keyboard.press("Enter");
    await settle(page);
    expect(await marked(page)).toBe("- 项目一\n- |");
  });

  it("at a memo link's end the confirming Enter is swallowed once, the next proceeds", async () => {
    const { page } = ep;
    await mount(page, "see [[memo:abc]]|");
    await cdp.send("Input.imeSetComposition", { text: "a", selectionStart: 1, selectionEnd: 1 });
    await cdp.send("Input.imeSetComposition", { text: "", selectionStart: 0, selectionEnd: 0 });
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await settle(page);
    expect(await marked(page)).toBe("see [[memo:abc]]\n\n|");
  });

  it("a full-width space after a list marker becomes a plain one", async () => {
    const { page } = ep;
    await mount(page, "|");
    await page.keyboard.type("-");
    await compose([], "\u3000");
    await compose(["r", "ren"], "任务");
    await settle(page);
    expect(await marked(page)).toBe("- 任务|");
  });

  it("source mode waits for the composition to end", async () => {
    const { page } = ep;
    await mount(page, "text|");
    await cdp.send("Input.imeSetComposition", { text: "zi", selectionStart: 2, selectionEnd: 2 });
    expect(await page.evaluate(() => window.ed.sourceMode(true))).toBe(false);
    await cdp.send("Input.insertText", { text: "字" });
    await settle(page);
    expect(await page.evaluate(() => window.ed.sourceMode(true))).toBe(true);
    expect(await page.evaluate(() => window.ed.text())).toBe("text字");
  });

  it("marks keep their state while composing next to them and follow the caret once it ends", async () => {
    const { page } = ep;
    await mount(page, "para **b**|\n\nnext");
    expect(await lineText(page, 1)).toBe("para **b**");
    for (const s of ["z", "zh", "zhong"]) {
      await cdp.send("Input.imeSetComposition", { text: s, selectionStart: s.length, selectionEnd: s.length });
      await settle(page);
      // The caret has left the bold span, but the marks next to the preedit stay drawn.
      expect(await lineText(page, 1)).toBe(`para **b**${s}`);
    }
    await cdp.send("Input.insertText", { text: "中" });
    await settle(page);
    expect(await marked(page)).toBe("para **b**中|\n\nnext");
    expect(await lineText(page, 1)).toBe("para b中");
  });

  it("ends without page errors", () => {
    expect(ep.errors).toEqual([]);
  });
});
