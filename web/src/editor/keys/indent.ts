// Tab and Shift-Tab: nest and un-nest list items (renumbering ordered lists), else indent plain paragraphs with
// a zero-width space and tabs (the space keeps the line a paragraph rather than indented code).

import { EditorSelection, type ChangeSpec, type EditorState } from "@codemirror/state";
import { syntaxTree } from "@codemirror/language";
import type { Command, EditorView } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import { lineContext, QUOTE_PREFIX } from "./context";
import { composing, type ImeOptions } from "./ime";

const ZWSP = "\u200b";

/** The innermost list item holding the line of `pos` (judged at the line's first character of text). */
function innermostItem(state: EditorState, pos: number): SyntaxNode | null {
  const tree = syntaxTree(state);
  const line = state.doc.lineAt(pos);
  const lead = /^(?:[ \t]*>)*[ \t]*/.exec(line.text)![0].length;
  const probes: [number, -1 | 1][] =
    lead < line.text.length ? [[line.from + lead, 1]] : [[pos, -1], [pos, 1]];
  for (const [at, side] of probes) {
    for (let n: SyntaxNode | null = tree.resolveInner(at, side); n; n = n.parent) if (n.name === "ListItem") return n;
  }
  return null;
}

function items(list: SyntaxNode): SyntaxNode[] {
  const out: SyntaxNode[] = [];
  for (let c = list.firstChild; c; c = c.nextSibling) if (c.name === "ListItem") out.push(c);
  return out;
}

function isList(n: SyntaxNode | null): n is SyntaxNode {
  return !!n && (n.name === "BulletList" || n.name === "OrderedList");
}

/** Column width of a text, tabs to the next multiple of 4. */
function columns(text: string, start = 0): number {
  let col = start;
  for (const ch of text) col = ch === "\t" ? col + 4 - (col % 4) : col + 1;
  return col - start;
}

interface ItemLine {
  /** Position after the quote prefix (where indentation starts). */
  contentFrom: number;
  markFrom: number;
  markTo: number;
  mark: string;
  /** Blanks after the marker. */
  blanks: string;
  indentCols: number;
}

function itemHead(state: EditorState, item: SyntaxNode): ItemLine | null {
  const mark = item.firstChild;
  if (!mark || mark.name !== "ListMark") return null;
  const line = state.doc.lineAt(item.from);
  const prefix = QUOTE_PREFIX.exec(line.text);
  const contentFrom = line.from + (prefix && prefix[0].length <= mark.from - line.from ? prefix[0].length : 0);
  let end = mark.to;
  while (end < line.to && /[ \t]/.test(state.doc.sliceString(end, end + 1))) end++;
  return {
    contentFrom,
    markFrom: mark.from,
    markTo: mark.to,
    mark: state.doc.sliceString(mark.from, mark.to),
    blanks: state.doc.sliceString(mark.to, end),
    indentCols: columns(state.doc.sliceString(contentFrom, mark.from)),
  };
}

/** Changes that renumber ordered items from `start`, keeping each one's "." or ")". */
function renumber(state: EditorState, list: SyntaxNode[], start: number): ChangeSpec[] {
  const out: ChangeSpec[] = [];
  let n = start;
  for (const it of list) {
    const h = itemHead(state, it);
    if (!h) continue;
    const delim = h.mark.slice(-1);
    const want = `${n}${delim === ")" ? ")" : "."}`;
    if (want !== h.mark) out.push({ from: h.markFrom, to: h.markTo, insert: want });
    n++;
  }
  return out;
}

function lineStarts(state: EditorState, item: SyntaxNode, contentFromOf: (from: number) => number): number[] {
  const doc = state.doc;
  const first = doc.lineAt(item.from).number;
  const last = doc.lineAt(item.to).number;
  const out: number[] = [];
  for (let n = first + 1; n <= last; n++) {
    const l = doc.line(n);
    if (l.text.trim() === "") continue;
    out.push(contentFromOf(l.from));
  }
  return out;
}

function quoteAware(state: EditorState, depthText: string) {
  const depth = (depthText.match(/>/g) ?? []).length;
  return (lineFrom: number) => {
    if (depth === 0) return lineFrom;
    const text = state.doc.lineAt(lineFrom).text;
    const m = QUOTE_PREFIX.exec(text);
    return m ? lineFrom + m[0].length : lineFrom;
  };
}

