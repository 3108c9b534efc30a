// Footnote definitions follow their references: deleting a footnote's last reference deletes its definition,
// and typing a new reference (rich editors) adds an empty one at the end. A cut is not a deletion of the
// note: its definition stays (shown "Not referenced") so the reference can be pasted back elsewhere.

import { Annotation, EditorState, type Extension, type Transaction } from "@codemirror/state";
import { footnoteDefinitionInsertion, orphanFootnoteRefs, parseFootnotes, removeFootnoteDefinition } from "../../format/footnotes";
import { richFacet } from "../config";

const own = Annotation.define<boolean>();

function referencedIds(text: string): Set<string> {
  const { refs } = parseFootnotes(text);
  return new Set(refs.map((r) => r.id));
}

/** The footnote text after a change from `before` to `after`; `typed` adds empty definitions for new references. */
export function followFootnotes(before: string, after: string, opts: { removeUnreferenced: boolean; addMissing: boolean }): string {
  let out = after;
  if (opts.removeUnreferenced) {
    const was = referencedIds(before);
    const now = referencedIds(after);
    const defined = new Set(parseFootnotes(after).defs.filter((d) => d.form !== "duplicate").map((d) => d.id));
    for (const id of was) if (!now.has(id) && defined.has(id)) out = removeFootnoteDefinition(out, id);
  }
  if (opts.addMissing) {
    const seen = new Set<string>();
    for (const r of orphanFootnoteRefs(out)) {
      if (seen.has(r.id)) continue;
      seen.add(r.id);
      const ins = footnoteDefinitionInsertion(out, r.id);
      out = out.slice(0, ins.from) + ins.insert + out.slice(ins.from);
    }
  }
  return out;
}

/** One replacement of the differing middle of two texts (common prefix and suffix kept), or null. */
export function middleChange(a: string, b: string): { from: number; to: number; insert: string } | null {
  if (a === b) return null;
  let p = 0;
  const max = Math.min(a.length, b.length);
  while (p < max && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  let s = 0;
  while (s < max - p && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  return { from: p, to: a.length - s, insert: b.slice(p, b.length - s) };
}

export const footnoteFilter: Extension = EditorState.transactionFilter.of((tr: Transaction) => {
  if (!tr.docChanged || tr.startState.readOnly || tr.annotation(own)) return tr;
  const typing = tr.isUserEvent("input");
  const deleting = tr.isUserEvent("delete");
  if (!typing && !deleting) return tr;
  const cut = tr.isUserEvent("delete.cut");
  const addMissing = tr.isUserEvent("input.type") && tr.startState.facet(richFacet);
  if (cut && !addMissing) return tr;
  // Only edits on lines holding "[^" can remove or add a reference; other keystrokes skip the parse.
  let lostRef = false;
  let newRef = false;
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    const a = tr.startState.doc;
    const b = tr.newDoc;
    if (!cut && !lostRef) lostRef = a.sliceString(a.lineAt(fromA).from, a.lineAt(toA).to).includes("[^");
    if (addMissing && !newRef) newRef = b.sliceString(b.lineAt(fromB).from, b.lineAt(toB).to).includes("[^");
  });
  if (!lostRef && !newRef) return tr;
  const before = tr.startState.doc.toString();
  const after = tr.newDoc.toString();
  const next = followFootnotes(before, after, { removeUnreferenced: lostRef, addMissing: newRef });
  const change = middleChange(after, next);
  if (!change) return tr;
  return [tr, { changes: change, sequential: true, annotations: own.of(true) }];
});
