// Term highlight for reader surfaces and search results: every case-insensitive occurrence of a term (taken
// literally) in the drawn lines, outside code, HTML, formulas and comments.

import { syntaxTree } from "@codemirror/language";
import { RangeSetBuilder, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { mathBlocks, onMathBlockLine } from "../preview/blocks";

const mark = Decoration.mark({ class: "cm-term-highlight" });
const SKIP = /^(?:FencedCode|CodeBlock|InlineCode|HTMLBlock|HTMLTag|CommentBlock|Comment)$/;

/** Whether `from`..`to` lies in code, HTML, a formula block or a comment (where reader marks do not go). */
export function skipped(view: EditorView, from: number, to: number): boolean {
  if (onMathBlockLine(mathBlocks(view.state), from)) return true;
  for (let n: ReturnType<ReturnType<typeof syntaxTree>["resolveInner"]> | null = syntaxTree(view.state).resolveInner(from, 1); n; n = n.parent) {
    if (SKIP.test(n.name) && n.from <= from && n.to >= to) return true;
  }
  return false;
}

function highlights(view: EditorView, re: RegExp): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  for (const r of view.visibleRanges) {
    const text = view.state.sliceDoc(r.from, r.to);
    re.lastIndex = 0;
    for (let m = re.exec(text); m; m = re.exec(text)) {
      const from = r.from + m.index;
      const to = from + m[0].length;
      if (!skipped(view, from, to)) b.add(from, to, mark);
    }
  }
  return b.finish();
}

export function termHighlight(term: string): Extension {
  const t = term.trim();
  if (!t) return [];
  const re = new RegExp(t.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "gi");
  return [
    ViewPlugin.fromClass(
      class {
        decorations: DecorationSet;
        constructor(view: EditorView) {
          this.decorations = highlights(view, re);
        }
        update(u: ViewUpdate) {
          if (u.docChanged || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state)) this.decorations = highlights(u.view, re);
        }
      },
      { decorations: (v) => v.decorations },
    ),
    EditorView.baseTheme({ ".cm-term-highlight": { backgroundColor: "rgb(250 204 21 / 0.45)", borderRadius: "2px" } }),
  ];
}