function firstNum(state: EditorState, list: SyntaxNode): number {
  const first = items(list)[0];
  const h = first && itemHead(state, first);
  const n = h ? parseInt(h.mark, 10) : 1;
  return Number.isNaN(n) ? 1 : n;
}

export function listIndent(view: EditorView): boolean {
  const state = view.state;
  if (state.readOnly) return false;
  const sel = state.selection;
  const chosen: SyntaxNode[] = [];
  let list: SyntaxNode | null = null;
  for (const r of sel.ranges) {
    const a = innermostItem(state, r.from);
    const b = r.empty ? a : innermostItem(state, r.to);
    if (!a || !b || a.from !== b.from) return false;
    if (!isList(a.parent)) return false;
    if (list && list.from !== a.parent.from) return false;
    list = a.parent;
    if (!chosen.some((c) => c.from === a.from)) chosen.push(a);
  }
  if (!list) return false;
  const all = items(list);
  const idx = chosen.map((c) => all.findIndex((x) => x.from === c.from)).sort((x, y) => x - y);
  if (idx[0] <= 0 || idx.some((v, i) => i > 0 && v !== idx[i - 1] + 1)) return false;
  const moved = idx.map((i) => all[i]);
  const parent = all[idx[0] - 1];
  const ordered = list.name === "OrderedList";
  const ph = itemHead(state, parent);
  if (!ph) return false;
  const doc = state.doc;
  const blanks = ph.blanks.length === 0 || columns(ph.blanks) > 4 ? 1 : columns(ph.blanks);
  const contentOffset = columns(ph.mark) + blanks;
  let nested: SyntaxNode | null = null;
  for (let c = parent.lastChild; c; c = c.prevSibling) {
    if (c.name === list.name) {
      nested = c;
      break;
    }
  }
  let added = contentOffset;
  let bullet: string | null = null;
  let nextNumber = 1;
  const changes: ChangeSpec[] = [];
  if (nested) {
    const nh = itemHead(state, items(nested)[0]);
    if (nh) {
      added = Math.max(nh.indentCols - ph.indentCols, contentOffset);
      bullet = nh.mark;
    }
    if (ordered) {
      const existing = items(nested);
      changes.push(...renumber(state, existing, 1));
      nextNumber = existing.length + 1;
    }
  }
  const pad = " ".repeat(added);
  const contentFromOf = quoteAware(state, doc.sliceString(doc.lineAt(parent.from).from, ph.contentFrom));
  const newMarkEnds = new Map<number, { oldFrom: number; oldTo: number; newLen: number }>();
  for (const it of moved) {
    const h = itemHead(state, it);
    if (!h) continue;
    let mark = h.mark;
    if (ordered) {
      const delim = h.mark.slice(-1) === ")" ? ")" : ".";
      mark = `${nextNumber++}${delim}`;
    } else if (bullet) mark = bullet;
    const indentText = doc.sliceString(h.contentFrom, h.markFrom);
    changes.push({ from: h.contentFrom, to: h.markTo, insert: indentText + pad + mark });
    newMarkEnds.set(h.contentFrom, { oldFrom: h.contentFrom, oldTo: h.markTo + h.blanks.length, newLen: indentText.length + pad.length + mark.length + h.blanks.length });
    for (const at of lineStarts(state, it, contentFromOf)) changes.push({ from: at, insert: pad });
  }
  if (ordered) {
    const rest = all.slice(idx[idx.length - 1] + 1);
    const start = firstNum(state, list);
    changes.push(...renumber(state, rest, start + idx[0]));
  }
  const cs = state.changes(changes);
  const ranges = sel.ranges.map((r) => {
    const map = (p: number) => {
      for (const m of newMarkEnds.values()) {
        const taskEnd = taskBoxEnd(state, m.oldTo);
        if (p >= m.oldFrom && p < taskEnd) return cs.mapPos(m.oldFrom, -1) + m.newLen + (taskEnd - m.oldTo);
      }
      return cs.mapPos(p, 1);
    };
    return EditorSelection.range(map(r.anchor), map(r.head));
  });
  view.dispatch({ changes: cs, selection: EditorSelection.create(ranges, sel.mainIndex), userEvent: "input.indent" });
  return true;
}

