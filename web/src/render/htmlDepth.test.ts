import { describe, expect, it } from "vitest";
import { escapeDeepTags, MAX_HTML_DEPTH, type HtmlDepthState } from "./htmlDepth";

const open = (n: number, tag = "div") => `<${tag}>`.repeat(n);
const close = (n: number, tag = "div") => `</${tag}>`.repeat(n);

describe("escapeDeepTags", () => {
  it.each([
    ["within the limit", open(MAX_HTML_DEPTH) + "x" + close(MAX_HTML_DEPTH), open(MAX_HTML_DEPTH) + "x" + close(MAX_HTML_DEPTH)],
    ["one past: its open and close escaped, the rest kept", open(MAX_HTML_DEPTH + 1) + close(MAX_HTML_DEPTH + 1), open(MAX_HTML_DEPTH) + "&lt;div>" + "&lt;/div>" + close(MAX_HTML_DEPTH)],
    ["void and self-closing tags do not nest", open(MAX_HTML_DEPTH) + "<br><img src=a><x-y/>", open(MAX_HTML_DEPTH) + "<br><img src=a><x-y/>"],
    ["siblings do not add up", "<b>a</b>".repeat(200), "<b>a</b>".repeat(200)],
    ["text without tags", "a < b > c", "a < b > c"],
  ])("%s", (_name, input, expected) => {
    expect(escapeDeepTags(input)).toBe(expected);
  });

  it("counts across the pieces of one text", () => {
    const state: HtmlDepthState = { depth: 0, escaped: 0 };
    expect(escapeDeepTags(open(MAX_HTML_DEPTH), state)).toBe(open(MAX_HTML_DEPTH));
    expect(escapeDeepTags("<p>", state)).toBe("&lt;p>");
    expect(escapeDeepTags("</p></div>", state)).toBe("&lt;/p></div>");
    expect(state).toEqual({ depth: MAX_HTML_DEPTH - 1, escaped: 0 });
  });

  it("keeps 64 of a megabyte of opening tags", () => {
    const out = escapeDeepTags("<div>\n".repeat(170_000));
    expect(out.split("<div>").length - 1).toBe(MAX_HTML_DEPTH);
  });
});
