// The table size picker: an 8 × 8 grid of sizes; a click inserts a new table at the caret.

import type { EditorView } from "@codemirror/view";
import { focusTableAt } from "./controller";
import { fillLabel, newTable, serializeTable, tableInsertion } from "./model";
import { tableLabels } from "./widget";

const SIZE = 8;
let openPicker: { close: () => void } | null = null;

/** Inserts a rows × cols table at the caret and focuses its first header cell. */
export function insertTable(view: EditorView, rows: number, cols: number): void {
  const state = view.state;
  const pos = state.selection.main.head;
  const doc = state.doc;
  const line = doc.lineAt(pos);
  const prev = line.number > 1 ? doc.line(line.number - 1).text : null;
  const next = line.number < doc.lines ? doc.line(line.number + 1).text : null;
  const { insert, caret } = tableInsertion(line.text, pos - line.from, prev, next, serializeTable(newTable(rows, cols)));
  view.dispatch({ changes: { from: pos, insert }, selection: { anchor: pos + caret }, userEvent: "input.table", scrollIntoView: true });
  const tableFrom = pos + caret - 2;
  if (!focusTableAt(view, tableFrom)) view.focus();
}

export function closeTablePicker(): void {
  openPicker?.close();
}

export function openTablePicker(view: EditorView): boolean {
  closeTablePicker();
  const labels = tableLabels(view.state);
  const size = (r: number, c: number) => fillLabel(labels.tableSize, { rows: r, cols: c });
  const dialog = document.createElement("div");
  dialog.className = "cm-md-table-picker";
  dialog.setAttribute("role", "dialog");
  dialog.setAttribute("aria-label", labels.insertTable);
  const grid = document.createElement("div");
  grid.className = "cm-md-table-picker-grid";
  grid.setAttribute("role", "grid");
  const hint = document.createElement("div");
  hint.className = "cm-md-table-picker-hint";
  hint.textContent = size(1, 1);
  const cells: HTMLButtonElement[] = [];
  const mark = (r: number, c: number) => {
    for (const b of cells) b.classList.toggle("is-on", Number(b.dataset.rows) <= r && Number(b.dataset.cols) <= c);
    hint.textContent = size(r, c);
  };
  for (let r = 1; r <= SIZE; r++) {
    for (let c = 1; c <= SIZE; c++) {
      const b = document.createElement("button");
      b.type = "button";
      b.className = "cm-md-table-picker-cell";
      b.dataset.rows = String(r);
      b.dataset.cols = String(c);
      b.setAttribute("aria-label", size(r, c));
      b.tabIndex = -1;
      b.addEventListener("mouseenter", () => mark(r, c));
      b.addEventListener("focus", () => mark(r, c));
      b.addEventListener("click", () => {
        close();
        insertTable(view, r, c);
      });
      cells.push(b);
      grid.appendChild(b);
    }
  }
  dialog.append(grid, hint);
  // Below the caret, kept inside the window (its size assumed until it is laid out).
  const caret = view.coordsAtPos(view.state.selection.main.head);
  const box = view.dom.getBoundingClientRect();
  const w = 189;
  const h = 200;
  const left = Math.max(8, Math.min((caret?.left ?? box.left), window.innerWidth - w - 8));
  let top = (caret?.bottom ?? box.top) + 6;
  if (top + h > window.innerHeight - 8) top = Math.max(8, window.innerHeight - h - 8);
  Object.assign(dialog.style, { position: "fixed", left: `${left}px`, top: `${top}px`, zIndex: "60" });
  const onPress = (e: Event) => {
    if (!dialog.contains(e.target as Node)) close();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    close();
    view.focus();
  };
  const close = () => {
    dialog.remove();
    document.removeEventListener("pointerdown", onPress, true);
    document.removeEventListener("keydown", onKey, true);
    if (openPicker === handle) openPicker = null;
  };
  const handle = { close };
  openPicker = handle;
  document.body.appendChild(dialog);
  document.addEventListener("pointerdown", onPress, true);
  document.addEventListener("keydown", onKey, true);
  return true;
}
