import fc from "fast-check";
import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";
import { describe, expect, it } from "vitest";
import type { Grammar } from "./blocks";
import { BLOCKWISE_MIN_LENGTH } from "./blocks";
import { MEMO_SYNTAX, parseMarkdown } from "./parse";
import { cutPlainNotes } from "./plainNotes";

const GFM: Grammar = { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] };
const MEMO: Grammar = { extensions: [gfm(), ...MEMO_SYNTAX.extensions!], mdastExtensions: [gfmFromMarkdown(), ...MEMO_SYNTAX.mdastExtensions!] };

// Footnotes are built apart only in long texts: each case is read with this before or after it.
const FILLER = "Filler paragraph with a few words in it.\n\n".repeat(Math.ceil(BLOCKWISE_MIN_LENGTH / 40));
const PLACES: Array<[string, (text: string) => string]> = [
  ["after a long text", (text) => FILLER + text],
  ["before a long text", (text) => text + "\n\n" + FILLER],
];

/** Both grammars' trees equal the library's own parse of the whole text. */
function expectLibraryTree(text: string): void {
  expect(parseMarkdown(text, MEMO_SYNTAX)).toStrictEqual(fromMarkdown(text, MEMO));
  expect(parseMarkdown(text)).toStrictEqual(fromMarkdown(text, GFM));
}

// [name, text, labels of the lines built without the parser (those that stay are left to it)]
const CASES: Array<[string, string, string[]]> = [
  ["calls and definitions between blank lines", "Text[^1]\n\n[^1]: note 1\n\nText[^2]\n\n[^2]: note 2\n\n", ["1", "2"]],
  ["definitions one under another", "[^a]: one\n[^b]: two\n[^c]: three\n\nx[^a][^b][^c]", ["A", "B", "C"]],
  ["labels matched without case", "[^Note]: upper\n\ncall [^note] and [^NOTE]\n\n[^ẞ]: sharp\n\nx[^ss] y[^ß]", ["NOTE", "SS"]],
  ["a label defined twice", "[^n]: first\n\n[^N]: second\n\nx[^n]", ["N", "N"]],
  ["a definition interrupting a paragraph", "para\n[^a]: interrupts\n\nx[^a]", []],
  ["a lazy continuation line", "[^a]: note\nlazy line\n\nx[^a]", []],
  ["an indented continuation", "[^a]: note\n\n    more of it\n\nx[^a]", []],
  ["a tab-indented continuation", "[^a]: note\n\n\tmore of it\n\nx[^a]", []],
  ["a line indented less than a continuation", "[^a]: note\n\n  two spaces\n\nx[^a]", []],
  ["a definition in a list item", "- item\n  [^a]: in the item\n\nx[^a]", []],
  ["a definition between two lists", "- one\n\n[^a]: between\n\n- two\n\n  still two[^a]", ["A"]],
  ["a definition in a quote", "> [^a]: quoted\n\nx[^a]", []],
  ["a definition after a quote", "> quote\n\n[^a]: after the quote\n\n> again[^a]", ["A"]],
  ["what looks like a definition in a fence", "```\n\n[^a]: code\n\n```\n\nx[^a]", ["A"]],
  ["in an unclosed fence of a list item", "- ```\n\n[^a]: code\n\nafter[^a]", ["A"]],
  ["in an HTML comment", "<!--\n\n[^a]: comment\n\n-->\n\nx[^a]", ["A"]],
  ["in an HTML comment that the line would close", "<!--\n\n[^a]: end --> here\n\nx[^a]", ["A"]],
  ["in a math block", "$$\n\n[^a]: tex\n\n$$\n\nx[^a]", ["A"]],
  ["text with syntax", "[^a]: *em* and `code`\n\n[^b]: see www.example.com\n\n[^c]: mail a@b.co\n\n[^d]: see [^e]\n\n[^e]: plain\n\nx[^a][^b][^c][^d]", ["E"]],
  ["text that starts a block", "[^a]: 1. list\n\n[^b]: # heading\n\n[^c]: > quote\n\n[^d]:\n\nx[^a][^b][^c][^d]", []],
  ["labels with escapes, references or blanks", "[^a\\*b]: escaped\n\n[^&amp;]: reference\n\n[^ a]: blank\n\nx[^a\\*b][^&amp;][^ a]", []],
  ["spaces and tabs around the text", "[^a]: trailing  \n\n[^b]:\ttab\n\n[^c]:no space\n\n[^d]:    spaced\n\nx[^a][^b][^c][^d]", ["C", "D"]],
  ["punctuation and other scripts", "[^p]: Ende. Siehe (S. 3), «so»; 50 % = ok?!\n\n[^q]: 注释：见第3页。\n\nx[^p][^q]", ["P", "Q"]],
  ["line endings", "x[^a]\r\n\r\n[^a]: crlf note\r\n\r\n[^b]: cr note\r\rend[^b]\r[^c]: last", ["A", "B"]],
  ["trailing blank lines", "x[^a]\n\n[^a]: at the end\n   \n\n", ["A"]],
  ["the text's last line", "x[^a]\n\n[^a]: at the end", ["A"]],
  ["followed by a setext underline or a rule", "[^a]: note\n---\n\n[^b]: note\n***\n\nx[^a][^b]", []],
  ["frontmatter before", "---\ntitle: x\n---\n\n[^a]: note\n\nx[^a]", ["A"]],
  ["after a paragraph read lazily into a list", "- item\nText[^a]\n\n[^a]: note\n\n- more", ["A"]],
  ["after text in a fence", "```\nText\n\n[^a]: code\n\n```\n\nx[^a]", ["A"]],
  ["after text in a math block", "$$\nText\n\n[^a]: tex\n\n$$\n\nx[^a]", ["A"]],
  ["after indented code and text", "    code\nText\n\n[^a]: note\n\n    more", []],
  ["a definition that is never called", "[^unused]: nobody calls\n\n[^x]: called\n\nx[^x] and [^missing]", ["UNUSED", "X"]],
];

