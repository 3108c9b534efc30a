// Tables as grids in a real editor: typing writes one cell of the source, keys move between cells, structural
// actions and the size picker rebuild the source.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { stopHarness } from "./harness";
import { mount, openEditorPage, settle, type EditorPage } from "./editor-driver";

let ep: EditorPage;
beforeAll(async () => {
  ep = await openEditorPage();
});
afterAll(async () => {
  await ep.close();
  await stopHarness();
});

const TABLE = "| a | b |\n| --- | --- |\n| 1 | 2 |";

const text = () => ep.page.evaluate(() => window.ed.text());
const cell = (row: number, col: number) => `.cm-md-table-widget [data-cell][data-row="${row}"][data-col="${col}"]`;
const focused = () =>
  ep.page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return el?.dataset.cell !== undefined ? `${el!.dataset.row},${el!.dataset.col}` : (el?.className ?? null);
  });

async function clickCellEnd(row: number, col: number): Promise<void> {
  await ep.page.click(cell(row, col));
  await ep.page.keyboard.press("End");
}

describe("drawing", () => {
  it("draws a parsed top-level table as a grid with aligned cells and grips", async () => {
    await mount(ep.page, "| a | b |\n| :-: | --: |\n| 1 |\n\nend‸");
    const info = await ep.page.evaluate(() => {
      const w = document.querySelector<HTMLElement>(".cm-md-table-widget")!;
      const cells = Array.from(w.querySelectorAll<HTMLElement>("[data-cell]"));
      return {
        gap: w.dataset.gapAbove,
        texts: cells.map((c) => c.innerText.replace(/\u200b/g, "")),
        aligns: cells.map((c) => c.style.textAlign),
        rowGrips: w.querySelectorAll(".cm-md-row-grip").length,
        colGrips: w.querySelectorAll(".cm-md-col-grip").length,
        strips: Array.from(w.querySelectorAll<HTMLElement>(".cm-md-table-strip [data-table-action]")).map((b) => b.dataset.tableAction),
      };
    });
    expect(info).toEqual({
      gap: "doc-start",
      texts: ["a", "b", "1", ""],
      aligns: ["center", "right", "center", "right"],
      rowGrips: 1,
      colGrips: 2,
      strips: ["append-row", "append-col"],
    });
  });

  it.each([
    ["a body row longer than the header", "| a |\n| --- |\n| 1 | 2 |\n\nx‸"],
    ["a table inside a list", "- item\n\n  | a |\n  | --- |\n  | 1 |\n\nx‸"],
    ["a table inside a quote", "> | a |\n> | --- |\n\nx‸"],
  ])("keeps %s as text", async (_name, doc) => {
    await mount(ep.page, doc);
    expect(await ep.page.locator(".cm-md-table-widget").count()).toBe(0);
  });

  it("draws a read-only grid without editable cells", async () => {
    await mount(ep.page, TABLE + "‸", { readOnly: true });
    const info = await ep.page.evaluate(() => {
      const w = document.querySelector<HTMLElement>(".cm-md-table-widget")!;
      return { ro: w.classList.contains("is-readonly"), editable: w.querySelectorAll("[contenteditable=true]").length };
    });
    expect(info).toEqual({ ro: true, editable: 0 });
  });
});

