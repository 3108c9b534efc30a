import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import fc from "fast-check";
import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";
import { describe, expect, it } from "vitest";
import { BLOCKWISE_MIN_LENGTH, cutCandidates, parseBlockwise, parsePieces, type Grammar } from "./blocks";
import { MEMO_SYNTAX, parseMarkdown } from "./parse";

const GRAMMARS: Array<[string, Grammar]> = [
  ["gfm", { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] }],
  ["memo", { extensions: [gfm(), ...MEMO_SYNTAX.extensions!], mdastExtensions: [gfmFromMarkdown(), ...MEMO_SYNTAX.mdastExtensions!] }],
];

// Each document has blank lines followed by first-column text, so that it is cut wherever allowed.
const DOCUMENTS: Array<[string, string]> = [
  ["paragraphs and headings", "# T\n\npara one\nline two\n\n## Sub\n\npara three"],
  ["frontmatter", "---\ntitle: x\n\nmore: y\n---\n\nbody\n\ntext"],
  ["frontmatter with CR LF", "---\r\ntitle: x\r\n\r\nmore: y\r\n---\r\n\r\nbody\r\n\r\ntext"],
  ["list across blank lines", "- a\n\n- b\n\n  still b\n\nafter\n\n1. one\n\n2. two\n\nend"],
  ["task list", "- [ ] open\n\n- [x] done\n\n  - [ ] sub\n\ntext\n\n* [X] star\n\nend"],
  ["fence with blank lines", "```js\nlet a;\n\nlet b;\n\n```\n\nafter\n\n~~~\n\nx\n\n~~~~\n\nlast"],
  ["unclosed fence", "para\n\n```\ncode\n\nstill code\n\nmore"],
  ["unclosed fence in a list item", "- ```\n  code\n\nafter\n\nend"],
  ["fence closed in a list item, then a top-level fence", "- ```\n  x\n  ```\n```\n\ninside\n\n```\n\nout"],
  ["math block", "$$\na\n\nb\n$$\n\nafter $x$\n\n$$\nopen\n\nnever closed"],
  ["indented code", "    code\n\n    more\n\n\ntext\n\n\tcode\n\nend"],
  ["block quotes and lazy lines", "> a\nlazy\n\n> b\n>\n> c\n\nd\n\n> - e\n\nf"],
  ["footnotes", "text[^1] and[^Note]\n\n[^1]: one\n\n    continued\n\nmiddle[^2]\n\n[^note]: later\n\nend[^missing]\n\n[^2]: two"],
  ["reference links", "see [a] and [B][] and [text][c] and [nope]\n\nmid\n\n[A]: /a\n\n> [b]: /b 'title'\n\nq\n\n[c]:\n  /c\n\nuse [C]"],
  ["labels over lines in a quote", "> see [foo\n> bar] here\n\nx\n\n[Foo Bar]: /u\n\n[ẞ] and [ss]\n\n[SS]: /s"],
  ["definitions only used before", "[x]\n\n[y][x]\n\n![img][x]\n\n[x]: /img.png"],
  ["what looks like a definition but is code", "[x] and [^y]\n\n```\n[x]: /in-code\n[^y]: in code\n```\n\nafter [x][^y]"],
  ["definition label over two lines", "[foo\nbar] here\n\nmid\n\n[Foo\nBar]: /u\n\n# [foo bar] heading\n\n| [foo bar] |\n|---|"],
  ["labels defined twice", "[a]: /first\n\n[a]\n\n[A]: /second\n\n[a]\n\n[^n]: one\n\n[^N]: two\n\nx[^n]"],
  ["labels used in headings and tables", "# [h] and [^f]\n\n| [h] | [^f] |\n|---|---|\n| [^f] | [h][] |\n\n[h]: /h\n\n[^f]: f"],
  ["tables", "| a | b |\n|---|---|\n| 1 | 2 |\n\n| c |\n|---|\n\ntext\n| d |\n|---|\n\nend"],
  ["html blocks", "<div>\n\nmd inside\n\n</div>\n\n<!-- comment\n\nstill comment\n\n-->\n\n<pre>\n\nx\n\n</pre>\n\nafter"],
  ["html comment never closed", "a\n\n<!--\n\nb\n\nc"],
  ["CRLF", "# T\r\n\r\n- [ ] a\r\n\r\n- b\r\n\r\ntext\r\n\r\n```\r\n\r\n```\r\n\r\nend"],
  ["lone CR", "a\r\rb\r\r- c\r\rd\n\ne\r\n\nf"],
  ["byte order mark inside", "a\n\n\uFEFFb\n\nc"],
  ["thematic breaks and setext", "a\n---\n\nb\n===\n\n***\n\nc\n\n___\n\nd"],
  ["trailing blank lines", "a\n\nb\n\n\n\n"],
  ["leading blank lines", "\n\n\na\n\nb"],
  ["tabs", "a\n\n\tb\n\n-\tc\n\nd\te\n\nf"],
];

