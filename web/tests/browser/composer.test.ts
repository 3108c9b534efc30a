// The composer in a real browser against an in-memory memo server: typing keeps a draft, the save shortcut
// sends, autosave saves in place, leaving or quitting saves the last keystrokes, and a deleted picture stays
// linked until the editor closes.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let errors: string[];
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/composer-page.html"));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 90_000);
afterAll(async () => {
  await close();
  await stopHarness();
});
beforeEach(async () => {
  await page.evaluate(() => {
    window.page.unmount();
    window.page.calls.length = 0;
    window.page.holdUploads(false);
    window.page.uploaded.length = 0;
    localStorage.clear();
  });
});

async function mount(props: Record<string, unknown>): Promise<void> {
  await page.evaluate((p) => window.page.mount(p), props);
  await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
}

async function typeAtEnd(text: string): Promise<void> {
  await page.click(".cm-content");
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}

const calls = () => page.evaluate(() => window.page.calls.map((c) => ({ ...c })));
const editorText = () => page.evaluate(() => window.page.actions.current!.getContent());

describe("a new memo", () => {
  it("keeps a draft while typing and sends with the save shortcut", async () => {
    await mount({ cacheKey: "home-memo" });
    await typeAtEnd("hello world");
    await page.waitForFunction(() => localStorage.getItem("users/1-home-memo") === "hello world");
    await page.keyboard.press("Control+Enter");
    await page.waitForFunction(() => window.page.calls.length === 1);
    expect(await calls()).toEqual([{ method: "create", name: "memos/n1", content: "hello world", attachments: [] }]);
    await page.waitForFunction(() => window.page.toasts().includes("Note saved"));
    expect(await page.evaluate(() => localStorage.getItem("users/1-home-memo"))).toBeNull();
    expect(await editorText()).toBe("");
  });

  it("refuses a blank memo with the message", async () => {
    await mount({ cacheKey: "home-memo" });
    await typeAtEnd("## ");
    await page.click("[data-testid=composer-send]");
    await page.waitForFunction(() => window.page.toasts().includes("Please enter some content first"));
    expect(await calls()).toEqual([]);
  });

  it("takes focus after opening, with the caret where the host asked", async () => {
    await mount({ cacheKey: "seeded", initialContent: "hello world", autoFocus: true, initialCaret: 5 });
    await page.waitForFunction(() => window.page.actions.current?.isFocused() === true);
    expect(await page.evaluate(() => window.page.actions.current!.getCursorPosition())).toBe(5);
  });

  it("leaves the focus in a text field the user went to while it opened", async () => {
    await page.evaluate(() => {
      const field = document.createElement("input");
      field.id = "elsewhere";
      document.body.append(field);
      window.page.mount({ cacheKey: "seeded", initialContent: "hello", autoFocus: true });
      field.focus();
    });
    await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
    await page.waitForTimeout(400);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("elsewhere");
    expect(await page.evaluate(() => window.page.actions.current!.isFocused())).toBe(false);
    await page.evaluate(() => document.getElementById("elsewhere")!.remove());
  });

  it("puts the caret after the text of a task another page asked to focus, once", async () => {
    const text = "Plan\n- [ ] first\n- [ ] second 📅 2026-01-02";
    await page.evaluate((t) => window.page.seed("memos/tasks", t), text);
    await page.evaluate(() => window.page.focusTask("memos/tasks", 1));
    await mount({ memoName: "memos/tasks", autosaveOnly: true, autoFocus: true, initialCaret: 0 });
    await page.waitForFunction(() => window.page.actions.current?.isFocused() === true);
    await page.waitForFunction((at) => window.page.actions.current!.getCursorPosition() === at, text.indexOf(" 📅"), { timeout: 3_000 });
    await page.evaluate(() => window.page.unmount());
    await mount({ memoName: "memos/tasks", autosaveOnly: true, autoFocus: true, initialCaret: 0 });
    await page.waitForFunction(() => window.page.actions.current?.isFocused() === true);
    expect(await page.evaluate(() => window.page.actions.current!.getCursorPosition())).toBe(0);
  });

  it("with a spoken command asked for at opening, records one at once and leaves the editor unfocused", async () => {
    await page.evaluate(() => {
      const w = window as unknown as { mics: number; realMic: unknown };
      w.mics = 0;
      w.realMic = navigator.mediaDevices.getUserMedia;
      navigator.mediaDevices.getUserMedia = async () => {
        w.mics++;
        throw new DOMException("Permission denied", "NotAllowedError");
      };
    });
    const mics = () => page.evaluate(() => (window as unknown as { mics: number }).mics);
    try {
      await mount({ cacheKey: "voice-at-once", autoFocus: true, autoStartVoiceEdit: true });
      // the microphone was asked for without a press; here it refuses, and the tray says so
      const tray = page.locator("[data-testid=voice-edit-tray][data-phase=error]");
      await tray.waitFor();
      expect(await tray.locator("[data-testid=voice-edit-title]").textContent()).toBe("Recording couldn't start");
      await page.waitForTimeout(400);
      expect(await mics()).toBe(1);
      expect(await page.evaluate(() => window.page.actions.current!.isFocused())).toBe(false);
      // opened without it: no recording, and the editor takes the focus
      await page.evaluate(() => window.page.unmount());
      await mount({ cacheKey: "voice-at-once", autoFocus: true });
      await page.waitForFunction(() => window.page.actions.current?.isFocused() === true);
      expect(await mics()).toBe(1);
      expect(await page.locator("[data-testid=voice-edit-tray]").count()).toBe(0);
    } finally {
      await page.evaluate(() => {
        navigator.mediaDevices.getUserMedia = (window as unknown as { realMic: typeof navigator.mediaDevices.getUserMedia }).realMic;
      });
    }
  });

  it("opens with the stored draft", async () => {
    await page.evaluate(() => localStorage.setItem("users/1-home-memo", "left over"));
    await mount({ cacheKey: "home-memo" });
    await page.waitForFunction(() => window.page.actions.current?.getContent() === "left over");
  });
});

