// The table controller: the session of the grid the user works in, cell typing written back as the minimal
// change of one cell, the keys inside cells, structural actions with their menus, grip dragging and copying.

import { redo, undo } from "@codemirror/commands";
import { EditorView, ViewPlugin, type PluginValue, type ViewUpdate } from "@codemirror/view";
import { icon } from "./icons";
import {
  ACTION_LABEL,
  actionEnabled,
  applyTableAction,
  cellEdit,
  fillLabel,
  moveTablePart,
  parseTable,
  serializeTable,
  tableHtml,
  type TableAction,
  type TableModel,
} from "./model";
import { uiLabelsFacet } from "../config";
import { copyText } from "../preview/widgets";
import { actionButton, rebuildTables, tableInternal, tableLabels, tableRanges, type Labels } from "./widget";

interface Session {
  from: number;
  to: number;
  model: TableModel;
  row: number;
  col: number;
  composing: boolean;
  pending: { row: number; col: number } | null;
}

export interface TableContext {
  row: number;
  col: number;
  rows: number;
  cols: number;
}

const isMac = () => typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);

const ROW_MENU: (TableAction | "-")[] = ["row-above", "row-below", "-", "row-move-up", "row-move-down", "-", "row-delete", "-", "copy-table", "delete-table"];
const COL_MENU: (TableAction | "-" | "align")[] = ["col-left", "col-right", "-", "col-move-left", "col-move-right", "-", "col-delete", "-", "align", "-", "copy-table", "delete-table"];
const DANGER = new Set<string>(["row-delete", "col-delete", "delete-table"]);
const ICONS: Partial<Record<TableAction, string>> = {
  "row-above": "arrow-up",
  "row-move-up": "arrow-up",
  "row-below": "arrow-down",
  "row-move-down": "arrow-down",
  "col-left": "arrow-left",
  "col-move-left": "arrow-left",
  "col-right": "arrow-right",
  "col-move-right": "arrow-right",
  "row-delete": "bin",
  "col-delete": "bin",
  "delete-table": "bin",
  "copy-table": "copy",
};

/** The text a cell shows: text nodes, line breaks as blanks, no zero-width spaces, no chrome. */
export function cellText(cell: HTMLElement): string {
  let out = "";
  const walk = (n: Node) => {
    for (let c = n.firstChild; c; c = c.nextSibling) {
      if (c.nodeType === 3) out += (c as Text).data;
      else if (c.nodeType === 1) {
        const el = c as HTMLElement;
        if (el.tagName === "BR") out += "\n";
        else if (el.tagName === "BUTTON" || el.classList.contains("cm-md-table-menus") || el.tagName === "svg") continue;
        else walk(el);
      }
    }
  };
  walk(cell);
  return out.replace(/\r\n?/g, "\n").replace(/\n+/g, " ").replace(/\u200b/g, "");
}

function caretAtEnd(cell: HTMLElement): void {
  const sel = cell.ownerDocument.getSelection();
  if (!sel) return;
  let last: Node | null = null;
  for (let c = cell.lastChild; c; c = c.previousSibling) {
    if (c.nodeType === 3) {
      last = c;
      break;
    }
  }
  const r = cell.ownerDocument.createRange();
  if (last) r.setStart(last, (last as Text).data.length);
  else r.selectNodeContents(cell), r.collapse(false);
  r.collapse(true);
  sel.removeAllRanges();
  sel.addRange(r);
}

export class TableController implements PluginValue {
  session: Session | null = null;
  private remembered: { from: number; row: number; col: number } | null = null;
  private menus: HTMLElement | null = null;
  private openMenu: "row" | "col" | null = null;
  private flashTimer: ReturnType<typeof setTimeout> | null = null;
  private flashed: HTMLElement | null = null;
  private ignoreClick = false;
  private drag: {
    kind: "row" | "col";
    index: number;
    x: number;
    y: number;
    started: boolean;
    grip: HTMLElement;
    widget: HTMLElement;
    line: HTMLElement | null;
    target: number;
  } | null = null;
  private labelsSig: string;
  private destroyed = false;

