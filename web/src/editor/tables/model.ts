// The table model behind the grid widget: parsing a table's pipe text, writing it back, cell ranges in a
// source line, and the structural edits. Pure text, no editor.

export type Align = "left" | "center" | "right";

export interface TableModel {
  header: string[];
  aligns: Align[];
  rows: string[][];
}

/** Splits a row line into its cells (unescaped, trimmed); a line without "|" has none. */
export function splitRow(line: string): string[] {
  const t = line.trim();
  if (!t.includes("|")) return [];
  return rowCells(t).map((c) => unescapeCell(t.slice(c.rawFrom, c.rawTo)).trim());
}

function unescapeCell(raw: string): string {
  let out = "";
  for (let i = 0; i < raw.length; i++) {
    const ch = raw[i];
    if (ch === "\\" && (raw[i + 1] === "\\" || raw[i + 1] === "|")) {
      out += raw[i + 1];
      i++;
    } else out += ch;
  }
  return out;
}

const DELIM = /^:?-+:?$/;

export function parseTable(source: string): TableModel | null {
  const lines = source.replace(/\r\n?/g, "\n").split("\n");
  if (lines.length < 2) return null;
  const delim = splitRow(lines[1]);
  if (!delim.length || !delim.every((c) => DELIM.test(c))) return null;
  const aligns: Align[] = delim.map((c) =>
    c.startsWith(":") && c.endsWith(":") ? "center" : c.endsWith(":") ? "right" : "left",
  );
  const header = splitRow(lines[0]);
  if (header.length !== delim.length) return null;
  const rows: string[][] = [];
  for (const line of lines.slice(2)) {
    if (!line.trim()) continue;
    const cells = line.includes("|") ? splitRow(line) : [line.trim()];
    if (cells.length > header.length) return null;
    while (cells.length < header.length) cells.push("");
    rows.push(cells);
  }
  return { header, aligns, rows };
}

/**
 * A cell text as written between pipes. A backslash is doubled only where the parse would otherwise eat it
 * (before another backslash, before "|" or at the cell's end), so escapes such as "\*" survive unchanged.
 */
export function escapeCell(text: string): string {
  let out = "";
  const t = text.replace(/\r\n?|\n/g, " ");
  for (let i = 0; i < t.length; i++) {
    const ch = t[i];
    if (ch === "|") out += "\\|";
    else if (ch === "\\" && (i === t.length - 1 || t[i + 1] === "\\" || t[i + 1] === "|")) out += "\\\\";
    else out += ch;
  }
  return out;
}

const TOKENS: Record<Align, string> = { left: "---", center: ":---:", right: "---:" };

export function serializeTable(model: TableModel): string {
  const cols = model.header.length;
  const row = (cells: readonly string[]) =>
    "| " + Array.from({ length: cols }, (_, i) => escapeCell(cells[i] ?? "")).join(" | ") + " |";
  const lines = [row(model.header), "| " + model.aligns.map((a) => TOKENS[a] ?? "---").join(" | ") + " |"];
  for (const r of model.rows) lines.push(row(r));
  return lines.join("\n");
}

export function newTable(rows: number, cols: number): TableModel {
  const r = Math.max(1, Math.floor(Number.isFinite(rows) ? rows : 1));
  const c = Math.max(1, Math.floor(Number.isFinite(cols) ? cols : 1));
  return {
    header: Array.from({ length: c }, () => "Header"),
    aligns: Array.from({ length: c }, () => "left" as Align),
    rows: Array.from({ length: r - 1 }, () => Array.from({ length: c }, () => "")),
  };
}

export interface CellRange {
  /** Between the pipes. */
  rawFrom: number;
  rawTo: number;
  /** The raw range without its surrounding blanks. */
  textFrom: number;
  textTo: number;
}

/** Cells of a trimmed row text, offsets into it. */
function rowCells(t: string): CellRange[] {
  const out: CellRange[] = [];
  let start = 0;
  const push = (from: number, to: number) => {
    let a = from;
    let b = to;
    while (a < b && /\s/.test(t[a])) a++;
    while (b > a && /\s/.test(t[b - 1])) b--;
    out.push({ rawFrom: from, rawTo: to, textFrom: a, textTo: b });
  };
  let closing = false;
  for (let i = 0; i < t.length; i++) {
    const ch = t[i];
    if (ch === "\\" && (t[i + 1] === "\\" || t[i + 1] === "|")) i++;
    else if (ch === "|") {
      push(start, i);
      start = i + 1;
      closing = i === t.length - 1;
    }
  }
  push(start, t.length);
  if (t.startsWith("|")) out.shift();
  if (closing) out.pop();
  return out;
}

/** Whether a trimmed row text ends with a pipe that closes a cell (not an escaped one). */
function endsWithPipe(t: string): boolean {
  let closing = false;
  for (let i = 0; i < t.length; i++) {
    if (t[i] === "\\" && (t[i + 1] === "\\" || t[i + 1] === "|")) i++;
    else if (t[i] === "|") closing = i === t.length - 1;
  }
  return closing;
}