describe("an existing memo with autosave", () => {
  it("saves in place 1.5 s after the last keystroke, only the changed fields", async () => {
    await page.evaluate(() => window.page.seed("memos/a", "start"));
    await mount({ memoName: "memos/a", autosaveOnly: true });
    await typeAtEnd(" more");
    await page.waitForTimeout(1_000);
    expect(await calls()).toEqual([]);
    await page.waitForFunction(() => window.page.calls.length === 1, undefined, { timeout: 5_000 });
    expect(await calls()).toEqual([{ method: "update", name: "memos/a", content: "start more", paths: ["content", "update_time"], attachments: [] }]);
    await page.waitForFunction(() => document.querySelector("[data-testid=composer-status]")?.textContent === "Saved");
  });

  it.each([
    ["leaving", () => page.evaluate(() => window.page.unmount())],
    ["quitting", () => page.evaluate(() => window.page.flushAll(800))],
  ])("%s right after a keystroke still saves it", async (_label, leave) => {
    await page.evaluate(() => window.page.seed("memos/b", "kept"));
    await mount({ memoName: "memos/b", autosaveOnly: true });
    await typeAtEnd("!");
    await leave();
    await page.waitForFunction(() => window.page.memos["memos/b"] === "kept!", undefined, { timeout: 3_000 });
    expect(await calls()).toHaveLength(1);
  });

  it("saves what was typed over the card's text while the memo loaded", async () => {
    await page.evaluate(() => window.page.seed("memos/slow", "first"));
    await page.evaluate(() => window.page.holdGets(true));
    await page.evaluate(() => window.page.mountEditing("memos/slow", true));
    await page.waitForFunction(() => window.page.actions.current?.getContent() === "first");
    await typeAtEnd(", typed while it loaded");
    await page.evaluate(() => window.page.holdGets(false));
    await page.waitForFunction(() => window.page.memos["memos/slow"] === "first, typed while it loaded", undefined, { timeout: 8_000 });
    expect(await editorText()).toBe("first, typed while it loaded");
  });

  it("opened from a card that shows older text, shows the stored text and writes nothing back when left", async () => {
    await page.evaluate(() => window.page.seed("memos/moved", "the newer text"));
    await page.evaluate(() => window.page.mountStale("memos/moved", "the older text"));
    await page.waitForFunction(() => window.page.actions.current?.getContent() === "the newer text");
    await page.waitForTimeout(2_000);
    await page.evaluate(() => window.page.unmount());
    await page.waitForTimeout(1_000);
    expect(await calls()).toEqual([]);
    expect(await page.evaluate(() => window.page.memos["memos/moved"])).toBe("the newer text");
  });

  it("takes no typing while a memo with nothing shown yet loads, then edits its text", async () => {
    await page.evaluate(() => window.page.seed("memos/slow", "first"));
    await page.evaluate(() => window.page.holdGets(true));
    await page.evaluate(() => window.page.mount({ memoName: "memos/slow", autosaveOnly: true }));
    await page.waitForSelector("[data-testid=memo-composer][data-loading] .cm-content");
    await typeAtEnd("lost?");
    expect(await editorText()).toBe("");
    await page.evaluate(() => window.page.holdGets(false));
    await page.waitForSelector("[data-testid=memo-composer]:not([data-loading])");
    await page.waitForFunction(() => window.page.actions.current!.getContent() === "first");
    await typeAtEnd(" then more");
    await page.waitForFunction(() => window.page.memos["memos/slow"] === "first then more", undefined, { timeout: 8_000 });
  });

  it("puts back the lost audio marker of a voice memo and saves it", async () => {
    await page.evaluate(() =>
      window.page.seed("memos/voice", "spoken words", [{ name: "attachments/v", type: "audio/webm", voiceMarks: [2] }]),
    );
    await mount({ memoName: "memos/voice", autosaveOnly: true });
    const expected = "spoken words\n\n<!--audio:attachments/v-->";
    await page.waitForFunction((t) => window.page.actions.current!.getContent() === t, expected);
    await page.waitForFunction(() => window.page.calls.length === 1, undefined, { timeout: 5_000 });
    expect(await calls()).toMatchObject([{ method: "update", name: "memos/voice", content: expected }]);
  });

  it("a deleted picture stays linked while the editor is open, and goes with the last save", async () => {
    await page.evaluate(() => window.page.seed("memos/p", "text\n\n<!--img:attachments/p-->", ["attachments/p"]));
    await mount({ memoName: "memos/p", autosaveOnly: true });
    await page.evaluate(() => window.page.actions.current!.setContent("text"));
    await page.waitForFunction(() => window.page.calls.length === 1, undefined, { timeout: 5_000 });
    expect((await calls())[0]).toMatchObject({ paths: ["content", "update_time"] });
    await page.evaluate(() => window.page.unmount());
    await page.waitForFunction(() => window.page.calls.length === 2, undefined, { timeout: 3_000 });
    expect((await calls())[1]).toMatchObject({ paths: ["attachments", "update_time"], attachments: [] });
  });
});

