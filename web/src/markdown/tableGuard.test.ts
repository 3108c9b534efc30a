import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";
import type { Effects, State, TokenizeContext } from "micromark-util-types";
import { guardTables, parseGuarded } from "./tableGuard";

const plain = { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] };
const guarded = { extensions: [guardTables(gfm())], mdastExtensions: [gfmFromMarkdown()] };

/** The guarded parse gives the very tree of the library's own, positions included. */
const same = (text: string) => expect(parseGuarded(text, guarded)).toEqual(fromMarkdown(text, plain));

describe("the table head-row guard", () => {
  it.each([
    ["a table", "| a | b |\n| --- | :-: |\n| 1 | 2 |"],
    ["without outer pipes", "a | b\n--- | ---\n1 | 2\ntext after"],
    ["interrupting a paragraph", "para\nmore\n| a |\n| - |\n| 1 |"],
    ["in a block quote", "> | a |\n> | - |\n> | 1 |"],
    ["in nested quotes and a list", "> - x\n>   | a | b |\n>   |---|---|\n>   | 1 | 2 |"],
    ["in a list item", "- | a |\n  | - |\n  | 1 |"],
    ["with a lazy delimiter row", "> | a |\n| - |"],
    ["with a new item on the next line", "- a | b\n- --- | ---"],
    ["with tabs and colons", "a\t|\tb\n:--\t|\t--:"],
    ["with CR LF and lone CR", "| a |\r\n| - |\r\n| 1 |\r| 2 |\rtext"],
    ["a one-cell head without pipes", "a\n-|-\nb"],
    ["a delimiter of colons only", "| a |\n| : |"],
    ["escaped pipes", "a \\| b\n--- | ---"],
    ["long lines that are no table", "> ".repeat(200) + "\n" + "*a ".repeat(300) + "\nx | y\nnot a delimiter"],
    ["a setext-like line", "a | b\n---"],
    ["a table inside a footnote definition", "x[^1]\n\n[^1]: | a |\n    | - |\n    | 1 |"],
  ])("reads %s as the library does", (_name, text) => {
    same(text);
  });

  it("reads any text of table characters as the library does", () => {
    const piece = fc.constantFrom("|", "-", ":", " ", "\t", ">", "a", "\\", "\n", "\r\n", "\r", "- ", "1. ", "  ", "*", "[^1]: ", "`");
    fc.assert(
      fc.property(fc.array(piece, { maxLength: 60 }), (pieces) => {
        same(pieces.join(""));
      }),
      { numRuns: 400 },
    );
  });

  it("lets the table read a line only when the next line may be a delimiter row", () => {
    const seen: number[] = [];
    const probe = {
      flow: {
        null: [
          {
            name: "table",
            tokenize(this: TokenizeContext, _effects: Effects, _ok: State, nok: State): State {
              return (code) => {
                seen.push(this.now().line);
                return nok(code);
              };
            },
          },
        ],
      },
    };
    parseGuarded("a b c\nx | y\n> --|:-\nlast", { extensions: [guardTables(probe)], mdastExtensions: [] });
    expect(seen).toEqual([2]);
  });

  it("leaves a parse outside the guarded call untouched", () => {
    const text = "| a |\n| - |";
    expect(fromMarkdown(text, guarded)).toEqual(fromMarkdown(text, plain));
  });
});
