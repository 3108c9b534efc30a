// Live preview: marks hide and show around the caret, line classes, widgets, deletion around links and media.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { stopHarness } from "./harness";
import { lineClasses, lineText, marked, mount, openEditorPage, setCaret, settle, type EditorPage } from "./editor-driver";

let ep: EditorPage;
beforeAll(async () => {
  ep = await openEditorPage();
});
afterAll(async () => {
  await ep.close();
  await stopHarness();
});

describe("reveal around the caret", () => {
  // [name, document, caret, line, drawn text of that line]
  const cases: [string, string, number, number, string][] = [
    ["bold shows its asterisks with the caret on the first one", "aa **bold** zz\nnext", 3, 1, "aa **bold** zz"],
    ["bold shows them with the caret just after the last one", "aa **bold** zz\nnext", 11, 1, "aa **bold** zz"],
    ["bold hides them with the caret elsewhere on the line", "aa **bold** zz\nnext", 1, 1, "aa bold zz"],
    ["bold hides them with the caret on another line", "aa **bold** zz\nnext", 17, 1, "aa bold zz"],
    ["nested: only the inner marks show in the inner word", "*a **b** c*\nnext", 5, 1, "a **b** c"],
    ["nested: the outer marks show on an outer asterisk", "*a **b** c*\nnext", 1, 1, "*a b c*"],
    ["a link shows brackets and address with the caret in its text", "see [text](https://x.y) end\nn", 6, 1, "see [text](https://x.y) end"],
    ["a link shows only its text otherwise", "see [text](https://x.y) end\nn", 1, 1, "see text end"],
    ["inline code shows its backticks only around the caret", "a `c` b\nn", 3, 1, "a `c` b"],
    ["inline code hides its backticks otherwise", "a `c` b\nn", 0, 1, "a c b"],
    ["a heading shows its badge, never its marks", "## Title\nn", 5, 1, "H2Title"],
    ["a closing heading run is hidden", "## Title ##\nn", 10, 1, "H2Title"],
    ["an escape shows its backslash only at the caret", "a \\* b\nn", 0, 1, "a * b"],
    ["strikethrough marks hide away from the caret", "~~gone~~ x\nn", 10, 1, "gone x"],
    ["underline tags hide away from the caret", "a <u>u</u> b\nn", 0, 1, "a u b"],
    ["underline tags show with the caret inside", "a <u>u</u> b\nn", 6, 1, "a <u>u</u> b"],
  ];
  it.each(cases)("%s", async (_n, doc, caret, line, expected) => {
    await mount(ep.page, doc);
    await setCaret(ep.page, caret);
    expect(await lineText(ep.page, line)).toBe(expected);
  });

  it("a read-only editor reveals nothing, whatever the selection", async () => {
    await mount(ep.page, "aa **bold** zz", { readOnly: true });
    await setCaret(ep.page, 5);
    expect(await lineText(ep.page, 1)).toBe("aa bold zz");
  });

  it("a selection keeps the marks where they were until it collapses", async () => {
    const { page } = ep;
    await mount(page, "**bold** and more text");
    await setCaret(page, 3);
    expect(await lineText(page, 1)).toBe("**bold** and more text");
    await setCaret(page, 13, 17);
    expect(await lineText(page, 1)).toBe("**bold** and more text");
    await setCaret(page, 17);
    expect(await lineText(page, 1)).toBe("bold and more text");
  });

  it("typing reveals and hides marks as the caret moves in and out", async () => {
    const { page } = ep;
    await mount(page, "start |");
    await page.keyboard.type("**x**");
    await settle(page);
    expect(await lineText(page, 1)).toBe("start **x**");
    await page.keyboard.type(" end");
    await settle(page);
    expect(await lineText(page, 1)).toBe("start x end");
  });
});

