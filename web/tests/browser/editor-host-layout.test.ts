// The editor host's geometry: keeping the caret above a tray overlay, scrolling a range in a host scroller,
// positions from points, the caret hand-over on auto-focus, pasted files and presses on cards.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let errors: string[];
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/editor-host.html", { viewport: { width: 900, height: 700 } }));
  await page.waitForFunction(() => document.body.dataset.ready === "1");
  await page.waitForSelector(".cm-content");
});
afterAll(async () => {
  await close();
  await stopHarness();
});

const frames = () =>
  page.evaluate(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));

async function session(text: string, props: Record<string, unknown> = {}): Promise<void> {
  await page.evaluate(
    ({ text, props }) => {
      const h = window.host;
      h.setProps({ ...props, content: text, contentVersion: h.props().contentVersion + 1, sessionKey: h.props().sessionKey + 1 });
      h.pastedFiles.length = 0;
      h.focusChanges.length = 0;
    },
    { text, props },
  );
  await page.waitForSelector(".cm-content");
  await frames();
}

const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join("\n");

/** Caret box and the visible area of the pane above its tray. */
const caretAndPane = () =>
  page.evaluate(() => {
    const a = window.host.actions;
    const caret = document.querySelector(".cm-cursor-primary, .cm-cursor")!.getBoundingClientRect();
    const pane = document.getElementById("pane")!.getBoundingClientRect();
    return { caretTop: caret.top, caretBottom: caret.bottom, paneTop: pane.top, visibleBottom: pane.bottom - 60, pos: a.getCursorPosition() };
  });

describe("caret visibility in a host scroller", () => {
  it("typing new lines at the bottom keeps the caret and the next line above the tray", async () => {
    await session(lines(8), { layout: "scroll" });
    await page.evaluate(() => {
      window.host.actions.setCursorPosition(window.host.actions.getContent().length);
      window.host.actions.focus();
    });
    for (let i = 0; i < 12; i++) await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("end");
    await frames();
    const g = await caretAndPane();
    expect(g.caretBottom).toBeLessThanOrEqual(g.visibleBottom);
    expect(g.caretTop).toBeGreaterThanOrEqual(g.paneTop);
  });

  it("moving the caret to the top scrolls the pane back up", async () => {
    await page.evaluate(() => window.host.actions.setCursorPosition(0));
    await frames();
    const g = await caretAndPane();
    expect(g.caretTop).toBeGreaterThanOrEqual(g.paneTop);
    expect(g.caretTop - g.paneTop).toBeLessThan(40);
  });

  it("the dictation button is brought above the tray too", async () => {
    await session(lines(40), { layout: "scroll" });
    await page.evaluate(async () => {
      const a = window.host.actions;
      const end = a.getContent().length;
      a.setCursorPosition(end);
      a.focus();
      await new Promise((r) => setTimeout(r, 100));
      a.showDictation({ from: end, to: end, stopLabel: "Stop" });
    });
    await frames();
    await frames();
    const [micBottom, visibleBottom] = await page.evaluate(() => [
      document.querySelector(".cm-dictation-mic")!.getBoundingClientRect().bottom,
      document.getElementById("pane")!.getBoundingClientRect().bottom - 60,
    ]);
    expect(micBottom).toBeLessThanOrEqual(visibleBottom);
    await page.evaluate(() => window.host.actions.showDictation(null));
  });

  it("scrollToRange puts the line max(24, padding + 8) px below the scroller's top", async () => {
    await session(lines(60), { layout: "scroll" });
    const offset = await page.evaluate(async () => {
      const a = window.host.actions;
      const pos = a.getContent().indexOf("line 30");
      a.scrollToRange(pos, pos + 7);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const line = [...document.querySelectorAll(".cm-line")].find((l) => l.textContent === "line 30")!;
      return line.getBoundingClientRect().top - document.getElementById("pane")!.getBoundingClientRect().top;
    });
    expect(Math.abs(offset - 24)).toBeLessThanOrEqual(2);
  });

  it("scrollToRange near the end adds a spacer so the line can still reach the top", async () => {
    const offset = await page.evaluate(async () => {
      const a = window.host.actions;
      const pos = a.getContent().indexOf("line 59");
      a.scrollToRange(pos, pos);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const line = [...document.querySelectorAll(".cm-line")].find((l) => l.textContent === "line 59")!;
      return line.getBoundingClientRect().top - document.getElementById("pane")!.getBoundingClientRect().top;
    });
    expect(Math.abs(offset - 24)).toBeLessThanOrEqual(2);
  });

  it("the visible caret is reported only while it shows", async () => {
    await session(lines(60), { layout: "scroll" });
    await page.evaluate(() => {
      window.host.actions.setCursorPosition(3);
      window.host.actions.focus();
    });
    await frames();
    expect(await page.evaluate(() => window.host.actions.getVisibleCaretPosition())).toBe(3);
    await page.evaluate(() => (document.getElementById("pane")!.scrollTop = 900));
    await frames();
    expect(await page.evaluate(() => window.host.actions.getVisibleCaretPosition())).toBeNull();
  });
});

