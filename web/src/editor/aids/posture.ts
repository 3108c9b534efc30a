// Writing posture: focus mode dims every drawn line outside the caret's block (the run of non-blank lines around
// it); typewriter mode keeps the caret at the vertical centre while the editor has focus.

import { RangeSetBuilder, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";

export interface WritingPosture {
  focus?: boolean;
  typewriter?: boolean;
}

const dim = Decoration.line({ class: "cm-focus-dim" });

/** The caret's block as line numbers: the non-blank lines around it (a blank caret line is its own block). */
export function caretBlock(state: EditorState): { first: number; last: number } {
  const doc = state.doc;
  const n = doc.lineAt(state.selection.main.head).number;
  if (!doc.line(n).text.trim()) return { first: n, last: n };
  let first = n;
  while (first > 1 && doc.line(first - 1).text.trim()) first--;
  let last = n;
  while (last < doc.lines && doc.line(last + 1).text.trim()) last++;
  return { first, last };
}

function dimOutside(view: EditorView): DecorationSet {
  const { first, last } = caretBlock(view.state);
  const b = new RangeSetBuilder<Decoration>();
  for (const r of view.visibleRanges) {
    for (let pos = r.from; pos <= r.to; ) {
      const line = view.state.doc.lineAt(pos);
      if (line.number < first || line.number > last) b.add(line.from, line.from, dim);
      pos = line.to + 1;
    }
  }
  return b.finish();
}

const focusMode = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = dimOutside(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.selectionSet || u.viewportChanged) this.decorations = dimOutside(u.view);
    }
  },
  { decorations: (v) => v.decorations },
);

const typewriter = EditorView.updateListener.of((u) => {
  if (!(u.selectionSet || u.docChanged)) return;
  const view = u.view;
  queueMicrotask(() => {
    if (!view.dom.isConnected || !view.hasFocus || view.composing || view.compositionStarted) return;
    view.dispatch({ effects: EditorView.scrollIntoView(view.state.selection.main.head, { y: "center" }) });
  });
});

/** The posture layers for the writing-posture compartment; the last value given wins. */
export function writingPosture(p: WritingPosture): Extension {
  return [
    p.focus ? [focusMode, EditorView.baseTheme({ ".cm-focus-dim": { opacity: "0.35", transition: "opacity 120ms" } })] : [],
    p.typewriter ? typewriter : [],
  ];
}