describe("edits outside the grids", () => {
  const grids = () => ep.page.evaluate(() => Array.from(document.querySelectorAll<HTMLElement>(".cm-md-table-widget")).map((w) => w.querySelector("[data-cell]")?.textContent?.replace(/\u200b/g, "")));

  it("typing next to a line with pipes keeps the drawn grid element instead of drawing it again", async () => {
    await mount(ep.page, `a [[memo:x|alias]] | b‸\n\n${TABLE}\n\nend`);
    await ep.page.evaluate(() => ((window as unknown as { grid: Element }).grid = document.querySelector(".cm-md-table-widget")!));
    await ep.page.keyboard.type("cd");
    await settle(ep.page);
    expect(await ep.page.evaluate(() => (window as unknown as { grid: Element }).grid === document.querySelector(".cm-md-table-widget"))).toBe(true);
  });

  it("finds a table made by typing its delimiter row, and loses one that a fence above swallows", async () => {
    await mount(ep.page, `| x | y |\n‸\n\npara\n\n${TABLE}\n\nend`);
    expect(await grids()).toEqual(["a"]);
    // typed as one insertion: once the grid draws, the line being typed is inside it
    await ep.page.evaluate(() => {
      const at = window.ed.caret();
      window.ed.view.dispatch({ changes: { from: at, insert: "| --- | --- |" }, selection: { anchor: at + 13 }, userEvent: "input.type" });
    });
    await settle(ep.page);
    expect(await grids()).toEqual(["x", "a"]);
    await ep.page.evaluate(() => {
      const at = window.ed.text().indexOf("para");
      window.ed.view.dispatch({ changes: { from: at, insert: "```\n" }, userEvent: "input.type" });
    });
    await settle(ep.page);
    expect(await grids()).toEqual(["x"]);
  });
});

describe("typing in cells", () => {
  it("changes one source line, escapes a pipe, keeps a backslash escape and keeps the grid", async () => {
    await mount(ep.page, TABLE + "\n\nend‸");
    await ep.page.evaluate(() => ((window as unknown as { grid: Element }).grid = document.querySelector(".cm-md-table-widget")!));
    await clickCellEnd(0, 1);
    await ep.page.keyboard.type("|x\\*");
    expect(await text()).toBe("| a | b |\n| --- | --- |\n| 1 | 2\\|x\\* |\n\nend");
    // typing did not redraw the grid, and the caret stayed in the cell
    expect(await ep.page.evaluate(() => (window as unknown as { grid: Element }).grid.isConnected)).toBe(true);
    expect(await focused()).toBe("0,1");
  });

  it("appends the missing pipes of a short row to that line only", async () => {
    await mount(ep.page, "| a | b | c |\n| --- | --- | --- |\n| 1 |\n\nend‸");
    await ep.page.click(cell(0, 2));
    await ep.page.keyboard.type("z");
    expect(await text()).toBe("| a | b | c |\n| --- | --- | --- |\n| 1 |  | z |\n\nend");
  });

  it("joins pasted lines with one space", async () => {
    await mount(ep.page, TABLE + "\n\nend‸");
    await clickCellEnd(-1, 0);
    await ep.page.evaluate(() => {
      const dt = new DataTransfer();
      dt.setData("text/plain", "one\n\n  two");
      document.activeElement!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    });
    expect((await text()).split("\n")[0]).toBe("| aone two | b |");
  });

  it("undo in a cell undoes the table's last change and keeps the caret in that cell", async () => {
    await mount(ep.page, TABLE + "\n\nend‸");
    await clickCellEnd(0, 0);
    await ep.page.keyboard.type("xy");
    expect(await text()).toContain("| 1xy | 2 |");
    await ep.page.keyboard.press("Control+z");
    await settle(ep.page);
    expect(await text()).toBe(TABLE + "\n\nend");
    expect(await focused()).toBe("0,0");
    await ep.page.keyboard.press("Control+y");
    expect(await text()).toContain("| 1xy | 2 |");
    expect(await focused()).toBe("0,0");
  });
});

describe("keys", () => {
  it("Tab walks the cells and past the last one appends a row; Shift-Tab in the first cell stays", async () => {
    await mount(ep.page, TABLE + "\n\nend‸");
    await clickCellEnd(-1, 0);
    await ep.page.keyboard.press("Shift+Tab");
    expect(await focused()).toBe("-1,0");
    await ep.page.keyboard.press("Tab");
    expect(await focused()).toBe("-1,1");
    await ep.page.keyboard.press("Tab");
    expect(await focused()).toBe("0,0");
    await ep.page.click(cell(0, 1));
    await ep.page.keyboard.press("Tab");
    expect(await text()).toBe(TABLE + "\n|  |  |\n\nend");
    expect(await focused()).toBe("1,0");
  });

  it("Enter goes down a column, and on the last row of a table ending the document adds a line below", async () => {
    await mount(ep.page, "x\n\n" + TABLE + "‸");
    await clickCellEnd(-1, 1);
    await ep.page.keyboard.press("Enter");
    expect(await focused()).toBe("0,1");
    await ep.page.keyboard.press("Enter");
    const after = await ep.page.evaluate(() => ({ text: window.ed.text(), caret: window.ed.caret() }));
    expect(after).toEqual({ text: "x\n\n" + TABLE + "\n", caret: ("x\n\n" + TABLE + "\n").length });
  });

  it("Control-Enter inserts a row below in the same column", async () => {
    await mount(ep.page, TABLE + "\n\nend‸");
    await clickCellEnd(-1, 1);
    await ep.page.keyboard.press("Control+Enter");
    expect(await text()).toBe("| a | b |\n| --- | --- |\n|  |  |\n| 1 | 2 |\n\nend");
    expect(await focused()).toBe("0,1");
  });
});