/** End of a task box ("[ ] " and the blanks after it) starting at `pos`, or `pos` itself. */
function taskBoxEnd(state: EditorState, pos: number): number {
  const line = state.doc.lineAt(pos);
  const m = /^\[[ xX]\][ \t]*/.exec(line.text.slice(pos - line.from));
  return m ? pos + m[0].length : pos;
}

export function listOutdent(view: EditorView): boolean {
  const state = view.state;
  if (state.readOnly) return false;
  const sel = state.selection;
  if (sel.ranges.length !== 1) return false;
  const r = sel.main;
  const item = innermostItem(state, r.from);
  const itemTo = r.empty ? item : innermostItem(state, r.to);
  if (!item || !itemTo || item.from !== itemTo.from) return false;
  const list = item.parent;
  if (!isList(list)) return false;
  const parentItem = list.parent;
  if (!parentItem || parentItem.name !== "ListItem") return false;
  const outer = parentItem.parent;
  if (!isList(outer)) return false;
  const h = itemHead(state, item);
  const ph = itemHead(state, parentItem);
  if (!h || !ph || h.indentCols <= ph.indentCols) return false;
  const doc = state.doc;
  const outerItems = items(outer);
  const parentIndex = outerItems.findIndex((x) => x.from === parentItem.from);
  const outerOrdered = outer.name === "OrderedList";
  const newMark = outerOrdered
    ? `${firstNum(state, outer) + parentIndex + 1}${ph.mark.slice(-1) === ")" ? ")" : "."}`
    : ph.mark;
  const parentIndent = doc.sliceString(ph.contentFrom, ph.markFrom);
  const diff = h.indentCols - ph.indentCols;
  const contentFromOf = quoteAware(state, doc.sliceString(doc.lineAt(item.from).from, h.contentFrom));
  const first = doc.lineAt(item.from);
  const last = doc.lineAt(item.to);
  const newFirst = parentIndent + newMark + doc.sliceString(h.markTo, first.to);
  const unindent = (text: string): string => {
    let cols = 0;
    let i = 0;
    while (i < text.length && cols < diff && (text[i] === " " || text[i] === "\t")) {
      cols += text[i] === "\t" ? 4 - (cols % 4) : 1;
      i++;
    }
    return text.slice(i);
  };
  const innerItems = items(list);
  const innerIndex = innerItems.findIndex((x) => x.from === item.from);
  const laterSiblings = innerItems.slice(innerIndex + 1);
  const parentLast = doc.lineAt(parentItem.to).number;
  const followsMore = laterSiblings.length > 0 || parentLast > last.number;
  const changes: ChangeSpec[] = [];
  const otherLines: string[] = [];
  for (let n = first.number + 1; n <= last.number; n++) {
    const l = doc.line(n);
    const cf = contentFromOf(l.from);
    otherLines.push(doc.sliceString(l.from, cf) + unindent(doc.sliceString(cf, l.to)));
  }
  const firstPrefix = doc.sliceString(first.from, h.contentFrom);
  const block = [firstPrefix + newFirst, ...otherLines].join("\n");
  let caretMap: (p: number) => number;
  const oldBlockFrom = first.from;
  const oldBlockTo = last.to;
  // Where each old position of the item lands inside the rewritten block (relative to its start).
  const rel = (p: number): number => {
    if (p <= h.markTo) return Math.max(0, firstPrefix.length + parentIndent.length + Math.min(newMark.length, p - h.markFrom));
    if (p <= first.to) return firstPrefix.length + parentIndent.length + newMark.length + (p - h.markTo);
    let offset = firstPrefix.length + newFirst.length + 1;
    for (let n = first.number + 1; n <= last.number; n++) {
      const l = doc.line(n);
      const newText = otherLines[n - first.number - 1];
      if (p <= l.to) return offset + Math.max(0, newText.length - (l.to - p));
      offset += newText.length + 1;
    }
    return offset;
  };
  if (followsMore) {
    const parentEnd = doc.lineAt(parentItem.to);
    changes.push({ from: oldBlockFrom, to: Math.min(oldBlockTo + 1, doc.length) });
    const insertAt = parentEnd.to;
    changes.push({ from: insertAt, insert: "\n" + block });
    const cs0 = state.changes(changes);
    const blockStart = cs0.mapPos(insertAt, 1) - block.length;
    caretMap = (p: number) => (p >= oldBlockFrom && p <= oldBlockTo ? blockStart + rel(p) : cs0.mapPos(p, 1));
  } else {
    changes.push({ from: oldBlockFrom, to: oldBlockTo, insert: block });
    const cs0 = state.changes(changes);
    caretMap = (p: number) => (p >= oldBlockFrom && p <= oldBlockTo ? cs0.mapPos(oldBlockFrom, -1) + rel(p) : cs0.mapPos(p, 1));
  }
  // Renumbering of the inner list (the moved item leaves it) and of the outer list's later items.
  const extra: ChangeSpec[] = [];
  if (list.name === "OrderedList") {
    const remaining = innerItems.filter((x) => x.from !== item.from);
    const start = innerIndex === 0 ? 1 : firstNum(state, list);
    extra.push(...renumber(state, remaining, start));
  }
  if (outerOrdered) {
    const later = outerItems.slice(parentIndex + 1);
    extra.push(...renumber(state, later, firstNum(state, outer) + parentIndex + 2));
  }
  const base = state.changes(changes);
  const extraSet = state.changes(extra).map(base);
  const all = base.compose(extraSet);
  const map = (p: number) => extraSet.mapPos(caretMap(p), 1);
  view.dispatch({
    changes: all,
    selection: EditorSelection.create([EditorSelection.range(map(r.anchor), map(r.head))]),
    userEvent: "input.indent",
  });
  return true;
}

