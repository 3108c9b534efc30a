// Backspace and Delete at paragraph edges remove the invisible blank lines one visible step at a time.

import { EditorSelection, Prec, type Extension } from "@codemirror/state";
import { keymap, type Command, type EditorView } from "@codemirror/view";
import { blankStepLines } from "../blank";
import { isStructural, lineContext } from "./context";
import { composing, type ImeOptions } from "./ime";

const isEmpty = (t: string) => t.length === 0;
const isIndentedCode = (t: string) => /^(?: {4}|\t)/.test(t);

function guard(view: EditorView, opts: ImeOptions): boolean {
  const sel = view.state.selection;
  return !view.state.readOnly && !composing(view, opts) && sel.ranges.length === 1 && sel.main.empty;
}

function outsideBlocks(view: EditorView, pos: number): boolean {
  const ctx = lineContext(view.state, pos);
  return !ctx.inCode && !ctx.inTable && !ctx.inListItem && !ctx.inQuote;
}

export function blankStepBackward(opts: ImeOptions = {}): Command {
  return (view) => {
    if (!guard(view, opts)) return false;
    const state = view.state;
    const doc = state.doc;
    const pos = state.selection.main.head;
    const line = doc.lineAt(pos);
    if (pos !== line.from || !outsideBlocks(view, pos)) return false;
    if (isEmpty(line.text)) {
      let above = line.number;
      while (above > 1 && isEmpty(doc.line(above - 1).text)) above--;
      let below = line.number;
      while (below < doc.lines && isEmpty(doc.line(below + 1).text)) below++;
      if (above === 1) return false;
      const prev = doc.line(above - 1);
      const n = below - above + 1;
      const kind = below < doc.lines ? "between" : "trailing";
      const k = blankStepLines(n, kind);
      let from = pos - k;
      if (from < prev.to) from = prev.to;
      const to = from + k;
      const newDoc = state.update({ changes: { from, to } }).state.doc;
      // The caret goes to the nearest blank line above it that stays visible, else to the previous text line.
      const newLen = n - k;
      const caretIndex = Math.min(line.number - above - k, newLen - 1);
      let caret = prev.to;
      for (let i = caretIndex; i >= 0; i--) {
        const folded = i % 2 === 0 && !(kind === "trailing" && i === newLen - 1);
        if (!folded) {
          caret = newDoc.line(prev.number + 1 + i).from;
          break;
        }
      }
      view.dispatch({
        changes: { from, to },
        selection: EditorSelection.cursor(caret),
        scrollIntoView: true,
        userEvent: "delete.backward",
      });
      return true;
    }
    if (line.number === 1) return false;
    let b = 0;
    while (line.number - b - 1 >= 1 && isEmpty(doc.line(line.number - b - 1).text)) b++;
    if (b < 1 || line.number - b - 1 < 1) return false;
    const above = doc.line(line.number - b - 1);
    if (b === 1 && /^(?:- \[ \] |- \[x\] |- |\d+\. |>)/.test(above.text)) return false;
    const k = blankStepLines(b, "between");
    const count =
      isStructural(line.text) || isStructural(above.text) || isIndentedCode(above.text) ? Math.min(k, b) : Math.min(k, b + 1);
    view.dispatch({
      changes: { from: pos - count, to: pos },
      selection: EditorSelection.cursor(pos - count),
      scrollIntoView: true,
      userEvent: "delete.backward",
    });
    return true;
  };
}

export function blankStepForward(opts: ImeOptions = {}): Command {
  return (view) => {
    if (!guard(view, opts)) return false;
    const state = view.state;
    const doc = state.doc;
    const pos = state.selection.main.head;
    const line = doc.lineAt(pos);
    if (pos !== line.to || !outsideBlocks(view, pos)) return false;
    if (isEmpty(line.text)) {
      let above = line.number;
      while (above > 1 && isEmpty(doc.line(above - 1).text)) above--;
      let below = line.number;
      while (below < doc.lines && isEmpty(doc.line(below + 1).text)) below++;
      const n = below - above + 1;
      const kind = below < doc.lines ? "between" : "trailing";
      const k = blankStepLines(n, kind);
      const end = below < doc.lines ? doc.line(below + 1).from : doc.length;
      const from = Math.max(end - k, above > 1 ? doc.line(above - 1).to : 0);
      if (from >= end) return false;
      view.dispatch({
        changes: { from, to: end },
        selection: EditorSelection.cursor(Math.min(pos, from)),
        scrollIntoView: true,
        userEvent: "delete.forward",
      });
      return true;
    }
    if (line.number === doc.lines) return false;
    let b = 0;
    while (line.number + b + 1 <= doc.lines && isEmpty(doc.line(line.number + b + 1).text)) b++;
    if (b < 1) return false;
    const trailing = line.number + b === doc.lines;
    const next = trailing ? null : doc.line(line.number + b + 1);
    const k = blankStepLines(b, trailing ? "trailing" : "between");
    const count =
      trailing || isStructural(line.text) || (next && (isStructural(next.text) || isIndentedCode(next.text)))
        ? Math.min(k, b)
        : Math.min(k, b + 1);
    view.dispatch({
      changes: { from: pos, to: pos + count },
      selection: EditorSelection.cursor(pos),
      scrollIntoView: true,
      userEvent: "delete.forward",
    });
    return true;
  };
}

/** The host's Backspace/Delete extension (runs after the Markdown mode's own Backspace). */
export function blankStepKeys(opts: ImeOptions = {}): Extension {
  return Prec.high(
    keymap.of([
      { key: "Backspace", run: blankStepBackward(opts) },
      { key: "Delete", run: blankStepForward(opts) },
    ]),
  );
}
