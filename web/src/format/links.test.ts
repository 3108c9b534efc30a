import { describe, expect, it } from "vitest";
import {
  buildBlockRefLink,
  buildMemoLink,
  buildPlaceholderLink,
  findUnlinkedMention,
  maskCodeSpans,
  memoLinkContexts,
  memoPlainText,
  newTitleLink,
  newTitleLinkWithAlias,
  parseBoardEmbed,
  parseMemoEmbed,
  parseMemoLinks,
  parsePlaceholderLinks,
  parseTitleLinks,
  replaceMemoLinksWithAliases,
  resolveTitleLinks,
  retargetMemoLinks,
  stripMemoLinks,
  titleLink,
  uniqueMemoLinks,
} from "./links";

describe("memo link grammar", () => {
  it.each([
    ["[[memo:abc]]", { uid: "abc", anchor: "", alias: "" }],
    ["[[memo:abc|x|y]]", { uid: "abc", anchor: "", alias: "x|y" }],
    ["[[memo:abc#h1|]]", { uid: "abc", anchor: "h1", alias: "" }],
    ["[[memo:ab#c#d|e]]", { uid: "ab", anchor: "c#d", alias: "e" }],
    ["[[memo:a-b9#^b7|  Plan  ]]", { uid: "a-b9", anchor: "^b7", alias: "Plan" }],
    ["[[memo:x#a [b]|c]]", null],
    ["[[memo:x#a [b|c]]", { uid: "x", anchor: "a [b", alias: "c" }],
  ])("%s", (text, want) => {
    const links = parseMemoLinks(text);
    if (want === null) expect(links).toEqual([]);
    else expect(links).toEqual([{ ...want, raw: text, index: 0 }]);
  });

  it.each(["[[memo:-abc]]", "[[memo:abc-]]", "[[memo:abc def]]", "[[memo:笔记]]", "[[memo:a_b]]", "[[memo:x", "[[memo:a\n]]", "[[memo:a|x\ny]]"])(
    "%s is plain text",
    (text) => {
      expect(parseMemoLinks(text)).toEqual([]);
      expect(parseTitleLinks(text)).toEqual([]);
    },
  );

  it("reports offsets in UTF-16 units and excludes the embed's '!' from raw", () => {
    const text = "😀 see ![[memo:a|b]] and [[memo:c]]";
    const links = parseMemoLinks(text);
    expect(links.map((l) => [l.index, l.raw])).toEqual([
      [text.indexOf("[[memo:a"), "[[memo:a|b]]"],
      [text.indexOf("[[memo:c"), "[[memo:c]]"],
    ]);
  });

  it("a backslash does not escape a link", () => {
    expect(parseMemoLinks("\\[[memo:a]]")).toHaveLength(1);
  });
});

describe("title links and placeholders", () => {
  it.each([
    ["[[new:]]", "new:", ""],
    ["[[new:new:Foo]]", "new:Foo", ""],
    ["[[ new:Foo]]", " new:Foo", ""],
    ["[[Foo|]]", "Foo", ""],
    ["[[[x]]", "[x", ""],
    ["[[笔记]]", "笔记", ""],
    ["[[a[b]]", "a[b", ""],
    ["[[MEMO:abc]]", "MEMO:abc", ""],
    ["[[Foo| F ]]", "Foo", "F"],
  ])("%s has title %j", (text, title, alias) => {
    expect(parseTitleLinks(text)).toEqual([{ title, alias, raw: text, index: 0 }]);
  });

  it("stops at the first ']]' so a third ']' stays text", () => {
    expect(parseTitleLinks("[[a]]]")).toEqual([{ title: "a", alias: "", raw: "[[a]]", index: 0 }]);
  });

  it.each(["[[memo:a b]]", "[[board:x]]", "[[  ]]", "[[|x]]", "[[\n]]"])("%s is no title link", (text) => {
    expect(parseTitleLinks(text)).toEqual([]);
  });

  it.each([
    ["[[ |x]]", "x"],
    ["[[|a|b]]", "a|b"],
  ])("%s is a placeholder", (text, alias) => {
    expect(parsePlaceholderLinks(text)).toEqual([{ alias, raw: text, index: 0 }]);
  });

  it("[[|  ]] is plain text", () => {
    expect(parsePlaceholderLinks("[[|  ]]")).toEqual([]);
  });
});