describe("files taken in", () => {
  /** The screen point at the end of a line of the editor (0-based). */
  const endOfLine = (line: number) =>
    page.evaluate((n) => {
      const r = document.querySelectorAll(".cm-line")[n]!.getBoundingClientRect();
      return { x: r.right - 2, y: r.top + r.height / 2 };
    }, line);

  it("a large PNG photo goes as a JPEG of at most 2,048 pixels on its longer side", async () => {
    const r = await page.evaluate(() => window.page.compress(4000, 3000));
    expect(r.before).toBeGreaterThanOrEqual(524_288);
    expect(r).toMatchObject({ name: "holiday.photo.jpg", type: "image/jpeg", width: 2048, height: 1536 });
    expect(r.after).toBeLessThan(r.before);
  });

  it("without inline insertion files wait in the tray by kind; a removed one comes back with undo", async () => {
    await page.evaluate(() => window.page.seed("memos/t", "tray memo"));
    await mount({ memoName: "memos/t", autosaveOnly: true, inlineImages: false });
    const at = await endOfLine(0);
    await page.evaluate(
      ({ x, y }) =>
        window.page.dropFiles(
          [
            { name: "a.png", type: "image/png" },
            { name: "clip.mp4", type: "video/mp4" },
            { name: "notes.pdf", type: "application/pdf" },
          ],
          x,
          y,
        ),
      at,
    );
    const tabs = () => page.$$eval("[data-attachment-tray] [role=tab]", (els) => els.map((e) => e.textContent));
    await page.waitForSelector("[data-attachment-tray]");
    expect(await tabs()).toEqual(["Images 2", "Files 1"]);
    expect(await page.$$eval("[data-tray-item]", (els) => els.map((e) => e.getAttribute("data-category")))).toEqual(["image", "video"]);
    expect(await page.evaluate(() => window.page.uploaded.length)).toBe(0);
    await page.click('[data-tray-item][data-category=image] [aria-label="Remove attachment"]');
    expect(await page.$$eval("[data-tray-item]", (els) => els.length)).toBe(1);
    await page.waitForFunction(() => window.page.toasts().includes("Attachment removed"));
    await page.click("[data-testid=toaster] button:has-text('Undo')");
    await page.waitForFunction(() => document.querySelectorAll("[data-tray-item]").length === 2);
    expect(await editorText()).toBe("tray memo");
    // Closing saves them: the save uploads the waiting files.
    await page.evaluate(() => window.page.unmount());
    await page.waitForFunction(() => window.page.calls.some((c) => c.name === "memos/t" && (c.attachments ?? []).length === 3), undefined, { timeout: 5_000 });
    expect(await page.evaluate(() => window.page.uploaded.slice())).toEqual(["a.png", "clip.mp4", "notes.pdf"]);
  });

  it("three pictures dropped at one point land there as three markers in file order, also after typing above", async () => {
    await page.evaluate(() => window.page.seed("memos/d", "first\nsecond\nthird"));
    await mount({ memoName: "memos/d", autosaveOnly: true });
    await page.evaluate(() => window.page.holdUploads(true));
    const at = await endOfLine(1);
    await page.evaluate(
      ({ x, y }) =>
        window.page.dropFiles(
          [
            { name: "a.png", type: "image/png" },
            { name: "b.png", type: "image/png" },
            { name: "c.png", type: "image/png" },
          ],
          x,
          y,
        ),
      at,
    );
    // Typing above the drop point while the batch uploads moves the place it lands.
    await page.evaluate(() => {
      window.page.actions.current!.focus();
      window.page.actions.current!.setCursorPosition(0);
    });
    await page.keyboard.type("top ");
    await page.evaluate(() => window.page.holdUploads(false));
    await page.waitForFunction(() => window.page.actions.current!.getContent().includes("<!--img:"), undefined, { timeout: 5_000 });
    const text = await editorText();
    const names = [...text.matchAll(/<!--img:(attachments\/up\d+)-->/g)].map((m) => m[1]);
    expect(names).toHaveLength(3);
    expect(await page.evaluate(() => window.page.uploaded.slice())).toEqual(["a.png", "b.png", "c.png"]);
    expect(text).toBe(`top first\nsecond\n${names.map((n) => `<!--img:${n}-->`).join("\n\n")}\nthird`);
    // The autosave carries the text and the three attachments.
    await page.waitForFunction(() => window.page.calls.some((c) => c.attachments?.length === 3), undefined, { timeout: 5_000 });
  });

  it("a picture dropped the moment the editor shows is taken in, not left to the editor", async () => {
    await page.evaluate(() => window.page.seed("memos/early", "early memo"));
    // The drop comes in the same task that puts the editor on screen, before any later task runs.
    await page.evaluate(() => {
      const observer = new MutationObserver(() => {
        const line = document.querySelector("[data-testid=memo-composer] .cm-line");
        if (!line) return;
        observer.disconnect();
        const r = line.getBoundingClientRect();
        window.page.dropFiles([{ name: "early.png", type: "image/png" }], r.right - 2, r.top + r.height / 2);
      });
      observer.observe(document.getElementById("root")!, { childList: true, subtree: true, characterData: true, attributes: true });
    });
    await mount({ memoName: "memos/early", autosaveOnly: true });
    await page.waitForFunction(() => window.page.actions.current!.getContent().includes("<!--img:"), undefined, { timeout: 5_000 });
    expect(await page.evaluate(() => window.page.uploaded.slice())).toEqual(["early.png"]);
  });

  it("a video still uploading when another memo opens lands through the backfill queue when its memo opens again", async () => {
    await page.evaluate(() => {
      window.page.seed("memos/v", "video memo");
      window.page.seed("memos/other", "other memo");
    });
    await mount({ memoName: "memos/v", autosaveOnly: true });
    await page.evaluate(() => window.page.holdUploads(true));
    const at = await endOfLine(0);
    await page.evaluate(({ x, y }) => window.page.dropFiles([{ name: "clip.mp4", type: "video/mp4" }], x, y), at);
    await page.waitForSelector("[data-pending-upload] .cm-pending-upload-card");
    await mount({ memoName: "memos/other", autosaveOnly: true });
    await page.evaluate(() => window.page.holdUploads(false));
    await page.waitForFunction(() => (localStorage.getItem("quorvale.inline-image-backfill.v1") ?? "").includes("memos/v"), undefined, { timeout: 10_000 });
    expect(await editorText()).toBe("other memo");

    await mount({ memoName: "memos/v", autosaveOnly: true });
    await page.waitForFunction(() => window.page.actions.current!.getContent().includes("<!--video:"), undefined, { timeout: 5_000 });
    expect(await editorText()).toMatch(/^video memo\n+<!--video:attachments\/up\d+-->\n*$/);
    // Saved with the memo, it leaves the queue.
    await page.waitForFunction(() => window.page.calls.some((c) => c.name === "memos/v" && (c.attachments ?? []).length === 1), undefined, { timeout: 5_000 });
    await page.waitForFunction(() => !(localStorage.getItem("quorvale.inline-image-backfill.v1") ?? "").includes("memos/v"), undefined, { timeout: 5_000 });
  });
});

