// The kept selection: while focus sits in the host's formatting grid, the editor's selection and caret stay
// drawn (the browser hides them when the editor loses focus). The layer lives in its own compartment.

import type { EditorState, Extension, Range } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { editorCompartments } from "../state";

const selectionMark = Decoration.mark({ class: "cm-grid-selection" });

class GridCaret extends WidgetType {
  override eq(): boolean {
    return true;
  }
  toDOM(): HTMLElement {
    const anchor = document.createElement("span");
    anchor.className = "cm-grid-caret-anchor";
    const caret = document.createElement("span");
    caret.className = "cm-grid-caret";
    anchor.appendChild(caret);
    return anchor;
  }
}
const caret = Decoration.widget({ widget: new GridCaret(), side: 1 });

function build(state: EditorState): DecorationSet {
  const out: Range<Decoration>[] = [];
  for (const r of state.selection.ranges) {
    if (!r.empty) out.push(selectionMark.range(r.from, r.to));
    out.push(caret.range(r.head));
  }
  return Decoration.set(out, true);
}

const keptSelectionLayer: Extension = [
  ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view.state);
      }
      update(u: ViewUpdate) {
        if (u.docChanged || u.selectionSet) this.decorations = build(u.state);
      }
    },
    { decorations: (v) => v.decorations },
  ),
  EditorView.baseTheme({
    ".cm-grid-selection": { backgroundColor: "rgb(var(--primary-rgb, 37 99 235) / 0.22)" },
    ".cm-grid-caret-anchor": { position: "relative", display: "inline-block", width: "0", height: "1.2em", verticalAlign: "text-bottom" },
    ".cm-grid-caret": {
      position: "absolute",
      left: "-1px",
      top: "0",
      width: "2px",
      height: "1.2em",
      backgroundColor: "var(--primary, #2563eb)",
      animation: "cm-grid-caret-blink 1.2s steps(1) infinite",
    },
    "@keyframes cm-grid-caret-blink": { "50%": { visibility: "hidden" } },
  }),
];

/** Shows the kept selection while the host's formatting grid is active, and removes it when it closes. */
export function setKeptSelection(view: EditorView, active: boolean): void {
  view.dispatch({ effects: editorCompartments.keptSelection.reconfigure(active ? keptSelectionLayer : []) });
}
