// Hostile memo text through the pure parts of the renderer and the task edits: each row is a reproducer
// of a fault found in shared memos, with the sound behaviour asserted.
import { beforeAll, describe, expect, it } from "vitest";
import { toHtml } from "hast-util-to-html";
import type { Root } from "mdast";
import { loadRendererParts, renderMemoTreeUncached } from "./pipeline";
import { hardenSoftBreaks } from "./mdTransforms";
import { imageRoute } from "./blob";
import { linkTarget } from "./MemoContent";
import { API_BASE_URL } from "../api/config";
import { appendTask, deleteTask, removeCheckedTasks, setTaskChecked, taskBodyEndOffset, writeChildBlock } from "../tasks";

const NOW = new Date(2026, 0, 5, 12);
const html = (text: string) => toHtml(renderMemoTreeUncached(text, { inlineMedia: true, embeds: true }));

// The finished rendering, with the parts that load on first need already here.
beforeAll(loadRendererParts);

describe("rendering hostile text", () => {
  it.each([
    ["2,500 nested divs", "<div>".repeat(2500)],
    ["2,000 nested spans", "<span>".repeat(2000) + "x"],
    ["64 KB of div lines", "<div>\n".repeat(64 * 1024 / 6)],
    ["500 nested square roots", `$${"\\sqrt{".repeat(500)}x${"}".repeat(500)}$`],
    ["500 square roots without braces", `$${"\\sqrt".repeat(500)} x$`],
    ["deep emphasis", "*a ".repeat(400) + "b" + " c*".repeat(400)],
  ])("renders %s without throwing", (_name, text) => {
    let out = "";
    expect(() => (out = html(text))).not.toThrow();
    expect(out.length).toBeGreaterThan(0);
  });

  it("turns 300,000 soft breaks of one text into breaks without one call per spread", () => {
    // the whole text of a long memo of short lines can be one text node
    const tree: Root = { type: "root", children: [{ type: "paragraph", children: [{ type: "text", value: "l\n".repeat(300000) + "l" }] }] };
    hardenSoftBreaks(tree);
    const kids = (tree.children[0] as { children: unknown[] }).children;
    expect(kids.length).toBe(600001);
  });

  it("shows raw HTML nested beyond the limit as text", () => {
    const out = html("<div>".repeat(200) + "deep");
    expect(out.split("<div>").length - 1).toBeLessThanOrEqual(64);
    expect(out).toContain("&#x3C;div>");
  });

  it("does not typeset formulas too deep to typeset, and typesets ordinary ones", () => {
    expect(html(`$${"\\sqrt{".repeat(500)}x${"}".repeat(500)}$`)).not.toContain("katex");
    expect(html("$\\sqrt{x}$")).toContain("katex");
  });

  it.each([
    ["inline", "a $x^2$ b", "katex"],
    ["display", "$$\nx^2\n$$", "katex-display"],
    ["a fenced math block", "```math\nx^2\n```", "katex-display"],
  ])("typesets %s formulas", (_name, text, mark) => {
    const out = html(text);
    expect(out).toContain(mark);
    expect(out).not.toContain("<code");
  });

  it.each([
    ["forged embed", '<div class="memo-embed" data-uid="x">forged</div>', ["memo-embed", "data-uid"]],
    ["forged wiki link", '<span class="wiki-link" data-uid="../../../x">w</span>', ["wiki-link", "data-uid"]],
    ["forged platform video", '<div class="memo-platform-video" data-video-external-url="javascript:alert(1)">v</div>', ["memo-platform-video", "javascript"]],
    ["forged task chip", '<span class="task-meta task-meta-due" data-date="2000-01-01">c</span>', ["task-meta", "data-date"]],
    ["forged task box", '<ul><li class="task-list-item"><input type="checkbox" data-task-index="0"></li></ul>', ["task-list-item", "data-task-index"]],
    ["window cover", '<span class="fixed inset-0 z-50 bg-black">s</span>', ["fixed", "inset-0", "class="]],
    ["forged indentation", '<p data-indent="9999">far</p>', ["data-indent"]],
    ["forged footnote reference", '<a data-footnote-ref href="#x">1</a>', ["data-footnote-ref"]],
    ["formula class on raw code", '<code class="language-math math-inline">\\sqrt{x}</code>', ["katex", "math-inline"]],
  ])("raw HTML cannot pose as the renderer's own element: %s", (_name, text, absent) => {
    const out = html(text);
    for (const a of absent) expect(out).not.toContain(a);
  });

  it("keeps the renderer's own elements and colour styles of memo HTML", () => {
    const out = html('[[memo:abc|A]] <span style="color: red; position: fixed">c</span>\n\n- [ ] task 📅 2024-01-01');
    expect(out).toContain('class="wiki-link" data-uid="abc"');
    expect(out).toContain('style="color: red"');
    expect(out).toContain("task-meta-due");
    expect(out).toContain("task-list-item");
  });

  it.each([
    ["[", "[".repeat(20000)],
    ["[[", "[[".repeat(10000)],
    ["[[ and a far close", "[[".repeat(10000) + "]]"],
  ])("renders text of %s with no link in it but the one closed", (_name, text) => {
    const out = html(text);
    expect((out.match(/wiki-link/g) ?? []).length).toBe(text.endsWith("]]") ? 1 : 0);
  });

  it("finds wiki links as one pattern would: leftmost first, a bang swallowed", () => {
    const out = html("a ![[memo:x1|One]] [[Title|T]] [[|draft]] [[memo:bad uid]]");
    expect(out).toContain('data-uid="x1"');
    expect(out).toContain(">![[memo:x1|One]]<");
    expect(out).toContain('class="wiki-link-new" data-title="Title" data-alias="T"');
    expect(out).toContain('class="wiki-link-draft" data-alias="draft"');
  });
});

