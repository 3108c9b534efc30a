import { describe, expect, it } from "vitest";
import {
  isAiMarked,
  markAiAssisted,
  formatYamlScalar,
  lineEnding,
  parseFrontmatter,
  replaceFrontmatterBlock,
  setFrontmatterProperty,
  splitFrontmatterHead,
  splitLinesWithOffsets,
} from "./frontmatter";

const fm = (...lines: string[]) => lines.join("\n");

describe("lines", () => {
  it("splits with offsets and line endings", () => {
    expect(splitLinesWithOffsets("a\r\nb\nc")).toEqual([
      { start: 0, end: 3, text: "a", eol: "\r\n" },
      { start: 3, end: 5, text: "b", eol: "\n" },
      { start: 5, end: 6, text: "c", eol: "" },
    ]);
    expect(splitLinesWithOffsets("")).toEqual([]);
    expect(lineEnding("a\nb\r\nc")).toBe("\r\n");
    expect(lineEnding("a\nb")).toBe("\n");
  });
});

describe("parseFrontmatter", () => {
  it("parses a scalar and absorbs one blank line after the block", () => {
    const text = fm("---", "title: A", "---", "", "body");
    const r = parseFrontmatter(text);
    expect(r.kind).toBe("ok");
    expect(r.entries).toMatchObject([{ key: "title", value: "A", form: "scalar", editable: true, known: true, eol: "\n" }]);
    expect(r.body).toBe("body");
    expect(r.rawBlock).toBe("---\ntitle: A\n---");
    expect(parseFrontmatter(fm("---", "title: A", "---", "body")).body).toBe("body");
  });

  it("finds the closing delimiter only within line index 200", () => {
    const keys = Array.from({ length: 199 }, (_, i) => `k${i}: v`);
    expect(parseFrontmatter(fm("---", ...keys, "...")).kind).toBe("ok"); // closing at index 200
    expect(parseFrontmatter(fm("---", ...keys, "k: v", "---")).kind).toBe("none"); // index 201
  });

  it.each([
    [fm("---", "# comment", "---"), "none", undefined],
    [fm("---", "- a", "---"), "broken", { line: 2, code: "bad-line" }],
    [fm("---", "title: A"), "none", undefined],
    [fm("x", "---", "title: A", "---"), "none", undefined],
    [fm("---", "tags: [a, b", "---"), "broken", { line: 2, code: "unclosed-bracket" }],
    [fm("---", "title: A", "  stray", "bad", "---"), "broken", { line: 3, code: "bad-line" }],
  ])("%j is %s", (text, kind, error) => {
    const r = parseFrontmatter(text);
    expect(r.kind).toBe(kind);
    expect(r.error).toEqual(error);
    if (kind === "none") expect(r).toMatchObject({ from: 0, to: 0, entries: [], body: text });
  });

  it("reads every form", () => {
    const text = fm(
      "---",
      "title: 'it''s'",
      'source: "a \\"q\\" \\\\ b"',
      "tags: [a, 'b, c', \"d\"]",
      "created: []",
      "ai: [a,,b]",
      "list:",
      "  - x",
      "  - 'y: z'",
      "gap:",
      "  - x",
      "",
      "  - y",
      "text: |",
      "  line one",
      "",
      "  line two",
      "empty:",
      "title: again",
      "note: a # comment",
      "标签: 中文",
      "---",
    );
    const r = parseFrontmatter(text);
    expect(r.kind).toBe("ok");
    const by = Object.fromEntries(r.entries.map((e) => [e.key + (e.form === "duplicate" ? "#dup" : ""), e]));
    expect(by.title).toMatchObject({ value: "it's", quote: "'", editable: true });
    expect(by.source).toMatchObject({ value: 'a "q" \\ b', quote: '"' });
    expect(by.tags).toMatchObject({ value: ["a", "b, c", "d"], form: "inline-array", editable: true });
    expect(by.created).toMatchObject({ value: [], form: "inline-array" });
    expect(by.ai).toMatchObject({ value: ["a", "", "b"] });
    expect(by.list).toMatchObject({ value: ["x", "y: z"], form: "block-sequence", editable: true, itemIndent: "  " });
    expect(by.gap).toMatchObject({ value: ["x", "y"], form: "block-sequence", editable: false });
    expect(by.text).toMatchObject({ value: "|", form: "multiline", editable: false });
    expect(by.text.raw).toBe("text: |\n  line one\n\n  line two\n");
    expect(by.empty).toMatchObject({ value: "", form: "scalar", editable: true });
    expect(by["title#dup"]).toMatchObject({ value: "", form: "duplicate", editable: false });
    expect(by.note).toMatchObject({ value: "a # comment", editable: false, known: false });
    expect(by["标签"]).toMatchObject({ value: "中文" });
  });

  it("keeps the byte-order mark outside the block", () => {
    const r = parseFrontmatter("\ufeff---\ntitle: A\n---\nx");
    expect(r).toMatchObject({ kind: "ok", from: 1, body: "x" });
  });
});