describe("a comment under a memo", () => {
  it("keeps its draft for the memo as it is, and starts empty once the memo changed", async () => {
    await page.evaluate(() => window.page.seed("memos/c", "the memo"));
    const key = await page.evaluate(() => window.page.mountComment("memos/c"));
    expect(key).toMatch(/^memos\/c\d+-comment$/);
    await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
    await typeAtEnd("half a comment");
    await page.waitForFunction((k) => localStorage.getItem(`users/1-${k}`) === "half a comment", key);
    // Back to the same version of the memo: the draft is offered again.
    await page.evaluate(() => window.page.mountComment("memos/c"));
    await page.waitForFunction(() => document.querySelector(".cm-content")?.textContent === "half a comment");
    // The memo moved on: a fresh, empty comment.
    await page.evaluate(() => window.page.seed("memos/c", "the memo, edited"));
    const newKey = await page.evaluate(() => window.page.mountComment("memos/c"));
    expect(newKey).not.toBe(key);
    await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
    expect(await page.evaluate(() => document.querySelector(".cm-content")?.textContent)).toBe("");
  });
});

describe("link clicks", () => {
  const opened = () => page.evaluate(() => window.page.opened.map((o) => [...o]));
  beforeEach(async () => {
    await page.evaluate(() => {
      window.page.opened.length = 0;
    });
  });

  it("a memo link opens its memo with the anchor, and the caret stays put", async () => {
    // a live target: a dead one opens the dead-link menu instead
    await page.evaluate(() => window.page.seed("memos/abc", "Abc\n\n# Heading ^h1"));
    await mount({ cacheKey: "links-a", initialContent: "first line\n\nsee [[memo:abc#^h1|there]] now" });
    await page.evaluate(() => window.page.actions.current!.setCursorPosition(3));
    await page.click("[data-memo-link=abc]");
    expect(await opened()).toEqual([["abc", { anchor: "^h1" }]]);
    expect(await page.evaluate(() => window.page.actions.current!.getCursorPosition())).toBe(3);
  });

  it.each([
    ["links an unresolved title to the memo of that title and opens it for reading", "Trip plans", { existing: true }],
    ["creates the memo a title names when there is none, and opens it for editing", "Fresh idea", { existing: false }],
  ])("%s", async (_label, title, { existing }) => {
    if (existing) await page.evaluate(() => window.page.seed("memos/trip", "Trip plans\n\nday one"));
    const text = `top\n\n[[${title}]] and [[new:${title}|alias]] and [[Other]]`;
    await mount({ cacheKey: `links-${existing}`, initialContent: text });
    await page.click(`[data-new-link="${title}"]`);
    await page.waitForFunction(() => window.page.opened.length === 1, undefined, { timeout: 5_000 });
    const created = (await calls()).filter((c) => c.method === "create");
    const id = existing ? "trip" : created[0].name!.slice("memos/".length);
    expect(created.map((c) => c.content)).toEqual(existing ? [] : [title]);
    expect(await opened()).toEqual([[id, existing ? {} : { created: true }]]);
    expect(await editorText()).toBe(`top\n\n[[memo:${id}]] and [[memo:${id}|alias]] and [[Other]]`);
  });

  it.each([
    ["links to the memo the user picks among several of that title", "memos/twin2"],
    ["changes nothing when the user cancels the choice", null],
  ])("%s", async (_label, pick) => {
    await page.evaluate(() => {
      window.page.seed("memos/twin1", "Twin\n\none");
      window.page.seed("memos/twin2", "twin\n\ntwo");
    });
    const text = "top\n\n[[Twin]] here";
    await mount({ cacheKey: `links-twin-${pick}`, initialContent: text });
    await page.click('[data-new-link="Twin"]');
    await page.waitForSelector("[data-testid=composer-link-choice]");
    expect(await page.$$eval("[data-testid=composer-link-choice] button[data-memo]", (b) => b.map((x) => x.getAttribute("data-memo")))).toEqual([
      "memos/twin1",
      "memos/twin2",
    ]);
    await page.click(pick ? `[data-testid=composer-link-choice] button[data-memo="${pick}"]` : "[data-testid=composer-link-choice] button:not([data-memo])");
    await page.waitForSelector("[data-testid=composer-link-choice]", { state: "detached" });
    if (pick) {
      await page.waitForFunction(() => window.page.opened.length === 1);
      expect(await opened()).toEqual([["twin2", {}]]);
      expect(await editorText()).toBe("top\n\n[[memo:twin2]] here");
    } else {
      expect(await opened()).toEqual([]);
      expect(await editorText()).toBe(text);
    }
  });
});

