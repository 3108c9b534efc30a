// Embed lines: a one-line paragraph that is a board embed is always drawn as an embed slot; one that is a
// memo embed only where the host shows embeds and, in an editable editor, not while the caret is on it
// (there it is text to edit). Backspace or Delete on a board line removes the whole line.

import { syntaxTree } from "@codemirror/language";
import { Facet, Prec, RangeSetBuilder, StateField, type EditorState, type Extension, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, keymap, type DecorationSet } from "@codemirror/view";
import { parseBoardEmbed, parseMemoEmbed } from "../../format/links";
import { richFacet } from "../config";
import { coveredRangesFacet } from "../preview/plugin";

/** Whether memo embeds become slots (the host's choice). */
export const embedsFacet = Facet.define<boolean, boolean>({ combine: (v) => v.some(Boolean) });

interface EmbedLine {
  from: number;
  to: number;
  kind: "memo" | "board";
  uid: string;
  anchor: string;
  alias: string;
}

let slotCounter = 0;

class EmbedSlotWidget extends WidgetType {
  constructor(readonly line: EmbedLine) {
    super();
  }
  override eq(o: EmbedSlotWidget): boolean {
    const a = this.line;
    const b = o.line;
    return a.kind === b.kind && a.uid === b.uid && a.anchor === b.anchor && a.alias === b.alias;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("div");
    el.className = "cm-embed-slot";
    el.contentEditable = "false";
    const { kind, uid, anchor, alias } = this.line;
    el.dataset.embedUid = uid;
    if (kind === "board") el.dataset.embedKind = "board";
    if (anchor) el.dataset.embedAnchor = anchor;
    if (alias) el.dataset.embedAlias = alias;
    el.dataset.embedSlot = String(++slotCounter);
    return el;
  }
  override get estimatedHeight(): number {
    return 120;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

const MARK = "![[";

const blank = (state: EditorState, n: number) => n < 1 || n > state.doc.lines || state.doc.line(n).text.trim() === "";

/** Embed lines that stand as one-line paragraphs outside code, and whether any line holds "![[". */
function collect(state: EditorState): { lines: EmbedLine[]; marked: boolean } {
  const out: EmbedLine[] = [];
  let marked = false;
  const tree = syntaxTree(state);
  // The lines are walked as the text's own strings: only a line holding "![[" is looked at closer.
  let n = 0;
  for (const iter = state.doc.iterLines(); !iter.next().done; ) {
    n++;
    if (!iter.value.includes(MARK)) continue;
    marked = true;
    const line = state.doc.line(n);
    if (!blank(state, n - 1) || !blank(state, n + 1)) continue;
    const para = tree.resolveInner(line.from + line.text.search(/\S/), 1);
    let inPara = false;
    for (let node: typeof para | null = para; node; node = node.parent) {
      if (/Code|HTML|Comment/.test(node.name)) {
        inPara = false;
        break;
      }
      if (node.name === "Paragraph") inPara = node.from >= line.from && node.to <= line.to;
    }
    if (!inPara) continue;
    const board = parseBoardEmbed(line.text);
    if (board) {
      out.push({ from: line.from, to: line.to, kind: "board", uid: board.uid, anchor: "", alias: "" });
      continue;
    }
    const memo = parseMemoEmbed(line.text);
    if (memo) out.push({ from: line.from, to: line.to, kind: "memo", uid: memo.uid, anchor: memo.anchor, alias: memo.alias });
  }
  return { lines: out, marked };
}

interface Embeds {
  lines: EmbedLine[];
  /** Whether the text holds "![[" anywhere (when not, an edit that writes none leaves no embed line to read). */
  marked: boolean;
  shown: EmbedLine[];
  deco: DecorationSet;
  /** How far the syntax tree reached when the lines were read. */
  parsedTo: number;
}

function shownOf(state: EditorState, lines: EmbedLine[]): EmbedLine[] {
  const embeds = state.facet(embedsFacet);
  const editable = !state.readOnly;
  const head = state.selection.main.head;
  return lines.filter((l) => l.kind === "board" || (embeds && !(editable && head >= l.from && head <= l.to)));
}

function build(state: EditorState, lines: EmbedLine[], marked: boolean): Embeds {
  const shown = shownOf(state, lines);
  const b = new RangeSetBuilder<Decoration>();
  for (const l of shown) b.add(l.from, l.to, Decoration.replace({ widget: new EmbedSlotWidget(l), block: true }));
  return { lines, marked, shown, deco: b.finish(), parsedTo: syntaxTree(state).length };
}

/** Whether an edit writes "![[" into the text (an occurrence the edit made overlaps a changed range). */
function writesMark(tr: Transaction): boolean {
  const doc = tr.state.doc;
  let hit = false;
  tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
    if (!hit) hit = doc.sliceString(Math.max(0, fromB - MARK.length + 1), Math.min(doc.length, toB + MARK.length - 1)).includes(MARK);
  });
  return hit;
}

