import { describe, expect, it } from "vitest";
import { blockAnchorOf, blockTextForAnchor, ensureBlockAnchor, listBlockAnchors, stripBlockAnchor } from "./blockAnchors";
import {
  blockRefQueryText,
  isBlockRefItem,
  isBlockRefQuery,
  isCaretAfterPipe,
  linkAliasCaret,
  linkAliasOf,
  linkQueryOf,
  trimToClosingToken,
} from "./wikiLink";

describe("anchor markup on a line", () => {
  it.each([
    ["text ^a-", "a-", "text"],
    ["text^a", null, "text^a"],
    ["^id", "id", ""],
    ["para ^b9 \t", "b9", "para"],
    ["para\t^x1", "x1", "para"],
    ["para ^-x", null, "para ^-x"],
    ["a ^b c", null, "a ^b c"],
  ])("%j", (line, id, stripped) => {
    expect(blockAnchorOf(line)).toBe(id);
    expect(stripBlockAnchor(line)).toBe(stripped);
  });
});

const DOC = [
  "---", // 0
  "title: x ^f1", // 1
  "---", // 2
  "# Heading", // 3
  "## Second ^h5", // 4
  "", // 5
  "line one", // 6
  "line two", // 7
  "line three", // 8
  "", // 9
  "- item ^li", // 10
  "  continued", // 11
  "- next", // 12
  "", // 13
  "> quote a", // 14
  "> quote b ^q", // 15
  "", // 16
  "```", // 17
  "code ^c1", // 18
  "```", // 19
].join("\n");

describe("ensureBlockAnchor", () => {
  it("generates ^b<last line number> for a paragraph and de-duplicates", () => {
    expect(ensureBlockAnchor(DOC, 7)).toEqual({ anchor: "^b9", line: 8, lineText: "line three ^b9", changed: true });
    const withClash = DOC + "\nother ^b9";
    expect(ensureBlockAnchor(withClash, 6)?.anchor).toBe("^b9-2");
    expect(ensureBlockAnchor(withClash + "\nmore ^b9-2", 6)?.anchor).toBe("^b9-3");
  });

  it("generates ^h<line number> for a heading and returns an existing id unchanged", () => {
    expect(ensureBlockAnchor(DOC, 3)).toEqual({ anchor: "^h4", line: 3, lineText: "# Heading ^h4", changed: true });
    expect(ensureBlockAnchor(DOC, 4)).toEqual({ anchor: "^h5", line: 4, lineText: "## Second ^h5", changed: false });
    expect(ensureBlockAnchor(DOC, 14)).toEqual({ anchor: "^q", line: 15, lineText: "> quote b ^q", changed: false });
    expect(ensureBlockAnchor(DOC, 11)).toEqual({ anchor: "^b12", line: 11, lineText: "  continued ^b12", changed: true });
  });

  it("gives nothing for blank, fenced and frontmatter lines or out of range", () => {
    for (const line of [5, 18, 17, 1, 0, -1, 99]) expect(ensureBlockAnchor(DOC, line)).toBeNull();
  });

  it("list items extend down over continuation lines, never up", () => {
    expect(ensureBlockAnchor(DOC, 10)).toMatchObject({ anchor: "^li", line: 10, changed: false });
    expect(ensureBlockAnchor(DOC, 12)).toMatchObject({ anchor: "^b13", line: 12, changed: true });
  });

  it("works on CRLF text with trailing spaces", () => {
    expect(ensureBlockAnchor("a\r\nb  \r\n", 0)).toEqual({ anchor: "^b2", line: 1, lineText: "b ^b2", changed: true });
  });
});

describe("listBlockAnchors", () => {
  it("lists headings with own or generated ids and anchored blocks, skipping fences and frontmatter", () => {
    expect(listBlockAnchors(DOC)).toEqual([
      { anchor: "^h4", line: 3, preview: "Heading", hasId: false, kind: "heading" },
      { anchor: "^h5", line: 4, preview: "Second", hasId: true, kind: "heading" },
      { anchor: "^li", line: 10, preview: "item", hasId: true, kind: "block" },
      { anchor: "^q", line: 15, preview: "quote a", hasId: true, kind: "block" },
    ]);
    expect(listBlockAnchors(DOC, 2)).toHaveLength(2);
  });

  it("strips nested markup from previews", () => {
    expect(listBlockAnchors("> - [x] done thing ^d")[0].preview).toBe("done thing");
  });
});

describe("blockTextForAnchor", () => {
  it("accepts the anchor with or without '^' and strips the anchor", () => {
    const text = "intro\n\nalpha\nbeta ^b9\n\ntail";
    expect(blockTextForAnchor(text, "b9")).toBe("alpha\nbeta");
    expect(blockTextForAnchor(text, " ^b9 ")).toBe("alpha\nbeta");
    expect(blockTextForAnchor(text, "b8")).toBeNull();
    expect(blockTextForAnchor(text, "")).toBeNull();
  });

  it("never matches inside fences or frontmatter", () => {
    expect(blockTextForAnchor(DOC, "c1")).toBeNull();
    expect(blockTextForAnchor(DOC, "f1")).toBeNull();
    expect(blockTextForAnchor(DOC, "^q")).toBe("> quote a\n> quote b");
  });
});

describe("wikiLink completion helpers", () => {
  it.each([
    ["[[abc]]", "abc", ""],
    ["[[ab|Al]ias]]", "ab", "Alias"],
    ["[[#b1|x", "#b1", "x"],
    ["abc", "", ""],
  ])("%j", (word, query, alias) => {
    expect(linkQueryOf(word)).toBe(query);
    expect(linkAliasOf(word)).toBe(alias);
  });

  it("caret and token helpers", () => {
    expect(isCaretAfterPipe("[[a|b", 4)).toBe(true);
    expect(isCaretAfterPipe("[[a|b", 3)).toBe(false);
    expect(isCaretAfterPipe("a|b", 3)).toBe(false);
    expect(trimToClosingToken("[[a]] tail", 2)).toBe("[[a]]");
    expect(trimToClosingToken("[[abc", 3)).toBe("[[a");
    expect(trimToClosingToken("[[abc", 99)).toBe("[[abc");
    expect(isBlockRefQuery("#x")).toBe(true);
    expect(blockRefQueryText("# h1 ")).toBe("h1");
    expect(isBlockRefItem({ blockRef: true, anchor: "^b1", line: 0, preview: "" })).toBe(true);
    expect(isBlockRefItem({ name: "memos/a" })).toBe(false);
  });

  it("linkAliasCaret inserts a '|' or moves before ']]'", () => {
    const text = "x [[memo:a1]] y [[Title|T]] ![[memo:e]] `[[memo:c]]`";
    const a = text.indexOf("memo:a1");
    expect(linkAliasCaret(text, a, a + 3)).toEqual({ insert: { at: a + 7, text: "|" }, caret: a + 8 });
    const t = text.indexOf("Title");
    expect(linkAliasCaret(text, t, t + 2)).toEqual({ insert: null, caret: text.indexOf("]]", t) });
    const e = text.indexOf("memo:e");
    expect(linkAliasCaret(text, e, e + 1)).toBeNull();
    const c = text.indexOf("memo:c");
    expect(linkAliasCaret(text, c, c + 1)).toBeNull();
    expect(linkAliasCaret(text, a, a)).toBeNull();
  });
});
