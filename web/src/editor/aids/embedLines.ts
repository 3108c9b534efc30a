// Embed lines: a one-line paragraph that is a board embed is always drawn as an embed slot; one that is a
// memo embed only where the host shows embeds and, in an editable editor, not while the caret is on it
// (there it is text to edit). Backspace or Delete on a board line removes the whole line.

import { syntaxTree } from "@codemirror/language";
import { Facet, Prec, RangeSetBuilder, StateField, type EditorState, type Extension } from "@codemirror/state";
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

const blank = (state: EditorState, n: number) => n < 1 || n > state.doc.lines || state.doc.line(n).text.trim() === "";

/** Embed lines that stand as one-line paragraphs outside code. */
function collect(state: EditorState): EmbedLine[] {
  const out: EmbedLine[] = [];
  const tree = syntaxTree(state);
  for (let n = 1; n <= state.doc.lines; n++) {
    const line = state.doc.line(n);
    if (!line.text.includes("![[")) continue;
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
  return out;
}

interface Embeds {
  lines: EmbedLine[];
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

function build(state: EditorState, lines: EmbedLine[]): Embeds {
  const shown = shownOf(state, lines);
  const b = new RangeSetBuilder<Decoration>();
  for (const l of shown) b.add(l.from, l.to, Decoration.replace({ widget: new EmbedSlotWidget(l), block: true }));
  return { lines, shown, deco: b.finish(), parsedTo: syntaxTree(state).length };
}

const same = (a: EmbedLine[], b: EmbedLine[]) => a.length === b.length && a.every((l, i) => l.from === b[i]!.from && l.to === b[i]!.to);

export const embedLinesField = StateField.define<Embeds>({
  create: (state) => build(state, state.facet(richFacet) ? collect(state) : []),
  update(value, tr) {
    const state = tr.state;
    if (!state.facet(richFacet)) return value.lines.length ? build(state, []) : value;
    // A parse step that went further may reach embed lines not read yet.
    const reread = tr.docChanged || tr.startState.facet(richFacet) !== state.facet(richFacet) || syntaxTree(state).length > value.parsedTo;
    const lines = reread ? collect(state) : value.lines;
    if (lines === value.lines && !tr.selection && tr.startState.facet(embedsFacet) === state.facet(embedsFacet)) return value;
    const next = build(state, lines);
    return !tr.docChanged && same(next.shown, value.shown) ? { ...value, lines, parsedTo: next.parsedTo } : next;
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
