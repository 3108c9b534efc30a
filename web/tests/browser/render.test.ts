// The memo renderer in Chromium: the pipeline's memo syntax, the live elements, folding, and a corpus of
// hostile memo HTML that must stay inert.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";
import { HOSTILE } from "./render-hostile";

// The first page load compiles the renderer's libraries (math, diagrams, highlighting): allow for a slow machine.
vi.setConfig({ testTimeout: 180_000, hookTimeout: 180_000 });

let page: Page;
let errors: string[];
let close: () => Promise<void>;
const outside: string[] = [];
const outsideImages: Array<{ url: string; headers: Record<string, string> }> = [];

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/render.html"));
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.hostname === "127.0.0.1" || u.protocol === "data:" || u.protocol === "blob:") return;
    // pictures from other hosts are part of Markdown; they must go without credentials or referrer
    if (r.resourceType() === "image") outsideImages.push({ url: r.url(), headers: r.headers() });
    else outside.push(r.url());
  });
  page.on("dialog", (d) => {
    outside.push(`dialog:${d.message()}`);
    void d.dismiss();
  });
  await page.waitForFunction(() => window.ready === true, undefined, { timeout: 170_000 });
});
afterAll(async () => {
  await close();
  await stopHarness();
});

const toasts = (kind: string) => page.locator(`[role=status][data-toast-kind=${kind}] > span`).allTextContents();
const errorToasts = () => toasts("error");
const html = (text: string, o: Record<string, unknown> = {}) => page.evaluate(([t, opts]) => window.pipelineHtml(t as string, opts as never), [text, o] as const);
const count = (s: string, needle: string) => s.split(needle).length - 1;
const render = (o: Parameters<Window["renderMemo"]>[0]) => page.evaluate((x) => window.renderMemo(x), o);
const host = () => page.locator("#host");

