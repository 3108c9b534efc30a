// The paper outline: the headings of a draft article listed under its title line, the one under the caret
// marked; pressing a row goes to that heading.
import { RangeSet, StateField, type EditorState, type Extension, type Text } from "@codemirror/state";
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

class OutlineWidget extends WidgetType {
  constructor(readonly outline: Outline) {
    super();
  }

  override eq(other: OutlineWidget): boolean {
    const a = this.outline;
    const b = other.outline;
    return a.current === b.current && a.items.length === b.items.length && a.items.every((it, i) => it.text === b.items[i].text && it.from === b.items[i].from);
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
        // the item's offset may be stale by now: go by the line that starts there in the current text
        const line = view.state.doc.lineAt(Math.min(item.from, view.state.doc.length));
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

function decorations(state: EditorState): DecorationSet {
  const outline = outlineOf(state.doc, state.selection.main.head);
  if (outline.items.length < 2) return RangeSet.empty;
  return Decoration.set([Decoration.widget({ widget: new OutlineWidget(outline), block: true, side: 1 }).range(outline.anchor)]);
}

/** The outline decorations (block widgets come from a state field). */
export function paperOutline(): Extension {
  return StateField.define<DecorationSet>({
    create: decorations,
    update: (value, tr) => (tr.docChanged || tr.selection ? decorations(tr.state) : value),
    provide: (f) => EditorView.decorations.from(f),
  });
}
