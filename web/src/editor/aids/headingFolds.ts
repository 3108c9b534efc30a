// Heading folds: each ATX heading's section (up to the next heading of the same or a higher level, headings in
// fenced blocks not counting) folds behind a toggle at the end of the heading text.

import { codeFolding, foldEffect, foldService, foldedRanges, syntaxTree, unfoldEffect } from "@codemirror/language";
import { Prec, RangeSetBuilder, type EditorState, type Extension, type Text } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { richFacet, uiLabelsFacet } from "../config";
import { blockScanField } from "../preview/blocks";

const HEADING = /^ {0,3}(#{1,6})(?:[ \t]|$)/;
const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/;

function headingLevel(text: string): number {
  const m = HEADING.exec(text);
  return m ? m[1].length : 0;
}

function inFenceOrFrontmatter(state: EditorState, pos: number): boolean {
  const fm = state.field(blockScanField, false)?.frontmatterEnd ?? 0;
  if (pos < fm) return true;
  for (let n: ReturnType<ReturnType<typeof syntaxTree>["resolveInner"]> | null = syntaxTree(state).resolveInner(pos, 1); n; n = n.parent) {
    if (n.name === "FencedCode" || n.name === "CodeBlock") return true;
  }
  return false;
}

/**
 * The section of the heading on line `lineNo` (1-based): from the heading line's end to the last non-blank line
 * before the next heading of the same or a higher level. Null when the line is no heading or the section is empty.
 * With `probe`, only whether the section is empty is decided (the returned end is then not the section's end).
 */
export function headingSection(doc: Text, lineNo: number, probe = false): { from: number; to: number } | null {
  const head = doc.line(lineNo);
  const level = headingLevel(head.text);
  if (!level) return null;
  let fence: { ch: string; len: number } | null = null;
  let lastNonBlank = -1;
  for (let n = lineNo + 1; n <= doc.lines; n++) {
    const text = doc.line(n).text;
    const f = FENCE.exec(text);
    if (fence) {
      if (f && f[1][0] === fence.ch && f[1].length >= fence.len && !f[2].trim()) fence = null;
    } else if (f && !(f[1][0] === "`" && f[2].includes("`"))) {
      fence = { ch: f[1][0], len: f[1].length };
    } else {
      const l = headingLevel(text);
      if (l && l <= level) break;
    }
    if (text.trim()) {
      lastNonBlank = n;
      if (probe) break;
    }
  }
  if (lastNonBlank < 0) return null;
  return { from: head.to, to: doc.line(lastNonBlank).to };
}

const headingFoldService = Prec.high(foldService.of((state, lineStart) => {
  const line = state.doc.lineAt(lineStart);
  if (!HEADING.test(line.text) || inFenceOrFrontmatter(state, line.from)) return null;
  return headingSection(state.doc, line.number);
}));

function foldAt(state: EditorState, pos: number): { from: number; to: number } | null {
  let found: { from: number; to: number } | null = null;
  foldedRanges(state).between(pos, pos, (from, to) => {
    if (from === pos) found = { from, to };
  });
  return found;
}

/** Folds the section of the heading line at `lineFrom`, or unfolds it when folded. */
export function toggleHeadingFold(view: EditorView, lineFrom: number): boolean {
  const state = view.state;
  const line = state.doc.lineAt(lineFrom);
  const folded = foldAt(state, line.to);
  if (folded) {
    view.dispatch({ effects: unfoldEffect.of(folded) });
    return true;
  }
  if (inFenceOrFrontmatter(state, line.from)) return false;
  const section = headingSection(state.doc, line.number);
  if (!section) return false;
  view.dispatch({ effects: foldEffect.of(section) });
  return true;
}

class FoldToggle extends WidgetType {
  constructor(
    readonly folded: boolean,
    readonly label: string,
  ) {
    super();
  }
  override eq(o: FoldToggle): boolean {
    return o.folded === this.folded && o.label === this.label;
  }
  toDOM(view: EditorView): HTMLElement {
    const el = document.createElement("span");
    el.className = "cm-md-hfold";
    if (this.folded) el.dataset.folded = "";
    el.setAttribute("role", "button");
    el.setAttribute("aria-expanded", String(!this.folded));
    el.setAttribute("aria-label", this.label);
    el.title = this.label;
    el.innerHTML = '<svg width="16" height="10" viewBox="0 0 16 10" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="m2 2 6 6 6-6"/></svg>';
    el.addEventListener("mousedown", (e) => e.preventDefault());
    el.addEventListener("click", (e) => {
      e.preventDefault();
      toggleHeadingFold(view, view.posAtDOM(el));
    });
    return el;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

function buildToggles(view: EditorView): DecorationSet {
  const state = view.state;
  if (!state.facet(richFacet)) return Decoration.none;
  const label = state.facet(uiLabelsFacet).headingFold;
  const b = new RangeSetBuilder<Decoration>();
  for (const r of view.visibleRanges) {
    for (let pos = r.from; pos <= r.to; ) {
      const line = state.doc.lineAt(pos);
      if (HEADING.test(line.text) && !inFenceOrFrontmatter(state, line.from) && headingSection(state.doc, line.number, true)) {
        const closing = /[ \t]+#+[ \t]*$/.exec(line.text);
        const at = closing && closing.index > HEADING.exec(line.text)![0].length - 1 ? line.from + closing.index : line.to;
        b.add(at, at, Decoration.widget({ widget: new FoldToggle(!!foldAt(state, line.to), label), side: 1 }));
      }
      pos = line.to + 1;
    }
  }
  return b.finish();
}

const foldToggles = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = buildToggles(view);
    }
    update(u: ViewUpdate) {
      const foldsChanged = foldedRanges(u.startState) !== foldedRanges(u.state);
      const treeChanged = syntaxTree(u.startState) !== syntaxTree(u.state);
      if (u.docChanged || u.viewportChanged || foldsChanged || treeChanged || u.startState.facet(uiLabelsFacet) !== u.state.facet(uiLabelsFacet)) {
        this.decorations = buildToggles(u.view);
      }
    }
  },
  { decorations: (v) => v.decorations },
);

/** The fold layer of an editable editor: heading sections, the placeholder, and toggles in rich editors. */
export function headingFolds(): Extension {
  return [
    headingFoldService,
    codeFolding({
      placeholderDOM: (view, onclick) => {
        const label = view.state.facet(uiLabelsFacet).headingUnfold;
        const el = document.createElement("span");
        el.className = "cm-foldPlaceholder cm-md-folded";
        el.textContent = "…";
        el.setAttribute("aria-label", label);
        el.title = label;
        el.onclick = onclick;
        return el;
      },
    }),
    foldToggles,
    EditorView.baseTheme({
      ".cm-md-hfold": {
        display: "inline-flex",
        alignItems: "center",
        marginLeft: "6px",
        cursor: "pointer",
        color: "var(--muted-foreground, #6b7280)",
        opacity: "0.5",
        verticalAlign: "middle",
      },
      ".cm-md-hfold[data-folded] svg": { transform: "rotate(-90deg)" },
      ".cm-md-hfold:hover": { opacity: "1" },
    }),
  ];
}