describe("pipeline", () => {
  it.each([
    ["a\n\n\n\nb", 1, 0],
    ["a\n\nb", 0, 1],
    ["a\n\n\nb", 1, 0],
    ["a\n\n\n\n\nb", 2, 0],
    ["a\nb", 0, 0],
  ])("blank lines in %j give %i spacers and %i seams", async (text, spacers, seams) => {
    const out = await html(text);
    expect(count(out, "memo-blank-spacer")).toBe(spacers);
    expect(count(out, "memo-blank-seam")).toBe(seams);
  });

  it("puts spacers at the top and bottom, none after a footnote definition", async () => {
    expect(count(await html("\n\n\na"), "memo-blank-spacer")).toBe(1);
    expect(count(await html("a\n\n\n"), "memo-blank-spacer")).toBe(1);
    expect(count(await html("a[^1]\n\n[^1]: n\n\n\n\n"), "memo-blank-spacer")).toBe(0);
  });

  it("reads a line of hyphens under text as a rule, not a heading", async () => {
    expect(await html("Title\n---")).toBe("<p>Title</p>\n<hr>");
    expect(await html("Title\n===")).toBe("<p>Title<br>\n===</p>".replace("<br>\n===</p>", "</p>\n<p>===</p>"));
  });

  it("splits lines into paragraphs unless spacing follows the source, and never inside an open element", async () => {
    expect(await html("one\ntwo", { paragraphSpacing: "follow" })).toBe("<p>one<br>\ntwo</p>");
    expect(await html("one\ntwo", { paragraphSpacing: "normal" })).toBe("<p>one</p>\n<p>two</p>");
    const kept = await html("a <span>b\nc</span> d", { paragraphSpacing: "normal" });
    expect(count(kept, "<p>")).toBe(1);
    expect(kept).toContain("<br>");
  });

  it("draws memo links, title links and placeholders, and swallows the bang of an inline embed", async () => {
    const out = await html("x ![[memo:abc#^b1|Al]] [[Some title|t]] [[new:Other]] [[|draft]]");
    expect(out).toContain('<span class="wiki-link" data-uid="abc" data-anchor="^b1" data-alias="Al">![[memo:abc#^b1|Al]]</span>');
    expect(out).toContain('<span class="wiki-link-new" data-title="Some title" data-alias="t">');
    expect(out).toContain('<span class="wiki-link-new" data-title="Other">');
    expect(out).toContain('<span class="wiki-link-draft" data-alias="draft">draft</span>');
  });

  it("turns whole-paragraph embeds into blocks only when embeds are on", async () => {
    expect(await html("![[memo:abc|  Nice ]]", { embeds: true })).toBe('<div class="memo-embed" data-uid="abc" data-alias="Nice"></div>');
    expect(await html("![[board:b1]]", { embeds: true })).toBe('<div class="memo-embed" data-uid="b1" data-kind="board"></div>');
    expect(await html("![[board:b1]]")).toBe("<p>![[board:b1]]</p>");
  });

  it("maps attachment markers to media nodes and images, and ignores a width past 100", async () => {
    const on = { inlineMedia: true };
    expect(await html("<!--img:attachments/a1 width=40-->", on)).toMatch(/<img src="[^"]*\/file\/attachments\/a1\/image\?thumbnail=1280#w=40"/);
    const natural = await html("<!--img:attachments/a1 width=150-->", on);
    expect(natural).toMatch(/<img src="[^"]*\/file\/attachments\/a1\/image\?thumbnail=1280"/);
    expect(await html("<!--video:attachments/v1 poster:attachments/p1 duration:42-->", on)).toBe(
      '<div class="memo-video" data-video-name="attachments/v1" data-video-poster-name="attachments/p1" data-video-duration="42"></div>',
    );
    expect(await html("<!--audio:attachments/s1-->", on)).toBe('<div class="memo-audio" data-audio-name="attachments/s1"></div>');
    expect(await html("<!--file:attachments/f1 -->", on)).toBe('<div class="memo-file" data-file-name="attachments/f1"></div>');
    // without inline media, and for malformed markers, the comment vanishes in sanitising
    expect(await html("<!--audio:attachments/s1-->")).toBe("");
    expect(await html("<!--audio:../etc/passwd-->", on)).toBe("");
  });

  it.each([
    ["https://www.bilibili.com/video/BV1ab2?p=1", "https://player.bilibili.com/player.html?bvid=BV1ab2"],
    ["https://www.bilibili.com/video/BV1ab2/?p=3", "https://player.bilibili.com/player.html?bvid=BV1ab2&#x26;page=3"],
    ["https://m.bilibili.com/video/av170001", "https://player.bilibili.com/player.html?aid=170001"],
  ])("embeds the platform video %s", async (url, embed) => {
    const out = await html(`[Clip](${url})`, { inlineMedia: true });
    expect(out).toContain(`data-video-url="${embed}"`);
    expect(out).toContain('data-video-provider="bilibili"');
  });

  it("keeps plain-http and unknown video addresses as links", async () => {
    expect(await html("[Clip](http://www.bilibili.com/video/BV1ab2)", { inlineMedia: true })).toContain("<a href=");
    expect(await html("[Clip](https://www.bilibili.com/user/1)", { inlineMedia: true })).toContain("<a href=");
  });

  it("draws task metadata only inside task items, the repeat rule stopping at the next emoji", async () => {
    const task = await html("- [ ] Ship 📅 2030-01-02 ⏫ 🔁 every week 📅 2030-02-03");
    expect(task).toContain('class="task-meta task-meta-due" data-date="2030-01-02" data-task-done="false"');
    expect(task).toContain('class="task-meta task-meta-priority-high" data-date="">⏫</span>');
    expect(task).toContain('data-rule="every week">🔁 every week</span>');
    expect(count(task, "task-meta-due")).toBe(2);
    expect(await html("- [x] Done ✅ 2030-01-05")).toContain('data-task-done="true"');
    expect(await html("- Plain 📅 2030-01-02 ⏫")).not.toContain("task-meta");
    // no space left between the box and the text
    expect(task).toMatch(/<input type="checkbox" disabled>Ship/);
  });

  it("moves a trailing block anchor into an exact id and adds backlink rows for quoted blocks", async () => {
    const out = await html("Para ^b1\n\n- item ^b2\n\n## Head ^h", { backlinkAnchors: ["b1", "^b2"] });
    expect(out).toContain('<p id="user-content-^b1">Para</p><div data-block-backlinks="b1"></div>');
    expect(out).toContain('<li id="user-content-^b2">item<div data-block-backlinks="b2"></div></li>');
    expect(out).toContain('<h2 id="user-content-^h">Head</h2>');
  });

  it("indents paragraphs written with a zero-width space and tabs", async () => {
    expect(await html("\u200b\t\tdeep")).toBe('<p data-indent="2">deep</p>');
  });

  it("marks the search text outside code and math", async () => {
    const out = await html("Alpha alpha `alpha` $alpha$", { highlightQuery: " ALPHA " });
    expect(count(out, "<mark>")).toBe(2);
    expect(out).toContain("<code>alpha</code>");
  });

  it("keeps underline and marks (without memo classes), colour styles only, and drops scripts", async () => {
    const out = await html('<u>u</u> <mark class="hl">m</mark> <span style="color: #f00; background-image: url(https://x.test/a.png); position: fixed">c</span><script>bad()</script>');
    expect(out).toContain("<u>u</u>");
    expect(out).toContain("<mark>m</mark>");
    expect(out).toContain('<span style="color: #f00">c</span>');
    expect(out).not.toContain("script");
  });

  it("typesets math without trust and survives bad TeX", async () => {
    const ok = await html("$a^2$");
    expect(ok).toContain('class="katex"');
    const bad = await html("$\\href{javascript:alert(1)}{x}$ and $$\n\\frac{\n$$");
    expect(bad).not.toMatch(/href="javascript:/);
    expect(bad).toContain("katex");
  });

  it("renders a 1 MB memo and a 1,000-row table", async () => {
    const rows = Array.from({ length: 1000 }, (_, i) => `| ${i} | cell ${i} |`).join("\n");
    const big = "word ".repeat(200_000);
    const result = await page.evaluate(
      ([table, text]) => {
        const t0 = performance.now();
        const a = window.pipelineHtml(`| n | v |\n|---|---|\n${table}`);
        const b = window.pipelineHtml(text);
        return { rows: a.split("<tr>").length - 1, size: b.length, ms: performance.now() - t0 };
      },
      [rows, big] as const,
    );
    expect(result.rows).toBe(1001);
    expect(result.size).toBeGreaterThan(1_000_000);
  });
});

describe("live elements", () => {
  beforeAll(async () => {
    await page.evaluate(() =>
      window.seedMemos([
        { uid: "target", content: "Target title\n\nbody ^blk" },
        { uid: "trashed", content: "Old memo", archived: true },
        { uid: "host", content: "- [ ] first\n- [ ] second 📅 2020-01-01" },
        { uid: "self", content: "before\n\n![[memo:self]]" },
        { uid: "deep1", content: "one\n\n![[memo:deep2]]" },
        { uid: "deep2", content: "two\n\n![[memo:deep3]]" },
        { uid: "deep3", content: "three" },
      ]),
    );
  });

  it("labels a resolved link with the memo title and a gone one as dead with create only", async () => {
    await render({ content: "[[memo:target]] [[memo:missing|Gone one]] [[memo:trashed]]" });
    await expect.poll(() => host().locator("a.wiki-link").textContent()).toBe("Target title");
    const dead = host().locator("button.wiki-link-dead");
    await expect.poll(() => dead.count()).toBe(2);
    await dead.first().click();
    expect(await host().locator(".wiki-link-menu [role=menuitem]").allTextContents()).toEqual(["Create a new memo"]);
    await dead.first().click();
    await dead.nth(1).click();
    expect(await host().locator(".wiki-link-menu [role=menuitem]").allTextContents()).toEqual(["Restore it", "Create a new memo"]);
  });

  it("stops embedding at a cycle and at the third level", async () => {
    await render({ content: "![[memo:self]]", props: { embeds: true } });
    await expect.poll(() => host().locator(".memo-embed-frame").count()).toBe(1);
    await expect.poll(() => host().locator("[data-embed-chip]").count()).toBe(1);
    await render({ content: "![[memo:deep1]]", props: { embeds: true } });
    await expect.poll(() => host().locator(".memo-embed-frame").count()).toBe(2);
    expect(await host().locator("[data-embed-chip]").count()).toBe(1);
    expect(await host().textContent()).not.toContain("three");
  });

  it("shows only the anchored block of an embed, or a dashed frame when it is gone", async () => {
    await render({ content: "![[memo:target#^blk]]\n\n![[memo:target#^nope]]", props: { embeds: true } });
    await expect.poll(() => host().locator(".memo-embed-frame").count()).toBe(2);
    expect(await host().locator(".memo-embed-frame").first().locator(".memo-markdown").textContent()).toContain("body");
    expect(await host().locator(".memo-embed-frame").first().locator(".memo-markdown").textContent()).not.toContain("Target title");
    expect(await host().locator(".memo-embed-missing").textContent()).toContain("The quoted block no longer exists");
  });

  it("ticks a task in an editable card and saves the toggled content", async () => {
    await page.evaluate(() => (window.serverLog.updates = []));
    await render({ content: "- [ ] first\n- [ ] second 📅 2020-01-01", card: { uid: "host" } });
    const boxes = host().locator("input.task-checkbox");
    expect(await boxes.nth(1).getAttribute("aria-label")).toBe("second");
    await boxes.nth(1).check();
    await expect.poll(() => page.evaluate(() => window.serverLog.updates.length)).toBe(1);
    const update = await page.evaluate(() => window.serverLog.updates[0]);
    expect(update.mask).toEqual(["content"]);
    expect(update.content).toMatch(/^- \[ \] first\n- \[x\] second 📅 2020-01-01 ✅ \d{4}-\d{2}-\d{2}$/);
  });

  it("keeps read-only cards' boxes disabled and returns a box whose save failed", async () => {
    await render({ content: "- [ ] first", card: { uid: "host", readonly: true } });
    expect(await host().locator("input.task-checkbox").isDisabled()).toBe(true);
    await page.evaluate(() => (window.failUpdates = true));
    await render({ content: "- [ ] first", card: { uid: "host" } });
    const box = host().locator("input.task-checkbox");
    await box.click();
    await expect.poll(() => box.isChecked()).toBe(false);
    await expect.poll(() => errorToasts()).toContain("Could not save the task; it is back as it was");
    await page.evaluate(() => (window.failUpdates = false));
  });

  it("restores an archived link target from the dead-link menu and says so, and says so when it fails", async () => {
    await page.evaluate(() => window.seedMemos([{ uid: "binned", content: "Binned memo", archived: true }]));
    await page.evaluate(() => (window.failUpdates = true));
    await render({ content: "[[memo:binned]]" });
    const restore = () => host().locator(".wiki-link-menu [role=menuitem]", { hasText: "Restore it" });
    await host().locator("button.wiki-link-dead").click();
    await restore().click();
    await expect.poll(() => errorToasts()).toContain("Something went wrong.");
    await page.evaluate(() => (window.failUpdates = false));
    await restore().click();
    await expect.poll(() => toasts("success")).toContain("Restored");
    await expect.poll(() => host().locator("a.wiki-link").textContent()).toBe("Binned memo");
  });

  it("looks a title link up among the signed-in user's memos and tells when the lookup fails", async () => {
    await page.evaluate(() => window.seedMemos([{ uid: "titled", content: "Plans\n\nbody" }]));
    await page.evaluate(() => ((window.serverLog.listFilters = []), (window.failLists = true)));
    await render({ content: "see [[Plans]]", card: { uid: "titled" } });
    await host().locator(".wiki-link-new").click();
    await expect.poll(() => errorToasts()).toContain("Could not look up memos");
    // the host memo was written by users/1; the search is the signed-in user's (users/2)
    expect(await page.evaluate(() => window.serverLog.listFilters[0])).toBe('creator_id == 2 && content.contains("Plans")');
    expect(await page.evaluate(() => window.serverLog.created.length)).toBe(0);
    await page.evaluate(() => (window.failLists = false));
  });

  it("colours an overdue due chip and leaves future dates plain", async () => {
    await render({ content: "- [ ] a 📅 2001-01-01\n- [ ] b 📅 2999-01-01\n- [x] c 📅 2001-01-01" });
    const chips = host().locator(".task-chip-due");
    expect(await chips.nth(0).getAttribute("data-tone")).toBe("overdue");
    expect(await chips.nth(1).getAttribute("data-tone")).toBeNull();
    expect(await chips.nth(2).getAttribute("data-tone")).toBeNull();
  });

  it("shows a broken diagram as its source under the error", async () => {
    await render({ content: "```mermaid\ngraph TD\n  A -->\n```" });
    await expect.poll(() => host().locator(".memo-mermaid-error-message").textContent(), { timeout: 20_000 }).toMatch(/^Mermaid Error: /);
    expect(await host().locator(".memo-mermaid-error code").textContent()).toContain("A -->");
  });

  it("highlights known languages and leaves unknown ones as escaped text", async () => {
    await render({ content: "```ts\nconst a: number = 1;\n```\n\n```nosuchlang\n<b>x</b>\n```" });
    await expect.poll(() => host().locator("code.hljs .hljs-keyword").count(), { timeout: 20_000 }).toBeGreaterThan(0);
    expect(await host().locator("[data-language=nosuchlang] code").textContent()).toBe("<b>x</b>");
    expect(await page.locator("style[data-hljs-theme]").getAttribute("data-hljs-theme")).toBe("light");
  });

  it("offers the attachment jump only for images that failed, not for known-unavailable ones", async () => {
    await render({ content: "![a](/nothing-here.png)\n\n![b](/known-bad.png)", props: { unavailableImageUrls: ["/known-bad.png"] } });
    await expect.poll(() => host().locator(".memo-image-fallback").count()).toBe(2);
    expect(await host().locator(".memo-image-fallback").nth(0).locator("button").count()).toBe(1);
    expect(await host().locator(".memo-image-fallback").nth(1).locator("button").count()).toBe(0);
    expect(await host().locator(".memo-image-fallback").nth(1).getAttribute("role")).toBe("status");
  });

  it("scrolls to a footnote by its exact id and flashes it", async () => {
    await render({ content: "Text[^n]\n\n[^n]: The note", props: { showProperties: true } });
    expect(await host().locator(".memo-footnotes-title").textContent()).toBe("Footnotes · 1");
    await host().locator("button.memo-footnote-ref").click();
    await expect.poll(() => host().locator('[id="user-content-fn-n"]').getAttribute("class")).toBe("is-flash");
  });

  it("folds content taller than the threshold and not content exactly at it", async () => {
    // 1280 x 800 window, no typography variables: pitch 28 px, 17 lines = 476 px
    const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i}`).join("\n");
    await render({ content: lines(17), props: { compact: true }, paragraphSpacing: "follow" });
    expect(await host().locator(".memo-markdown").evaluate((e) => e.getBoundingClientRect().height)).toBe(476);
    expect(await host().locator(".memo-content-folded").count()).toBe(0);
    await render({ content: lines(18), props: { compact: true }, paragraphSpacing: "follow" });
    await expect.poll(() => host().locator(".memo-content-folded").count()).toBe(1);
    expect(await host().locator(".memo-markdown").evaluate((e) => getComputedStyle(e).maxHeight)).toBe("476px");
    await host().locator(".memo-fold-toggle").click();
    expect(await host().locator(".memo-content-folded").count()).toBe(0);
    expect(await host().locator(".memo-fold-toggle").textContent()).toContain("Show less");
  });

  it("moves trailing tags of folded content into a chip row", async () => {
    const long = Array.from({ length: 30 }, (_, i) => `line ${i}`).join("\n");
    await render({ content: `${long}\n\n#alpha #Beta\nend #alpha #gamma`, props: { compact: true, foldedTagRow: true }, paragraphSpacing: "follow" });
    await expect.poll(() => host().locator(".memo-tag-chip").allTextContents()).toEqual(["#alpha", "#Beta", "#gamma"]);
  });

  it("logged no page errors", () => {
    expect(errors.filter((e) => !/Failed to render mermaid|Failed to load resource|Failed to update task|Failed to restore memo from dead wikilink|Failed to look up memos by title|memo not found|Parse error/i.test(e))).toEqual([]);
  });
});


