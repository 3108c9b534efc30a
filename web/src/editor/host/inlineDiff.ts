// Inline diff marks after an assist rewrote text: the inserted range is marked, the text it replaced is
// shown struck through before it. Typing into an entry accepts it; Backspace or Delete on it rejects it,
// putting the removed text back.

import { invertedEffects } from "@codemirror/commands";
import { Prec, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, keymap, WidgetType, type DecorationSet } from "@codemirror/view";
import { addInlineDiffEffect, inlineDiffField, wholeContentChange } from "./fields";
import type { InlineDiffEntry } from "./types";

class RemovedText extends WidgetType {
  constructor(readonly text: string) {
    super();
  }
  override eq(other: RemovedText): boolean {
    return other.text === this.text;
  }
  toDOM(): HTMLElement {
    const del = document.createElement("del");
    del.className = "cm-diff-del";
    del.textContent = this.text;
    return del;
  }
}

const insertedMark = Decoration.mark({ class: "cm-diff-ins" });

function decorations(state: EditorState): DecorationSet {
  const entries = state.field(inlineDiffField, false) ?? [];
  if (!entries.length) return Decoration.none;
  const ranges = [];
  for (const d of entries) {
    if (d.removed) ranges.push(Decoration.widget({ widget: new RemovedText(d.removed), side: -1 }).range(d.from));
    if (d.to > d.from) ranges.push(insertedMark.range(d.from, d.to));
  }
  return Decoration.set(ranges, true);
}

/** The entry Backspace (or Delete) should reject at the current selection, if any. */
export function entryToReject(state: EditorState, forward: boolean): InlineDiffEntry | null {
  const entries = state.field(inlineDiffField, false) ?? [];
  const { from, to, empty } = state.selection.main;
  for (const d of entries) {
    if (empty ? (forward ? from >= d.from && from < d.to : from >= d.from && from <= d.to) : from < d.to && to > d.from) return d;
  }
  return null;
}

function reject(forward: boolean) {
  return (view: EditorView): boolean => {
    const d = entryToReject(view.state, forward);
    if (!d) return false;
    // The change touches the entry, which drops it; the other entries are mapped.
    view.dispatch({
      changes: { from: d.from, to: d.to, insert: d.removed },
      selection: { anchor: d.from + d.removed.length },
      annotations: wholeContentChange.of(true),
      userEvent: "delete.reject-diff",
    });
    return true;
  };
}

/** Undoing a rejection brings its entry back. */
const restoreOnUndo = invertedEffects.of((tr) => {
  if (!tr.isUserEvent("delete.reject-diff")) return [];
  const after = tr.state.field(inlineDiffField, false) ?? [];
  return (tr.startState.field(inlineDiffField, false) ?? [])
    .filter((d) => !after.some((a) => a.removed === d.removed && a.from === tr.changes.mapPos(d.from, 1)))
    .map((d) => addInlineDiffEffect.of(d));
});

export const inlineDiffMarks: Extension = [
  restoreOnUndo,
  EditorView.decorations.compute([inlineDiffField], decorations),
  Prec.highest(keymap.of([{ key: "Backspace", run: reject(false) }, { key: "Delete", run: reject(true) }])),
  EditorView.baseTheme({
    ".cm-diff-del": { color: "var(--muted-foreground, #888)", textDecoration: "line-through", textDecorationColor: "var(--primary, #2563eb)" },
    ".cm-diff-ins": {
      color: "var(--primary, #2563eb)",
      fontWeight: "600",
      background: "color-mix(in srgb, var(--primary, #2563eb) 12%, transparent)",
      borderRadius: "6px",
      padding: "0 2px",
    },
  }),
];
