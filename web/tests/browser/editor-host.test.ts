// The memo editor host in a real browser: outside writes of the text (and the input-method rule), the
// control object behind its proxy, change notifications, history, anchors, dictation and the commands.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { CDPSession, Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let errors: string[];
let close: () => Promise<void>;
let cdp: CDPSession;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/editor-host.html"));
  await page.waitForFunction(() => document.body.dataset.ready === "1");
  await page.waitForSelector(".cm-content");
  cdp = await page.context().newCDPSession(page);
});
afterAll(async () => {
  await close();
  await stopHarness();
});

const frames = () =>
  page.evaluate(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 30)))));

/** A fresh session with `text` and the caret at "|" (or the end). */
async function load(marked: string): Promise<void> {
  const caret = marked.includes("|") ? marked.indexOf("|") : marked.length;
  const text = marked.replace("|", "");
  await page.evaluate((text) => {
    const h = window.host;
    h.setProps({ content: text, contentVersion: h.props().contentVersion + 1, sessionKey: h.props().sessionKey + 1 });
  }, text);
  await frames();
  await page.evaluate(
    ({ caret }) => {
      const h = window.host;
      h.actions.setCursorPosition(caret);
      h.actions.focus();
      h.changes.length = 0;
      h.notifications.length = 0;
      h.metrics.length = 0;
      h.compositions.length = 0;
    },
    { caret },
  );
  await frames();
}

const content = () => page.evaluate(() => window.host.actions.getContent());
const marked = () =>
  page.evaluate(() => {
    const a = window.host.actions;
    const t = a.getContent();
    const { start, end } = a.getSelectionRange();
    return start === end ? t.slice(0, start) + "|" + t.slice(start) : t.slice(0, start) + "«" + t.slice(start, end) + "»" + t.slice(end);
  });

async function compose(steps: string[]): Promise<void> {
  for (const s of steps) await cdp.send("Input.imeSetComposition", { text: s, selectionStart: s.length, selectionEnd: s.length });
}

beforeEach(async () => {
  await load("");
});

describe("outside writes of the text", () => {
  it("a new content version reloads the document; a changed content is written when it differs", async () => {
    await load("start|");
    await page.evaluate(() => window.host.setProps({ content: "reloaded", contentVersion: window.host.props().contentVersion + 1 }));
    expect(await marked()).toBe("reloaded|");
    await page.evaluate(() => window.host.setProps({ content: "same version, new text" }));
    expect(await content()).toBe("same version, new text");
  });

  it("typing reaches the parent through onChange without being written back over the caret", async () => {
    await load("ab|cd");
    await page.keyboard.type("XY");
    expect(await marked()).toBe("abXY|cd");
    expect(await page.evaluate(() => window.host.props().content)).toBe("abXYcd");
    expect(await page.evaluate(() => window.host.changes.at(-1))).toBe("abXYcd");
  });

  it("a write during a composition is applied afterwards when the text held still", async () => {
    await load("note |");
    await compose(["中"]);
    await page.evaluate(() => window.host.setProps({ content: "from outside" }));
    expect(await content()).toBe("note 中");
    await cdp.send("Input.insertText", { text: "中" });
    await frames();
    expect(await content()).toBe("from outside");
    expect(await page.evaluate(() => window.host.metrics)).toEqual([]);
    expect(await page.evaluate(() => window.host.compositions)).toEqual([true, false]);
  });

  it("a write during a composition is dropped, and reported, when the composition changed the text", async () => {
    await load("note |");
    await compose(["z", "zh"]);
    await page.evaluate(() => window.host.setProps({ content: "from outside" }));
    await cdp.send("Input.insertText", { text: "中文" });
    await frames();
    expect(await content()).toBe("note 中文");
    const metrics = (await page.evaluate(() => window.host.metrics)) as Array<{ event: string; payload: unknown; ts: number }>;
    expect(metrics).toHaveLength(1);
    expect(metrics[0]).toMatchObject({ event: "editor.external_writeback.dropped", payload: { base_len: 7, next_len: 12 } });
    expect(typeof metrics[0].ts).toBe("number");
  });

  it("switching the live preview off waits for a composition to end", async () => {
    await load("**bold** |");
    const drawn = () => page.evaluate(() => document.querySelector(".cm-line")!.textContent);
    expect(await drawn()).not.toContain("**");
    await compose(["x"]);
    await page.evaluate(() => window.host.setProps({ source: true }));
    await frames();
    expect(await drawn()).not.toContain("**");
    await cdp.send("Input.insertText", { text: "x" });
    await frames();
    expect(await drawn()).toBe("**bold** x");
    await page.evaluate(() => window.host.setProps({ source: false }));
    await frames();
    expect(await drawn()).not.toContain("**");
  });

  it("labels given later reach the drawn editor", async () => {
    await load("```js\nlet a = 1;\n```\n\nafter|");
    const label = () => page.locator(".cm-md-code-copy").first().getAttribute("aria-label");
    const before = await label();
    await page.evaluate(() => window.host.setProps({ copyLabel: "Kopieren" }));
    await frames();
    expect(await label()).toBe("Kopieren");
    await page.evaluate(() => window.host.setProps({ copyLabel: null }));
    await frames();
    expect(await label()).toBe(before);
  });

  it("hidden audio names given later hide their marker lines", async () => {
    await load("talk\n\n<!--audio:attachments/rec-->\n\nend|");
    const hiddenLines = () => page.locator(".cm-audio-line-hidden").count();
    expect(await hiddenLines()).toBe(0);
    await page.evaluate(() => window.host.setProps({ hiddenAudio: ["attachments/rec"] }));
    await frames();
    expect(await hiddenLines()).toBe(1);
    await page.evaluate(() => window.host.setProps({ hiddenAudio: [] }));
    await frames();
    expect(await hiddenLines()).toBe(0);
  });

  it("a new session key replaces the state: no history, and source mode is left", async () => {
    await load("a|");
    await page.keyboard.type("bc");
    await page.evaluate(() => (window.host.sourceMode = true));
    await page.evaluate(() => window.host.setProps({ sessionKey: window.host.props().sessionKey + 1 }));
    expect(await page.evaluate(() => window.host.actions.historyDepth())).toEqual({ undo: 0, redo: 0 });
    expect(await page.evaluate(() => window.host.sourceMode)).toBe(false);
    expect(await content()).toBe("abc");
  });
});