describe("hostile memo HTML", () => {
  it("renders the corpus without running script, navigating or loading anything from outside", async () => {
    outside.length = 0;
    outsideImages.length = 0;
    await page.context().addCookies([{ name: "session", value: "secret", domain: "evil.test", path: "/" }]);
    await page.evaluate(() => localStorage.setItem("memos_access_token", "bearer-secret"));
    for (const text of HOSTILE) {
      await render({ content: text, props: { inlineImages: true, embeds: true, showProperties: true } });
    }
    await render({ content: HOSTILE.join("\n\n"), props: { inlineImages: true, embeds: true, showProperties: true } });
    await page.waitForTimeout(2500);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    expect(outside).toEqual([]);
    expect(outsideImages.map((r) => r.url)).toEqual(expect.arrayContaining(["https://evil.test/track.png"]));
    for (const r of outsideImages) {
      expect(r.url).toBe("https://evil.test/track.png");
      expect(Object.keys(r.headers).filter((h) => ["authorization", "cookie", "referer"].includes(h))).toEqual([]);
    }
    const bad = await page.evaluate(() => {
      const found: string[] = [];
      for (const el of document.querySelectorAll("#host *")) {
        const tag = el.tagName.toLowerCase();
        const diagramStyle = tag === "style" && el.closest(".mermaid-diagram") && !/url\(|@import/i.test(el.textContent ?? "");
        if (!diagramStyle && ["script", "iframe", "object", "embed", "style", "link", "meta", "base", "form", "video", "audio", "noscript"].includes(tag)) found.push(tag);
        for (const a of el.getAttributeNames()) {
          const v = el.getAttribute(a) ?? "";
          if (a.startsWith("on")) found.push(`${tag}[${a}]`);
          if (/^\s*(javascript|vbscript|data):/i.test(v) && (a === "href" || a === "src" || a === "xlink:href")) found.push(`${tag}[${a}=${v}]`);
          if (a === "style" && /url\(|position/i.test(v) && !el.closest(".katex")) found.push(`${tag}[style=${v}]`);
        }
      }
      return found;
    });
    expect(bad).toEqual([]);
    // the page's own globals were not clobbered by ids or names
    expect(await page.evaluate(() => typeof window.seedMemos === "function" && window.ready === true)).toBe(true);
    expect(await page.evaluate(() => location.href)).toMatch(/render\.html$/);
  });
});

describe("a memo drawn before the typesetter and the HTML parser have loaded", () => {
  it("holds formulas and raw HTML hidden, never as raw source, then shows them finished", async () => {
    const late = await openPage("tests/browser/pages/render.html?late");
    try {
      await late.page.waitForFunction(() => window.ready === true, undefined, { timeout: 170_000 });
      const content = "Area $\\pi r^2$ here.\n\n$$\n\\sum_{i=1}^n i\n$$\n\nSome <b>bold</b> text.";
      // The first frame, read in the same task as the render, before any module can arrive.
      const first = await late.page.evaluate((c) => {
        void window.renderMemo({ content: c });
        const host = document.getElementById("host")!;
        const heldEls = [...host.querySelectorAll<HTMLElement>(".memo-held")];
        return {
          held: heldEls.map((el) => [el.tagName.toLowerCase(), el.textContent, getComputedStyle(el).visibility]),
          // what a reader sees: text not inside a hidden stand-in
          visible: [...host.querySelectorAll(".memo-markdown *")]
            .flatMap((el) => [...el.childNodes])
            .filter((n) => n.nodeType === Node.TEXT_NODE && !n.parentElement!.closest(".memo-held"))
            .map((n) => n.textContent)
            .join(""),
          katex: host.querySelectorAll(".katex").length,
        };
      }, content);
      expect(first.held).toEqual([
        ["span", "\\pi r^2", "hidden"],
        ["div", "\\sum_{i=1}^n i", "hidden"],
        ["span", "<b>", "hidden"],
        ["span", "</b>", "hidden"],
      ]);
      expect(first.visible).not.toMatch(/\\pi|\\sum|<b>/);
      expect(first.visible).toContain("bold");
      expect(first.katex).toBe(0);

      await late.page.waitForFunction(() => document.querySelectorAll("#host .katex").length === 2, undefined, { timeout: 60_000 });
      const done = await late.page.evaluate(() => {
        const host = document.getElementById("host")!;
        return { held: host.querySelectorAll(".memo-held").length, display: host.querySelectorAll(".katex-display").length, bold: host.querySelector(".memo-markdown b")?.textContent };
      });
      expect(done).toEqual({ held: 0, display: 1, bold: "bold" });
      // the typesetter's style sheet came with it
      expect(await late.page.evaluate(() => getComputedStyle(document.querySelector("#host .katex")!).fontFamily)).toMatch(/KaTeX/);
      expect(late.errors).toEqual([]);
    } finally {
      await late.close();
    }
  });
});