describe("memo link labels and completion", () => {
  it("a link shows its target's title; a deleted target shows the dead form", async () => {
    await page.evaluate(() => window.page.seed("memos/live", "Live title\n\nbody"));
    await mount({ cacheKey: "labels", initialContent: "top\n\n[[memo:live]] and [[memo:gone]]" });
    await page.waitForSelector(".cm-md-wikilink-dead");
    const drawn = await page.$$eval(".cm-md-wikilink", (els) => els.map((e) => [e.className, e.textContent]));
    expect(drawn).toEqual([
      ["cm-md-wikilink", "Live title"],
      ["cm-md-wikilink cm-md-wikilink-dead", "Deleted note"],
    ]);
    expect(await page.getAttribute(".cm-md-wikilink-dead", "title")).toBe("Memo deleted or not accessible");
  });

  it('"[[" with a query lists memos by title and Enter writes a memo link', async () => {
    await page.evaluate(() => {
      window.page.seed("memos/garden", "Garden plan\n\nrows");
      window.page.seed("memos/other", "Shopping\n\nmilk");
    });
    await mount({ cacheKey: "complete" });
    await typeAtEnd("see [[gard");
    const options = page.locator("[role=listbox][aria-label='Link memo suggestions'] [role=option]");
    await options.first().waitFor();
    expect(await options.allInnerTexts()).toEqual(["Garden plan"]);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.page.actions.current!.getContent() === "see [[memo:garden]]");
  });

  it("a search whose pages hold no matching title loads further pages by itself; scrolling to the end loads the next", async () => {
    await page.evaluate(() => {
      for (let i = 0; i < 120; i++) window.page.seed(`memos/noise${i}`, `Noise ${i}\n\nzebra in the body`);
      window.page.seed("memos/zebra", "Zebra crossing\n\nbody");
    });
    const options = page.locator("[role=listbox][aria-label='Link memo suggestions'] [role=option]");
    const tokens = (word: string) =>
      page.evaluate((w) => window.page.lists.filter((l) => l.filter.includes(`"${w}"`)).map((l) => l.pageToken), word);

    await mount({ cacheKey: "pages" });
    await typeAtEnd("[[zebra");
    await options.first().waitFor();
    expect(await options.allInnerTexts()).toEqual(["Zebra crossing"]);
    expect(await tokens("zebra")).toEqual(["", "50", "100"]);

    await page.keyboard.press("Escape");
    await typeAtEnd(" [[noise");
    await options.first().waitFor();
    const first = await options.count();
    expect(await tokens("noise")).toEqual([""]);
    // the page has no style sheet: the list gets the height it has in the app, so it scrolls
    await page.$eval("[role=listbox][aria-label='Link memo suggestions']", (el) => {
      Object.assign((el as HTMLElement).style, { maxHeight: "240px", overflow: "auto" });
      el.scrollTo(0, el.scrollHeight);
    });
    await page.waitForFunction((n) => document.querySelectorAll("[aria-label='Link memo suggestions'] [role=option]").length > n, first);
    expect(await tokens("noise")).toEqual(["", "50"]);
  });
});