describe("control object", () => {
  it("the proxy handed out before the view forwards calls, and early subscribers hear changes", async () => {
    await load("x|");
    const before = await page.evaluate(() => window.host.early.length);
    await page.keyboard.type("y");
    await page.evaluate(() => window.host.actions.setCursorPosition(0));
    const events = await page.evaluate((n) => window.host.early.slice(n), before);
    expect(events).toContainEqual({ docChanged: true });
    expect(events.at(-1)).toEqual({ docChanged: false });
  });

  it("notifies document changes as docChanged and caret moves as not; notifyInput counts as a document change", async () => {
    await load("abc|");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.type("!");
    await page.evaluate(() => window.host.actions.notifyInput());
    const seen = await page.evaluate(() => window.host.notifications.map((e) => e.docChanged));
    expect(seen[0]).toBe(false);
    expect(seen).toContain(true);
    expect(seen.at(-1)).toBe(true);
  });

  it("undo, redo and history depth", async () => {
    await load("|");
    await page.keyboard.type("one");
    const depth = await page.evaluate(() => window.host.actions.historyDepth());
    expect(depth.undo).toBeGreaterThan(0);
    expect(await page.evaluate(() => window.host.actions.undo())).toBe(true);
    expect(await content()).toBe("");
    expect(await page.evaluate(() => window.host.actions.historyDepth().redo)).toBeGreaterThan(0);
    expect(await page.evaluate(() => window.host.actions.redo())).toBe(true);
    expect(await content()).toBe("one");
  });

  it("silent replacements stay out of the history and refuse text under the selection", async () => {
    await load("cat and cat|");
    await page.keyboard.type("!");
    const depth = await page.evaluate(() => window.host.actions.historyDepth().undo);
    expect(await page.evaluate(() => window.host.actions.replaceTextSilently("cat", "dog"))).toBe(2);
    expect(await content()).toBe("dog and dog!");
    expect(await page.evaluate(() => window.host.props().content)).toBe("dog and dog!");
    expect(await page.evaluate(() => window.host.actions.historyDepth().undo)).toBe(depth);

    await page.evaluate(() => window.host.actions.setCursorPosition(1, 6));
    expect(await page.evaluate(() => window.host.actions.replaceTextSilently("dog", "cow"))).toBe(0);
    expect(await content()).toBe("dog and dog!");
    await page.evaluate(() => window.host.actions.setCursorPosition(1));
    expect(await page.evaluate(() => window.host.actions.replaceMarkerSilently("attachments/none", "attachments/x"))).toBe(0);
  });

  it("upsertTrailingMarker appends or replaces, but not under the selection", async () => {
    await load("body|");
    expect(await page.evaluate(() => window.host.actions.upsertTrailingMarker("<!--c:", "<!--c:1-->"))).toBe("body\n\n<!--c:1-->");
    await page.evaluate(() => window.host.actions.setCursorPosition(8));
    expect(await page.evaluate(() => window.host.actions.upsertTrailingMarker("<!--c:", "<!--c:2-->"))).toBe("body\n\n<!--c:1-->");
    await page.evaluate(() => window.host.actions.setCursorPosition(0));
    expect(await page.evaluate(() => window.host.actions.upsertTrailingMarker("<!--c:", "<!--c:2-->"))).toBe("body\n\n<!--c:2-->");
  });

  it("lines, selection and insertText", async () => {
    await load("one\ntw|o\nthree");
    expect(await page.evaluate(() => window.host.actions.getCursorLineNumber())).toBe(1);
    expect(await page.evaluate(() => [0, 2, 3, -1].map((n) => window.host.actions.getLine(n)))).toEqual(["one", "three", "", ""]);
    await page.evaluate(() => window.host.actions.setLine(5, "nothing"));
    await page.evaluate(() => window.host.actions.setLine(2, "THREE"));
    expect(await content()).toBe("one\ntwo\nTHREE");
    await page.evaluate(() => window.host.actions.setCursorPosition(0, 3));
    await page.evaluate(() => window.host.actions.insertText("", "[", "]"));
    expect(await marked()).toBe("[one|]\ntwo\nTHREE");
    await page.evaluate(() => window.host.actions.removeText(0, 1));
    expect(await marked()).toBe("|one]\ntwo\nTHREE");
  });

  it("inline anchors keep their place before typed text; markers land there on lines of their own", async () => {
    await load("before after|");
    await page.evaluate(() => {
      window.host.actions.setCursorPosition(7);
      window.host.actions.anchorInlineImage("up1");
    });
    await page.keyboard.type("typed ");
    expect(await page.evaluate(() => window.host.actions.insertInlineImagesAtAnchor("up1", ["attachments/a", "attachments/b"]))).toBe(true);
    expect(await content()).toBe("before \n\n<!--img:attachments/a-->\n\n<!--img:attachments/b-->\n\ntyped after");
    // The anchor was used up.
    expect(await page.evaluate(() => window.host.actions.insertInlineImagesAtAnchor("up1", ["attachments/c"]))).toBe(false);
  });

  it("keeps only the eight newest anchors", async () => {
    await load("text|");
    const results = await page.evaluate(() => {
      const a = window.host.actions;
      for (let i = 0; i < 9; i++) a.anchorInlineImage(`k${i}`);
      return [a.insertInlineAudiosAtAnchor("k0", ["attachments/x"]), a.insertInlineAudiosAtAnchor("k8", ["attachments/y"])];
    });
    expect(results).toEqual([false, true]);
    expect(await content()).toBe("text\n<!--audio:attachments/y-->\n");
  });

  it("pending upload cards show at the anchor and go away", async () => {
    await load("line one\nline two|");
    await page.evaluate(() => {
      window.host.actions.setCursorPosition(3);
      window.host.actions.anchorInlineImage("a");
      window.host.actions.setCursorPosition(17);
      window.host.actions.showPendingUploadCard("c1", "a", { label: "Uploading", filename: "cat.png" });
    });
    const card = page.locator('[data-pending-upload="c1"] .cm-pending-upload-card');
    expect(await card.getAttribute("aria-label")).toBe("Uploading cat.png");
    // Drawn below the first line, where the anchor is.
    const [cardTop, secondLineTop] = await page.evaluate(() => {
      const lines = document.querySelectorAll(".cm-line");
      return [
        document.querySelector("[data-pending-upload]")!.getBoundingClientRect().top,
        lines[1].getBoundingClientRect().top,
      ];
    });
    expect(cardTop).toBeLessThan(secondLineTop);
    await page.evaluate(() => window.host.actions.hidePendingUploadCard("c1"));
    expect(await page.locator("[data-pending-upload]").count()).toBe(0);
    expect(await content()).toBe("line one\nline two");
  });

  it("dictation writes interim text outside the history and commits it as one undo step", async () => {
    await load("say this now");
    await page.evaluate(() => window.host.actions.setCursorPosition(4, 8));
    await page.evaluate(() => {
      (window as unknown as { stops: number }).stops = 0;
      window.host.actions.showDictation({
        from: 4,
        to: 8,
        stopLabel: "Stop dictating",
        onStop: () => (window as unknown as { stops: number }).stops++,
      });
    });
    await page.evaluate(() => window.host.actions.writeDictation("hel"));
    await page.evaluate(() => window.host.actions.writeDictation("hello there"));
    expect(await marked()).toBe("say hello there| now");
    // The stop button sits at the end of the range and keeps the editor's focus.
    expect(await page.locator(".cm-content").getAttribute("data-dictating")).toBe("true");
    await page.getByRole("button", { name: "Stop dictating" }).click();
    expect(await page.evaluate(() => (window as unknown as { stops: number }).stops)).toBe(1);
    expect(await page.evaluate(() => window.host.actions.isFocused())).toBe(true);
    expect(await marked()).toBe("say hello there| now");
    await page.evaluate(() => window.host.actions.commitDictation("Hello there."));
    expect(await marked()).toBe("say Hello there.| now");
    expect(await page.locator(".cm-dictation-anchor").count()).toBe(0);
    // A later write without a range does nothing.
    await page.evaluate(() => window.host.actions.writeDictation("ignored"));
    expect(await content()).toBe("say Hello there. now");
    // One undo takes the dictated words out and brings back the text they replaced; redo puts them back.
    await page.evaluate(() => window.host.actions.undo());
    expect(await content()).toBe("say this now");
    await page.evaluate(() => window.host.actions.redo());
    expect(await content()).toBe("say Hello there. now");
  });

  it("indent during a composition waits for the composition to end", async () => {
    await load("- a\n- b|");
    await compose(["x"]);
    await page.evaluate(() => window.host.actions.indent());
    expect(await content()).toBe("- a\n- bx");
    await cdp.send("Input.insertText", { text: "x" });
    await frames();
    expect(await content()).toBe("- a\n  - bx");
  });

  it("source mode goes through the host's control; without one the answers are false", async () => {
    await page.evaluate(() => (window.host.sourceMode = false));
    await page.evaluate(() => window.host.actions.toggleSourceMode());
    expect(await page.evaluate(() => [window.host.sourceMode, window.host.actions.getSourceMode()])).toEqual([true, true]);
    await page.evaluate(() => window.host.setProps({ withSourceControl: false }));
    expect(await page.evaluate(() => [window.host.actions.getSourceMode(), window.host.actions.canToggleSourceMode()])).toEqual([false, false]);
    await page.evaluate(() => window.host.setProps({ withSourceControl: true }));
  });
});

