// The editor's look. Class names are the live preview's; values beyond the fixed decisions are ours.

import { EditorView } from "@codemirror/view";

const primary = "var(--primary, #2563eb)";
const primaryRgb = "var(--primary-rgb, 37 99 235)";
const muted = "var(--muted-foreground, #6b7280)";
const mutedBg = "var(--muted, #f3f4f6)";
const border = "var(--border, #e5e7eb)";
const gutter = "var(--memo-list-gutter, 24px)";

export const memoEditorTheme = EditorView.theme({
  "&": { fontSize: "inherit", lineHeight: "inherit", backgroundColor: "transparent", color: "inherit" },
  "&.cm-focused": { outline: "none" },
  ".cm-content": { padding: "0", fontFamily: "inherit", caretColor: primary },
  ".cm-line": { padding: "0" },
  ".cm-content > :first-child": { paddingTop: "0" },
  ".cm-scroller": { fontFamily: "inherit", lineHeight: "inherit", paddingBottom: "var(--kb-inset, 0px)" },
  ".cm-content[data-placeholder]::before": {
    content: "attr(data-placeholder)",
    position: "absolute",
    color: "var(--placeholder, #9ca3af)",
    pointerEvents: "none",
  },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, ::selection": {
    backgroundColor: `rgb(${primaryRgb} / 0.22)`,
  },
  ".cm-cursor, .cm-dropCursor": { borderLeft: `2px solid ${primary}` },

  // headings
  ".cm-md-h1": { fontSize: "var(--md-h1-size, 1.6em)", fontWeight: "700", borderBottom: `1px solid ${border}` },
  ".cm-md-h2": { fontSize: "var(--md-h2-size, 1.35em)", fontWeight: "700", borderBottom: `1px solid ${border}` },
  ".cm-md-h3": { fontSize: "var(--md-h3-size, 1.2em)", fontWeight: "600" },
  ".cm-md-h4": { fontSize: "var(--md-h4-size, 1.1em)", fontWeight: "500" },
  ".cm-md-h5": { fontSize: "var(--md-h5-size, 1em)", fontWeight: "600", textTransform: "uppercase", letterSpacing: "0.025em" },
  ".cm-md-h6": {
    fontSize: "var(--md-h6-size, 0.9em)",
    fontWeight: "500",
    textTransform: "uppercase",
    letterSpacing: "0.025em",
    color: muted,
  },
  ".cm-md-hbadge": {
    display: "inline-block",
    fontSize: "0.55em",
    fontWeight: "600",
    color: muted,
    border: `1px solid ${border}`,
    borderRadius: "4px",
    padding: "0 3px",
    marginRight: "6px",
    verticalAlign: "middle",
    letterSpacing: "0",
    textTransform: "none",
  },
  ".cm-md-bold": { fontWeight: "700" },
  ".cm-md-done": { color: muted, textDecoration: "line-through" },
  ".cm-md-tag": { color: primary },
  ".cm-md-link": { color: primary, textDecoration: "underline", textUnderlineOffset: "2px" },
  ".cm-md-wikilink": { color: primary },
  ".cm-md-wikilink-new": { color: primary, textDecoration: "underline dotted", textUnderlineOffset: "2px" },
  ".cm-md-wikilink-dead": { color: muted, textDecoration: "line-through" },
  ".cm-md-wikilink-skel": {
    display: "inline-block",
    width: "4em",
    height: "0.9em",
    verticalAlign: "middle",
    borderRadius: "4px",
    backgroundColor: mutedBg,
  },
  ".cm-md-wikilink-new-chrome": { color: muted, textDecoration: "underline dotted" },
  ".cm-md-code, .md-inline-code": {
    fontFamily: "var(--font-mono, ui-monospace, monospace)",
    fontSize: "0.9em",
    backgroundColor: mutedBg,
    borderRadius: "4px",
    padding: "0 3px",
  },
  ".md-mark": { backgroundColor: `rgb(${primaryRgb} / 0.18)` },

  // quotes
  ".cm-md-quote-line": { color: muted, borderLeft: `3px solid ${border}`, paddingLeft: "12px" },
  ".cm-md-quote-closer": { height: "0.6em", overflow: "hidden" },

  // rules
  ".cm-md-hr": { border: "none", borderTop: `1px solid ${border}`, margin: "0.6em 0" },

  // blank lines: a folded blank line takes no room
  ".cm-line.cm-md-blank-fold": { height: "0", minHeight: "0", overflow: "hidden", fontSize: "0", lineHeight: "0" },

  // lists: the indentation and bullets are drawn, not typed
  ".cm-md-list-pad": {
    paddingLeft: `calc(var(--cm-list-units, 0) * ${gutter} + var(--cm-list-task-indent, 0) * 1.5em) !important`,
    position: "relative",
  },
  ".cm-md-list-bullet::before": {
    content: '"•"',
    position: "absolute",
    marginLeft: `calc(-1 * ${gutter})`,
    width: `calc(${gutter} - 6px)`,
    textAlign: "right",
    color: muted,
  },
  ".cm-md-ol-mark": {
    display: "inline-block",
    width: `calc(${gutter} - 6px)`,
    marginLeft: `calc(-1 * ${gutter})`,
    marginRight: "6px",
    textAlign: "right",
    color: muted,
    fontVariantNumeric: "tabular-nums",
  },
  ".cm-md-checkbox": { display: "inline-flex", alignItems: "center", marginLeft: "-1.5em", width: "1.5em", cursor: "pointer" },
  ".cm-md-checkbox-box": {
    display: "inline-flex",
    alignItems: "center",
    justifyContent: "center",
    width: "1em",
    height: "1em",
    borderRadius: "4px",
    border: `1.5px solid ${muted}`,
    boxSizing: "border-box",
  },
  ".cm-md-checkbox.checked .cm-md-checkbox-box": { backgroundColor: primary, borderColor: primary, color: "white" },
  ".cm-md-checkbox-glyph": { fontSize: "0.75em", lineHeight: "1" },
  ".cm-task-chip": {
    display: "inline-flex",
    alignItems: "center",
    gap: "2px",
    padding: "0 4px",
    borderRadius: "4px",
    fontSize: "0.85em",
    fontVariantNumeric: "tabular-nums",
    whiteSpace: "nowrap",
    verticalAlign: "middle",
    backgroundColor: mutedBg,
    color: muted,
  },
  ".cm-task-chip-overdue": { backgroundColor: "var(--destructive, #dc2626)", color: "white", fontWeight: "500" },
  ".cm-task-chip-due-today": { backgroundColor: `rgb(${primaryRgb} / 0.2)`, color: primary },

  // code blocks
  ".cm-md-codeblock": {
    fontFamily: "var(--font-mono, ui-monospace, monospace)",
    fontSize: "0.9em",
    backgroundColor: mutedBg,
    paddingLeft: "12px !important",
    paddingRight: "12px !important",
  },
  ".cm-md-codeblock-first, .cm-md-code-box-top": { borderTopLeftRadius: "8px", borderTopRightRadius: "8px" },
  ".cm-md-codeblock-last, .cm-md-code-body-bottom": { borderBottomLeftRadius: "8px", borderBottomRightRadius: "8px" },
  ".cm-md-code-lang": { color: muted, fontSize: "0.85em", marginRight: "8px" },
  ".cm-md-code-copy": {
    float: "right",
    display: "inline-flex",
    alignItems: "center",
    gap: "4px",
    border: "none",
    background: "transparent",
    color: muted,
    cursor: "pointer",
    fontSize: "0.8em",
  },
  ".cm-md-table": { fontFamily: "var(--font-mono, ui-monospace, monospace)", fontSize: "0.9em" },
  ".cm-md-table-head": { fontWeight: "600" },
  ".cm-md-table-even": { backgroundColor: mutedBg },

  // math
  ".cm-md-inline-math": { padding: "0 1px" },
  ".cm-md-math-error": { color: "var(--destructive, #dc2626)" },

  // images and cards
  ".cm-md-markdown-image img": { maxWidth: "100%", verticalAlign: "middle" },
  ".cm-md-markdown-image-block": { display: "block" },
  ".cm-md-markdown-image-failed": { color: muted, fontSize: "0.9em" },
  ".cm-md-inline-image": { display: "inline-block", maxWidth: "100%" },
  ".cm-md-inline-image-full": { width: "100%" },
  ".cm-md-inline-image img": { width: "100%", display: "block", borderRadius: "6px" },
  ".cm-md-inline-image-selected": { outline: `2px solid ${primary}`, borderRadius: "6px" },
  ".cm-md-inline-image-box": { position: "relative", display: "block" },
  ".cm-md-inline-image-resize": {
    position: "absolute",
    right: "-4px",
    bottom: "-4px",
    width: "12px",
    height: "12px",
    borderRadius: "3px",
    background: primary,
    cursor: "ew-resize",
    touchAction: "none",
    opacity: "0",
  },
  ".cm-md-inline-image:hover .cm-md-inline-image-resize, .cm-md-inline-image-selected .cm-md-inline-image-resize, .cm-md-inline-image-resizing .cm-md-inline-image-resize": { opacity: "1" },
  ".cm-paper-outline": { listStyle: "none", margin: "4px 0 10px", padding: "0", fontSize: "0.875em", color: muted },
  ".cm-paper-outline-item": { cursor: "pointer", padding: "1px 0" },
  ".cm-paper-outline-current": { color: primary },
  ".cm-audio-slot, .cm-video-slot, .cm-video-link-slot, .cm-file-slot, .cm-platform-video-slot": {
    minHeight: "40px",
    borderRadius: "8px",
    border: `1px solid ${border}`,
  },
  ".cm-media-caret-before": { boxShadow: `-2px 0 0 ${primary}` },
  ".cm-media-caret-after": { boxShadow: `2px 0 0 ${primary}` },
  ".cm-md-footnote-ref": { color: primary, fontSize: "0.75em", cursor: "pointer" },
});