  constructor(readonly view: EditorView) {
    this.labelsSig = JSON.stringify(tableLabels(view.state));
    const dom = view.dom;
    dom.addEventListener("keydown", this.onKeyDown, true);
    dom.addEventListener("beforeinput", this.onBeforeInput, true);
    dom.addEventListener("input", this.onInput, true);
    dom.addEventListener("compositionstart", this.onCompositionStart, true);
    dom.addEventListener("compositionend", this.onCompositionEnd, true);
    dom.addEventListener("paste", this.onPaste, true);
    dom.addEventListener("focusin", this.onFocusIn);
    dom.addEventListener("focusout", this.onFocusOut);
    dom.addEventListener("mousedown", this.onMouseDown, true);
    dom.addEventListener("click", this.onClick, true);
    dom.addEventListener("pointerdown", this.onPointerDown, true);
    dom.ownerDocument.addEventListener("pointerdown", this.onDocPointerDown, true);
  }

  // --- lifecycle ---

  update(u: ViewUpdate): void {
    const sig = u.startState.facet(uiLabelsFacet).table === u.state.facet(uiLabelsFacet).table ? this.labelsSig : JSON.stringify(tableLabels(u.state));
    if (sig !== this.labelsSig) {
      this.labelsSig = sig;
      const open = this.openMenu;
      this.menus?.remove();
      this.menus = null;
      this.openMenu = null;
      if (open) queueMicrotask(() => !this.destroyed && this.session && this.showMenu(open));
    }
    const s = this.session;
    if (!s || !u.docChanged) return;
    const internal = u.transactions.some((tr) => tr.annotation(tableInternal));
    if (!internal && u.changes.touchesRange(s.from, s.to)) {
      this.end();
      return;
    }
    s.from = u.changes.mapPos(s.from, internal ? -1 : 1);
    s.to = u.changes.mapPos(s.to, 1);
  }

  destroy(): void {
    this.destroyed = true;
    const dom = this.view.dom;
    dom.removeEventListener("keydown", this.onKeyDown, true);
    dom.removeEventListener("beforeinput", this.onBeforeInput, true);
    dom.removeEventListener("input", this.onInput, true);
    dom.removeEventListener("compositionstart", this.onCompositionStart, true);
    dom.removeEventListener("compositionend", this.onCompositionEnd, true);
    dom.removeEventListener("paste", this.onPaste, true);
    dom.removeEventListener("focusin", this.onFocusIn);
    dom.removeEventListener("focusout", this.onFocusOut);
    dom.removeEventListener("mousedown", this.onMouseDown, true);
    dom.removeEventListener("click", this.onClick, true);
    dom.removeEventListener("pointerdown", this.onPointerDown, true);
    dom.ownerDocument.removeEventListener("pointerdown", this.onDocPointerDown, true);
    this.endDrag();
    this.menus?.remove();
    this.menus = null;
    if (this.flashTimer) clearTimeout(this.flashTimer);
  }

  // --- widgets and cells ---

  private widgetOf(el: EventTarget | null): HTMLElement | null {
    const w = (el as Element | null)?.closest?.(".cm-md-table-widget") as HTMLElement | null;
    return w && this.view.contentDOM.contains(w) ? w : null;
  }

  private fromOf(widget: HTMLElement): number | null {
    try {
      return this.view.posAtDOM(widget);
    } catch {
      return null;
    }
  }

  widgetAt(from: number): HTMLElement | null {
    for (const el of Array.from(this.view.contentDOM.querySelectorAll<HTMLElement>(".cm-md-table-widget"))) {
      if (this.fromOf(el) === from) return el;
    }
    return null;
  }

  private get widget(): HTMLElement | null {
    return this.session ? this.widgetAt(this.session.from) : null;
  }

  private cellEl(row: number, col: number, widget = this.widget): HTMLElement | null {
    return widget?.querySelector<HTMLElement>(`[data-cell][data-row="${row}"][data-col="${col}"]`) ?? null;
  }

  /** Opens a session on the table drawn by `widget`; false in a read-only editor or when it no longer parses. */
  openOn(widget: HTMLElement): boolean {
    if (this.view.state.readOnly) return false;
    const from = this.fromOf(widget);
    if (from === null) return false;
    if (this.session && this.session.from === from) return true;
    const range = tableRanges(this.view.state).find((r) => r.from === from);
    if (!range) return false;
    const model = parseTable(this.view.state.sliceDoc(range.from, range.to));
    if (!model) return false;
    this.end();
    this.session = { from, to: range.to, model, row: -1, col: 0, composing: false, pending: null };
    widget.classList.add("is-live");
    return true;
  }