describe("plain footnote definitions", () => {
  it.each(CASES)("%s: takes the lines it can build", (_name, text, labels) => {
    expect(cutPlainNotes(text)?.labels ?? []).toEqual(labels);
  });

  describe.each(PLACES)("%s", (_place, place) => {
    it.each(CASES)("%s: the library's tree", (_name, text) => {
      expectLibraryTree(place(text));
    });
  });

  it("gives the library's tree on generated footnote-heavy texts", { timeout: 120_000 }, () => {
    const block = fc.constantFrom(
      "[^a]: note a",
      "[^A]: upper a",
      "[^b]: second note",
      "[^long-label_1]: Ende. Siehe (S. 3)",
      "[^c]: with *emphasis*",
      "[^d]: 1. list",
      "[^e]:",
      "[^f]:   spaced note",
      "[^g]: www.example.com",
      "[^h]:\ttab",
      "[^i]: trailing ",
      "[^ j]: bad label",
      "[^a\\*b]: escaped",
      "[^k]:plain",
      "[^l]: see [^a]",
      "    indented continuation",
      "\tindented by a tab",
      "  two spaces",
      "lazy continuation",
      "Text[^a] and[^b] and [^missing] and [^long-label_1]",
      "- item[^a]",
      "  - nested [^k]",
      "> quote [^b]",
      "> [^q]: in a quote",
      "```",
      "~~~",
      "$$",
      "<!--",
      "end -->",
      "<div>",
      "| x [^a] |\n|---|",
      "# heading [^f]",
      "---",
      "***",
      "[link]: /url",
      "",
    );
    const sep = fc.constantFrom("\n", "\n\n", "\r\n", "\r\n\r\n", "\r\r", "\n \n\n", "\n\n\n");
    const doc = fc
      .tuple(fc.array(fc.tuple(block, sep), { maxLength: 30 }), fc.constantFrom(...PLACES.map(([, place]) => place)), fc.constantFrom(1, 8))
      .map(([parts, place, times]) => place(parts.map(([b, s]) => b + s).join("").repeat(times)));
    fc.assert(
      fc.property(doc, (text) => {
        expectLibraryTree(text);
      }),
      { numRuns: Number(process.env.NOTES_RUNS ?? 300), seed: 19 },
    );
  });

  it("gives the library's tree on generated texts of paragraphs and footnotes", { timeout: 120_000 }, () => {
    // Mostly lines that start with a letter, where definitions are cut in the cheapest way, and the blocks
    // that can hold such lines.
    const block = fc.constantFrom(
      "Text[^a] here",
      "Plain words",
      "[^a]: note a",
      "[^b]: note b",
      "[^c]: *not plain*",
      "- item",
      "> quote",
      "```",
      "$$",
      "<!--",
      "    code",
      "| a |\n|---|",
      "# Heading",
    );
    const sep = fc.constantFrom("\n", "\n\n", "\n\n\n", "\r\n\r\n");
    const doc = fc
      .tuple(fc.array(fc.tuple(block, sep), { maxLength: 30 }), fc.constantFrom(...PLACES.map(([, place]) => place)))
      .map(([parts, place]) => place(parts.map(([b, s]) => b + s).join("")));
    fc.assert(
      fc.property(doc, (text) => {
        expectLibraryTree(text);
      }),
      { numRuns: Number(process.env.NOTES_RUNS ?? 300), seed: 23 },
    );
  });
});