describe("formatting commands through the control object", () => {
  it("the editor's bold shortcut wraps the selection; unknown ids are refused", async () => {
    await load("make bold|");
    await page.evaluate(() => window.host.actions.setCursorPosition(5, 9));
    await page.keyboard.press("Control+b");
    expect(await content()).toBe("make **bold**");
    expect(await page.evaluate(() => window.host.run("editor.no-such-command"))).toBe(false);
  });

  it("bullet on, then off right away, restores the text", async () => {
    await load("first\nsecond|");
    await page.evaluate(() => window.host.run("editor.bullet-list"));
    expect(await content()).toBe("first\n\n- second");
    await page.evaluate(() => window.host.run("editor.bullet-list"));
    expect(await content()).toBe("first\nsecond");
  });

  it("the wiki-link command wraps a word and then sends an input notification", async () => {
    await load("go home|");
    await page.evaluate(() => window.host.actions.setCursorPosition(3, 7));
    const events = await page.evaluate(async () => {
      window.host.notifications.length = 0;
      window.host.run("editor.wiki-link");
      await Promise.resolve();
      return window.host.notifications.map((e) => e.docChanged);
    });
    expect(await content()).toBe("go [[|home]]");
    expect(await page.evaluate(() => window.host.actions.getCursorPosition())).toBe(5);
    expect(events.at(-1)).toBe(true);
  });

  it("paste-plain inserts the clipboard text; a refused clipboard shows the error and inserts nothing", async () => {
    await load("a|b");
    const shown = await page.evaluate(async () => {
      const errors: string[] = [];
      window.host.run("editor.paste-plain", { readClipboardText: async () => "XY" });
      await new Promise((r) => setTimeout(r, 10));
      window.host.run("editor.paste-plain", {
        readClipboardText: async () => {
          throw new Error("denied");
        },
        showError: (key) => errors.push(key),
      });
      await new Promise((r) => setTimeout(r, 10));
      return errors;
    });
    expect(shown).toEqual(["editor.paste-plain-unavailable"]);
    expect(await marked()).toBe("aXY|b");
  });
});