describe("embeds", () => {
  it("recognises a memo embed alone in its block, leading and trailing line breaks included", () => {
    expect(parseMemoEmbed("\n  ![[memo:a1#^b2|Plan]]  \n")).toEqual({ uid: "a1", anchor: "^b2", alias: "Plan" });
    expect(parseMemoEmbed("x ![[memo:a1]]")).toBeNull();
    expect(parseMemoEmbed("[[memo:a1]]")).toBeNull();
    expect(parseMemoEmbed("![[memo:a1]]\n![[memo:b]]")).toBeNull();
  });

  it("recognises a board embed and nothing without the '!'", () => {
    expect(parseBoardEmbed(" ![[board:b-1]] ")).toEqual({ uid: "b-1" });
    expect(parseBoardEmbed("[[board:b1]]")).toBeNull();
    expect(parseBoardEmbed("![[board:b1|x]]")).toBeNull();
  });
});

describe("code masking", () => {
  it("keeps offsets and line structure, masks backtick spans but not tilde fences", () => {
    const text = "a `[[memo:x]]` b\n```\n[[memo:y]]\n```\n~~~\n[[memo:z]]\n~~~";
    const masked = maskCodeSpans(text);
    expect(masked).toHaveLength(text.length);
    expect(masked.split("\n").length).toBe(text.split("\n").length);
    expect(uniqueMemoLinks(text).map((l) => l.uid)).toEqual(["z"]);
  });

  it("three-backtick spans are found anywhere in a line, lazily", () => {
    expect(maskCodeSpans("x```a```y```b```z")).toBe("x       y       z");
  });

  it("an empty backtick pair counts as a span", () => {
    expect(maskCodeSpans("``")).toBe("  ");
  });
});

describe("link queries", () => {
  it("uniqueMemoLinks keeps the first of each uid#anchor", () => {
    const links = uniqueMemoLinks("[[memo:a|x]] [[memo:a|y]] [[memo:a#^b1]]");
    expect(links.map((l) => [l.uid, l.anchor, l.alias])).toEqual([
      ["a", "", "x"],
      ["a", "^b1", ""],
    ]);
    expect(uniqueMemoLinks("")).toEqual([]);
  });

  it("memoLinkContexts returns linking paragraphs, cut by code points", () => {
    const long = "😀".repeat(250) + " [[memo:t]]";
    const text = `intro\n\n${long}\n\nno link\n\n [[memo:t|x]] again \n\n[[memo:u]]`;
    const contexts = memoLinkContexts(text, "t");
    expect(contexts).toHaveLength(2);
    expect(contexts[0]).toBe("😀".repeat(200) + "…");
    expect(contexts[1]).toBe("[[memo:t|x]] again");
    expect(memoLinkContexts(text, "t", 1)).toHaveLength(1);
  });

  it.each([
    ["#project plan", "project", -1],
    ["#project plan project", "project", 14],
    ["see [[memo:a|project]] project", "project", 23],
    ["`project` project", "project", 10],
    ["#my-project/x project", "project", 14],
    ["anything", "", -1],
    ["a 😀project", "project", 4],
  ])("findUnlinkedMention(%j, %j) = %i", (text, term, want) => {
    expect(findUnlinkedMention(text, term)).toBe(want);
  });
});