describe("link cards", () => {
  const card = ".wiki-link-card";

  it("a pause on a link shows its memo's card, which stays while the pointer is on it and opens the memo", async () => {
    await page.evaluate(() => window.page.seed("memos/peek", "Peek title\n\nthe hidden body"));
    await mount({ cacheKey: "hover", initialContent: "top line\n\nsee [[memo:peek]] now" });
    const link = page.locator(".cm-md-wikilink[data-memo-link=peek]:not(.cm-md-wikilink-skel)");
    await link.hover();
    await page.waitForSelector(card);
    expect(await page.textContent(card)).toContain("the hidden body");
    // onto the card: past the close delay it is still there
    const box = (await page.locator(card).boundingBox())!;
    await page.mouse.move(box.x + 10, box.y + 10, { steps: 3 });
    await page.waitForTimeout(400);
    expect(await page.locator(card).count()).toBe(1);
    await page.click(`${card} button`);
    expect(await page.evaluate(() => window.page.opened.map((o) => [...o]))).toEqual([["peek", {}]]);
    expect(await page.locator(card).count()).toBe(0);

    // away from the link onto other text: closed after the grace
    await link.hover();
    await page.waitForSelector(card);
    await page.hover(".cm-line >> nth=0");
    await page.waitForSelector(card, { state: "detached", timeout: 2_000 });
  });

  it("a press on a dead link opens its popover without moving the caret; creating a memo points the links at it", async () => {
    const text = "top line\n\nsee [[memo:gone]] and [[memo:gone|again]] but `[[memo:gone]]`";
    await mount({ cacheKey: "dead-create", initialContent: text });
    await page.evaluate(() => window.page.actions.current!.setCursorPosition(2));
    await page.locator(".cm-md-wikilink-dead").first().click();
    const popover = page.locator("[data-dead-link-popover]");
    await popover.waitFor();
    expect(await page.evaluate(() => window.page.actions.current!.getCursorPosition())).toBe(2);
    // nothing in the trash to restore: only "create"
    expect(await popover.locator("button").allInnerTexts()).toEqual(["Create a new memo"]);
    await popover.locator("button").click();
    await popover.waitFor({ state: "detached" });
    const created = (await calls()).filter((c) => c.method === "create");
    expect(created.map((c) => c.content)).toEqual(["Deleted note"]);
    const id = created[0].name!.slice("memos/".length);
    expect(await editorText()).toBe(`top line\n\nsee [[memo:${id}]] and [[memo:${id}|again]] but \`[[memo:gone]]\``);
  });

  it("a link to a memo in the trash offers to restore it; Escape closes the popover", async () => {
    await page.evaluate(() => {
      window.page.seed("memos/binned", "Binned note\n\nbody");
      window.page.archive("memos/binned");
    });
    await mount({ cacheKey: "dead-restore", initialContent: "top line\n\n[[memo:binned]]" });
    const popover = page.locator("[data-dead-link-popover]");
    await page.locator(".cm-md-wikilink-dead[data-memo-dead-recoverable='1']").click();
    await popover.locator("button", { hasText: "Restore" }).waitFor();
    await page.keyboard.press("Escape");
    await popover.waitFor({ state: "detached" });

    await page.locator(".cm-md-wikilink-dead").click();
    await popover.locator("button", { hasText: "Restore" }).click();
    await popover.waitFor({ state: "detached" });
    expect((await calls()).filter((c) => c.method === "update").map((c) => [c.name, c.paths])).toEqual([["memos/binned", ["state"]]]);
    expect(await page.evaluate(() => window.page.memos["memos/binned"])).toBe("Binned note\n\nbody");
    await page.waitForSelector(".cm-md-wikilink[data-memo-link=binned]:not(.cm-md-wikilink-skel)");
  });
});