describe("commands that reach outside the text", () => {
  it("insertFootnote adds a reference after the selection and an empty definition at the end", async () => {
    await load("A claim here.");
    await page.evaluate(() => window.host.actions.setCursorPosition(2, 7));
    await page.evaluate(() => window.host.actions.insertFootnote());
    expect(await marked()).toBe("A claim[^1]| here.\n[^1]: \n");
  });

  it("openSearch opens the find panel", async () => {
    await load("find me|");
    expect(await page.evaluate(() => window.host.actions.openSearch())).toBe(true);
    expect(await page.locator(".cm-search-quorvale").count()).toBe(1);
    await page.keyboard.press("Escape");
  });

  it.each([
    ["the last chosen colour", "rgba(59, 130, 246, 0.35)", "rgba(59, 130, 246, 0.35)"],
    ["the default tint when the stored value is not one of the colours", "red; x", "var(--memo-highlight-tint)"],
  ])("highlight uses %s", async (_name, stored, expected) => {
    await load("mark this|");
    await page.evaluate((v) => localStorage.setItem("memos-last-highlight-color", v), stored);
    await page.evaluate(() => {
      window.host.actions.setCursorPosition(5, 9);
      window.host.run("editor.highlight");
    });
    expect(await content()).toBe(`mark <span style="background-color: ${expected}">this</span>`);
    await page.evaluate(() => localStorage.removeItem("memos-last-highlight-color"));
  });
});

