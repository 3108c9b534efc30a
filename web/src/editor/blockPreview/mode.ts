// Switching a formula or diagram block between code, split and preview.

import { foldEffect, foldedRanges, unfoldEffect } from "@codemirror/language";
import { EditorSelection, type EditorState, type SelectionRange, type StateEffect } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { findPreviewBlocks, type PreviewBlock } from "./detect";
import { setModeEffect, type ViewMode } from "./state";

export function blockAt(state: EditorState, from: number): PreviewBlock | undefined {
  return findPreviewBlocks(state).find((b) => b.from === from);
}

export function focusCaret(view: EditorView, pos: number): void {
  view.dispatch({ selection: EditorSelection.cursor(Math.min(pos, view.state.doc.length)), scrollIntoView: true });
  view.focus();
}

/** Switches a block's view mode; "preview" folds its source to the fence line, the others unfold it. */
export function switchMode(view: EditorView, block: PreviewBlock, mode: ViewMode): void {
  const state = view.state;
  const firstLineEnd = state.doc.lineAt(block.from).to;
  const range = { from: firstLineEnd, to: block.to };
  const effects: StateEffect<unknown>[] = [setModeEffect.of({ pos: block.from, mode })];
  let folded = false;
  foldedRanges(state).between(range.from, range.to, (f, t) => {
    if (f === range.from && t === range.to) folded = true;
  });
  let selection: SelectionRange | undefined;
  if (mode === "preview") {
    if (!folded && range.to > range.from) effects.push(foldEffect.of(range));
    const head = state.selection.main.head;
    if (head > range.from && head <= range.to) {
      const after = block.to < state.doc.length ? block.to + 1 : block.to;
      selection = EditorSelection.cursor(after);
    }
  } else if (folded) effects.push(unfoldEffect.of(range));
  view.dispatch({ effects, selection });
}