describe("setFrontmatterProperty", () => {
  const base = fm("---", "title: 'it''s'", "tags:", "  - a", "  - b", "source: [x]", "---", "", "Body");

  it("keeps the quote style and quotes values that need it", () => {
    expect(setFrontmatterProperty(base, { key: "title", value: "x" })).toContain("title: 'x'\n");
    const plain = fm("---", "title: A", "---");
    expect(setFrontmatterProperty(plain, { key: "title", value: "a: b" })).toBe(fm("---", 'title: "a: b"', "---"));
    expect(setFrontmatterProperty(plain, { key: "title", value: "one\ntwo" })).toBe(fm("---", "title: one two", "---"));
  });

  it("rewrites sequences from a list or a comma-separated string", () => {
    expect(setFrontmatterProperty(base, { key: "tags", value: " c , ,d#1 " })).toContain('tags:\n  - c\n  - "d#1"\n');
    expect(setFrontmatterProperty(base, { key: "source", value: ["u", "v w"] })).toContain("source: [u, v w]\n");
    expect(setFrontmatterProperty(base, { key: "tags", value: [] })).toContain("tags:\nsource");
  });

  it("writes inline-array items that read back as written", () => {
    const items = ['a"b', "a,b", "x:\\y", "it's", `it's "x"`, "'", "c\\d", "plain", "[x]", "#t"];
    for (const item of items) {
      const text = setFrontmatterProperty(base, { key: "source", value: [item, "z"] });
      expect(parseFrontmatter(text).entries.find((e) => e.key === "source")?.value).toEqual([item, "z"]);
    }
    expect(setFrontmatterProperty(base, { key: "source", value: ['a"b', "plain"] })).toContain("source: ['a\"b', plain]\n");
  });

  it("edits the first of duplicated keys and leaves what it may not write", () => {
    const dup = fm("---", "title: A", "title: B", "---");
    expect(setFrontmatterProperty(dup, { key: "title", value: "C" })).toBe(fm("---", "title: C", "title: B", "---"));
    const unknown = fm("---", "mood: ok", "title: |", "  x", "---");
    expect(setFrontmatterProperty(unknown, { key: "mood", value: "bad" })).toBe(unknown);
    expect(setFrontmatterProperty(unknown, { key: "title", value: "y" })).toBe(unknown);
    expect(setFrontmatterProperty(unknown, { key: "tags", value: "y" })).toBe(unknown);
    const broken = fm("---", "title: A", "oops", "---");
    expect(setFrontmatterProperty(broken, { key: "title", value: "B" })).toBe(broken);
  });

  it("removing the only property removes the block with its blank line; otherwise only the entry", () => {
    expect(setFrontmatterProperty(fm("---", "title: A", "---", "", "Body"), { key: "title", remove: true })).toBe("Body");
    expect(setFrontmatterProperty(fm("---", "title: A", "tags: [x]", "---", "Body"), { key: "title", remove: true })).toBe(
      fm("---", "tags: [x]", "---", "Body"),
    );
  });

  it("keeps CRLF line ends", () => {
    const crlf = "---\r\ntitle: A\r\n---\r\nBody";
    expect(setFrontmatterProperty(crlf, { key: "title", value: "B" })).toBe("---\r\ntitle: B\r\n---\r\nBody");
  });
});

