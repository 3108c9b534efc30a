// Block-id lines for reader surfaces: a drawn line that carries a block anchor gets it as its element id (so an
// address ending in "#^anchor" can scroll to it); a read-only editor hides the anchor text itself.

import { syntaxTree } from "@codemirror/language";
import type { Extension, Range } from "@codemirror/state";
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";
import { blockAnchorOf } from "../../format/blockAnchors";
import { skipped } from "./termHighlight";

const hiddenAnchor = Decoration.replace({});

function build(view: EditorView): DecorationSet {
  const state = view.state;
  const out: Range<Decoration>[] = [];
  for (const r of view.visibleRanges) {
    for (let pos = r.from; pos <= r.to; ) {
      const line = state.doc.lineAt(pos);
      const anchor = line.text.includes("^") ? blockAnchorOf(line.text) : null;
      if (anchor) {
        const at = line.from + line.text.lastIndexOf(`^${anchor}`);
        if (!skipped(view, at, line.to)) {
          out.push(Decoration.line({ attributes: { id: `^${anchor}`, "data-block-id": anchor } }).range(line.from));
          if (state.readOnly) {
            const start = at > line.from && /[ \t]/.test(state.sliceDoc(at - 1, at)) ? at - 1 : at;
            out.push(hiddenAnchor.range(start, line.to));
          }
        }
      }
      pos = line.to + 1;
    }
  }
  return Decoration.set(out, true);
}

/** The block-id layer a reader host adds. */
export function blockIdLines(): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(u: ViewUpdate) {
        if (u.docChanged || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state)) this.decorations = build(u.view);
      }
    },
    { decorations: (v) => v.decorations },
  );
}