  end(): void {
    const w = this.widget;
    if (w) w.classList.remove("is-live", "is-at-last-row");
    this.closeMenus();
    this.session = null;
  }

  private activate(row: number, col: number): void {
    const s = this.session;
    if (!s) return;
    s.row = Math.max(-1, Math.min(row, s.model.rows.length - 1));
    s.col = Math.max(0, Math.min(col, s.model.header.length - 1));
    this.ensureMenus();
    this.refreshChrome();
  }

  private refreshChrome(): void {
    const s = this.session;
    const w = this.widget;
    if (!s || !w) return;
    const rows = s.model.rows.length;
    const cols = s.model.header.length;
    w.classList.add("is-live");
    w.classList.toggle("is-at-last-row", s.row >= 0 && s.row === rows - 1);
    const at = { row: s.row, col: s.col };
    const scopes: HTMLElement[] = [w];
    if (this.menus) scopes.push(this.menus);
    for (const scope of scopes) {
      for (const b of Array.from(scope.querySelectorAll<HTMLButtonElement>("[data-table-action]"))) {
        const a = b.dataset.tableAction as TableAction;
        if (a) b.disabled = !actionEnabled(a, at, rows, cols);
      }
      for (const b of Array.from(scope.querySelectorAll<HTMLElement>(".cm-md-align-btn"))) {
        b.setAttribute("aria-pressed", String(s.model.aligns[s.col] === b.dataset.align));
      }
    }
    for (const c of Array.from(w.querySelectorAll(".is-cur, .is-current"))) c.classList.remove("is-cur", "is-current");
    this.cellEl(s.row, s.col, w)?.classList.add("is-cur");
    w.querySelector(`.cm-md-row-grip[data-row="${s.row}"]`)?.classList.add("is-current");
    w.querySelector(`.cm-md-col-grip[data-col="${s.col}"]`)?.classList.add("is-current");
  }

  /** Focuses a cell of the session's table with the caret at its end. */
  focusCell(row: number, col: number): boolean {
    const s = this.session;
    if (!s) return false;
    const r = Math.max(-1, Math.min(row, s.model.rows.length - 1));
    const c = Math.max(0, Math.min(col, s.model.header.length - 1));
    const el = this.cellEl(r, c);
    if (!el) return false;
    el.focus({ preventScroll: true });
    caretAtEnd(el);
    el.scrollIntoView({ block: "nearest" });
    this.activate(r, c);
    return true;
  }

  // --- typing ---

  private commit(cell: HTMLElement): void {
    const s = this.session;
    if (!s) return;
    const row = Number(cell.dataset.row);
    const col = Number(cell.dataset.col);
    const text = cellText(cell);
    const doc = this.view.state.doc;
    const lineNo = doc.lineAt(s.from).number + (row < 0 ? 0 : row + 2);
    if (lineNo > doc.lines) return;
    const modelRow = row < 0 ? s.model.header : s.model.rows[row];
    if (!modelRow) return;
    const line = doc.line(lineNo);
    const edit = cellEdit(line.text, col, text, modelRow);
    while (modelRow.length <= col) modelRow.push("");
    modelRow[col] = text;
    if (edit) {
      this.view.dispatch({
        changes: { from: line.from + edit.from, to: line.from + edit.to, insert: edit.insert },
        annotations: tableInternal.of(true),
        userEvent: "input.type",
      });
    }
    if (!text && !/\u200b/.test(cell.textContent ?? "")) {
      const z = document.createTextNode("\u200b");
      cell.appendChild(z);
      const sel = cell.ownerDocument.getSelection();
      if (!sel || !sel.anchorNode || !cell.contains(sel.anchorNode)) caretAtEnd(cell);
    }
  }

  private cellOf(target: EventTarget | null): HTMLElement | null {
    const cell = (target as Element | null)?.closest?.("[data-cell]") as HTMLElement | null;
    return cell && this.widgetOf(cell) ? cell : null;
  }

  private onInput = (e: Event) => {
    const cell = this.cellOf(e.target);
    if (!cell) return;
    const widget = this.widgetOf(cell)!;
    if (!this.session || this.widgetAt(this.session.from) !== widget) {
      if (!this.openOn(widget)) return;
    }
    const s = this.session!;
    if (s.composing || (e as InputEvent).isComposing) {
      s.pending = { row: Number(cell.dataset.row), col: Number(cell.dataset.col) };
      return;
    }
    this.commit(cell);
  };

