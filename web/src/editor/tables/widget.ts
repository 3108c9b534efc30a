// Every top-level Markdown table of a rich editor drawn as an editable grid. The field finds the tables in
// the syntax tree; typing in a cell (the table-internal annotation) only maps it, so the grid and its focused
// cell survive keystrokes.

import { syntaxTree } from "@codemirror/language";
import { Annotation, StateEffect, StateField, type ChangeDesc, type EditorState, type Extension, type Range, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import { isDiagramLanguage } from "../blockPreview/render";
import { richFacet, uiLabelsFacet } from "../config";
import { coveredRangesFacet } from "../preview/plugin";
import { imageMarkerOfLine } from "../textModel";
import { DEFAULT_TABLE_LABELS, fillLabel, parseTable, type TableModel } from "./model";
import { icon } from "./icons";

/** Marks edits made from inside a grid: the widgets are mapped, not rebuilt. */
export const tableInternal = Annotation.define<boolean>();
/** Asks for the grids to be drawn again (structural actions). */
export const rebuildTables = StateEffect.define<null>();

export type Labels = Record<string, string>;

export function tableLabels(state: EditorState): Labels {
  const given = state.facet(uiLabelsFacet).table;
  return given && Object.keys(given).length ? { ...DEFAULT_TABLE_LABELS, ...given } : DEFAULT_TABLE_LABELS;
}

export class TableWidget extends WidgetType {
  constructor(
    readonly from: number,
    readonly to: number,
    readonly model: TableModel,
    readonly source: string,
    readonly canEdit: boolean,
    readonly labels: Labels,
    readonly labelsSignature: string,
    readonly gapAbove: string,
  ) {
    super();
  }
  override eq(o: TableWidget): boolean {
    // Positions are left out: a grid that only moved keeps its drawn element (and a focused cell).
    return (
      o.canEdit === this.canEdit &&
      o.labelsSignature === this.labelsSignature &&
      o.gapAbove === this.gapAbove &&
      o.source === this.source
    );
  }
  toDOM(): HTMLElement {
    return renderTable(this);
  }
  override ignoreEvent(): boolean {
    return true;
  }
  override get estimatedHeight(): number {
    return (this.model.rows.length + 1) * 32 + (this.canEdit ? 24 : 0);
  }
}

/** A widget button: no tab stop, not editable, not draggable, named and titled by its label. */
export function actionButton(cls: string, action: string, label: string): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = cls;
  b.dataset.tableAction = action;
  b.setAttribute("aria-label", label);
  b.title = label;
  b.tabIndex = -1;
  b.contentEditable = "false";
  b.draggable = false;
  return b;
}

function cell(w: TableWidget, tag: "th" | "td", text: string, row: number, col: number, last: boolean): HTMLElement {
  const cols = w.model.header.length;
  const el = document.createElement(tag);
  el.className = tag === "th" ? "cm-md-cell cm-md-table-head-cell" : "cm-md-cell";
  el.dataset.cell = "";
  el.dataset.row = String(row);
  el.dataset.col = String(col);
  if (col === 0) el.classList.add("is-first-col");
  if (col === cols - 1) el.classList.add("is-last-col");
  if (last) el.classList.add("is-last-row");
  el.style.textAlign = w.model.aligns[col] ?? "left";
  if (w.canEdit) {
    el.contentEditable = "true";
    el.spellcheck = false;
    if (tag === "th") el.setAttribute("role", "columnheader");
    const n = String(col + 1);
    if (row === -1) {
      const grip = actionButton("cm-md-col-grip", "", `${w.labels.colMenu} · ${fillLabel(w.labels.colNth, { n })}`);
      grip.removeAttribute("data-table-action");
      grip.dataset.col = String(col);
      grip.appendChild(icon("grip-col"));
      el.appendChild(grip);
    } else if (col === 0) {
      const grip = actionButton("cm-md-row-grip", "", `${w.labels.rowMenu} · ${fillLabel(w.labels.rowNth, { n: row + 1 })}`);
      grip.removeAttribute("data-table-action");
      grip.dataset.row = String(row);
      grip.appendChild(icon("grip-row"));
      el.appendChild(grip);
    }
  }
  el.appendChild(document.createTextNode(text || (w.canEdit ? "\u200b" : "")));
  return el;
}

