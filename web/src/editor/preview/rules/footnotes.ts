// Footnote references drawn as their ordinal.

import type { Text } from "@codemirror/state";
import { Decoration, WidgetType } from "@codemirror/view";
import { footnotesOf } from "../../aids/docPanels";
import { mayHaveFootnotes } from "../blocks";
import type { PassContext } from "../context";
import { Intervals } from "../intervals";
import type { PassOutput } from "../output";

class FootnoteRefWidget extends WidgetType {
  constructor(
    readonly id: string,
    readonly ordinal: number,
  ) {
    super();
  }
  override eq(o: FootnoteRefWidget): boolean {
    return o.id === this.id && o.ordinal === this.ordinal;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("sup");
    el.className = "cm-md-footnote-ref";
    el.dataset.footnoteRef = this.id;
    const num = document.createElement("span");
    num.className = "cm-md-footnote-ref-num";
    num.textContent = String(this.ordinal);
    el.appendChild(num);
    return el;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

interface FootnoteRef {
  from: number;
  to: number;
  widget: WidgetType;
}

const footnoteCache = new WeakMap<Text, FootnoteRef[]>();
/** Footnote references of the drawn lines with their ordinals (the whole text is parsed, once per document). */
function footnoteRefs(cx: PassContext): FootnoteRef[] {
  let all = footnoteCache.get(cx.doc);
  if (!all) {
    all = [];
    if (mayHaveFootnotes(cx.state)) {
      for (const r of footnotesOf(cx.doc).refs) {
        all.push({ from: r.from, to: r.to, widget: new FootnoteRefWidget(r.id, r.ordinal) });
      }
    }
    footnoteCache.set(cx.doc, all);
  }
  return all.filter((r) => cx.visible.some((v) => r.from < v.to && r.to > v.from));
}

/** References not at the caret and not under another decoration become their ordinal. */
export function footnotes(cx: PassContext, out: PassOutput): void {
  const refs = footnoteRefs(cx);
  if (!refs.length) return;
  const decorated = new Intervals();
  for (const d of out.decos.filter((d) => d.to > d.from).sort((a, b) => a.from - b.from)) decorated.add(d.from, d.to);
  for (const ref of refs) {
    const line = cx.lineNo(ref.from);
    if (line === cx.caretLine) out.cells.push(ref.from, ref.to + 1);
    const rp = cx.revealPos;
    if (rp !== null && rp >= ref.from && rp <= ref.to) continue;
    if (cx.isCovered(ref.from)) continue;
    if (decorated.overlaps(ref.from, ref.to)) continue;
    out.add(ref.from, ref.to, Decoration.replace({ widget: ref.widget }));
  }
}