/** Cell ranges of a source line (offsets into the line), for in-place edits. */
export function cellRangesOfLine(line: string): CellRange[] {
  const indent = /^\s*/.exec(line)![0].length;
  const t = line.slice(indent).replace(/\s+$/, "");
  if (!t.includes("|")) return [];
  return rowCells(t).map((c) => ({
    rawFrom: c.rawFrom + indent,
    rawTo: c.rawTo + indent,
    textFrom: c.textFrom + indent,
    textTo: c.textTo + indent,
  }));
}

/**
 * The edit that writes `text` into cell `col` of a source line whose model row is `modelRow`, or null when
 * nothing has to change. Offsets are into the line.
 */
export function cellEdit(
  line: string,
  col: number,
  text: string,
  modelRow: readonly string[],
): { from: number; to: number; insert: string } | null {
  const cells = cellRangesOfLine(line);
  if (col < cells.length) {
    const c = cells[col];
    const insert = " " + escapeCell(text) + " ";
    if (line.slice(c.rawFrom, c.rawTo) === insert) return null;
    return { from: c.rawFrom, to: c.rawTo, insert };
  }
  if ((modelRow[col] ?? "") === text) return null;
  if (!cells.length && col === 0) return null;
  const end = line.replace(/\s+$/, "").length;
  const first = Math.max(1, cells.length);
  const values: string[] = [];
  for (let i = first; i < Math.max(modelRow.length, col + 1); i++) values.push(escapeCell(i === col ? text : (modelRow[i] ?? "")));
  const closed = endsWithPipe(line.slice(0, end).trim());
  const insert = closed ? values.map((v) => ` ${v} |`).join("") : " | " + values.join(" | ") + " |";
  return { from: end, to: end, insert };
}

// --- structural actions ---

export type TableAction =
  | "row-above"
  | "row-below"
  | "row-delete"
  | "row-move-up"
  | "row-move-down"
  | "col-left"
  | "col-right"
  | "col-delete"
  | "col-move-left"
  | "col-move-right"
  | "align-left"
  | "align-center"
  | "align-right"
  | "append-row"
  | "append-col"
  | "copy-table"
  | "delete-table";

export const TABLE_ACTIONS: readonly TableAction[] = [
  "row-above",
  "row-below",
  "row-delete",
  "row-move-up",
  "row-move-down",
  "col-left",
  "col-right",
  "col-delete",
  "col-move-left",
  "col-move-right",
  "align-left",
  "align-center",
  "align-right",
  "append-row",
  "append-col",
  "copy-table",
  "delete-table",
];

export const ACTION_LABEL: Record<TableAction, string> = {
  "row-above": "insertRowAbove",
  "row-below": "insertRowBelow",
  "row-delete": "deleteRow",
  "row-move-up": "moveRowUp",
  "row-move-down": "moveRowDown",
  "col-left": "insertColLeft",
  "col-right": "insertColRight",
  "col-delete": "deleteCol",
  "col-move-left": "moveColLeft",
  "col-move-right": "moveColRight",
  "align-left": "alignLeft",
  "align-center": "alignCenter",
  "align-right": "alignRight",
  "append-row": "appendRow",
  "append-col": "appendCol",
  "copy-table": "copyTable",
  "delete-table": "deleteTable",
};

export interface CellPos {
  row: number;
  col: number;
}

export function actionEnabled(action: TableAction, at: CellPos, rows: number, cols: number): boolean {
  switch (action) {
    case "row-delete":
      return at.row >= 0;
    case "row-move-up":
      return at.row > 0;
    case "row-move-down":
      return at.row >= 0 && at.row < rows - 1;
    case "col-delete":
      return cols > 1;
    case "col-move-left":
      return at.col > 0;
    case "col-move-right":
      return at.col < cols - 1;
    default:
      return true;
  }
}

export interface ActionResult {
  model: TableModel;
  focus: CellPos;
  /** A body row to flash. */
  flash?: number;
}

const clone = (m: TableModel): TableModel => ({ header: [...m.header], aligns: [...m.aligns], rows: m.rows.map((r) => [...r]) });
const emptyRow = (n: number) => Array.from({ length: n }, () => "");