export function renderTable(w: TableWidget): HTMLElement {
  const root = document.createElement("div");
  root.className = "cm-md-table-widget";
  if (!w.canEdit) root.classList.add("is-readonly");
  root.dataset.tableFrom = String(w.from);
  root.dataset.gapAbove = w.gapAbove;
  root.contentEditable = "false";
  const table = document.createElement("table");
  table.className = "cm-md-table-el";
  table.setAttribute("role", "table");
  table.setAttribute("aria-label", w.labels.title);
  const thead = document.createElement("thead");
  const hr = document.createElement("tr");
  w.model.header.forEach((t, c) => hr.appendChild(cell(w, "th", t, -1, c, w.model.rows.length === 0)));
  thead.appendChild(hr);
  table.appendChild(thead);
  const tbody = document.createElement("tbody");
  w.model.rows.forEach((r, i) => {
    const tr = document.createElement("tr");
    tr.dataset.row = String(i);
    const last = i === w.model.rows.length - 1;
    if (last) tr.classList.add("is-last-row");
    r.forEach((t, c) => tr.appendChild(cell(w, "td", t, i, c, last)));
    tbody.appendChild(tr);
  });
  table.appendChild(tbody);
  root.appendChild(table);
  if (w.canEdit) {
    for (const [kind, action, label, text] of [
      ["row", "append-row", w.labels.appendRow, w.labels.row],
      ["col", "append-col", w.labels.appendCol, w.labels.col],
    ] as const) {
      const strip = document.createElement("div");
      strip.className = `cm-md-table-strip is-${kind}`;
      const b = actionButton("cm-md-table-strip-btn", action, label);
      const chip = document.createElement("span");
      chip.className = "cm-md-table-strip-chip";
      chip.append(icon("plus"), text);
      b.appendChild(chip);
      strip.appendChild(b);
      root.appendChild(strip);
    }
  }
  return root;
}

// --- finding the tables ---

const HEADING = /^ATXHeading([1-6])$|^SetextHeading([12])$/;

function gapKind(state: EditorState, table: SyntaxNode): string {
  const doc = state.doc;
  const first = doc.lineAt(table.from);
  if (first.number === 1) return "doc-start";
  const prev = doc.line(first.number - 1);
  if (!prev.text.trim()) return "none";
  const before = table.prevSibling;
  if (before && before.to >= prev.from && before.to <= prev.to + 1) {
    const name = before.name;
    const h = HEADING.exec(name);
    if (h) return `heading${h[1] ?? h[2]}`;
    if (name === "Blockquote") return "quote";
    if (name === "HorizontalRule") return "hr";
    if (name === "FencedCode" || name === "CodeBlock") {
      const info = before.getChild("CodeInfo");
      const word = info ? state.sliceDoc(info.from, info.to).trim().split(/\s+/)[0] : "";
      return word && isDiagramLanguage(word) ? "mermaid" : "code";
    }
    if (name === "Table") return "table";
    if (name === "BulletList" || name === "OrderedList") return "list";
    if (name === "Paragraph") return "p";
  }
  return imageMarkerOfLine(prev.text) ? "p" : "none";
}

export interface TableRange {
  from: number;
  to: number;
}

export interface TableSet {
  deco: DecorationSet;
  ranges: readonly TableRange[];
  /** How far the tree reached when the set was built; tables past it are kept from the last set. */
  parsedTo: number;
}

// Tables parse the same after edits elsewhere; the grids keep their models (cleared when it grows large).
const models = new Map<string, TableModel | null>();
function parsedTable(source: string): TableModel | null {
  let m = models.get(source);
  if (m === undefined) {
    if (models.size > 2000) models.clear();
    models.set(source, (m = parseTable(source)));
  }
  return m;
}

const signatures = new WeakMap<Labels, string>();
function signatureOf(labels: Labels): string {
  let s = signatures.get(labels);
  if (s === undefined) signatures.set(labels, (s = JSON.stringify(labels)));
  return s;
}

/** The grid of each top-level table node from `first` on, up to what the tree reached. */
function scanTables(state: EditorState, first: SyntaxNode | null, reach: number, decos: Range<Decoration>[], ranges: TableRange[]): boolean {
  const doc = state.doc;
  const labels = tableLabels(state);
  const sig = signatureOf(labels);
  const canEdit = !state.readOnly;
  for (let node = first; node; node = node.nextSibling) {
    if (node.name !== "Table") continue;
    const from = doc.lineAt(node.from).from;
    const to = doc.lineAt(Math.max(node.from, node.to - (doc.sliceString(node.to - 1, node.to) === "\n" ? 1 : 0))).to;
    if (to > reach) return false;
    const source = doc.sliceString(from, to);
    const model = parsedTable(source);
    if (!model) continue;
    const widget = new TableWidget(from, to, model, source, canEdit, labels, sig, gapKind(state, node));
    decos.push(Decoration.replace({ widget, block: true }).range(from, to));
    ranges.push({ from, to });
  }
  return true;
}

/**
 * The grids of `state`. With a previous set, only the tables from `from` on are looked up again in the tree;
 * those before it are kept (mapped through `changes`), and so are those the tree has not reached yet.
 */