const wholeParse = (text: string, g: Grammar) => fromMarkdown(text, g);

describe("parseBlockwise", () => {
  describe.each(GRAMMARS)("%s grammar", (_, grammar) => {
    it.each(DOCUMENTS)("%s: same tree as the whole parse", (_name, text) => {
      expect(parseBlockwise(text, grammar, 1)).toStrictEqual(wholeParse(text, grammar));
    });
  });

  it("cuts where the parser holds nothing open, and only there", () => {
    const g = GRAMMARS[1][1];
    const starts = (text: string) => parsePieces(text, g, 1).map((p) => p.start);
    const cases: Array<[string, string[]]> = [
      ["a\n\nb\n\nc", ["a", "b", "c"]],
      ["- a\n\n- b\n\nc", ["- a", "- b", "c"]],
      ["- a\n* b\n- ```\n- c\n  ```\n- d", ["- a", "* b", "- ```"]],
      ["```\n\nx\n\n```\n\nc", ["```", "c"]],
      ["para\n\n```\ncode\n\nmore", ["para", "```"]],
      ["$$\na\n\nb\n$$\n\nc", ["$$", "c"]],
      ["<!--\n\nb\n\n-->\n\nc", ["<!--", "c"]],
      ["- ```\n  x\n  ```\n```\n\ninside\n\n```\n\nout", ["- ```"]],
      ["<pre>\n\nin\n\n</pre>\n\nout", ["<pre>", "out"]],
      ["> a\n\nb\n\n    code\n\nc", ["> a", "b", "c"]],
      ["---\na\n\nb\n---\n\nc", ["---", "c"]],
      ["```\ncode\n```  \n\nafter\n\nhard  \n \t\n\nnext", ["```", "after", "hard  ", "next"]],
      ["a\r\rb\r\n\r\nc\n\nd\r\n\n- e\r\re", ["a", "b", "c", "d", "- e", "e"]],
    ];
    for (const [text, firstLines] of cases) {
      expect(starts(text).map((s) => text.slice(s).split(/\r\n|\r|\n/)[0]), text).toEqual(firstLines);
    }
  });

  it("offers no cut before a line that could continue what came before, and list items apart", () => {
    const text = "a\n\n  indented\n\n- item\n+ item\n\n* item\n\n3. item\n\n4)\n\n- - -\n\n\tcode\n\n\uFEFFx\n\n-x\n\n2026\n\n***\n\nok";
    const cuts = cutCandidates(text).map((c) => [text.slice(c.at).split("\n")[0], c.item]);
    expect(cuts).toEqual([
      ["- item", true],
      ["+ item", true],
      ["* item", true],
      ["3. item", true],
      ["-x", false],
      ["2026", false],
      ["***", false],
      ["ok", false],
    ]);
  });

  it("matches the whole parse on generated documents", { timeout: 120_000 }, () => {
    const block = fc.constantFrom(
      "para [a] [^n] [B][] ![i][a]",
      "- [ ] task",
      "- [x] done [a]",
      "* star",
      "+ plus",
      "- ```",
      "  ```",
      "  continued",
      "  - [ ] sub",
      "-",
      "1) paren",
      "10. ten",
      "> - quoted item",
      "- item\n  - nested",
      "1. one",
      "2) two",
      "3 three",
      "-x",
      "* * *",
      "  indented",
      "    code",
      "```",
      "~~~",
      "$$",
      "> quote [c\n> d]",
      "lazy line",
      "[a]: /a",
      "[^n]: note",
      "[^n]:",
      "[c d]: /cd",
      "| x | y |\n|---|---|",
      "| z |",
      "<div>",
      "<!--",
      "-->",
      "</div>",
      "# heading [a] [^n] [c d]",
      "| [a] | [^n] |\n|---|---|\n| [c d] | x |",
      "---",
      "***",
      "",
      "\t- tab",
    );
    const sep = fc.constantFrom("\n", "\n\n", "\r\n\r\n", "\r\r", "\n \n\n");
    const doc = fc.array(fc.tuple(block, sep), { maxLength: 24 }).map((parts) => parts.map(([b, s]) => b + s).join(""));
    for (const [, grammar] of GRAMMARS) {
      fc.assert(
        fc.property(doc, (text) => {
          expect(parseBlockwise(text, grammar, 1)).toStrictEqual(wholeParse(text, grammar));
        }),
        { numRuns: Number(process.env.BLOCKS_RUNS ?? 400), seed: 7 },
      );
    }
  });
});