describe("actions", () => {
  it("runs a context action through the control object and disables impossible ones", async () => {
    await mount(ep.page, "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n\nend‸");
    const result = await ep.page.evaluate(() => {
      const a = window.ed.actions;
      a.prepareTableContext(document.querySelector('[data-cell][data-row="1"][data-col="0"]'));
      const ctx = a.getTableContext();
      const ran = a.runTableAction("row-move-up");
      return { ctx, ran, text: window.ed.text() };
    });
    expect(result).toEqual({
      ctx: { row: 1, col: 0, rows: 2, cols: 2 },
      ran: true,
      text: "| a | b |\n| --- | --- |\n| 3 | 4 |\n| 1 | 2 |\n\nend",
    });
  });

  it("opens the row menu from a grip, and a menu item rebuilds the source", async () => {
    await mount(ep.page, TABLE + "\n\nend‸");
    await ep.page.click(cell(0, 0));
    await ep.page.click(".cm-md-row-grip");
    const menu = ep.page.locator('.cm-md-table-menu[data-menu="row"]');
    await expect.poll(() => menu.isVisible()).toBe(true);
    expect(await menu.locator(".cm-md-table-menu-head").innerText()).toBe("Row · Row 1");
    expect(await menu.locator('[data-table-action="row-move-up"]').isDisabled()).toBe(true);
    await menu.locator('[data-table-action="row-below"]').click();
    expect(await text()).toBe(TABLE + "\n|  |  |\n\nend");
    expect(await focused()).toBe("1,0");
  });

  it("deleting the table removes its source and the line break after it", async () => {
    await mount(ep.page, "x\n\n" + TABLE + "\n\nend‸");
    await ep.page.evaluate(() => {
      window.ed.actions.prepareTableContext(document.querySelector("[data-cell]"));
      window.ed.actions.runTableAction("delete-table");
    });
    expect(await text()).toBe("x\n\n\nend");
  });
});

describe("size picker", () => {
  it("inserts a table mid-paragraph between blank lines and focuses its first header cell", async () => {
    await mount(ep.page, "before ‸after");
    await ep.page.evaluate(() => window.ed.actions.openTablePicker());
    await ep.page.hover('.cm-md-table-picker-cell[data-rows="3"][data-cols="2"]');
    expect(await ep.page.locator(".cm-md-table-picker-hint").innerText()).toBe("3 × 2");
    expect(await ep.page.locator(".cm-md-table-picker-cell.is-on").count()).toBe(6);
    await ep.page.click('.cm-md-table-picker-cell[data-rows="3"][data-cols="2"]');
    expect(await text()).toBe("before \n\n| Header | Header |\n| --- | --- |\n|  |  |\n|  |  |\n\nafter");
    expect(await ep.page.locator(".cm-md-table-picker").count()).toBe(0);
    expect(await focused()).toBe("-1,0");
  });

  it("closes on Escape without inserting", async () => {
    await mount(ep.page, "text‸");
    await ep.page.evaluate(() => window.ed.actions.openTablePicker());
    await ep.page.keyboard.press("Escape");
    expect(await ep.page.locator(".cm-md-table-picker").count()).toBe(0);
    expect(await text()).toBe("text");
  });
});