/** The model after a structural action at a cell; null for actions that are not edits of the model. */
export function applyTableAction(model: TableModel, action: TableAction, at: CellPos): ActionResult | null {
  const m = clone(model);
  const cols = m.header.length;
  const { row, col } = at;
  if (!actionEnabled(action, at, m.rows.length, cols)) return { model: m, focus: at };
  const swap = <T>(a: T[], i: number, j: number) => ([a[i], a[j]] = [a[j], a[i]]);
  switch (action) {
    case "row-above": {
      const i = Math.max(0, row);
      m.rows.splice(i, 0, emptyRow(cols));
      return { model: m, focus: { row: i, col }, flash: i };
    }
    case "row-below":
    case "append-row": {
      const i = action === "append-row" ? m.rows.length : row + 1;
      m.rows.splice(i, 0, emptyRow(cols));
      return { model: m, focus: { row: i, col }, flash: i };
    }
    case "row-delete":
      m.rows.splice(row, 1);
      return { model: m, focus: { row: Math.min(row, m.rows.length - 1), col } };
    case "row-move-up":
      swap(m.rows, row, row - 1);
      return { model: m, focus: { row: row - 1, col } };
    case "row-move-down":
      swap(m.rows, row, row + 1);
      return { model: m, focus: { row: row + 1, col } };
    case "col-left":
    case "col-right":
    case "append-col": {
      const i = action === "append-col" ? cols : action === "col-left" ? col : col + 1;
      const align = action === "append-col" ? "left" : (m.aligns[col] ?? "left");
      m.header.splice(i, 0, "");
      m.aligns.splice(i, 0, align);
      for (const r of m.rows) r.splice(i, 0, "");
      return { model: m, focus: { row, col: i } };
    }
    case "col-delete":
      m.header.splice(col, 1);
      m.aligns.splice(col, 1);
      for (const r of m.rows) r.splice(col, 1);
      return { model: m, focus: { row, col: Math.min(col, m.header.length - 1) } };
    case "col-move-left":
    case "col-move-right": {
      const j = action === "col-move-left" ? col - 1 : col + 1;
      swap(m.header, col, j);
      swap(m.aligns, col, j);
      for (const r of m.rows) swap(r, col, j);
      return { model: m, focus: { row, col: j } };
    }
    case "align-left":
    case "align-center":
    case "align-right":
      m.aligns[col] = action.slice(6) as Align;
      return { model: m, focus: at };
    default:
      return null;
  }
}

/** Moves body row or column `from` so that it lands at index `to` (indexes of the result). */
export function moveTablePart(model: TableModel, kind: "row" | "col", from: number, to: number): TableModel {
  const m = clone(model);
  const move = <T>(a: T[]) => a.splice(to, 0, a.splice(from, 1)[0]);
  if (kind === "row") move(m.rows);
  else {
    move(m.header);
    move(m.aligns);
    for (const r of m.rows) move(r);
  }
  return m;
}

/** The HTML form of a table for rich clipboards. */
export function tableHtml(model: TableModel): string {
  const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
  const cell = (tag: string, text: string, i: number) => `<${tag} style="text-align:${model.aligns[i] ?? "left"}">${esc(text)}</${tag}>`;
  let html = "<table><thead><tr>" + model.header.map((h, i) => cell("th", h, i)).join("") + "</tr></thead>";
  if (model.rows.length) {
    html += "<tbody>" + model.rows.map((r) => "<tr>" + r.map((c, i) => cell("td", c, i)).join("") + "</tr>").join("") + "</tbody>";
  }
  return html + "</table>";
}

/** Fills "{{name}}" (blanks allowed inside) and "{name}" placeholders; unknown names stay as written. */
export function fillLabel(template: string, values: Record<string, string | number>): string {
  return template.replace(/\{\{\s*(\w+)\s*\}\}|\{(\w+)\}/g, (m, a: string | undefined, b: string | undefined) => {
    const k = (a ?? b)!;
    return Object.prototype.hasOwnProperty.call(values, k) ? String(values[k]) : m;
  });
}

export const DEFAULT_TABLE_LABELS: Record<string, string> = {
  title: "Table",
  row: "Row",
  col: "Column",
  header: "Header",
  rowNth: "Row {n}",
  colNth: "Column {n}",
  appendRow: "Add row at end",
  appendCol: "Add column at right",
  alignLeft: "Align left",
  alignCenter: "Align center",
  alignRight: "Align right",
  insertRowAbove: "Insert row above",
  insertRowBelow: "Insert row below",
  deleteRow: "Delete row",
  insertColLeft: "Insert column left",
  insertColRight: "Insert column right",
  deleteCol: "Delete column",
  moveRowUp: "Move row up",
  moveRowDown: "Move row down",
  moveColLeft: "Move column left",
  moveColRight: "Move column right",
  copyTable: "Copy table",
  deleteTable: "Delete table",
  insertTable: "Insert table",
  tableSize: "{{rows}} × {{cols}}",
  rowMenu: "Row",
  colMenu: "Column",
};

/**
 * The text inserted for a new table at column `col` of `lineText`, with the caret offset of its first header
 * cell. A table never touches a non-blank line: one typed mid-paragraph or right under a paragraph gets a
 * blank line before it, so every parser reads it as a table and not as paragraph text.
 */
export function tableInsertion(
  lineText: string,
  col: number,
  prevLine: string | null,
  nextLine: string | null,
  table: string,
): { insert: string; caret: number } {
  const before = lineText.slice(0, col);
  const after = lineText.slice(col);
  const lead = before.length ? "\n\n" : prevLine !== null && prevLine.trim() ? "\n" : "";
  const trail = after.length ? "\n\n" : nextLine !== null && nextLine.trim() ? "\n" : "";
  return { insert: lead + table + trail, caret: lead.length + 2 };
}
