// Slots a rich editor keeps for the host to fill: the AI-generated notice at the end of a memo marked so, and
// the voice-summary card in place of the summary block at the top of the body. The editor draws only the
// empty frames (with the data the host needs); the host renders into them when they appear.

import { StateField, type EditorState, type Extension, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { isAiGenerated } from "../../format/frontmatter";
import { richFacet, voiceSummaryVisibleFacet } from "../config";
import { locateVoiceSummary } from "../textModel";

// Both constructs stand at the top of the text; only this many lines are read for them.
const HEAD_LINES = 300;

function headOf(state: EditorState): string {
  const doc = state.doc;
  return doc.sliceString(0, doc.lines > HEAD_LINES ? doc.line(HEAD_LINES).to : doc.length);
}

/** Whether a change reaches the head of the text (where frontmatter and the summary block stand). */
function touchesHead(tr: Transaction): boolean {
  const a = tr.startState.doc;
  const headEnd = a.lines > HEAD_LINES ? a.line(HEAD_LINES).to : a.length;
  let hit = false;
  tr.changes.iterChangedRanges((fromA) => {
    if (fromA <= headEnd) hit = true;
  });
  return hit;
}

class AiNoticeWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("div");
    el.className = "cm-ai-notice-widget";
    el.contentEditable = "false";
    const slot = document.createElement("div");
    slot.className = "cm-ai-notice-slot";
    el.appendChild(slot);
    return el;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

class VoiceSummaryWidget extends WidgetType {
  constructor(readonly json: string | null) {
    super();
  }
  override eq(o: VoiceSummaryWidget): boolean {
    return o.json === this.json;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("div");
    el.contentEditable = "false";
    if (this.json === null) {
      el.className = "cm-voice-summary-hidden";
      return el;
    }
    el.className = "cm-voice-summary-widget";
    const slot = document.createElement("div");
    slot.className = "cm-voice-summary-slot";
    slot.dataset.voiceSummary = this.json;
    slot.dataset.voiceSummarySlot = "summary";
    el.appendChild(slot);
    return el;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

interface Slots {
  ai: boolean;
  deco: DecorationSet;
}

function build(state: EditorState): Slots {
  if (!state.facet(richFacet)) return { ai: false, deco: Decoration.none };
  const head = headOf(state);
  const ai = isAiGenerated(head);
  const ranges = [];
  const block = locateVoiceSummary(head);
  if (block) {
    const visible = state.facet(voiceSummaryVisibleFacet);
    let to = Math.min(visible ? block.end : block.stripEnd, state.doc.length);
    // The block's lines, not the line break that starts the next one.
    if (to > block.start && state.sliceDoc(to - 1, to) === "\n") to--;
    const widget = new VoiceSummaryWidget(visible ? JSON.stringify(block.summary) : null);
    ranges.push(Decoration.replace({ widget, block: true }).range(block.start, to));
  }
  if (ai) ranges.push(Decoration.widget({ widget: new AiNoticeWidget(), block: true, side: 1 }).range(state.doc.length));
  return { ai, deco: Decoration.set(ranges, true) };
}

const slotField = StateField.define<Slots>({
  create: build,
  update(value, tr) {
    const a = tr.startState;
    const b = tr.state;
    if (a.facet(richFacet) !== b.facet(richFacet) || a.facet(voiceSummaryVisibleFacet) !== b.facet(voiceSummaryVisibleFacet)) return build(b);
    if (!tr.docChanged) return value;
    if (touchesHead(tr)) return build(b);
    // The notice (a widget after the end) maps to the new end.
    return { ai: value.ai, deco: value.deco.map(tr.changes) };
  },
  provide: (f) => [EditorView.decorations.from(f, (v) => v.deco), EditorView.atomicRanges.of((view) => view.state.field(f).deco)],
});

/** The AI notice and voice-summary slots of a rich editor. */
export const hostSlots: Extension = slotField;
