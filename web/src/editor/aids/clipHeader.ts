// A clipped article in the editor: an empty header frame after the first line for the host to fill (meta
// row, byline, the card's own summary) and the byline lines folded away while the header shows them.

import { Facet, StateField, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { detectClipHeaderLines } from "../../clip/articleLines";

export interface ClipHeaderConfig {
  /** A byline slot is drawn (the clip has a byline or a publication date). */
  byline: boolean;
  /** The link card's summary shown under the header, or "". */
  summary: string;
  /** The detected byline lines are folded. */
  fold: boolean;
}

export const clipHeaderFacet = Facet.define<ClipHeaderConfig | null, ClipHeaderConfig | null>({
  combine: (values) => values[0] ?? null,
  compare: (a, b) => a === b || (!!a && !!b && a.byline === b.byline && a.summary === b.summary && a.fold === b.fold),
});

// The title and byline stand at the top; only this many lines are read for them.
const HEAD_LINES = 200;
let slotCounter = 0;

class ClipMetaWidget extends WidgetType {
  readonly id = ++slotCounter;
  constructor(readonly config: ClipHeaderConfig) {
    super();
  }
  override eq(o: ClipMetaWidget): boolean {
    return o.config.byline === this.config.byline && o.config.summary === this.config.summary;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("div");
    el.className = "cm-clip-meta-slot";
    el.contentEditable = "false";
    el.dataset.clipMetaSlot = String(this.id);
    const row = document.createElement("div");
    row.className = "cm-clip-meta-row-slot";
    row.dataset.clipMetaRow = String(this.id);
    el.appendChild(row);
    if (this.config.byline) {
      const byline = document.createElement("div");
      byline.className = "cm-clip-meta-byline-slot";
      byline.dataset.clipMetaByline = String(this.id);
      el.appendChild(byline);
    }
    if (this.config.summary) {
      const summary = document.createElement("p");
      summary.className = "cm-clip-original-summary";
      summary.textContent = this.config.summary;
      el.appendChild(summary);
    }
    return el;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

interface ClipDecorations {
  widget: ClipMetaWidget | null;
  deco: DecorationSet;
  folded: DecorationSet;
}

function build(state: EditorState, previous: ClipMetaWidget | null): ClipDecorations {
  const config = state.facet(clipHeaderFacet);
  if (!config) return { widget: null, deco: Decoration.none, folded: Decoration.none };
  const doc = state.doc;
  // The same widget while its look is unchanged, so the host's portal keeps its slot.
  const widget = previous && previous.eq(new ClipMetaWidget(config)) ? previous : new ClipMetaWidget(config);
  const ranges = [Decoration.widget({ widget, block: true, side: 1 }).range(doc.line(1).to)];
  const folds = [];
  if (config.fold) {
    const head = doc.sliceString(0, doc.lines > HEAD_LINES ? doc.line(HEAD_LINES).to : doc.length);
    const lines = [...detectClipHeaderLines(head)].sort((a, b) => a - b);
    // One hidden block per run of contiguous lines; line 0 holds the header and is never hidden.
    for (let i = 0; i < lines.length; ) {
      let j = i;
      while (j + 1 < lines.length && lines[j + 1] === lines[j]! + 1) j++;
      if (lines[i]! >= 1) {
        const from = doc.line(lines[i]! + 1).from;
        const to = doc.line(lines[j]! + 1).to;
        folds.push(Decoration.replace({ block: true }).range(from, to));
      }
      i = j + 1;
    }
  }
  return { widget, deco: Decoration.set(ranges), folded: Decoration.set(folds) };
}

const clipField = StateField.define<ClipDecorations>({
  create: (state) => build(state, null),
  update(value, tr) {
    if (tr.docChanged || tr.startState.facet(clipHeaderFacet) !== tr.state.facet(clipHeaderFacet)) return build(tr.state, value.widget);
    return value;
  },
  provide: (f) => [
    EditorView.decorations.from(f, (v) => v.deco),
    EditorView.decorations.from(f, (v) => v.folded),
    EditorView.atomicRanges.of((view) => view.state.field(f).folded),
  ],
});

/** The clip header frame and byline folds; off while the facet holds null. */
export const clipHeader: Extension = clipField;

/** The developer switch that keeps the byline lines visible. */
export function clipBylineUnfolded(): boolean {
  try {
    if (typeof localStorage !== "undefined" && localStorage.getItem("clip-doc-isomorphic") === "1") return true;
  } catch {
    // storage refused: the default
  }
  return typeof location !== "undefined" && new URLSearchParams(location.search).has("clipiso");
}