/** README files of installed packages: real documents with HTML, tables, and links defined far from their use. */
function readmes(min: number, max: number, count: number): Array<[string, string]> {
  const root = resolve(__dirname, "../../../node_modules");
  const out: Array<[string, string]> = [];
  for (const pkg of readdirSync(root).sort()) {
    const dirs = pkg.startsWith("@") ? readdirSync(join(root, pkg)).map((p) => join(pkg, p)) : [pkg];
    for (const dir of dirs) {
      for (const name of [join(root, dir, "README.md"), join(root, dir, "readme.md")]) {
        try {
          const size = statSync(name).size;
          if (size >= min && size <= max) {
            out.push([dir, readFileSync(name, "utf8")]);
            break;
          }
        } catch {
          // no such file
        }
      }
      if (out.length === count) return out;
    }
  }
  return out;
}

describe("parseBlockwise on real documents", () => {
  const files = readmes(4_000, 24_000, 40);

  it("gives the whole parse's tree for each", { timeout: 300_000 }, () => {
    expect(files.length).toBeGreaterThan(20);
    const g = GRAMMARS[1][1];
    for (const [name, text] of files) {
      expect([name, parseBlockwise(text, g, 1)]).toStrictEqual([name, wholeParse(text, g)]);
    }
  });
});

describe("parseMarkdown on long texts", () => {
  it("gives the whole parse's tree", { timeout: 60_000 }, () => {
    const unit = "# Day\n\n- [ ] call[^1] ⏫ 📅 2026-03-01\n  - [x] sub\n\n> quote\n\n```\ncode\n\n```\n\n[^1]: note\n\ntext [ref]\n\n";
    const text = unit.repeat(Math.ceil((BLOCKWISE_MIN_LENGTH * 1.5) / unit.length)) + "[ref]: /r\n";
    expect(parsePieces(text, GRAMMARS[1][1]).length).toBeGreaterThan(1);
    expect(parseMarkdown(text, MEMO_SYNTAX)).toStrictEqual(wholeParse(text, GRAMMARS[1][1]));
    expect(parseMarkdown(text)).toStrictEqual(wholeParse(text, GRAMMARS[0][1]));
  });
});
