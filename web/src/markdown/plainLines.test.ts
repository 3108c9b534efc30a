import { describe, expect, it } from "vitest";
import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";
import { MIN_JOINED_LINES, joinPlainLines } from "./plainLines";
import { MEMO_SYNTAX, parseMarkdown } from "./parse";

const grammar = {
  extensions: [gfm(), ...(MEMO_SYNTAX.extensions ?? [])],
  mdastExtensions: [gfmFromMarkdown(), ...(MEMO_SYNTAX.mdastExtensions ?? [])],
};
const parse = (text: string) => fromMarkdown(text, grammar);
const lines = (line: string, n = MIN_JOINED_LINES) => Array.from({ length: n }, (_, i) => `${line}${i}`).join("\n");

describe("joinPlainLines", () => {
  // [text, how many line breaks are swapped]
  const cases: Array<[string, number]> = [
    [lines("line") + "\n", MIN_JOINED_LINES - 1],
    [lines("line"), MIN_JOINED_LINES - 1],
    [lines("line", MIN_JOINED_LINES - 1), 0],
    [`# Title\n\n${lines("Ünïcode wörds, \"quoted\" it's - fine?! ")}\n\n## After\n\n*x*`, MIN_JOINED_LINES - 1],
    [`*open\n\n${lines("a")}\n\nclose*`, MIN_JOINED_LINES - 1],
    // Lines that belong to a paragraph with syntax around them stay.
    [`*open\n${lines("a")}\nclose*`, 0],
    [`text:\n${lines("a")}`, 0],
    [`text\n${lines("a")}`, MIN_JOINED_LINES],
    [`${lines("a")}\n[label]: /u`, 0],
    [`${lines("a")}\n| x |\n|---|`, 0],
    // Inside blocks that keep their text as it stands.
    ["```\n\n" + lines("code") + "\n\n```", MIN_JOINED_LINES - 1],
    ["<!--\n\n" + lines("html") + "\n\n-->", MIN_JOINED_LINES - 1],
    ["$$\n\n" + lines("math") + "\n\n$$", MIN_JOINED_LINES - 1],
    // After containers, and lines that are not plain.
    ["- item\n\n" + lines("b") + "\n\n> quote\n\n" + lines("c"), 2 * (MIN_JOINED_LINES - 1)],
    ["- item\n\n" + lines("  b"), 0],
    [lines("hard break").replace(/\n/g, "  \n"), 0],
    [lines("backslash break").replace(/\n/g, "\\\n"), 0],
    [lines("dot www.a.b"), 0],
    [lines("mail a@b"), 0],
    [lines("tab\tx"), 0],
    [lines("1 digit first").replace(/^/gm, "1"), 0],
    [lines("cr").replace(/\n/g, "\r\n"), 0],
    [lines("lone cr").replace(/\n/g, "\r"), 0],
    [`${lines("mixed")}\r\nend\n\n${lines("after")}`, MIN_JOINED_LINES - 1],
  ];

  it.each(cases)("gives the tree of the text itself: %j", (text, swaps) => {
    const joined = joinPlainLines(text);
    if (swaps === 0) {
      expect(joined).toBeNull();
      return;
    }
    expect(joined!.text.length).toBe(text.length);
    let swapped = 0;
    for (let i = 0; i < text.length; i++) if (joined!.text[i] !== text[i]) swapped++;
    expect(swapped).toBe(swaps);
    const tree = parse(joined!.text);
    joined!.restore(tree);
    expect(tree).toEqual(parse(text));
  });

  it("uses a stand-in the text does not hold, and none when all are taken", () => {
    const text = `\u2007 x\n\n${lines("a")}`;
    const joined = joinPlainLines(text)!;
    expect(joined.text).not.toContain("\u2007\u2007");
    const tree = parse(joined.text);
    joined.restore(tree);
    expect(tree).toEqual(parse(text));
    expect(joinPlainLines("\u2007\u2008\u200A\u205F\u3000\u1680\n\n" + lines("a"))).toBeNull();
  });

  it("a long memo of short lines parses as the same tree through the memo parse", () => {
    const text = `Intro with *emphasis*\n\n${"line\n".repeat(3000)}\n- [ ] task\n\n${"word word\n".repeat(500)}`;
    const tree = parseMarkdown(text, MEMO_SYNTAX);
    expect(tree).toEqual(parse(text));
  });
});
