// The table model as text in, text out.
import { describe, expect, it } from "vitest";
import {
  applyTableAction,
  cellEdit,
  cellRangesOfLine,
  escapeCell,
  fillLabel,
  moveTablePart,
  newTable,
  parseTable,
  serializeTable,
  splitRow,
  tableHtml,
  tableInsertion,
  type TableAction,
} from "./model";

describe("parsing", () => {
  it("reads the header, the alignments and the rows", () => {
    expect(parseTable("| a | b | c |\n| :-: | --: | :-- |\n| 1 | 2 | 3 |")).toEqual({
      header: ["a", "b", "c"],
      aligns: ["center", "right", "left"],
      rows: [["1", "2", "3"]],
    });
  });

  it.each([
    ["one line", "| a |"],
    ["a delimiter cell that is not dashes", "| a | b |\n| --- | x |"],
    ["header and delimiter counts differ", "| a | b |\n| --- |"],
    ["a body row longer than the header", "| a |\n| --- |\n| 1 | 2 |"],
  ])("gives no model for %s", (_name, src) => {
    expect(parseTable(src)).toBeNull();
  });

  it("pads short rows, skips blank lines, reads a pipe-less line as one cell and reads CRLF", () => {
    expect(parseTable("a | b\r\n--- | ---\r\n| 1 |\r\n\r\nplain")).toEqual({
      header: ["a", "b"],
      aligns: ["left", "left"],
      rows: [
        ["1", ""],
        ["plain", ""],
      ],
    });
  });

  it("unescapes only a backslash before a backslash or a pipe", () => {
    expect(splitRow("| a\\|b | c\\\\d | \\*e\\* |")).toEqual(["a|b", "c\\d", "\\*e\\*"]);
    // an escaped pipe at the end does not close the row
    expect(splitRow("| a | b\\|")).toEqual(["a", "b|"]);
  });
});

describe("writing", () => {
  it("serialises rows, alignment tokens and escapes", () => {
    const src = serializeTable({ header: ["a|b", "c"], aligns: ["center", "right"], rows: [["x\ny", ""]] });
    expect(src).toBe("| a\\|b | c |\n| :---: | ---: |\n| x y |  |");
  });

  it.each([
    ["\\*", "\\*"],
    ["a\\", "a\\\\"],
    ["a\\\\b", "a\\\\\\b"],
    ["a\\|", "a\\\\\\|"],
    ["|", "\\|"],
  ])("escapes %j as %j and reads it back", (text, escaped) => {
    expect(escapeCell(text)).toBe(escaped);
    expect(splitRow(`| ${escaped} |`)).toEqual([text]);
  });

  it("keeps escapes through a structural round trip", () => {
    const src = "| a | b |\n| --- | --- |\n| \\*x\\* | 1\\|2 |";
    const model = parseTable(src)!;
    expect(serializeTable(model)).toBe(src);
    const moved = applyTableAction(model, "col-move-right", { row: 0, col: 0 })!;
    expect(serializeTable(moved.model)).toBe("| b | a |\n| --- | --- |\n| 1\\|2 | \\*x\\* |");
  });

  it("makes new tables of Header cells with floored sizes of at least one", () => {
    expect(serializeTable(newTable(3, 2))).toBe("| Header | Header |\n| --- | --- |\n|  |  |\n|  |  |");
    expect(newTable(0.5, -1)).toEqual({ header: ["Header"], aligns: ["left"], rows: [] });
  });

  it("renders the HTML form with alignments and escaped text", () => {
    expect(tableHtml({ header: ["<a>"], aligns: ["center"], rows: [["\"&\""]] })).toBe(
      '<table><thead><tr><th style="text-align:center">&lt;a&gt;</th></tr></thead><tbody><tr><td style="text-align:center">&quot;&amp;&quot;</td></tr></tbody></table>',
    );
    expect(tableHtml({ header: ["h"], aligns: ["left"], rows: [] })).not.toContain("tbody");
  });
});

describe("cell edits in a source line", () => {
  it("finds the raw and text ranges after the indentation", () => {
    const line = "  | ab |  c|";
    const cells = cellRangesOfLine(line);
    expect(cells.map((c) => line.slice(c.rawFrom, c.rawTo))).toEqual([" ab ", "  c"]);
    expect(cells.map((c) => line.slice(c.textFrom, c.textTo))).toEqual(["ab", "c"]);
  });

  const apply = (line: string, e: { from: number; to: number; insert: string } | null) =>
    e ? line.slice(0, e.from) + e.insert + line.slice(e.to) : null;

  it.each([
    ["replaces one cell", "| a | b |", 1, "x|y", ["a", "b"], "| a | x\\|y |"],
    ["keeps a typed escape", "| a | b |", 0, "\\*", ["a", "b"], "| \\* | b |"],
    ["writes nothing when the cell already reads so", "| a | b |", 1, "b", ["a", "b"], null],
    ["appends missing cells to a closed short row", "| a |", 2, "z", ["a", "", ""], "| a |  | z |"],
    ["appends missing cells to an open short row", "| a", 1, "z", ["a", ""], "| a | z |"],
    ["writes nothing for a pipe-less line at column 0", "plain", 0, "q", ["plain", ""], null],
  ])("%s", (_name, line, col, text, row, expected) => {
    expect(apply(line, cellEdit(line, col, text, row))).toBe(expected);
  });
});