function buildTables(state: EditorState, previous: TableSet | null, changes: ChangeDesc | null, from = 0): TableSet {
  if (!state.facet(richFacet)) return { deco: Decoration.none, ranges: [], parsedTo: state.doc.length };
  const tree = syntaxTree(state);
  const doc = state.doc;
  const reach = tree.length;
  const decos: Range<Decoration>[] = [];
  const ranges: TableRange[] = [];
  const old = previous ? (changes ? previous.deco.map(changes) : previous.deco) : null;
  const first = from > 0 ? tree.topNode.childAfter(from) : tree.topNode.firstChild;
  const start = first ? Math.min(from, first.from) : from;
  if (old && start > 0) {
    old.between(0, start, (f, t, d) => {
      if (t < start) {
        decos.push(d.range(f, t));
        ranges.push({ from: f, to: t });
      }
    });
  }
  scanTables(state, first, reach, decos, ranges);
  // Tables the tree has not reached yet keep their old grids.
  if (old && reach < doc.length) {
    old.between(reach, doc.length, (f, t, d) => {
      if (f >= reach && (!ranges.length || f > ranges[ranges.length - 1].to)) {
        decos.push(d.range(f, t));
        ranges.push({ from: f, to: t });
      }
    });
  }
  return { deco: Decoration.set(decos, true), ranges, parsedTo: reach };
}

// A delimiter row ("| --- | :-: |"): what turns the line above it into a table.
const DELIMITER_ROW = /^[\s|:-]*-[\s|:-]*$/;
// Lines that can open or close a block over the lines below (fences, HTML, formula blocks).
const BLOCK_OPENER = /^ {0,3}(?:`{3,}|~{3,}|<|\$\$)/;

function linesAround(doc: Text, from: number, to: number, test: (text: string) => boolean): boolean {
  const a = doc.lineAt(from).number;
  const b = doc.lineAt(to).number;
  // A pasted block: more than a screenful of lines counts as reaching the tables.
  if (b - a > 200) return true;
  for (let n = Math.max(1, a - 1); n <= Math.min(doc.lines, b + 1); n++) if (test(doc.line(n).text)) return true;
  return false;
}

const shapesTables = (text: string) => (text.includes("|") && DELIMITER_ROW.test(text)) || BLOCK_OPENER.test(text);

/**
 * Where an outside edit may make, change or end a table: it touches a table or the lines next to one, a
 * delimiter row stands on the lines around it, or it writes or removes a line that opens a block (a fence)
 * over the lines below. The earliest such position, or -1 when the edit only moves the grids (most keystrokes).
 */
function editReachesTables(tr: Transaction, ranges: readonly TableRange[]): number {
  let at = -1;
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (at >= 0) return;
    if (
      ranges.some((r) => fromA <= r.to + 1 && toA >= r.from - 1) ||
      linesAround(tr.startState.doc, fromA, toA, shapesTables) ||
      linesAround(tr.newDoc, fromB, toB, shapesTables)
    ) {
      const doc = tr.newDoc;
      at = doc.line(Math.max(1, doc.lineAt(fromB).number - 1)).from;
    }
  });
  return at;
}

function fullRebuild(tr: Transaction): boolean {
  if (tr.effects.some((e) => e.is(rebuildTables))) return true;
  const a = tr.startState;
  const b = tr.state;
  return a.facet(richFacet) !== b.facet(richFacet) || a.readOnly !== b.readOnly || a.facet(uiLabelsFacet).table !== b.facet(uiLabelsFacet).table;
}

export const tableField = StateField.define<TableSet>({
  create: (state) => buildTables(state, null, null),
  update(value, tr) {
    if (fullRebuild(tr)) return buildTables(tr.state, value, tr.changes);
    if (tr.docChanged && !tr.annotation(tableInternal)) {
      const at = editReachesTables(tr, value.ranges);
      if (at >= 0) return buildTables(tr.state, value, tr.changes, at);
    }
    // A parse that went further may bring tables the last set did not reach: only that part is looked at.
    const reach = syntaxTree(tr.state).length;
    const parsedTo = tr.docChanged ? tr.changes.mapPos(value.parsedTo) : value.parsedTo;
    if (reach > parsedTo) return buildTables(tr.state, value, tr.docChanged ? tr.changes : null, parsedTo);
    if (!tr.docChanged) return value;
    return {
      deco: value.deco.map(tr.changes),
      ranges: value.ranges.map((r) => ({ from: tr.changes.mapPos(r.from, 1), to: tr.changes.mapPos(r.to, 1) })),
      parsedTo: tr.changes.mapPos(value.parsedTo),
    };
  },
  provide: (f) => [
    EditorView.decorations.from(f, (v) => v.deco),
    EditorView.atomicRanges.of((view) => view.state.field(f).deco),
    coveredRangesFacet.compute([f], (state) => {
      const ranges = state.field(f).ranges;
      return () => ranges;
    }),
  ],
});

export function tableRanges(state: EditorState): readonly TableRange[] {
  return state.field(tableField, false)?.ranges ?? [];
}

export const tableWidgets: Extension = tableField;
