// Where the previewable blocks are: "$$" formula blocks and top-level mermaid or mindmap fences.

import { syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import { diagramFences, mathBlocks } from "../preview/blocks";
import { isDiagramLanguage } from "./render";

export interface PreviewBlock {
  kind: "math" | "mermaid";
  /** Start of the opening line and end of the closing line. */
  from: number;
  to: number;
  content: string;
  caretPos: number;
  /** Language label of a diagram ("mermaid" when the fence has none). */
  lang: string;
}

const cache = new WeakMap<EditorState, PreviewBlock[]>();

export function findPreviewBlocks(state: EditorState): PreviewBlock[] {
  let found = cache.get(state);
  if (!found) cache.set(state, (found = scan(state)));
  return found;
}

function scan(state: EditorState): PreviewBlock[] {
  const doc = state.doc;
  const out: PreviewBlock[] = [];
  for (const b of mathBlocks(state)) {
    const content = b.contentTo > b.contentFrom ? doc.sliceString(b.contentFrom, b.contentTo) : "";
    if (content.trim() === "") continue;
    out.push({ kind: "math", from: b.from, to: b.to, content, caretPos: doc.lineAt(b.from).to + 1, lang: "" });
  }
  const tree = syntaxTree(state);
  for (const at of diagramFences(state)) {
    // Only fences directly in the document count (not inside list items or quotes).
    let c = tree.resolveInner(at + (/^ */.exec(doc.lineAt(at).text)?.[0].length ?? 0), 1);
    while (c.parent && c.name !== "FencedCode") c = c.parent;
    if (c.name !== "FencedCode" || c.parent?.name !== "Document") continue;
    const open = doc.lineAt(c.from);
    const close = doc.lineAt(c.to);
    if (close.number <= open.number) continue;
    let marks = 0;
    let info = "";
    for (let k = c.firstChild; k; k = k.nextSibling) {
      if (k.name === "CodeMark") marks++;
      else if (k.name === "CodeInfo") info = doc.sliceString(k.from, k.to);
    }
    if (marks < 2) continue;
    const word = info.trim().split(/\s+/)[0] ?? "";
    if (!isDiagramLanguage(word)) continue;
    if (!/^ {0,3}(?:`{3,}|~{3,})[ \t]*$/.test(close.text)) continue;
    const contentFrom = open.to + 1;
    const contentTo = close.from - 1;
    const content = contentTo > contentFrom ? doc.sliceString(contentFrom, contentTo) : "";
    if (content.trim() === "") continue;
    const lang = /^ {0,3}(?:`{3,}|~{3,})\s*(\S+)/.exec(open.text)?.[1] ?? "mermaid";
    out.push({ kind: "mermaid", from: open.from, to: close.to, content, caretPos: open.to + 1, lang });
  }
  return out.sort((a, b) => a.from - b.from);
}
