// The paper outline: the headings of a draft article listed under its title line, the one under the caret
// marked; pressing a row goes to that heading.
import { RangeSet, StateField, type EditorState, type Extension, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { FENCE_LINE as FENCE, HEADING_LINE as HEADING } from "../format/outline";

export interface OutlineItem {
  text: string;
  /** Offset of the heading line's start. */
  from: number;
}

export interface Outline {
  items: OutlineItem[];
  /** Index of the last item at or before the caret, -1 when none. */
  current: number;
  /** Where the outline is shown: the end of the title line, or 0. */
  anchor: number;
}


export function outlineOf(doc: Text, caret: number): Outline {
  const items: OutlineItem[] = [];
  let start = 1;
  let anchor = 0;
  if (HEADING.test(doc.line(1).text)) {
    start = 2;
    anchor = doc.line(1).to;
  }
  let fenced = false;
  for (let n = start; n <= doc.lines; n++) {
    const line = doc.line(n);
    if (FENCE.test(line.text)) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    const m = HEADING.exec(line.text);
    if (m) items.push({ text: m[2], from: line.from });
  }
  let current = -1;
  items.forEach((item, i) => {
    if (item.from <= caret) current = i;
  });
  return { items, current, anchor };
}

/** Whether two outlines draw the same rows: the same texts, the same one marked. */
function sameRows(a: Outline, b: Outline): boolean {
  return a.current === b.current && a.items.length === b.items.length && a.items.every((it, i) => it.text === b.items[i].text);
}

class OutlineWidget extends WidgetType {
  constructor(readonly outline: Outline) {
    super();
  }

  // Rows are the same when their texts and the marked row are: offsets move with every key above a heading,
  // and a press reads the heading's place afresh, so a moved outline keeps its elements.
  override eq(other: OutlineWidget): boolean {
    return sameRows(this.outline, other.outline);
  }

  toDOM(view: EditorView): HTMLElement {
    const list = document.createElement("ul");
    list.className = "cm-paper-outline";
    list.contentEditable = "false";
    this.outline.items.forEach((item, i) => {
      const row = document.createElement("li");
      row.className = i === this.outline.current ? "cm-paper-outline-item cm-paper-outline-current" : "cm-paper-outline-item";
      const mark = document.createElement("span");
      mark.className = "cm-paper-outline-mark";
      mark.textContent = `- ${item.text}`;
      row.append(mark);
      row.addEventListener("mousedown", (e) => {
        e.preventDefault();
        const now = view.state.field(outlineField, false)?.items[i];
        if (!now) return;
        const line = view.state.doc.lineAt(now.from);
        view.dispatch({
          selection: { anchor: line.to },
          effects: EditorView.scrollIntoView(line.from, { y: "start", yMargin: 72 }),
        });
        view.focus();
      });
      list.append(row);
    });
    return list;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

const STRUCTURE = /^\s*(?:#|```|~~~)/;

/** Whether a change touches line 1, a heading or a fence, before or after: only then is the paper read again. */
function touchesStructure(tr: Transaction): boolean {
  let touched = false;
  const lines = (doc: Text, from: number, to: number) => {
    for (let pos = from; !touched; ) {
      const line = doc.lineAt(pos);
      if (line.number === 1 || STRUCTURE.test(line.text)) touched = true;
      if (line.to >= to) break;
      pos = line.to + 1;
    }
  };
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (touched) return;
    lines(tr.startState.doc, fromA, toA);
    lines(tr.state.doc, fromB, toB);
  });
  return touched;
}

/** The row under the caret: the last heading at or before it. */
function currentAt(items: readonly OutlineItem[], caret: number): number {
  let lo = 0;
  let hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (items[mid].from <= caret) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

// The outline of the current text: read whole when a change touches its structure, else moved with the change.
const outlineField = StateField.define<Outline>({
  create: (state) => outlineOf(state.doc, state.selection.main.head),
  update(value, tr) {
    if (tr.docChanged) {
      if (touchesStructure(tr)) return outlineOf(tr.state.doc, tr.state.selection.main.head);
      const items = value.items.map((it) => ({ text: it.text, from: tr.changes.mapPos(it.from) }));
      const anchor = value.anchor === 0 ? 0 : tr.state.doc.line(1).to;
      return { items, anchor, current: currentAt(items, tr.state.selection.main.head) };
    }
    if (!tr.selection) return value;
    const current = currentAt(value.items, tr.state.selection.main.head);
    return current === value.current ? value : { ...value, current };
  },
});

/** The outline the editor holds now (absent without the outline extension). */
export function paperOutlineOf(state: EditorState): Outline | undefined {
  return state.field(outlineField, false);
}

// Shown under the title line: as a block before line 2 where there is one (a block after the line the caret
// types in made the browser's edit there read as if the lines below had joined it), else after line 1.
const underTitle = (outline: Outline, doc: Text) => outline.anchor > 0 && doc.lines > 1;
const widgetPlace = (outline: Outline, doc: Text) => (underTitle(outline, doc) ? doc.line(2).from : outline.anchor);

function decorations(outline: Outline, doc: Text): DecorationSet {
  if (outline.items.length < 2) return RangeSet.empty;
  const widget = new OutlineWidget(outline);
  return Decoration.set([Decoration.widget({ widget, block: true, side: underTitle(outline, doc) ? -1 : 1 }).range(widgetPlace(outline, doc))]);
}

/** The outline and its block widget (block widgets come from a state field). */
export function paperOutline(): Extension {
  const deco = StateField.define<DecorationSet>({
    create: (state) => decorations(state.field(outlineField), state.doc),
    update: (value, tr) => {
      const next = tr.state.field(outlineField);
      const prev = tr.startState.field(outlineField, false);
      if (next === prev) return value;
      // A key that moves the headings but leaves the rows as they were keeps the widget, mapped, while it
      // still stands where it belongs.
      if (prev && tr.docChanged && next.items.length >= 2 && sameRows(prev, next)) {
        const mapped = value.map(tr.changes);
        const at = mapped.iter();
        if (at.value && at.from === widgetPlace(next, tr.state.doc)) return mapped;
      }
      return decorations(next, tr.state.doc);
    },
    provide: (f) => EditorView.decorations.from(f),
  });
  return [outlineField, deco];
}