describe("line rules", () => {
  it("a hashtag at the line start is a tag, not a heading", async () => {
    await mount(ep.page, "#tag and text\n\nmore");
    const cls = await lineClasses(ep.page, 1);
    expect(cls).not.toMatch(/cm-md-h\d/);
    expect(await ep.page.locator(".cm-line").first().locator(".cm-md-tag").textContent()).toBe("#tag");
  });

  it("one blank line folds; three show one empty line", async () => {
    const { page } = ep;
    await mount(page, "a\n\nb\n\n\n\nc");
    expect(await lineClasses(page, 2)).toContain("cm-md-blank-fold");
    expect(await lineClasses(page, 4)).toContain("cm-md-blank-fold");
    expect(await lineClasses(page, 5)).not.toContain("cm-md-blank-fold");
    expect(await lineClasses(page, 6)).toContain("cm-md-blank-fold");
    const height = await page.evaluate(() => (document.querySelectorAll(".cm-line")[1] as HTMLElement).offsetHeight);
    expect(height).toBe(0);
  });

  it("the caret skips a folded blank line with the arrow keys", async () => {
    const { page } = ep;
    await mount(page, "a|\n\nb\n\n\n\nc");
    await page.keyboard.press("ArrowDown");
    await settle(page);
    expect(await marked(page)).toBe("a\n\nb|\n\n\n\nc");
    await page.keyboard.press("ArrowDown");
    await settle(page);
    expect(await marked(page)).toBe("a\n\nb\n\n|\n\nc");
    await page.keyboard.press("ArrowUp");
    await settle(page);
    expect(await marked(page)).toBe("a\n\nb|\n\n\n\nc");
  });

  it("an unclosed fence stays raw on its line until closed and left", async () => {
    const { page } = ep;
    await mount(page, "text\n\n|");
    await page.keyboard.type("```js");
    await settle(page);
    expect(await lineText(page, 3)).toBe("```js");
    await page.keyboard.press("Enter");
    await page.keyboard.type("let x = 1;");
    await page.keyboard.press("Control+Home");
    await settle(page);
    const first = (await lineText(page, 3)) ?? "";
    expect(first).not.toContain("```");
    expect(first).toContain("js");
    expect(await lineClasses(page, 3)).toContain("cm-md-codeblock-first");
    expect(await lineText(page, 5)).toBe("");
  });

  it("a fenced block without a language gets the text label and a copy button", async () => {
    await mount(ep.page, "```\ncode\n```\n\nafter");
    const first = (await lineText(ep.page, 1)) ?? "";
    expect(first).toContain("text");
    expect(await ep.page.locator(".cm-md-code-copy").count()).toBe(1);
  });

  it("an image marker is a widget line, but raw inside a fenced block", async () => {
    const { page } = ep;
    await mount(page, "```\n<!--img:attachments/abc-->\n```\n\n<!--img:attachments/abc width=40-->\n\ntext");
    expect(await lineText(page, 2)).toBe("<!--img:attachments/abc-->");
    expect(await lineClasses(page, 5)).toContain("cm-md-inline-image-line");
    const width = await page.locator(".cm-md-inline-image").first().evaluate((el) => (el as HTMLElement).style.width);
    expect(width).toBe("40%");
  });

  it("a lone 1. after a paragraph line shows as a list start", async () => {
    await mount(ep.page, "para\n1.\n\nafter");
    expect(await ep.page.locator(".cm-line").nth(1).locator(".cm-md-ol-mark").textContent()).toBe("1.");
    expect(await lineClasses(ep.page, 2)).toContain("cm-md-list-hang");
  });

  it("lists, quotes, rules and tasks get their classes and widgets", async () => {
    const { page } = ep;
    await mount(page, "- a\n  - b\n\n> q\n\n---\n\n- [x] done\n\nend");
    expect(await lineClasses(page, 1)).toContain("cm-md-list-bullet");
    expect(await page.locator(".cm-line").nth(1).getAttribute("style")).toContain("--cm-list-units: 2");
    expect(await lineClasses(page, 4)).toContain("cm-md-quote-start");
    expect(await lineText(page, 4)).toBe("q");
    expect(await lineClasses(page, 6)).toContain("cm-md-hr-line");
    expect(await page.locator("hr.cm-md-hr").count()).toBe(1);
    expect(await lineClasses(page, 8)).toContain("cm-md-done");
    expect(await page.locator(".cm-md-checkbox.checked").count()).toBe(1);
  });

  it("a colour span keeps the colour only; a bad colour leaves the tags raw", async () => {
    const { page } = ep;
    await mount(page, 'x <span style="color: red; font-size: 20px">c</span> y\nz <span style="color: calc(1px)">d</span>\nend|');
    const style = await page.locator('.cm-line >> nth=0').locator("[style]").first().getAttribute("style");
    expect(style).toMatch(/^color: red;?$/);
    expect(await lineText(page, 1)).toBe("x c y");
    expect(await lineText(page, 2)).toContain("<span");
  });

  it("inline formulas: an escaped dollar opens none; three on one line", async () => {
    const { page } = ep;
    await mount(page, "\\$5 and $6\n$a$ and $b$ and $$c$$\nend|");
    expect(await page.locator(".cm-line").nth(0).locator(".cm-md-inline-math").count()).toBe(0);
    expect(await page.locator(".cm-line").nth(1).locator(".cm-md-inline-math").count()).toBe(3);
    await setCaret(page, 13);
    expect(await page.locator(".cm-line").nth(1).locator(".cm-md-inline-math").count()).toBe(2);
  });

  it("footnote references show their ordinal away from the caret", async () => {
    const { page } = ep;
    await mount(page, "a[^x] and b[^y]\n\n[^y]: why\n[^x]: ex\n\nend|");
    expect(await page.locator(".cm-line").first().locator("sup.cm-md-footnote-ref").allTextContents()).toEqual(["1", "2"]);
    await setCaret(page, 3);
    expect(await page.locator(".cm-line").first().locator("sup.cm-md-footnote-ref").allTextContents()).toEqual(["2"]);
  });

  it("inside a list item a 2. line after the item's text stays plain text", async () => {
    await mount(ep.page, "- a\n  2. b\n\nend");
    expect(await ep.page.locator(".cm-line").nth(1).locator(".cm-md-ol-mark").count()).toBe(0);
    expect(await lineText(ep.page, 2)).toContain("2. b");
  });

  it("the placeholder shows only while the memo is empty", async () => {
    const { page } = ep;
    await mount(page, "");
    expect(await page.locator(".cm-content").getAttribute("data-placeholder")).toBe("Write something…");
    await page.keyboard.type("x");
    expect(await page.locator(".cm-content").getAttribute("data-placeholder")).toBeNull();
    expect(await page.locator(".cm-content").getAttribute("aria-placeholder")).toBe("Write something…");
  });

  it("a press on a rule line lands on the nearest text line; a triple click selects a line", async () => {
    const { page } = ep;
    await mount(page, "para one\n\n---\n\npara two");
    const hr = (await page.locator(".cm-md-hr-line").boundingBox())!;
    await page.mouse.click(hr.x + 40, hr.y + 1);
    await settle(page);
    expect(await page.evaluate(() => window.ed.view.state.doc.lineAt(window.ed.caret()).number)).toBe(1);
    await page.mouse.click(hr.x + 40, hr.y + hr.height - 1);
    await settle(page);
    expect(await page.evaluate(() => window.ed.view.state.doc.lineAt(window.ed.caret()).number)).toBe(5);
    const first = (await page.locator(".cm-line").first().boundingBox())!;
    await page.mouse.click(first.x + 20, first.y + first.height / 2, { clickCount: 3 });
    await settle(page);
    expect(await page.evaluate(() => window.ed.selection())).toEqual({ anchor: 0, head: 8 });
  });

  it("source mode shows the raw text and comes back", async () => {
    const { page } = ep;
    await mount(page, "## Title\n\n**b**");
    expect(await page.evaluate(() => window.ed.sourceMode(true))).toBe(true);
    await settle(page);
    expect(await lineText(page, 1)).toBe("## Title");
    expect(await lineText(page, 3)).toBe("**b**");
    await page.evaluate(() => window.ed.sourceMode(false));
    await settle(page);
    expect(await lineText(page, 1)).toBe("H2Title");
  });
});

