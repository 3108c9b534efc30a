// Backspace and Delete around memo links and media lines: a link is selected before it is deleted, and a media
// line shown as one widget goes as a whole line.

import { EditorSelection, type EditorState, type TransactionSpec } from "@codemirror/state";
import { type Command, type EditorView } from "@codemirror/view";
import { codeSpanRanges, imageMarkerNameOfLine, parseMemoLinks } from "../textModel";
import { livePreviewPlugin } from "./plugin";

/** The change that removes line `n` with the line break after it (the one before it for the last line). */
export function deleteLineSpec(state: EditorState, n: number): TransactionSpec {
  const doc = state.doc;
  const line = doc.line(n);
  let from = line.from;
  let to = line.to;
  if (n < doc.lines) to += 1;
  else if (n > 1) from -= 1;
  return {
    changes: { from, to },
    selection: EditorSelection.cursor(from),
    scrollIntoView: true,
    userEvent: "delete",
  };
}

function linkSelection(view: EditorView, forward: boolean): boolean {
  const state = view.state;
  const sel = state.selection.main;
  if (!sel.empty || state.selection.ranges.length > 1) return false;
  const line = state.doc.lineAt(sel.head);
  if (!line.text.includes("[[memo:")) return false;
  const code = codeSpanRanges(line.text);
  const pos = sel.head - line.from;
  for (const link of parseMemoLinks(line.text)) {
    const start = link.index;
    const end = start + link.raw.length;
    if (code.some(([a, b]) => start < b && end > a)) continue;
    const pipe = link.raw.indexOf("|");
    let hit: boolean;
    if (!forward) {
      const pipeStop = pipe >= 0 ? start + pipe + 1 : end - 2;
      hit = pos === end || pos === start + 2 || pos === pipeStop;
    } else {
      hit = pos === start || pos === start + 2 || pos === end - 2;
    }
    if (hit) {
      view.dispatch({ selection: EditorSelection.range(line.from + start, line.from + end), userEvent: "select" });
      return true;
    }
  }
  return false;
}

function mediaLineDelete(view: EditorView, forward: boolean): boolean {
  const state = view.state;
  const plugin = view.plugin(livePreviewPlugin);
  if (!plugin) return false;
  const selected = plugin.getSelectedImage();
  if (selected) {
    const n = findMarkerLine(state, selected.name, selected.occurrence);
    plugin.clearImageSelection();
    if (n > 0) {
      view.dispatch(deleteLineSpec(state, n));
      return true;
    }
  }
  const sel = state.selection.main;
  if (!sel.empty || state.selection.ranges.length > 1) return false;
  const line = state.doc.lineAt(sel.head);
  if (forward ? sel.head !== line.from : sel.head !== line.to) return false;
  let whole = false;
  let count = 0;
  plugin.atomic.between(line.from, line.to, (from, to) => {
    count++;
    if (from === line.from && to === line.to) whole = true;
  });
  if (!whole || count !== 1 || line.to === line.from) return false;
  view.dispatch(deleteLineSpec(state, line.number));
  return true;
}

/** Line number of the occurrence-th line holding the image marker of `name`, or 0. */
export function findMarkerLine(state: EditorState, name: string, occurrence: number): number {
  let seen = 0;
  let n = 0;
  for (const iter = state.doc.iterLines(); !iter.next().done; ) {
    n++;
    const text = iter.value;
    if (!text.includes("<!--img:") || imageMarkerNameOfLine(text) !== name) continue;
    if (seen === occurrence) return n;
    seen++;
  }
  return 0;
}

export const deleteBackwardAroundWidgets: Command = (view) =>
  linkSelection(view, false) || mediaLineDelete(view, false);
export const deleteForwardAroundWidgets: Command = (view) =>
  linkSelection(view, true) || mediaLineDelete(view, true);
