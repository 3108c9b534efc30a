import { describe, expect, it } from "vitest";
import { appendTagsAtTail, firstLineTags, insertTagsAtHead, lastContentLineRange, normalizeTag } from "./tags";
import {
  firstLineTitle,
  firstTextLine,
  linkTargetLabel,
  linkTargetTitle,
  memoCardSubtitle,
  memoCardTitle,
  memoSummary,
  nthTextLine,
  plainTextOfMarkdown,
} from "./titles";

describe("tags", () => {
  it.each([
    ["#", ""],
    ["   ", ""],
    ["##a b  c", "a-b-c"],
    ["  ##my tag ", "my-tag"],
    ["work/plan", "work/plan"],
  ])("normalizeTag(%j) = %j", (name, want) => {
    expect(normalizeTag(name)).toBe(want);
  });

  it("firstLineTags reads the first body line below the frontmatter", () => {
    expect([...firstLineTags("---\ntags: [x]\n---\n\n#a #b/c text #d\n#e")]).toEqual(["a", "b/c", "d"]);
    expect([...firstLineTags("")]).toEqual([]);
  });

  it.each([
    ["Hello", ["x", "#y"], "#x #y\nHello"],
    ["#a intro", ["b"], "#a intro #b"],
    ["#a intro  \r\nnext", ["b"], "#a intro #b\r\nnext"],
    ["Hello\r\nWorld", ["x"], "#x\r\nHello\r\nWorld"],
    ["", ["x"], "#x\n"],
    ["---\ntitle: T\n---\n\nBody", ["x"], "---\ntitle: T\n---\n\n#x\nBody"],
  ])("insertTagsAtHead(%j, %j)", (text, names, want) => {
    expect(insertTagsAtHead(text, names)).toBe(want);
  });

  it("insertTagsAtHead returns the same text when nothing is new", () => {
    const text = "#a";
    expect(insertTagsAtHead(text, ["a"])).toBe(text);
    expect(insertTagsAtHead(text, ["#", " "])).toBe(text);
  });

  it.each([
    ["Text\n\n#a", ["b"], "Text\n\n#a #b"],
    ["Text", ["b"], "Text\n\n#b"],
    ["Text\n", ["b"], "Text\n\n#b\n"],
    ["Text\r\n", ["b"], "Text\r\n\r\n#b\r\n"],
    ["", ["b"], "#b"],
    ["```\n#b\n```", ["b"], "```\n#b\n```"],
    ["---\na: b\n---\n", ["t"], "---\na: b\n---\n#t"],
  ])("appendTagsAtTail(%j, %j)", (text, names, want) => {
    expect(appendTagsAtTail(text, names)).toBe(want);
  });

  it("lastContentLineRange points at the last non-blank body line", () => {
    const text = "---\na: b\n---\nfirst\nlast line\r\n\n  \n";
    const r = lastContentLineRange(text);
    expect(text.slice(r.from, r.to)).toBe("last line");
    expect(lastContentLineRange("---\na: b\n---\n\n  \n")).toEqual({ from: 17, to: 17 });
  });
});

describe("plain text and titles", () => {
  it("removes markup in order but keeps HTML comments", () => {
    const md = [
      "# Title [[memo:a|Alias]][^1]",
      "- [x] task ![img](u) [link](v)",
      "> quote **bold** __b__ *i* _j_ ~~s~~ `c`",
      "<!--img:attachments/x-->",
    ].join("\n");
    expect(plainTextOfMarkdown(md)).toBe(
      ["Title Alias", "task  link", "quote bold b i j s c", "<!--img:attachments/x-->"].join("\n"),
    );
  });

  it("firstTextLine skips lines that are empty after markup removal", () => {
    expect(firstTextLine("#\n> \n- [ ] \n\n## Real  title ^h5\nnext")).toBe("Real title");
    expect(nthTextLine("a\n\nb\nc", 1)).toBe("b");
    expect(nthTextLine("a", 3)).toBe("");
    expect(nthTextLine("a", -1)).toBe("");
  });

  it("a picture or the AI cache line is never a memo's title", () => {
    const text = "<!--img:attachments/abc width=50-->\n<!--voice-ai-cache:e30-->\n\u200b\t\tTrip plan\nday one";
    expect(firstTextLine(text)).toBe("Trip plan");
    expect(memoCardSubtitle({ content: text })).toBe("day one");
  });

  it("titles from anchors and aliases", () => {
    const memo = { content: "Memo title\n\nblock text ^b3\n\n^e1" };
    expect(linkTargetTitle(memo, "", "[[memo:x|Plan]]")).toBe("Plan");
    expect(linkTargetTitle(memo, "^b3", "")).toBe("block text");
    expect(linkTargetTitle(memo, "e1", null)).toBe("Memo title");
    expect(linkTargetTitle(memo, "missing", "")).toBe("Memo title");
    expect(linkTargetLabel(memo, "^b3", "")).toBe("block text #^b3");
    expect(memoCardTitle({ content: "😀".repeat(30) })).toBe("😀".repeat(24) + "…");
    expect(memoCardTitle({ content: "x".repeat(24) })).toBe("x".repeat(24));
  });

  it("memoCardSubtitle falls back to the local display time", () => {
    const seconds = new Date(2026, 0, 5, 9, 7).getTime() / 1000;
    expect(memoCardSubtitle({ content: "only", displayTime: seconds })).toBe("2026-01-05 09:07");
    expect(memoCardSubtitle({ content: "only", displayTime: 0 })).toBe("");
  });

  it.each([
    ["## Meeting notes. Next steps", 12, "Meeting note…"],
    ["Done! Then more", 12, "Done"],
    ["? ok? yes", 12, "? ok"],
    ["- [[memo:a]] link\n> 1. Second line", 12, "Second line"],
    ["| a | b |\n", 5, ""],
    ["#\n\n  > \nshort", 0, "…"],
  ])("firstLineTitle(%j, %i)", (text, max, want) => {
    expect(firstLineTitle(text, max)).toBe(max === 0 ? "" : want);
  });
});

describe("memoSummary", () => {
  it.each([
    ["#idea #later Buy milk #todo", "Buy milk"],
    ["#a #b", "#a #b"],
    ["---\ntitle: T\n---\nBody **x**", "Body x"],
    ["---\ntitle: T\nbad\n---\nBody", "--- title: T bad --- Body"],
    ["Intro\n```js\nconst  a =\n  1;\n```\nEnd #tag", "Intro const a = 1; End"],
    ["Text[^1]\n\n[^1]: hidden note", "Text"],
    ["<!--img:attachments/abc-->\nCaption", "Caption"],
    ["#a#b text", "#a#b text"],
  ])("memoSummary(%j)", (text, want) => {
    expect(memoSummary(text)).toBe(want);
  });
});
