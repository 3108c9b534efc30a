// Where the previewable blocks are: "$$" formula blocks and top-level mermaid or mindmap fences.

import { syntaxTree } from "@codemirror/language";
import type { EditorState, Transaction } from "@codemirror/state";
import { diagramFences, mathBlocks, scanWasMapped } from "../preview/blocks";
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

/**
 * The blocks after an edit. When the edit stays off every formula block and its neighbouring lines, the
 * formula blocks are the ones before it, moved (the same a fresh scan finds, without reading every block's
 * text again); diagrams are looked up afresh, as they depend on the syntax tree.
 */
export function previewBlocksAfter(tr: Transaction): PreviewBlock[] {
  const done = cache.get(tr.state);
  if (done) return done;
  const before = cache.get(tr.startState);
  if (!before || !tr.docChanged || !scanWasMapped(tr.state)) return findPreviewBlocks(tr.state);
  const changes = tr.changes;
  const startLength = tr.startState.doc.length;
  for (const b of mathBlocks(tr.startState)) {
    if (changes.touchesRange(Math.max(0, b.from - 1), Math.min(startLength, b.to + 1))) return findPreviewBlocks(tr.state);
  }
  const out: PreviewBlock[] = [];
  for (const b of before) {
    if (b.kind !== "math") continue;
    out.push({ ...b, from: changes.mapPos(b.from), to: changes.mapPos(b.to), caretPos: changes.mapPos(b.caretPos) });
  }
  out.push(...scanDiagrams(tr.state));
  out.sort((a, b) => a.from - b.from);
  cache.set(tr.state, out);
  return out;
}

function scan(state: EditorState): PreviewBlock[] {
  const doc = state.doc;
  const out: PreviewBlock[] = [];
  for (const b of mathBlocks(state)) {
    const content = b.contentTo > b.contentFrom ? doc.sliceString(b.contentFrom, b.contentTo) : "";
    if (content.trim() === "") continue;
    out.push({ kind: "math", from: b.from, to: b.to, content, caretPos: doc.lineAt(b.from).to + 1, lang: "" });
  }
  out.push(...scanDiagrams(state));
  return out.sort((a, b) => a.from - b.from);
}

function scanDiagrams(state: EditorState): PreviewBlock[] {
  const doc = state.doc;
  const out: PreviewBlock[] = [];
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
  return out;
}
