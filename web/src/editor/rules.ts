// Small input rules and aids around the live preview: the caret-line class, the list-marker space fix and
// typing after a closing fence.

import { EditorState, RangeSetBuilder, type Extension, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { audioMarkerOfLine, fileMarkerOfLine, imageMarkerOfLine, videoMarkerOfLine } from "./textModel";

const caretLineDeco = Decoration.line({ class: "cm-md-caret" });

/** The caret's line gets "cm-md-caret", except attachment marker lines. */
export const caretLineClass: Extension = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = this.build(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.selectionSet) this.decorations = this.build(u.view);
    }
    build(view: EditorView): DecorationSet {
      const line = view.state.doc.lineAt(view.state.selection.main.head);
      const t = line.text;
      if (t.includes("<!--") && (imageMarkerOfLine(t) || fileMarkerOfLine(t) || videoMarkerOfLine(t) || audioMarkerOfLine(t))) {
        return Decoration.none;
      }
      const b = new RangeSetBuilder<Decoration>();
      b.add(line.from, line.from, caretLineDeco);
      return b.finish();
    }
  },
  { decorations: (v) => v.decorations },
);

const WIDE_SPACE = /[\u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]/;

/** A wide or non-breaking space typed after a block marker (input methods type them) becomes a plain space. */
export const listMarkerSpaceFix: Extension = EditorState.transactionFilter.of((tr: Transaction) => {
  if (!tr.docChanged) return tr;
  const doc = tr.newDoc;
  const fixes: { from: number; to: number; insert: string }[] = [];
  const seen = new Set<number>();
  tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
    for (let pos = fromB; pos <= toB; ) {
      const line = doc.lineAt(pos);
      if (!seen.has(line.number)) {
        seen.add(line.number);
        fixLine(line.text, line.from, fixes);
      }
      if (line.to + 1 > toB) break;
      pos = line.to + 1;
    }
  });
  if (!fixes.length) return tr;
  return [tr, { changes: fixes, sequential: true }];
});

function fixLine(text: string, from: number, out: { from: number; to: number; insert: string }[]): void {
  let i = 0;
  for (let k = 0; k < 8; k++) {
    let j = i;
    let spaces = 0;
    while (text[j] === " " && spaces < 3) {
      j++;
      spaces++;
    }
    const m = /^(?:[-+*>]|\d{1,9}[.)]|#{1,6})/.exec(text.slice(j));
    if (!m) return;
    const after = j + m[0].length;
    const ch = text[after];
    if (ch === " " || ch === "\t") {
      i = after + 1;
      continue;
    }
    if (ch && WIDE_SPACE.test(ch)) {
      out.push({ from: from + after, to: from + after + 1, insert: " " });
      i = after + 1;
      continue;
    }
    return;
  }
}

/** Typing right after a closing fence starts a new line below the block. */
export const closingFenceFilter: Extension = EditorState.transactionFilter.of((tr: Transaction) => {
  if (!tr.docChanged || !tr.isUserEvent("input.type")) return tr;
  const start = tr.startState;
  const sel = start.selection;
  if (sel.ranges.length !== 1 || !sel.main.empty) return tr;
  let single: { from: number; to: number; text: string } | null = null;
  let count = 0;
  tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) => {
    count++;
    single = { from: fromA, to: toA, text: inserted.toString() };
  });
  if (count !== 1 || !single) return tr;
  const ins = single as { from: number; to: number; text: string };
  if (ins.from !== ins.to || ins.from !== sel.main.head || ins.text === "" || ins.text.startsWith("\n")) return tr;
  const line = start.doc.lineAt(ins.from);
  if (ins.from !== line.to || !/^ {0,3}(?:`{3,}|~{3,})[ \t]*$/.test(line.text)) return tr;
  // Only the block's last fence mark (its closing fence) counts.
  let closing = false;
  const tree = syntaxTree(start);
  for (let n: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(line.from + 1, 1); n; n = n.parent) {
    if (n.name === "FencedCode") {
      const last = n.lastChild;
      closing = !!last && last.name === "CodeMark" && last.from >= line.from && last.to <= line.to && n.from < line.from;
      break;
    }
  }
  if (!closing) return tr;
  const text = "\n" + ins.text;
  return {
    changes: { from: ins.from, insert: text },
    selection: { anchor: ins.from + text.length },
    userEvent: "input.type",
    scrollIntoView: true,
  };
});