  private onCompositionStart = (e: Event) => {
    if (this.cellOf(e.target) && this.session) this.session.composing = true;
  };

  private onCompositionEnd = (e: Event) => {
    const cell = this.cellOf(e.target);
    const s = this.session;
    if (!s) return;
    s.composing = false;
    const p = s.pending;
    s.pending = null;
    const target = p ? this.cellEl(p.row, p.col) : cell;
    if (target) this.commit(target);
  };

  private onBeforeInput = (e: InputEvent) => {
    if (!this.cellOf(e.target)) return;
    const t = e.inputType;
    if (t === "insertParagraph" || t === "insertLineBreak" || t.startsWith("format")) e.preventDefault();
  };

  private onPaste = (e: ClipboardEvent) => {
    const cell = this.cellOf(e.target);
    if (!cell) return;
    e.preventDefault();
    e.stopPropagation();
    const text = (e.clipboardData?.getData("text/plain") ?? "").replace(/[ \t]*(?:\r\n?|\n)+[ \t]*/g, " ");
    if (text) document.execCommand("insertText", false, text);
  };

  // --- keys ---

  private onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape" && this.openMenu && !this.cellOf(e.target)) {
      this.closeMenus();
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    const cell = this.cellOf(e.target);
    if (!cell) return;
    const widget = this.widgetOf(cell)!;
    if (!this.session || this.widgetAt(this.session.from) !== widget) {
      if (!this.openOn(widget)) return;
      this.activate(Number(cell.dataset.row), Number(cell.dataset.col));
    }
    const s = this.session!;
    if (e.isComposing || e.keyCode === 229 || s.composing) return;
    const row = Number(cell.dataset.row);
    const col = Number(cell.dataset.col);
    const mod = isMac() ? e.metaKey : e.ctrlKey;
    const handled = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (mod && !e.altKey && (key === "z" || key === "y")) {
      handled();
      this.history(key === "y" || e.shiftKey ? "redo" : "undo", row, col);
      return;
    }
    if (mod && !e.altKey && (key === "b" || key === "i" || key === "u")) return handled();
    switch (e.key) {
      case "Tab": {
        handled();
        const cols = s.model.header.length;
        const order = row < 0 ? col : (row + 1) * cols + col;
        const next = order + (e.shiftKey ? -1 : 1);
        if (next < 0) return;
        const last = (s.model.rows.length + 1) * cols - 1;
        if (next > last) {
          this.activate(row, col);
          this.runAction("append-row", { focusCol: 0 });
          return;
        }
        this.focusCell(Math.floor(next / cols) - 1, next % cols);
        return;
      }
      case "Enter": {
        handled();
        if (e.shiftKey) return;
        if (mod) {
          this.activate(row, col);
          this.runAction("row-below");
          return;
        }
        if (row === s.model.rows.length - 1) this.leave("below");
        else this.focusCell(row + 1, col);
        return;
      }
      case "ArrowDown":
      case "ArrowUp": {
        if (e.shiftKey || e.altKey || e.ctrlKey || e.metaKey) return;
        const down = e.key === "ArrowDown";
        if (!onEdgeLine(cell, down)) return;
        handled();
        if (down) {
          if (row === s.model.rows.length - 1) this.leave("below");
          else this.focusCell(row + 1, col);
        } else if (row < 0) this.leave("above");
        else this.focusCell(row - 1, col);
        return;
      }
      case "Escape":
        handled();
        if (!this.closeMenus()) this.leave("below");
        return;
    }
  };

  private history(which: "undo" | "redo", row: number, col: number): void {
    const s = this.session;
    if (!s) return;
    const from = s.from;
    this.end();
    const ran = which === "undo" ? undo(this.view) : redo(this.view);
    void ran;
    const w = this.widgetAt(from);
    if (w && this.openOn(w)) {
      this.focusCell(row, col);
      return;
    }
    this.view.focus();
    this.view.dispatch({ selection: { anchor: Math.min(from, this.view.state.doc.length) } });
  }

  /** Leaves the table: below puts the caret on the line after it (adding one at the document's end). */
  leave(where: "below" | "above"): void {
    const s = this.session;
    if (!s) return;
    const { from, to } = s;
    this.end();
    const view = this.view;
    view.focus();
    if (where === "below") {
      if (to >= view.state.doc.length) {
        view.dispatch({ changes: { from: to, insert: "\n" }, selection: { anchor: to + 1 }, scrollIntoView: true, userEvent: "input" });
      } else view.dispatch({ selection: { anchor: to + 1 }, scrollIntoView: true });
    } else if (from > 0) view.dispatch({ selection: { anchor: from - 1 }, scrollIntoView: true });
  }

  // --- actions ---

  /** Runs a table action on the session's current cell. */
  runAction(action: TableAction, opts: { focusCol?: number } = {}): boolean {
    const s = this.session;
    if (!s) return false;
    const view = this.view;
    if (action === "copy-table") {
      this.copy();
      return true;
    }
    if (action === "delete-table") {
      const doc = view.state.doc;
      const to = s.to < doc.length && doc.sliceString(s.to, s.to + 1) === "\n" ? s.to + 1 : s.to;
      const from = s.from;
      this.end();
      view.dispatch({ changes: { from, to }, selection: { anchor: from }, userEvent: "delete", scrollIntoView: true });
      view.focus();
      return true;
    }
    const result = applyTableAction(s.model, action, { row: s.row, col: s.col });
    if (!result) return false;
    this.closeMenus();
    const changed = this.writeModel(result.model);
    s.row = Math.max(-1, Math.min(result.focus.row, s.model.rows.length - 1));
    s.col = Math.max(0, Math.min(opts.focusCol ?? result.focus.col, s.model.header.length - 1));
    if (changed) this.focusCell(s.row, s.col);
    else this.refreshChrome();
    if (changed && result.flash !== undefined) this.flashRow(result.flash);
    return true;
  }

  /** Writes a new model over the session's table; false when its text is unchanged. */
  private writeModel(model: TableModel): boolean {
    const s = this.session!;
    const text = serializeTable(model);
    s.model = model;
    if (text === this.view.state.sliceDoc(s.from, s.to)) return false;
    this.view.dispatch({
      changes: { from: s.from, to: s.to, insert: text },
      annotations: tableInternal.of(true),
      effects: rebuildTables.of(null),
      userEvent: "input.table",
    });
    s.to = s.from + text.length;
    return true;
  }

  private flashRow(row: number): void {
    if (this.flashTimer) clearTimeout(this.flashTimer);
    this.flashed?.classList.remove("is-flash");
    const tr = this.widget?.querySelector<HTMLElement>(`tbody tr[data-row="${row}"]`) ?? null;
    this.flashed = tr;
    tr?.classList.add("is-flash");
    this.flashTimer = setTimeout(() => {
      tr?.classList.remove("is-flash");
      this.flashTimer = null;
    }, 800);
  }

  private copy(): void {
    const s = this.session;
    if (!s) return;
    const md = serializeTable(s.model);
    const html = tableHtml(s.model);
    const from = s.from;
    const done = () => {
      const w = this.widgetAt(from);
      if (!w) return;
      w.classList.add("is-copied");
      setTimeout(() => w.classList.remove("is-copied"), 800);
    };
    const plain = () => copyText(md).then(done, done);
    try {
      if (typeof ClipboardItem === "undefined" || !navigator.clipboard?.write) {
        void plain();
        return;
      }
      const item = new ClipboardItem({
        "text/plain": new Blob([md], { type: "text/plain" }),
        "text/html": new Blob([html], { type: "text/html" }),
      });
      navigator.clipboard.write([item]).then(done, plain);
    } catch {
      void plain();
    }
  }

  // --- menus ---

  private ensureMenus(): HTMLElement {
    if (this.menus) return this.menus;
    const labels = tableLabels(this.view.state);
    const box = document.createElement("div");
    box.className = "cm-md-table-menus";
    box.contentEditable = "false";
    box.appendChild(this.buildMenu("row", ROW_MENU, labels));
    box.appendChild(this.buildMenu("col", COL_MENU, labels));
    this.view.dom.appendChild(box);
    this.menus = box;
    return box;
  }

  private buildMenu(kind: "row" | "col", items: readonly string[], labels: Labels): HTMLElement {
    const menu = document.createElement("div");
    menu.className = "cm-md-table-menu";
    menu.dataset.menu = kind;
    menu.setAttribute("role", "menu");
    menu.hidden = true;
    const head = document.createElement("div");
    head.className = "cm-md-table-menu-head";
    menu.appendChild(head);
    for (const item of items) {
      if (item === "-") {
        const sep = document.createElement("div");
        sep.className = "cm-md-table-menu-sep";
        menu.appendChild(sep);
      } else if (item === "align") {
        const group = document.createElement("div");
        group.className = "cm-md-align-group cm-md-table-menu-align";
        group.setAttribute("role", "group");
        group.setAttribute("aria-label", labels.alignLeft);
        for (const a of ["left", "center", "right"] as const) {
          const action = `align-${a}` as TableAction;
          const b = actionButton("cm-md-align-btn", action, labels[ACTION_LABEL[action]]);
          b.dataset.align = a;
          b.setAttribute("aria-pressed", "false");
          b.appendChild(icon(`align-${a}`, "cm-md-table-menu-icon"));
          group.appendChild(b);
        }
        menu.appendChild(group);
      } else {
        const action = item as TableAction;
        const label = labels[ACTION_LABEL[action]];
        const b = actionButton("cm-md-table-menu-btn" + (DANGER.has(action) ? " is-danger" : ""), action, label);
        b.setAttribute("role", "menuitem");
        b.appendChild(icon(ICONS[action] ?? "plus", "cm-md-table-menu-icon"));
        b.append(label);
        menu.appendChild(b);
      }
    }
    return menu;
  }

  showMenu(kind: "row" | "col"): void {
    const s = this.session;
    if (!s) return;
    const box = this.ensureMenus();
    const labels = tableLabels(this.view.state);
    const w = this.widget;
    const host = this.cellEl(s.row, s.col) ?? this.cellEl(-1, s.col) ?? w?.querySelector("table") ?? null;
    if (host) host.appendChild(box);
    const cols = s.model.header.length;
    const rows = s.model.rows.length;
    box.classList.toggle("is-right", cols > 2 && s.col >= cols - 2);
    box.classList.toggle("is-up", rows > 1 && s.row === rows - 1);
    for (const m of Array.from(box.querySelectorAll<HTMLElement>(".cm-md-table-menu"))) m.hidden = m.dataset.menu !== kind;
    const head = box.querySelector<HTMLElement>(`.cm-md-table-menu[data-menu="${kind}"] .cm-md-table-menu-head`)!;
    head.textContent =
      kind === "row"
        ? `${labels.rowMenu} · ${s.row < 0 ? labels.header : fillLabel(labels.rowNth, { n: s.row + 1 })}`
        : `${labels.colMenu} · ${fillLabel(labels.colNth, { n: s.col + 1 })} · ${s.model.header[s.col] ?? ""}`;
    this.openMenu = kind;
    this.refreshChrome();
  }

  /** Hides both menus; true when one was open. */
  closeMenus(): boolean {
    const was = this.openMenu !== null;
    this.openMenu = null;
    if (this.menus) {
      for (const m of Array.from(this.menus.querySelectorAll<HTMLElement>(".cm-md-table-menu"))) m.hidden = true;
      if (this.menus.parentElement !== this.view.dom) this.view.dom.appendChild(this.menus);
    }
    return was;
  }

  // --- pointer ---

  private onFocusIn = (e: FocusEvent) => {
    const cell = this.cellOf(e.target);
    if (!cell) return;
    const widget = this.widgetOf(cell)!;
    if (!this.openOn(widget)) return;
    this.activate(Number(cell.dataset.row), Number(cell.dataset.col));
  };

  private onFocusOut = () => {
    queueMicrotask(() => {
      if (this.destroyed || !this.session) return;
      const active = this.view.dom.ownerDocument.activeElement;
      if (!active || !this.view.dom.contains(active)) this.end();
    });
  };

  private onDocPointerDown = (e: Event) => {
    if (this.session && !this.view.dom.contains(e.target as Node)) this.end();
  };

  private onMouseDown = (e: MouseEvent) => {
    const target = e.target as HTMLElement | null;
    const widget = this.widgetOf(target);
    if (!widget) {
      if (this.menus?.contains(target)) {
        if (target?.closest("button")) e.preventDefault();
        return;
      }
      if (this.session && !this.closeMenus()) this.end();
      return;
    }
    if (this.session && this.widgetAt(this.session.from) !== widget) {
      if (this.closeMenus()) return;
      this.end();
    }
    if (target?.closest("button")) e.preventDefault();
    this.openOn(widget);
  };

  private onClick = (e: MouseEvent) => {
    const target = e.target as HTMLElement | null;
    if (!target) return;
    const inTable = this.widgetOf(target);
    const inMenus = !!this.menus?.contains(target);
    if (!inTable && !inMenus) return;
    if (this.ignoreClick) {
      this.ignoreClick = false;
      e.preventDefault();
      return;
    }
    const rowGrip = target.closest<HTMLElement>(".cm-md-row-grip");
    const colGrip = target.closest<HTMLElement>(".cm-md-col-grip");
    if ((rowGrip || colGrip) && inTable && this.openOn(inTable)) {
      e.preventDefault();
      const s = this.session!;
      if (rowGrip) this.activate(Number(rowGrip.dataset.row), s.col);
      else this.activate(s.row, Number(colGrip!.dataset.col));
      this.showMenu(rowGrip ? "row" : "col");
      return;
    }
    const btn = target.closest<HTMLButtonElement>("[data-table-action]");
    if (!btn || btn.disabled) return;
    e.preventDefault();
    if (inTable && !this.openOn(inTable)) return;
    this.runAction(btn.dataset.tableAction as TableAction);
  };

  // dragging rows and columns by their grips (mouse and pen)
  private onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0 || e.pointerType === "touch") return;
    const grip = (e.target as HTMLElement | null)?.closest<HTMLElement>(".cm-md-row-grip, .cm-md-col-grip");
    const widget = grip && this.widgetOf(grip);
    if (!grip || !widget || !this.openOn(widget)) return;
    this.closeMenus();
    const kind = grip.classList.contains("cm-md-row-grip") ? "row" : "col";
    this.drag = { kind, index: Number(kind === "row" ? grip.dataset.row : grip.dataset.col), x: e.clientX, y: e.clientY, started: false, grip, widget, line: null, target: 0 };
    const doc = this.view.dom.ownerDocument;
    doc.addEventListener("pointermove", this.onPointerMove, true);
    doc.addEventListener("pointerup", this.onPointerUp, true);
    doc.addEventListener("pointercancel", this.onPointerCancel, true);
  };

  private onPointerMove = (e: PointerEvent) => {
    const d = this.drag;
    if (!d) return;
    if (!d.started) {
      if (Math.abs(e.clientX - d.x) < 4 && Math.abs(e.clientY - d.y) < 4) return;
      d.started = true;
      d.widget.classList.add("is-dragging");
      d.grip.classList.add("is-dragging");
      d.line = document.createElement("div");
      d.line.className = `cm-md-table-drop-line is-${d.kind}`;
      d.widget.appendChild(d.line);
    }
    const wr = d.widget.getBoundingClientRect();
    const table = d.widget.querySelector("table")!;
    const tr = table.getBoundingClientRect();
    if (d.kind === "row") {
      const rows = Array.from(d.widget.querySelectorAll<HTMLElement>("tbody tr"));
      const rects = rows.map((r) => r.getBoundingClientRect());
      d.target = rects.filter((r) => r.top + r.height / 2 < e.clientY).length;
      const y = d.target < rects.length ? rects[d.target].top : (rects[rects.length - 1]?.bottom ?? tr.bottom);
      Object.assign(d.line!.style, { position: "absolute", left: "0", right: "0", top: `${y - wr.top - 1}px`, height: "2px" });
    } else {
      const heads = Array.from(d.widget.querySelectorAll<HTMLElement>("thead th"));
      const rects = heads.map((h) => h.getBoundingClientRect());
      d.target = rects.filter((r) => r.left + r.width / 2 < e.clientX).length;
      const x = d.target < rects.length ? rects[d.target].left : (rects[rects.length - 1]?.right ?? tr.right);
      Object.assign(d.line!.style, { position: "absolute", top: `${tr.top - wr.top}px`, height: `${tr.height}px`, left: `${x - wr.left - 1}px`, width: "2px" });
    }
  };

  private onPointerUp = () => {
    const d = this.drag;
    this.endDrag();
    if (!d || !d.started) return;
    this.ignoreClick = true;
    setTimeout(() => (this.ignoreClick = false), 0);
    const s = this.session;
    if (!s) return;
    const to = d.target > d.index ? d.target - 1 : d.target;
    const count = d.kind === "row" ? s.model.rows.length : s.model.header.length;
    if (to === d.index || d.index < 0 || d.index >= count) return;
    const model = moveTablePart(s.model, d.kind, d.index, Math.min(to, count - 1));
    if (d.kind === "row") s.row = Math.min(to, count - 1);
    else s.col = Math.min(to, count - 1);
    if (this.writeModel(model)) this.focusCell(s.row, s.col);
  };

  private onPointerCancel = () => this.endDrag();

  private endDrag(): void {
    const d = this.drag;
    this.drag = null;
    const doc = this.view.dom.ownerDocument;
    doc.removeEventListener("pointermove", this.onPointerMove, true);
    doc.removeEventListener("pointerup", this.onPointerUp, true);
    doc.removeEventListener("pointercancel", this.onPointerCancel, true);
    if (!d) return;
    d.line?.remove();
    d.widget.classList.remove("is-dragging");
    d.grip.classList.remove("is-dragging");
  }

  // --- outside calls (context menus, the control object) ---

  prepareContext(element: Element | null): void {
    this.remembered = null;
    const cell = element?.closest?.("[data-cell]") as HTMLElement | null;
    const widget = this.widgetOf(element ?? null);
    if (!widget || !this.openOn(widget)) return;
    const row = cell ? Number(cell.dataset.row) : -1;
    const col = cell ? Number(cell.dataset.col) : 0;
    this.activate(row, col);
    this.remembered = { from: this.session!.from, row: this.session!.row, col: this.session!.col };
  }

  getContext(): TableContext | null {
    const r = this.remembered;
    if (!r) return null;
    const range = tableRanges(this.view.state).find((t) => t.from === r.from);
    const model = range && parseTable(this.view.state.sliceDoc(range.from, range.to));
    if (!model) return null;
    return {
      row: Math.max(-1, Math.min(r.row, model.rows.length - 1)),
      col: Math.max(0, Math.min(r.col, model.header.length - 1)),
      rows: model.rows.length,
      cols: model.header.length,
    };
  }

  runActionFromOutside(action: string): boolean {
    const r = this.remembered;
    if (!r || !(action in ACTION_LABEL)) return false;
    const w = this.widgetAt(r.from);
    if (!w || !this.openOn(w)) {
      this.remembered = null;
      return false;
    }
    this.activate(r.row, r.col);
    return this.runAction(action as TableAction);
  }

  focusCellByDomIndex(spec: { table: number; row: number; col: number }): boolean {
    const widgets = Array.from(this.view.contentDOM.querySelectorAll<HTMLElement>(".cm-md-table-widget"));
    const w = widgets[spec.table];
    if (!w || !this.openOn(w)) return false;
    return this.focusCell(spec.row - 1, spec.col);
  }

  focusCellAtDocPos(pos: number): boolean {
    const range = tableRanges(this.view.state).find((r) => pos >= r.from && pos <= r.to);
    const w = range && this.widgetAt(range.from);
    if (!w || !this.openOn(w)) return false;
    return this.focusCell(-1, 0);
  }
}