describe("tasks, cards and line endings", () => {
  it("task metadata becomes chips; an overdue date is red only while the task is open", async () => {
    const { page } = ep;
    await mount(page, "- [ ] pay 📅 2000-01-01\n- [x] paid 📅 2000-01-01\n- [ ] code `📅 2000-01-01`\n\nend|");
    expect(await page.locator(".cm-line").nth(0).locator(".cm-task-chip-overdue").count()).toBe(1);
    expect(await page.locator(".cm-line").nth(1).locator(".cm-task-chip-due").count()).toBe(1);
    expect(await page.locator(".cm-line").nth(2).locator(".cm-task-chip").count()).toBe(0);
  });

  it("clicking the box of a repeating task completes it and adds the next occurrence", async () => {
    const { page } = ep;
    await mount(page, "- [ ] water 🔁 every day 📅 2030-01-01\n\nend|");
    await page.click(".cm-md-checkbox-box");
    await settle(page);
    const lines = (await page.evaluate(() => window.ed.text())).split("\n");
    expect(lines[0]).toMatch(/^- \[x\] water .*✅ \d{4}-\d{2}-\d{2}/);
    expect(lines[1]).toMatch(/^- \[ \] water .*📅 2030-01-02/);
    await page.click(".cm-md-checkbox.checked .cm-md-checkbox-box");
    await settle(page);
    expect((await page.evaluate(() => window.ed.text())).split("\n")[0]).not.toContain("✅");
  });

  it("a line holding only a platform video link, or a video file link, becomes a card slot", async () => {
    const { page } = ep;
    await mount(page, "[Talk](https://www.bilibili.com/video/BV1xx411c7mD)\n\n[clip](https://x.test/a.MP4)\n\nend|");
    expect(await lineClasses(page, 1)).toContain("cm-platform-video-line");
    expect(await page.locator(".cm-platform-video-slot").first().getAttribute("data-video-provider")).toBe("bilibili");
    expect(await page.locator(".cm-platform-video-slot").nth(1).getAttribute("data-video-provider")).toBe("file");
  });

  it("a memo written with CRLF line ends keeps them", async () => {
    const { page } = ep;
    await mount(page, "a\r\nb");
    await page.keyboard.press("Control+End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("c");
    await settle(page);
    expect(await page.evaluate(() => window.lastChange)).toBe("a\r\nb\r\n\r\nc");
  });
});

describe("bad input", () => {
  const docs: [string, string][] = [
    ["a very long line", "word **b** $x$ #tag [[memo:a]] <u>u</u> ".repeat(1500)],
    ["unbalanced marks", "**a *b ~~c `d <u>e [f](g ".repeat(300)],
    ["a broken table", "| a | b\n|---\n| 1 | 2 | 3 |\n|\n"],
    ["invalid TeX", "$$\n\\frac{\n$$\n\n$\\sqrt{$ and $}{$"],
    ["stray HTML", '<div onclick="x()">\n<span style="color: expression(1)">t</span> <script>window.hit=1</script>'],
    ["deep nesting", Array.from({ length: 200 }, (_, i) => "  ".repeat(i % 20) + "- " + ">".repeat(i % 7) + " x").join("\n")],
  ];
  it.each(docs)("%s: typing changes only what was typed", async (_n, doc) => {
    const { page } = ep;
    await mount(page, doc + "\n\nend‸");
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("Q");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("Z");
    await settle(page);
    expect(await page.evaluate(() => window.ed.text())).toBe("Q" + doc + "\n\nendZ");
    expect(await page.evaluate(() => (window as unknown as { hit?: number }).hit)).toBeUndefined();
  });

  it("pasted rich text goes in as its plain text", async () => {
    const { page } = ep;
    await mount(page, "before |after");
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/html", '<b>bold</b><img src=x onerror="window.hit=1"><script>window.hit=2</script>');
      data.setData("text/plain", "bold");
      document.querySelector(".cm-content")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await settle(page);
    expect(await marked(page)).toBe("before bold|after");
    expect(await page.evaluate(() => (window as unknown as { hit?: number }).hit)).toBeUndefined();
  });
});

describe("hostile text", () => {
  // [name, document, read-only, text the first drawn line starts with (null: not checked)]
  const docs: [string, string, boolean, string | null][] = [
    ["a 40 KB line of '> ' opens read-only; markers past the depth limit read as text", "> ".repeat(20 * 1024), true, "> > > "],
    ["a 40 KB line of '- ' opens read-only", "- ".repeat(20 * 1024) + "x", true, "- - - "],
    ["the same line opens for editing", "> ".repeat(20 * 1024), false, "> > > "],
    ["2,000 nested spans", "<span>".repeat(2000) + "x" + "</span>".repeat(2000), true, null],
    ["500 nested \\sqrt{ in an inline formula", "a $" + "\\sqrt{".repeat(500) + "x" + "}".repeat(500) + "$ b", true, "a "],
  ];
  it.each(docs)("%s", async (_n, doc, readOnly, start) => {
    const { page } = ep;
    await mount(page, doc, { readOnly });
    if (start !== null) expect((await lineText(page, 1))?.slice(0, start.length)).toBe(start);
    expect(await page.evaluate(() => window.ed.text().length)).toBe(doc.length);
  });

  // A 1x1 PNG, so that the pictures load without console errors.
  const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=", "base64");
  it("pictures in the preview go out without a referrer", async () => {
    const { page } = ep;
    const seen: Array<{ url: string; referer: string | undefined }> = [];
    await page.route("https://evil.test/**", (r) => {
      seen.push({ url: r.request().url(), referer: r.request().headers()["referer"] });
      return r.fulfill({ status: 200, contentType: "image/png", body: PIXEL });
    });
    try {
      await mount(page, "![x](https://evil.test/markdown.png)\n\n<!--img:attachments/inline-->\n\nend", { readOnly: true, attachmentBase: "https://evil.test/" });
      await expect.poll(() => seen.map((s) => s.url).sort()).toEqual(["https://evil.test/attachments/inline", "https://evil.test/markdown.png"]);
      expect(seen.map((s) => s.referer)).toEqual([undefined, undefined]);
    } finally {
      await page.unroute("https://evil.test/**");
    }
  });

  it("a formula with \\href{javascript:…} in the inline widget stays inert", async () => {
    const { page } = ep;
    const tex = [
      "$\\href{javascript:window.__pwned=1}{go}$",
      "$\\url{javascript:window.__pwned=2}$",
      "$\\htmlClass{x}{y}\\htmlData{onclick=window.__pwned=3}{z}$",
    ];
    await mount(page, tex.join(" and ") + "\n\nend‸");
    const widgets = page.locator(".cm-md-inline-math");
    await expect.poll(() => widgets.count()).toBe(tex.length);
    const found = await page.evaluate(() => {
      const bad: string[] = [];
      for (const el of document.querySelectorAll(".cm-content *")) {
        for (const a of el.getAttributeNames()) {
          const v = el.getAttribute(a) ?? "";
          if (a.startsWith("on") || /javascript:/i.test(v)) bad.push(`${el.tagName}[${a}=${v}]`);
        }
      }
      return bad;
    });
    expect(found).toEqual([]);
    // Clicks on the drawn formulas and anything inside them do nothing but move the caret.
    await page.evaluate(() => {
      for (const el of document.querySelectorAll(".cm-md-inline-math, .cm-md-inline-math *")) {
        el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
      }
    });
    await settle(page);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    expect(page.url()).toMatch(/editor\.html/);
  });
});

describe("deletion around links and media", () => {
  it("Backspace after a memo link selects it, a second one deletes it", async () => {
    const { page } = ep;
    await mount(page, "see [[memo:abc|Alias]]‸");
    await page.keyboard.press("Backspace");
    await settle(page);
    expect(await page.evaluate(() => window.ed.selection())).toEqual({ anchor: 4, head: 22 });
    await page.keyboard.press("Backspace");
    await settle(page);
    expect(await marked(page)).toBe("see |");
  });

  it("Backspace at the end of a media line on the last line removes the line and its break", async () => {
    const { page } = ep;
    await mount(page, "text\n<!--audio:attachments/a1-->");
    await page.keyboard.press("Control+End");
    await page.keyboard.press("Backspace");
    await settle(page);
    expect(await marked(page)).toBe("text|");
  });

  it("Delete at the start of a media line removes it with its break", async () => {
    const { page } = ep;
    await mount(page, "a\n|<!--file:attachments/f1-->\nb");
    await page.keyboard.press("Delete");
    await settle(page);
    expect(await marked(page)).toBe("a\n|b");
  });

  it("undo restores the deleted media line exactly", async () => {
    const { page } = ep;
    await mount(page, "a\n|<!--file:attachments/f1-->\nb");
    await page.keyboard.press("Delete");
    await page.keyboard.press("Control+z");
    await settle(page);
    expect(await page.evaluate(() => window.ed.text())).toBe("a\n<!--file:attachments/f1-->\nb");
  });

  it("ends without page errors", () => {
    expect(ep.errors).toEqual([]);
  });
});