describe("builders", () => {
  it.each([
    [buildMemoLink("a", " x|y] "), "[[memo:a|xy]]"],
    [buildMemoLink("a", " \n "), "[[memo:a]]"],
    [buildBlockRefLink("a", "^b1", "x".repeat(45)), `[[memo:a#^b1|${"x".repeat(40)}]]`],
    [buildBlockRefLink("a", "^b1", ""), "[[memo:a#^b1]]"],
    [buildBlockRefLink("a", "^b1", "😀".repeat(41)), `[[memo:a#^b1|${"😀".repeat(40)}]]`],
    [buildPlaceholderLink("[x]"), "[[|[x]]"],
    [buildPlaceholderLink("]|"), "[[]]"],
    [titleLink(" [a|b] "), "[[ab]]"],
    [titleLink("[]"), ""],
    [newTitleLink("Foo\nBar"), "[[new:FooBar]]"],
    [newTitleLink("  [] "), "[]"],
    [newTitleLinkWithAlias("T", "a|b"), "[[new:T|a|b]]"],
    [newTitleLinkWithAlias("T", " "), "[[new:T]]"],
    [newTitleLinkWithAlias("", "Alias"), "[[new:Alias]]"],
  ])("%s", (got, want) => {
    expect(got).toBe(want);
  });
});

describe("link rewriting", () => {
  it("resolveTitleLinks matches both forms exactly and case-sensitively", () => {
    expect(resolveTitleLinks("[[Foo]] and [[new:Foo|F]]", "Foo", "x1")).toBe("[[memo:x1]] and [[memo:x1|F]]");
    expect(resolveTitleLinks("[[foo]] `[[Foo]]`", "Foo", "x1")).toBe("[[foo]] `[[Foo]]`");
    expect(resolveTitleLinks("[[ Fo|o ]]", "Fo", "x1")).toBe("[[memo:x1|o]]");
  });

  it("retargetMemoLinks replaces whole uids only, outside code", () => {
    const text = "[[memo:ab]] [[memo:abc]] [[memo:ab#^x]] [[memo:ab|y]] `[[memo:ab]]`";
    expect(retargetMemoLinks(text, "ab", "z9")).toBe("[[memo:z9]] [[memo:abc]] [[memo:z9#^x]] [[memo:z9|y]] `[[memo:ab]]`");
    expect(retargetMemoLinks(text, "ab", "ab")).toBe(text);
    expect(retargetMemoLinks(text, "", "x")).toBe(text);
    expect(retargetMemoLinks("[[memo:a.b]]", "a.b", "c")).toBe("[[memo:c]]");
  });

  it("replaceMemoLinksWithAliases keeps the embed '!' and resolves links formed by a replacement", () => {
    expect(replaceMemoLinksWithAliases("see ![[memo:a|Plan]]")).toBe("see !Plan");
    expect(replaceMemoLinksWithAliases("[[memo:a]] x `[[memo:b|B]]`")).toBe(" x `[[memo:b|B]]`");
    expect(replaceMemoLinksWithAliases("[[memo:a|[[memo:b|Deep]]]]")).toBe("Deep");
    expect(replaceMemoLinksWithAliases(undefined)).toBe("");
    const plain = "no links here";
    expect(replaceMemoLinksWithAliases(plain)).toBe(plain);
  });

  it("memoPlainText collapses whitespace", () => {
    expect(memoPlainText("  a\n\n[[memo:x|b]]\tc ")).toBe("a b c");
  });

  it("stripMemoLinks follows the spacing rules", () => {
    expect(stripMemoLinks("[[memo:a]] intro\nword [[memo:b]] end")).toBe("intro\nword end");
    expect(stripMemoLinks("a\n\n[[memo:x]]\n\n\nb")).toBe("a\n\nb");
    expect(stripMemoLinks("x `[[memo:a]]` [[memo:b]] y")).toBe("x `[[memo:a]]` y");
    expect(stripMemoLinks("`c`[[memo:b]] y")).toBe("`c` y");
    expect(stripMemoLinks("end [[memo:b]]  \nnext")).toBe("end\nnext");
  });
});