describe("replaceFrontmatterBlock and splitFrontmatterHead", () => {
  it("inserts a block in front, after a byte-order mark, with the text's line ending", () => {
    expect(replaceFrontmatterBlock("\ufeffBody", "---\ntitle: A\n---\n\n")).toBe("\ufeff---\ntitle: A\n---\n\nBody");
    expect(replaceFrontmatterBlock("a\r\nb", "---\nai: generated\n---")).toBe("---\r\nai: generated\r\n---\r\n\r\na\r\nb");
    expect(replaceFrontmatterBlock("", "---\nai: x\n---")).toBe("---\nai: x\n---\n");
    expect(replaceFrontmatterBlock("Body", "  ")).toBe("Body");
  });

  it("replaces or removes an existing block (ok or broken) keeping its absorbed blank line", () => {
    const text = fm("---", "title: A", "oops", "---", "", "Body");
    expect(replaceFrontmatterBlock(text, "---\ntitle: B\n---")).toBe(fm("---", "title: B", "---", "", "Body"));
    expect(replaceFrontmatterBlock(text, "")).toBe("Body");
  });

  it("splits head and body", () => {
    expect(splitFrontmatterHead(fm("---", "a: b", "---", "", "x"))).toEqual({ head: "---\na: b\n---\n\n", body: "x" });
    expect(splitFrontmatterHead("  ---\na: b\n---\nx")).toEqual({ head: "  ---\na: b\n---\n", body: "x" });
    expect(splitFrontmatterHead("x")).toEqual({ head: "", body: "x" });
  });
});

describe("formatYamlScalar", () => {
  it.each([
    ["plain", "", "plain"],
    ["", "", '""'],
    [" lead", "", '" lead"'],
    ['a"b\\c', "", '"a\\"b\\\\c"'],
    ["100%", "", '"100%"'],
    ["it's", "'", "'it''s'"],
    ["x", '"', '"x"'],
    ["中文 text", "", "中文 text"],
  ] as const)("%j with quote %j", (value, quote, want) => {
    expect(formatYamlScalar(value, quote)).toBe(want);
  });

  it("round-trips through the parser", () => {
    for (const v of ["a: b", 'say "hi" \\o/', "#tag", " x ", "[x]", "plain words", "it's"]) {
      const text = fm("---", `title: ${formatYamlScalar(v)}`, "---");
      expect(parseFrontmatter(text).entries[0].value).toBe(v);
    }
  });
});

describe("the AI mark", () => {
  it.each([
    ["no front matter", "body", "---\nai: generated\n---\n\nbody"],
    ["no front matter, CRLF text", "a\r\nb", "---\r\nai: generated\r\n---\r\n\r\na\r\nb"],
    ["after a byte-order mark", "\ufeffbody", "\ufeff---\nai: generated\n---\n\nbody"],
    ["valid front matter", "---\ntitle: T\n---\nbody", "---\ntitle: T\nai: generated\n---\nbody"],
    ["CRLF front matter", "---\r\ntitle: T\r\n---\r\nbody", "---\r\ntitle: T\r\nai: generated\r\n---\r\nbody"],
    ["already marked with another value", "---\nai: assisted\n---\nbody", "---\nai: assisted\n---\nbody"],
    ["broken front matter", "---\ntitle: [a\n---\nbody", "---\ntitle: [a\n---\nbody"],
    ["an empty text", "", "---\nai: generated\n---\n\n"],
  ])("%s", (_, text, marked) => {
    const once = markAiAssisted(text);
    expect(once).toEqual({ content: marked, delta: marked.length - text.length });
    expect(markAiAssisted(once.content)).toEqual({ content: marked, delta: 0 });
  });

  it.each([
    ["---\nai: generated\n---\nx", true],
    ["---\nai: yes\n---\nx", true],
    ["---\nai:\n---\nx", false],
    ["---\nai: ''\n---\nx", false],
    ["---\ntitle: a\nai: generated\nai: generated\n---\nx", true],
    ["ai: generated", false],
  ])("isAiMarked(%j) is %s", (text, marked) => {
    expect(isAiMarked(text)).toBe(marked);
  });
});