describe("saving a web picture", () => {
  const IMG = "![cat](https://pics.test/a/cat.png)";
  beforeAll(async () => {
    const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");
    await page.route("https://pics.test/**", (route) =>
      route.request().url().endsWith("cat.png")
        ? route.fulfill({ body: PIXEL, contentType: "image/png", headers: { "Access-Control-Allow-Origin": "*" } })
        : route.fulfill({ body: "<html>moved</html>", contentType: "text/html", headers: { "Access-Control-Allow-Origin": "*" } }),
    );
  });

  it("the picture under the caret becomes an attachment marker, outside the undo history", async () => {
    await mount({ cacheKey: "web-pic", initialContent: `top\n\nsee ${IMG} here` });
    await typeAtEnd("!");
    await page.evaluate((at) => window.page.actions.current!.setCursorPosition(at), `top\n\nsee ${IMG}`.length - 2);
    await page.evaluate(() => window.page.saveImage());
    await page.waitForFunction(() => window.page.actions.current!.getContent().includes("<!--img:"));
    const text = await editorText();
    expect(text).toMatch(/^top\n\nsee <!--img:attachments\/up\d+--> here!$/);
    expect(await page.evaluate(() => [...window.page.uploaded])).toEqual(["cat.png"]);
    // undo takes the typed "!" back, not the picture
    await page.evaluate(() => window.page.actions.current!.undo());
    expect(await editorText()).toBe(text.slice(0, -1));
  });

  it("an address that answers no picture says so and stays", async () => {
    const text = "![gone](https://pics.test/a/gone.png)";
    await mount({ cacheKey: "web-pic-gone", initialContent: text });
    await page.evaluate(() => window.page.saveImage());
    // an earlier case's toast may still be up: wait for this one by its text (a timeout fails the case)
    await page.waitForFunction((t) => window.page.toasts().includes(t), "Couldn't fetch this image (it may block cross-origin requests)");
    expect(await editorText()).toBe(text);
  });
});

