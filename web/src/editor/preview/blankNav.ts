// Folded blank lines take no height, so the caret never rests on one: vertical moves, clicks and the caret
// after any update skip them. Rule lines and quote closers are skipped by clicks the same way.

import { EditorSelection, type SelectionRange, type Extension } from "@codemirror/state";
import { EditorView, keymap, type Command } from "@codemirror/view";
import { livePreviewPlugin } from "./plugin";

function lineHasClass(view: EditorView, lineNo: number, cls: string): boolean {
  const plugin = view.plugin(livePreviewPlugin);
  if (!plugin) return false;
  const line = view.state.doc.line(lineNo);
  let found = false;
  plugin.decorations.between(line.from, line.from, (from, _to, deco) => {
    if (from !== line.from) return;
    const c = (deco.spec as { class?: string }).class;
    if (c && (" " + c + " ").includes(" " + cls + " ")) {
      found = true;
      return false;
    }
  });
  return found;
}

export function isFoldedBlankLine(view: EditorView, lineNo: number): boolean {
  return lineHasClass(view, lineNo, "cm-md-blank-fold");
}

function isSkippedOnClick(view: EditorView, lineNo: number): boolean {
  return (
    isFoldedBlankLine(view, lineNo) || lineHasClass(view, lineNo, "cm-md-hr-line") || lineHasClass(view, lineNo, "cm-md-quote-closer")
  );
}

function vertical(forward: boolean, extend: boolean): Command {
  return (view) => {
    const state = view.state;
    if (!view.plugin(livePreviewPlugin)) return false;
    const doc = state.doc;
    const onFolded = (r: SelectionRange) => isFoldedBlankLine(view, doc.lineAt(r.head).number);
    const start = (r: SelectionRange) => (extend || r.empty ? r : EditorSelection.cursor(forward ? r.to : r.from));
    const firstMoves = state.selection.ranges.map((r) => view.moveVertically(start(r), forward));
    if (!firstMoves.some(onFolded)) return false;
    const ranges = state.selection.ranges.map((r, i) => {
      const base = start(r);
      let moved = firstMoves[i];
      for (let k = 0; k < 32 && onFolded(moved); k++) {
        const again = view.moveVertically(moved, forward);
        if (again.head === moved.head) break;
        moved = again;
      }
      let head = moved.head;
      if (head === base.head) head = forward ? doc.lineAt(head).to : doc.lineAt(head).from;
      return extend ? EditorSelection.range(r.anchor, head) : EditorSelection.cursor(head, moved.assoc);
    });
    view.dispatch({
      selection: EditorSelection.create(ranges, state.selection.mainIndex),
      scrollIntoView: true,
      userEvent: "select",
    });
    return true;
  };
}

/** Where a press on a skipped line lands: the nearest edge of the next line that is not skipped. */
function redirect(view: EditorView, pos: number, x: number, y: number): number {
  const doc = view.state.doc;
  const line = doc.lineAt(pos);
  if (!isSkippedOnClick(view, line.number)) return pos;
  const block = view.lineBlockAt(line.from);
  const mid = (block.top + block.bottom) / 2 + view.documentTop;
  const upFirst = y < mid;
  const walk = (up: boolean): number | null => {
    for (let n = line.number + (up ? -1 : 1); n >= 1 && n <= doc.lines; n += up ? -1 : 1) {
      if (isSkippedOnClick(view, n)) continue;
      const target = doc.line(n);
      const edge = view.coordsAtPos(up ? target.to : target.from, up ? -1 : 1);
      if (!edge) return up ? target.to : target.from;
      const at = view.posAtCoords({ x, y: up ? edge.bottom - 1 : edge.top + 1 }, false);
      return at >= target.from && at <= target.to ? at : up ? target.to : target.from;
    }
    return null;
  };
  let found = walk(upFirst);
  const isRuleOrCloser =
    lineHasClass(view, line.number, "cm-md-hr-line") || lineHasClass(view, line.number, "cm-md-quote-closer");
  if (found === null && isRuleOrCloser) found = walk(!upFirst);
  return found ?? line.from;
}

function wordAt(view: EditorView, pos: number): SelectionRange {
  const range = view.state.wordAt(pos);
  return range ?? EditorSelection.cursor(pos);
}

const mouseStyle = EditorView.mouseSelectionStyle.of((view, event) => {
  if (event.button !== 0 || !view.plugin(livePreviewPlugin)) return null;
  const start = view.posAtCoords({ x: event.clientX, y: event.clientY }, false);
  const line = view.state.doc.lineAt(start);
  const triple = event.detail >= 3;
  if (!triple && !isSkippedOnClick(view, line.number)) return null;
  const anchorPos = redirect(view, start, event.clientX, event.clientY);
  const startSel = view.state.selection;
  const extendBase = event.shiftKey ? startSel.main.anchor : null;
  const unit = (pos: number): SelectionRange => {
    if (triple) {
      const l = view.state.doc.lineAt(pos);
      return EditorSelection.range(l.from, l.to);
    }
    if (event.detail === 2) return wordAt(view, pos);
    return EditorSelection.cursor(pos);
  };
  let anchorUnit = unit(anchorPos);
  return {
    get(cur, extend) {
      const pos = redirect(view, view.posAtCoords({ x: cur.clientX, y: cur.clientY }, false), cur.clientX, cur.clientY);
      const head = unit(pos);
      if (extendBase !== null && extend) return EditorSelection.create([EditorSelection.range(extendBase, head.head)]);
      if (head.from >= anchorUnit.from) return EditorSelection.create([EditorSelection.range(anchorUnit.from, head.to)]);
      return EditorSelection.create([EditorSelection.range(anchorUnit.to, head.from)]);
    },
    update(u) {
      if (u.docChanged) {
        anchorUnit = EditorSelection.range(u.changes.mapPos(anchorUnit.anchor), u.changes.mapPos(anchorUnit.head));
        return false;
      }
      return false;
    },
  };
});

const caretOffFoldedLines = EditorView.updateListener.of((u) => {
  if (!u.docChanged && !u.selectionSet) return;
  const view = u.view;
  if (view.composing || !view.plugin(livePreviewPlugin)) return;
  const sel = u.state.selection;
  if (sel.ranges.length !== 1 || !sel.main.empty) return;
  const doc = u.state.doc;
  const n = doc.lineAt(sel.main.head).number;
  if (!isFoldedBlankLine(view, n)) return;
  let target: number | null = null;
  for (let k = n - 1; k >= 1; k--) {
    if (!isFoldedBlankLine(view, k)) {
      target = doc.line(k).to;
      break;
    }
  }
  if (target === null) {
    for (let k = n + 1; k <= doc.lines; k++) {
      if (!isFoldedBlankLine(view, k)) {
        target = doc.line(k).from;
        break;
      }
    }
  }
  if (target !== null && target !== sel.main.head) view.dispatch({ selection: EditorSelection.cursor(target), userEvent: "select" });
});

export function blankLineNavigation(): Extension {
  return [
    keymap.of([
      { key: "ArrowUp", run: vertical(false, false), shift: vertical(false, true) },
      { key: "ArrowDown", run: vertical(true, false), shift: vertical(true, true) },
    ]),
    mouseStyle,
    caretOffFoldedLines,
  ];
}
