// Tables in the editor: the grid widgets, their controller and the size picker.

import { EditorView } from "@codemirror/view";
import type { Extension } from "@codemirror/state";
import { tableControllerPlugin } from "./controller";
import { tableField } from "./widget";

export { tableControllerOf, focusTableAt, type TableContext } from "./controller";
export { insertTable, openTablePicker, closeTablePicker } from "./picker";
export { tableField, tableRanges, tableInternal, rebuildTables } from "./widget";
export * from "./model";

const primary = "var(--primary, #2563eb)";
const border = "var(--border, #e5e7eb)";
const muted = "var(--muted, #f3f4f6)";
const mutedFg = "var(--muted-foreground, #6b7280)";

const tableTheme = EditorView.baseTheme({
  ".cm-md-table-widget": { position: "relative", margin: "4px 0 8px", overflowX: "auto" },
  ".cm-md-table-el": { borderCollapse: "collapse", minWidth: "50%", fontSize: "0.95em" },
  ".cm-md-cell": {
    border: `1px solid ${border}`,
    padding: "4px 8px",
    minWidth: "3em",
    position: "relative",
    outline: "none",
    verticalAlign: "top",
    whiteSpace: "pre-wrap",
  },
  ".cm-md-table-head-cell": { fontWeight: "600", backgroundColor: muted },
  ".cm-md-cell.is-cur": { boxShadow: `inset 0 0 0 2px ${primary}` },
  "tr.is-flash .cm-md-cell": { backgroundColor: "rgb(var(--primary-rgb, 37 99 235) / 0.12)" },
  ".cm-md-table-widget.is-copied": { outline: `2px solid ${primary}` },
  ".cm-md-row-grip, .cm-md-col-grip": {
    position: "absolute",
    border: "none",
    background: "transparent",
    color: mutedFg,
    padding: "0",
    cursor: "grab",
    opacity: "0",
    lineHeight: "1",
  },
  ".cm-md-row-grip": { left: "1px", top: "50%", transform: "translateY(-50%)", fontSize: "12px" },
  ".cm-md-col-grip": { top: "0", left: "50%", transform: "translate(-50%, -35%)", fontSize: "12px" },
  ".cm-md-table-widget:not(.is-readonly) td.is-first-col": { paddingLeft: "16px" },
  ".cm-md-table-widget.is-live .cm-md-row-grip, .cm-md-table-widget.is-live .cm-md-col-grip": { opacity: "0.6" },
  ".cm-md-row-grip.is-current, .cm-md-col-grip.is-current": { opacity: "1", color: primary },
  ".cm-md-table-strip": { display: "none" },
  ".cm-md-table-widget.is-live .cm-md-table-strip": { display: "block" },
  ".cm-md-table-strip-btn": { border: "none", background: "transparent", color: mutedFg, cursor: "pointer", padding: "2px 4px" },
  ".cm-md-table-strip-chip": { display: "inline-flex", alignItems: "center", gap: "4px", fontSize: "0.8em" },
  ".cm-md-table-menus": { position: "absolute", zIndex: "20", top: "100%", left: "0" },
  ".cm-md-table-menus.is-right": { left: "auto", right: "0" },
  ".cm-md-table-menus.is-up": { top: "auto", bottom: "100%" },
  ".cm-md-table-menu": {
    background: "var(--popover, #fff)",
    border: `1px solid ${border}`,
    borderRadius: "8px",
    boxShadow: "0 8px 24px rgb(0 0 0 / 0.12)",
    padding: "4px",
    minWidth: "180px",
    fontSize: "13px",
    fontWeight: "400",
  },
  ".cm-md-table-menu-head": { color: mutedFg, padding: "4px 8px", fontSize: "12px" },
  ".cm-md-table-menu-sep": { height: "1px", background: border, margin: "4px 0" },
  ".cm-md-table-menu-btn": {
    display: "flex",
    alignItems: "center",
    gap: "8px",
    width: "100%",
    border: "none",
    background: "transparent",
    padding: "4px 8px",
    borderRadius: "4px",
    cursor: "pointer",
    textAlign: "left",
    color: "inherit",
  },
  ".cm-md-table-menu-btn:disabled, .cm-md-align-btn:disabled": { opacity: "0.4", cursor: "default" },
  ".cm-md-table-menu-btn.is-danger": { color: "var(--destructive, #dc2626)" },
  ".cm-md-align-group": { display: "flex", gap: "4px", padding: "2px 8px" },
  ".cm-md-align-btn": { border: "none", background: "transparent", borderRadius: "4px", padding: "4px", cursor: "pointer" },
  ".cm-md-align-btn[aria-pressed=true]": { background: muted, color: primary },
  ".cm-md-table-drop-line": { background: primary, pointerEvents: "none" },
});

// The picker lives outside the editor, so its look is a plain style sheet.
const PICKER_CSS = `.cm-md-table-picker{background:var(--popover,#fff);border:1px solid ${border};border-radius:8px;box-shadow:0 8px 24px rgb(0 0 0/.12);padding:8px}
.cm-md-table-picker-grid{display:grid;grid-template-columns:repeat(8,18px);gap:3px}
.cm-md-table-picker-cell{width:18px;height:18px;border:1px solid ${border};border-radius:3px;background:transparent;padding:0;cursor:pointer}
.cm-md-table-picker-cell.is-on{background:rgb(var(--primary-rgb,37 99 235)/.25);border-color:${primary}}
.cm-md-table-picker-hint{text-align:center;font-size:12px;color:${mutedFg};margin-top:6px}`;

function ensurePickerCss(): void {
  if (typeof document === "undefined" || document.getElementById("cm-md-table-picker-css")) return;
  const style = document.createElement("style");
  style.id = "cm-md-table-picker-css";
  style.textContent = PICKER_CSS;
  document.head.appendChild(style);
}

/** The table layers of a rich editor. */
export function tables(): Extension {
  ensurePickerCss();
  return [tableField, tableControllerPlugin, tableTheme];
}
