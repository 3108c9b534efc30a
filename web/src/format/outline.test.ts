import { describe, expect, it } from "vitest";
import { activeHeading, headingsOf, normaliseHeading } from "./outline";

describe("headingsOf", () => {
  it.each([
    ["levels one to four with their offsets", "# A\ntext\n## B\n#### D", [["A", 1, 0, 0], ["B", 2, 2, 9], ["D", 4, 3, 14]]],
    ["a heading inside a fenced block is not one", "# A\n```\n# not\n```\n## B", [["A", 1, 0, 0], ["B", 2, 4, 18]]],
    ["tilde fences, indented fence lines", "~~~\n# no\n  ~~~\n# yes", [["yes", 1, 3, 15]]],
    ["five marks, no space, four-space indent are not headings", "##### five\n#tag\n    # code", []],
    ["trailing white space trimmed, tab after the marks", "#\tTitle  ", [["Title", 1, 0, 0]]],
    ["CR LF and CR count as one line end each", "x\r\n# A\r# B", [["A", 1, 1, 2], ["B", 1, 2, 6]]],
  ])("%s", (_name, text, expected) => {
    expect(headingsOf(text).map((h) => [h.text, h.level, h.line, h.offset])).toEqual(expected);
  });
});

describe("activeHeading", () => {
  const hs = headingsOf("intro\n# A\ntext\n# B\nmore\n# C");
  it.each([
    ["before the first heading", 0, -1],
    ["on the first heading's line start", 6, 0],
    ["inside the second section", 17, 1],
    ["past the end", 1000, 2],
    ["a position that is not a number", Number.NaN, 0],
  ])("%s", (_name, position, expected) => {
    expect(activeHeading(hs, position)).toBe(expected);
  });
  it("answers none for an empty outline", () => {
    expect(activeHeading([], 5)).toBe(-1);
  });
});

describe("normaliseHeading", () => {
  it.each([
    ["wiki link with alias keeps the alias", "See [[memo:abc|the plan]] now", "Seetheplannow"],
    ["wiki link without alias keeps its target", "[[Notes]]", "Notes"],
    ["link keeps its text only", "A [site](https://x.y/z) b", "Asiteb"],
    ["marks and white space go", "**Bold** _it_ `code` ~~s~~ #1", "Bolditcodes1"],
  ])("%s", (_name, text, expected) => {
    expect(normaliseHeading(text)).toBe(expected);
  });
});