function paragraphLevel(ws: string): number {
  let level = 0;
  let spaces = 0;
  for (const ch of ws) {
    if (ch === "\t") level++;
    else spaces++;
  }
  return level + Math.floor(spaces / 2);
}

function paragraphLines(view: EditorView): number[] | null {
  const state = view.state;
  const lines = new Set<number>();
  for (const r of state.selection.ranges) {
    const a = state.doc.lineAt(r.from).number;
    const b = state.doc.lineAt(r.to).number;
    for (let n = a; n <= b; n++) {
      const line = state.doc.line(n);
      if (line.text.trim() === "" || line.text === ZWSP) continue;
      const ctx = lineContext(state, line.from + (/^[\s\u200b]*/.exec(line.text)![0].length));
      if (ctx.inCode || ctx.inTable || ctx.inListItem || ctx.inQuote || ctx.inHtml) return null;
      lines.add(n);
    }
  }
  return lines.size ? [...lines].sort((x, y) => x - y) : null;
}

export function paragraphIndent(view: EditorView, outdent: boolean): boolean {
  const state = view.state;
  if (state.readOnly) return false;
  const lines = paragraphLines(view);
  if (!lines) return false;
  const changes: ChangeSpec[] = [];
  for (const n of lines) {
    const line = state.doc.line(n);
    const hasZ = line.text.startsWith(ZWSP);
    const ws = /^[ \t]*/.exec(line.text.slice(hasZ ? 1 : 0))![0];
    const L = paragraphLevel(ws);
    const wsFrom = line.from + (hasZ ? 1 : 0);
    if (!outdent) {
      if (hasZ) changes.push({ from: line.from + 1, insert: "\t" });
      else if (ws.length === 0) changes.push({ from: line.from, insert: ZWSP + "\t" });
      else changes.push({ from: line.from, to: line.from + ws.length, insert: ZWSP + "\t".repeat(L + 1) });
    } else {
      if (L === 0) {
        if (hasZ) changes.push({ from: line.from, to: line.from + 1 });
      } else if (L === 1) changes.push({ from: line.from, to: wsFrom + ws.length });
      else changes.push({ from: line.from, to: wsFrom + ws.length, insert: ZWSP + "\t".repeat(L - 1) });
    }
  }
  if (!changes.length) return true;
  const cs = state.changes(changes);
  view.dispatch({ changes: cs, selection: state.selection.map(cs, 1), userEvent: "input" });
  return true;
}

export function tabCommand(opts: ImeOptions = {}): Command {
  return (view) => {
    if (view.state.readOnly || composing(view, opts)) return false;
    return listIndent(view) || paragraphIndent(view, false);
  };
}

export function shiftTabCommand(opts: ImeOptions = {}): Command {
  return (view) => {
    if (view.state.readOnly || composing(view, opts)) return false;
    return listOutdent(view) || paragraphIndent(view, true);
  };
}