describe("structural actions", () => {
  const base = () => parseTable("| a | b |\n| --- | :-: |\n| 1 | 2 |\n| 3 | 4 |")!;
  const run = (action: TableAction, row: number, col: number) => {
    const r = applyTableAction(base(), action, { row, col })!;
    return { text: serializeTable(r.model), focus: r.focus, flash: r.flash };
  };

  it.each<[TableAction, number, number, string, { row: number; col: number }, number | undefined]>([
    ["row-above", -1, 1, "| a | b |\n| --- | :---: |\n|  |  |\n| 1 | 2 |\n| 3 | 4 |", { row: 0, col: 1 }, 0],
    ["row-below", 0, 0, "| a | b |\n| --- | :---: |\n| 1 | 2 |\n|  |  |\n| 3 | 4 |", { row: 1, col: 0 }, 1],
    ["row-delete", 1, 0, "| a | b |\n| --- | :---: |\n| 1 | 2 |", { row: 0, col: 0 }, undefined],
    ["row-move-down", 0, 1, "| a | b |\n| --- | :---: |\n| 3 | 4 |\n| 1 | 2 |", { row: 1, col: 1 }, undefined],
    ["col-right", 0, 1, "| a | b |  |\n| --- | :---: | :---: |\n| 1 | 2 |  |\n| 3 | 4 |  |", { row: 0, col: 2 }, undefined],
    ["append-col", 0, 1, "| a | b |  |\n| --- | :---: | --- |\n| 1 | 2 |  |\n| 3 | 4 |  |", { row: 0, col: 2 }, undefined],
    ["col-delete", 0, 1, "| a |\n| --- |\n| 1 |\n| 3 |", { row: 0, col: 0 }, undefined],
    ["align-right", 0, 0, "| a | b |\n| ---: | :---: |\n| 1 | 2 |\n| 3 | 4 |", { row: 0, col: 0 }, undefined],
    ["append-row", -1, 1, "| a | b |\n| --- | :---: |\n| 1 | 2 |\n| 3 | 4 |\n|  |  |", { row: 2, col: 1 }, 2],
  ])("%s at row %i, column %i", (action, row, col, text, focus, flash) => {
    expect(run(action, row, col)).toEqual({ text, focus, flash });
  });

  it("leaves the table as it is for disabled actions", () => {
    const src = serializeTable(base());
    expect(run("row-move-up", 0, 0).text).toBe(src);
    expect(run("row-delete", -1, 0).text).toBe(src);
    const one = parseTable("| a |\n| --- |")!;
    expect(serializeTable(applyTableAction(one, "col-delete", { row: -1, col: 0 })!.model)).toBe("| a |\n| --- |");
  });

  it("moves a row or column to a new index", () => {
    const m = parseTable("| a | b | c |\n| --- | --- | --- |\n| 1 | 2 | 3 |")!;
    expect(moveTablePart(m, "col", 0, 2).header).toEqual(["b", "c", "a"]);
    expect(moveTablePart(m, "col", 0, 2).rows[0]).toEqual(["2", "3", "1"]);
  });
});

describe("new table placement", () => {
  const table = "| Header |\n| --- |";
  it.each([
    ["mid-paragraph: blank lines on both sides", "before after", 7, null, null, "\n\n" + table + "\n\n", 4],
    ["at an empty line under a paragraph: one break before", "", 0, "para", null, "\n" + table, 3],
    ["at an empty line after a blank: nothing before", "", 0, "", "next", table + "\n", 2],
    ["at a line end with a following line", "text", 4, null, "next", "\n\n" + table + "\n", 4],
  ])("%s", (_name, line, col, prev, next, insert, caret) => {
    expect(tableInsertion(line, col, prev, next, table)).toEqual({ insert, caret });
  });
});

it("fills both placeholder forms and keeps unknown names", () => {
  expect(fillLabel("{{ rows }} × {{cols}} {n} {x}", { rows: 2, cols: 3, n: 1 })).toBe("2 × 3 1 {x}");
});