describe("positions and hand-over", () => {
  it("getPositionAtClientY finds the line under a height; focusInlineImage puts the caret by the marker", async () => {
    await session("first\nsecond\n\n<!--img:attachments/pic-->\n\nlast", { layout: "plain", rich: false });
    const pos = await page.evaluate(() => {
      const second = document.querySelectorAll(".cm-line")[1].getBoundingClientRect();
      return window.host.actions.getPositionAtClientY(second.top + second.height / 2);
    });
    expect(pos).toBe(6);
    const results = await page.evaluate(() => {
      const a = window.host.actions;
      const after = a.focusInlineImage("attachments/pic", "after");
      const atAfter = a.getCursorPosition();
      const before = a.focusInlineImage("attachments/pic", "before");
      const atBefore = a.getCursorPosition();
      return { after, atAfter, before, atBefore, missing: a.focusInlineImage("attachments/pi", "after") };
    });
    const text = "first\nsecond\n\n<!--img:attachments/pic-->\n\nlast";
    expect(results).toEqual({
      after: true,
      atAfter: text.indexOf("-->") + 3,
      before: true,
      atBefore: text.indexOf("<!--"),
      missing: false,
    });
  });

  it("an auto-focused rich editor takes the caret from the recorded click once", async () => {
    await page.evaluate(() => window.host.recordCaretHandover({ before: "milk and ", after: "eggs" }));
    await session("# Plan\n\nBuy milk and eggs today", { layout: "plain", rich: true, autoFocus: true });
    expect(await page.evaluate(() => [window.host.actions.getCursorPosition(), window.host.actions.isFocused()])).toEqual([
      "# Plan\n\nBuy milk and ".length,
      true,
    ]);
    // The record was used up: the next session starts with the caret at the start.
    await session("# Plan\n\nBuy milk and eggs today", { autoFocus: true });
    expect(await page.evaluate(() => window.host.actions.getCursorPosition())).not.toBe("# Plan\n\nBuy milk and ".length);
    await page.evaluate(() => window.host.setProps({ autoFocus: false }));
  });
});

describe("files and cards", () => {
  it("pasted files go to the host and leave the text alone", async () => {
    await session("text", { layout: "plain" });
    await page.evaluate(() => {
      window.host.actions.focus();
      const dt = new DataTransfer();
      dt.items.add(new File(["x"], "cat.png", { type: "image/png" }));
      document.querySelector(".cm-content")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    });
    expect(await page.evaluate(() => window.host.pastedFiles)).toEqual(["cat.png"]);
    expect(await page.evaluate(() => window.host.actions.getContent())).toBe("text");
  });

  it("pressing an upload card of an unfocused editor does not focus it", async () => {
    await session("one\ntwo", { layout: "plain" });
    await page.evaluate(() => {
      window.host.actions.showPendingUploadCard("c", null, { label: "Uploading", filename: "a.mov" });
      (document.activeElement as HTMLElement | null)?.blur();
    });
    await frames();
    const box = (await page.locator(".cm-pending-upload-card").boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    expect(await page.evaluate(() => window.host.actions.isFocused())).toBe(false);
    await page.evaluate(() => window.host.actions.hidePendingUploadCard("c"));
  });
});

describe("page health", () => {
  it("logged no errors", () => {
    expect(errors).toEqual([]);
  });
});