/** The embed lines of a state's text and whether it holds "![[" at all. */
function read(state: EditorState): { lines: EmbedLine[]; marked: boolean } {
  return state.facet(richFacet) ? collect(state) : { lines: [], marked: false };
}

const same = (a: EmbedLine[], b: EmbedLine[]) => a.length === b.length && a.every((l, i) => l.from === b[i]!.from && l.to === b[i]!.to);

export const embedLinesField = StateField.define<Embeds>({
  create: (state) => {
    const { lines, marked } = read(state);
    return build(state, lines, marked);
  },
  update(value, tr) {
    const state = tr.state;
    if (!state.facet(richFacet)) return value.lines.length ? build(state, [], false) : value;
    const richNow = tr.startState.facet(richFacet) !== state.facet(richFacet);
    // A text without "![[" that an edit writes none into has no embed line: nothing to read again.
    const unmarked = !richNow && !value.marked && (!tr.docChanged || !writesMark(tr));
    // A parse step that went further may reach embed lines not read yet.
    const reread = !unmarked && (tr.docChanged || richNow || syntaxTree(state).length > value.parsedTo);
    const found = reread ? read(state) : null;
    const lines = found ? found.lines : value.lines;
    const marked = found ? found.marked : value.marked;
    if (lines === value.lines && !tr.selection && tr.startState.facet(embedsFacet) === state.facet(embedsFacet)) return value;
    const next = build(state, lines, marked);
    return !tr.docChanged && same(next.shown, value.shown) ? { ...value, lines, marked, parsedTo: next.parsedTo } : next;
  },
  provide: (f) => [
    EditorView.decorations.from(f, (v) => v.deco),
    EditorView.atomicRanges.of((view) => view.state.field(f).deco),
    coveredRangesFacet.compute([f], (state) => {
      const shown = state.field(f).shown;
      return () => shown;
    }),
  ],
});

/** Backspace or Delete with an empty selection on a board line: the line goes, with a blank line above it. */
export function deleteBoardLine(view: EditorView): boolean {
  const { state } = view;
  const sel = state.selection.main;
  if (!sel.empty || state.readOnly) return false;
  const line = state.doc.lineAt(sel.head);
  if (!state.field(embedLinesField, false)?.lines.some((l) => l.kind === "board" && l.from === line.from)) return false;
  let from = line.from;
  let to = line.to;
  if (line.number > 1 && state.doc.line(line.number - 1).text === "") from = state.doc.line(line.number - 1).from;
  if (line.number < state.doc.lines) to += 1;
  else if (from > 0) from -= 1;
  view.dispatch({ changes: { from, to }, selection: { anchor: Math.min(from, state.doc.length - (to - from)) }, userEvent: "delete.embed", scrollIntoView: true });
  return true;
}

export function embedLines(): Extension {
  return [
    embedLinesField,
    Prec.high(keymap.of([
      { key: "Backspace", run: deleteBoardLine },
      { key: "Delete", run: deleteBoardLine },
    ])),
  ];
}