it("logs no errors", () => {
  expect(errors).toEqual([]);
});

describe("the length-limit strip", () => {
  const strip = async (props: { content: string; memoName?: string; limit: number }, split = false) => {
    await page.evaluate(([p, s]) => window.page.mountStrip(p, s), [props, split] as const);
    return page.$("[data-testid=length-limit-strip]");
  };

  it("shows nothing below 90 %, the characters left from 90 %, the overflow past the limit", async () => {
    expect(await strip({ content: "a".repeat(89), limit: 100 })).toBeNull();
    const near = await strip({ content: "a".repeat(90), limit: 100 });
    expect(await near!.getAttribute("data-level")).toBe("near");
    expect(await near!.textContent()).toBe("10 characters left");
    const over = await strip({ content: "字".repeat(1101), limit: 100 });
    expect(await over!.getAttribute("data-level")).toBe("over");
    expect(await over!.textContent()).toBe("Over by 1,001 characters — the overflow won't be saved");
    expect(await strip({ content: "a".repeat(500), limit: 0 })).toBeNull();
  });

  it("offers the split for a saved memo once a splitter exists; a memo without text says so", async () => {
    expect(await (await strip({ content: "a".repeat(101), memoName: "memos/1", limit: 100 }))!.$("[data-testid=length-limit-split]")).toBeNull();
    expect(await (await strip({ content: "a".repeat(101), limit: 100 }, true))!.$("[data-testid=length-limit-split]")).toBeNull();
    await page.evaluate(() => (window.page.splits.length = 0));
    await strip({ content: "word ".repeat(30), memoName: "memos/1", limit: 100 }, true);
    await page.click("[data-testid=length-limit-split]");
    expect(await page.evaluate(() => window.page.splits)).toEqual([["memos/1", "word ".repeat(30)]]);
    // Over the limit with fewer than 8 characters that are not white space.
    await strip({ content: "ab cd" + " ".repeat(20), memoName: "memos/2", limit: 20 }, true);
    await page.click("[data-testid=length-limit-split]");
    await page.waitForFunction(() => window.page.toasts().includes("This note has no text to split"));
    expect(await page.evaluate(() => window.page.splits.length)).toBe(1);
  });
});