describe("inline diff marks", () => {
  const marks = () =>
    page.evaluate(() => ({
      ins: [...document.querySelectorAll(".cm-diff-ins")].map((e) => e.textContent).join("|"),
      del: [...document.querySelectorAll(".cm-diff-del")].map((e) => e.textContent).join("|"),
    }));

  it("show the replaced text struck through before the new text; Backspace rejects, undo brings the entry back", async () => {
    await load("It is very good.");
    await page.evaluate(() => window.host.actions.showInlineDiff([{ from: 6, to: 10, removed: "quite" }]));
    expect(await marks()).toEqual({ ins: "very", del: "quite" });
    await page.evaluate(() => window.host.actions.setCursorPosition(8));
    await page.keyboard.press("Backspace");
    expect(await marked()).toBe("It is quite| good.");
    expect(await marks()).toEqual({ ins: "", del: "" });
    await page.evaluate(() => window.host.actions.undo());
    expect(await content()).toBe("It is very good.");
    expect(await marks()).toEqual({ ins: "very", del: "quite" });
  });

  it("typing into an entry accepts it; other entries stay", async () => {
    await load("aa bb cc");
    await page.evaluate(() =>
      window.host.actions.showInlineDiff([
        { from: 0, to: 2, removed: "x" },
        { from: 6, to: 8, removed: "" },
      ]),
    );
    await page.evaluate(() => window.host.actions.setCursorPosition(1));
    await page.keyboard.type("Z");
    expect(await content()).toBe("aZa bb cc");
    expect(await marks()).toEqual({ ins: "cc", del: "" });
    await page.evaluate(() => window.host.actions.showInlineDiff([]));
    expect(await marks()).toEqual({ ins: "", del: "" });
  });
});

describe("pasting addresses", () => {
  async function paste(text: string): Promise<void> {
    await page.evaluate((text) => {
      const dt = new DataTransfer();
      dt.setData("text/plain", text);
      document.querySelector(".cm-content")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    }, text);
  }
  const select = (from: number, to: number) => page.evaluate(([a, b]) => window.host.actions.setCursorPosition(a, b), [from, to]);

  it.each([
    ["links a selected word", "read docs now", [5, 9], "https://x.org/d", "read [docs](https://x.org/d) now"],
    ["retargets the link around the selection", "a [the docs](https://old.org) b", [7, 11], "https://new.org", "a [the docs](https://new.org) b"],
    ["brackets an address with a blank", "read docs now", [5, 9], "https://x.org/a b", "read [docs](<https://x.org/a b>) now"],
    ["pastes plain text over a selection across two paragraphs", "one\n\ntwo", [1, 6], "https://x.org", "ohttps://x.orgwo"],
  ])("%s", async (_name, text, [from, to], clip, expected) => {
    await load(text);
    await select(from, to);
    await paste(clip);
    expect(await content()).toBe(expected);
  });
});

describe("page health", () => {
  it("logged no errors", () => {
    expect(errors).toEqual([]);
  });
});