describe("addresses in memo content", () => {
  it.each([
    [`${API_BASE_URL}/file/attachments/abc/image?thumbnail=1280`, "authorised"],
    ["/file/attachments/abc/photo.png", "authorised"],
    [`${API_BASE_URL}/api/v1/auth/signout`, "blocked"],
    ["/file/../api/v1/user/me", "blocked"],
    ["/file/attachments/../../api/v1/user/me", "blocked"],
    ["/file/attachments/%2e%2e/%2e%2e/api/v1/auth/signout", "blocked"],
    [`${API_BASE_URL}/file/attachments/a/b/c`, "blocked"],
    [`${API_BASE_URL.replace("://", "://user:pw@")}/file/attachments/a/b`, "blocked"],
    ["https://example.com/picture.png", "direct"],
    ["", "blocked"],
  ])("image %s is loaded %s", (address, route) => {
    expect(imageRoute(address)).toBe(route);
  });

  it.each([
    ["", "none"],
    ["javascript:alert(1)", "none"],
    ["foo/bar", "none"],
    ["//evil.test/x", "none"],
    ["?reload", "none"],
    ["https://example.com", "external"],
    ["example.com/page", "external"],
    ["mailto:a@example.com", "external"],
    ["/memos/abc", "route"],
    ["#user-content-fn-1", "fragment"],
  ])("link %j is %s", (href, kind) => {
    expect(linkTarget(href).kind).toBe(kind);
  });

  it("drops unsafe link addresses in the pipeline", () => {
    for (const text of ["[x](javascript:alert(1))", "[x](vbscript:msgbox(1))", "[x](data:text/html,x)", "[x](file:///etc/passwd)", "[x](app://quorvale/)"]) {
      expect(html(text)).toBe("<p><a>x</a></p>");
    }
  });
});

describe("task edits follow the parse's line breaks", () => {
  it.each([
    ["lone CR before the tasks", "a\r- [ ] first\n- [ ] second", 0, "a\r- [x] first ✅ 2026-01-05\n- [ ] second"],
    ["lone CR between tasks", "- [ ] first\r- [ ] second", 1, "- [ ] first\r- [x] second ✅ 2026-01-05"],
    ["CRLF", "- [ ] first\r\n- [ ] second\r\n", 1, "- [ ] first\r\n- [x] second ✅ 2026-01-05\r\n"],
  ])("ticks the right line with %s", (_name, content, index, expected) => {
    expect(setTaskChecked(content, index, true, NOW)).toBe(expected);
  });

  it("adds a repeating task's next occurrence after the right line", () => {
    expect(setTaskChecked("a\r- [ ] water 🔁 every day 📅 2026-01-05\rtail", 0, true, NOW)).toBe(
      "a\r- [x] water 📅 2026-01-05 🔁 every day ✅ 2026-01-05\r- [ ] water 📅 2026-01-06 🔁 every day\rtail",
    );
  });

  it("reads offsets, deletes and rewrites blocks across lone CRs", () => {
    expect(taskBodyEndOffset("\r- [ ] x", 0)).toBe(8);
    expect(deleteTask("a\r- [ ] x\r\rb", 0)).toBe("a\rb");
    expect(removeCheckedTasks("- [x] a\r- [ ] b\r- [x] c")).toBe("- [ ] b");
    expect(writeChildBlock("a\r- [ ] t\rb", 0, { note: "n", images: [], subtasks: [] })).toBe("a\r- [ ] t\r  > n\rb");
  });

  it("closes a fence left open before appending a task", () => {
    expect(appendTask("```js\ncode", "task")).toBe("```js\ncode\n```\n\n- [ ] task");
    expect(appendTask("```js\ncode\n```", "task")).toBe("```js\ncode\n```\n\n- [ ] task");
  });
});
