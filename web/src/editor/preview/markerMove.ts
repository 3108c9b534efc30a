// Moving an image or audio marker line to where it was dropped: the line leaves its place (with one line
// break) and stands on a line of its own at the drop point, in one transaction.

import { EditorSelection, type ChangeSpec, type Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { audioMarkerOfLine, imageMarkerOfLine } from "../../format";

export type MarkerKind = "img" | "audio";

const markerName = (kind: MarkerKind, text: string): string | null =>
  kind === "img" ? (text.includes("<!--img:") ? (imageMarkerOfLine(text)?.name ?? null) : null) : text.includes("<!--audio:") ? audioMarkerOfLine(text) : null;

/** The number of the occurrence-th line holding that marker; null when there is no such line. */
export function markerLineOf(doc: Text, kind: MarkerKind, name: string, occurrence: number): number | null {
  let seen = 0;
  for (let n = 1; n <= doc.lines; n++) {
    if (markerName(kind, doc.line(n).text) !== name) continue;
    if (seen++ === occurrence) return n;
  }
  return null;
}

/** The changes that move the marker line to `drop` and where its marker then starts; null when nothing moves. */
export function markerMove(doc: Text, kind: MarkerKind, name: string, occurrence: number, drop: number): { changes: ChangeSpec[]; caret: number } | null {
  if (doc.lines < 2) return null;
  const n = markerLineOf(doc, kind, name, occurrence);
  if (n === null) return null;
  const line = doc.line(n);
  const at = Math.max(0, Math.min(doc.length, drop));
  if (at >= line.from - 1 && at <= line.to + 1) return null;
  const removal = n < doc.lines ? { from: line.from, to: line.to + 1 } : { from: line.from - 1, to: line.to };
  const target = doc.lineAt(at);
  let insert: { at: number; text: string; lead: number };
  if (at <= target.from) insert = { at: target.from, text: `${line.text}\n`, lead: 0 };
  else if (at >= target.to) insert = { at: target.to, text: `\n${line.text}`, lead: 1 };
  else insert = { at, text: `\n${line.text}\n`, lead: 1 };
  // Removal and insertion are given in the old document's positions; the insertion lies outside the removal.
  const removedBefore = insert.at >= removal.to ? removal.to - removal.from : 0;
  const caret = insert.at - removedBefore + insert.lead;
  return { changes: [removal, { from: insert.at, insert: insert.text }], caret };
}

/** Moves the marker line in the view; false when nothing moved. */
export function moveMarkerLine(view: EditorView, kind: MarkerKind, name: string, occurrence: number, drop: number): boolean {
  const move = markerMove(view.state.doc, kind, name, occurrence, drop);
  if (!move) return false;
  const before = view.state.doc.toString();
  const tr = view.state.update({ changes: move.changes, selection: EditorSelection.cursor(move.caret), userEvent: "move.marker", scrollIntoView: true });
  if (tr.newDoc.toString() === before) return false;
  view.dispatch(tr);
  return true;
}