/** Whether a collapsed caret is on the cell's first (up) or last (down) visual line. */
function onEdgeLine(cell: HTMLElement, down: boolean): boolean {
  const sel = cell.ownerDocument.getSelection();
  if (!sel || !sel.rangeCount || !sel.isCollapsed) return false;
  if (!cellText(cell)) return true;
  const caret = sel.getRangeAt(0).getClientRects()[0] ?? sel.getRangeAt(0).getBoundingClientRect();
  const all = cell.ownerDocument.createRange();
  all.selectNodeContents(cell);
  const rects = Array.from(all.getClientRects()).filter((r) => r.height > 0);
  if (!rects.length || !caret || (caret.top === 0 && caret.bottom === 0)) return true;
  const lh = parseFloat(getComputedStyle(cell).lineHeight);
  const tol = (Number.isFinite(lh) ? lh : 20) / 2;
  if (down) return Math.max(...rects.map((r) => r.bottom)) - caret.bottom < tol;
  return caret.top - Math.min(...rects.map((r) => r.top)) < tol;
}

export const tableControllerPlugin = ViewPlugin.fromClass(TableController);

export function tableControllerOf(view: EditorView): TableController | null {
  return view.plugin(tableControllerPlugin);
}

/** Puts the caret in a table cell given by document position (used after inserting a new table). */
export function focusTableAt(view: EditorView, from: number): boolean {
  const c = tableControllerOf(view);
  const w = c?.widgetAt(from);
  if (!c || !w || !c.openOn(w)) return false;
  return c.focusCell(-1, 0);
}

