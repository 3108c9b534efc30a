import { describe, expect, it } from "vitest";
import { reflowOcrLines, type OcrLine } from "./reflow";

/** A line of text at (x, y), w wide, of the usual height 0.03. */
const line = (text: string, y: number, w = 0.8, x = 0.1, h = 0.03): OcrLine => ({ text, x, y, w, h });

describe("reflowOcrLines", () => {
  it.each<[string, OcrLine[], string]>([
    ["nothing", [], ""],
    ["white space only", [line("   ", 0.1), line("\t\u3000", 0.2)], ""],
    ["one line without its trailing spaces", [line("Hello   ", 0.1)], "Hello"],
    ["a gap of 0.005 on a row: no space", [line("Hello", 0.1, 0.2), line("world", 0.1, 0.15, 0.305)], "Helloworld"],
    ["a gap of 0.1 on a row: one space", [line("Hello", 0.1, 0.2), line("world", 0.1, 0.15, 0.4)], "Hello world"],
    ["all heights 0 count as 0.03", [line("Hello", 0.1, 0.2, 0.1, 0), line("world", 0.1, 0.15, 0.305, 0)], "Helloworld"],
    ["a hyphen before a lowercase word joins it", [line("A long line of infor-", 0.1), line("mation is key", 0.14, 0.3)], "A long line of information is key"],
    ["a hyphen before a capital stays, with a space", [line("Die Nord-", 0.1), line("Ostsee ist ein Meer", 0.14)], "Die Nord- Ostsee ist ein Meer"],
    [
      "Chinese rows of one paragraph join without a space, Latin before Chinese too",
      [line("今天天气很好，我们用 Quorvale", 0.1), line("记笔记，一起去公园散步，", 0.14), line("然后回家。", 0.18, 0.3)],
      "今天天气很好，我们用 Quorvale记笔记，一起去公园散步，然后回家。",
    ],
    [
      "a row ending short of the widest starts a new paragraph",
      [
        line("The first paragraph starts here and", 0.1),
        line("ends here.", 0.14, 0.3),
        line("A second paragraph follows on the", 0.18),
        line("next row.", 0.22, 0.3),
      ],
      "The first paragraph starts here and ends here.\n\nA second paragraph follows on the next row.",
    ],
    [
      "list rows stay on lines of their paragraph; a list after a plain row starts one",
      [line("Shopping today:", 0.1, 0.3), line("1. Buy milk", 0.14, 0.3), line("2. Call Ann", 0.18, 0.3)],
      "Shopping today:\n\n1. Buy milk\n2. Call Ann",
    ],
    ["a gap over 1.2 × H parts even list rows", [line("1. Buy milk", 0.1, 0.3), line("2. Call Ann", 0.2, 0.3)], "1. Buy milk\n\n2. Call Ann"],
    [
      "a poem of short rows keeps its lines",
      [line("Roses are red,", 0.1, 0.25), line("Violets are blue,", 0.14, 0.3), line("Sugar is sweet,", 0.18, 0.24), line("And so are you.", 0.22, 0.22)],
      "Roses are red,\nViolets are blue,\nSugar is sweet,\nAnd so are you.",
    ],
    [
      "two columns are read left first",
      [line("The left column", 0.1, 0.4, 0.05), line("The right column", 0.1, 0.4, 0.55), line("goes on here.", 0.14, 0.4, 0.05), line("ends here.", 0.14, 0.4, 0.55)],
      "The left column goes on here.\n\nThe right column ends here.",
    ],
    [
      "a side with under 30 % of the lines is no column",
      [
        line("Right one", 0.1, 0.4, 0.55),
        line("Right two", 0.14, 0.4, 0.55),
        line("Right three", 0.18, 0.4, 0.55),
        line("Right four", 0.22, 0.4, 0.55),
        line("Note", 0.3, 0.1, 0.05),
      ],
      "Right one\n\nRight two\n\nRight three\n\nRight four\n\nNote",
    ],
  ])("%s", (_, lines, expected) => {
    expect(reflowOcrLines(lines)).toBe(expected);
  });

  it("reads rows by height whatever the input order, and each row left to right", () => {
    const lines = [line("second row", 0.14, 0.3, 0.5), line("row", 0.1, 0.2, 0.35), line("first", 0.1, 0.2, 0.1), line("The", 0.14, 0.2, 0.1)];
    expect(reflowOcrLines(lines)).toBe("first row\nThe second row");
  });
});
