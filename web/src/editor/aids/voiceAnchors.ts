// Time chips before the paragraphs of a voice memo that came from a stretch of its recording. A chip plays
// the recording from there; the chip of the stretch being played is marked active. The layout is redone
// per document version, and the costly text comparisons are kept across versions.

import { Facet, StateField, type ChangeSet, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { isAudioPlaying, playAudioByName, subscribeAudioTime } from "../../render/media/registry";
import { anchorTimeText, blankLines, layoutVoiceAnchors, SimilarityCache, type VoiceAnchorInput } from "../../voice/anchors";

export type { VoiceAnchorInput } from "../../voice/anchors";

export const voiceAnchorInputFacet = Facet.define<VoiceAnchorInput | null, VoiceAnchorInput | null>({
  combine: (v) => (v.length ? v[v.length - 1]! : null),
});

interface Chip {
  segment: number;
  start: number;
  shown: number;
  marked: boolean;
}

const BOOKMARK_SVG =
  '<svg viewBox="0 0 24 24" width="11" height="11" aria-hidden="true"><path fill="currentColor" d="M6 3h12a1 1 0 0 1 1 1v17l-7-4-7 4V4a1 1 0 0 1 1-1z"/></svg>';

class AnchorWidget extends WidgetType {
  constructor(
    readonly chip: Chip,
    readonly attachmentName: string,
  ) {
    super();
  }
  override eq(o: AnchorWidget): boolean {
    const a = this.chip;
    const b = o.chip;
    return a.segment === b.segment && a.start === b.start && a.shown === b.shown && a.marked === b.marked && this.attachmentName === o.attachmentName;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("div");
    el.className = "cm-voice-anchor";
    el.contentEditable = "false";
    el.dataset.voiceAnchor = String(this.chip.segment);
    el.dataset.voiceTime = String(this.chip.start);
    const chip = document.createElement("button");
    chip.type = "button";
    chip.className = "cm-voice-anchor-chip" + (this.chip.marked ? " is-marked" : "");
    chip.dataset.testid = "voice-anchor";
    if (this.chip.marked) chip.insertAdjacentHTML("beforeend", BOOKMARK_SVG);
    chip.appendChild(document.createTextNode(anchorTimeText(this.chip.shown)));
    // The caret stays where it is; the press only plays.
    chip.addEventListener("mousedown", (e) => e.preventDefault());
    chip.addEventListener("click", (e) => {
      e.preventDefault();
      playAudioByName(this.attachmentName, this.chip.start);
    });
    el.appendChild(chip);
    return el;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

interface AnchorState {
  input: VoiceAnchorInput | null;
  deco: DecorationSet;
  /** Segment starts of the chips shown, ascending. */
  starts: number[];
  /** What the chips are (line, segment, time, mark per chip): equal means the old set still holds. */
  signature: string;
}

const caches = new WeakMap<VoiceAnchorInput, SimilarityCache>();

function build(state: EditorState, previous?: AnchorState, changes?: ChangeSet): AnchorState {
  const input = state.facet(voiceAnchorInputFacet);
  if (!input || input.sentences.length === 0) return { input, deco: Decoration.none, starts: [], signature: "" };
  let cache = caches.get(input);
  if (!cache) caches.set(input, (cache = new SimilarityCache()));
  const lines = blankLines(state.doc.toJSON());
  const { paragraphs, segments, match } = layoutVoiceAnchors(lines, input.sentences, input.marks, cache);
  if (!match.reliable) return { input, deco: Decoration.none, starts: [], signature: "" };
  const chips: Array<{ chip: Chip; line: number }> = [];
  for (let i = 0; i < paragraphs.length; i++) {
    const j = match.voiceByParagraph[i]!;
    if (j < 0) continue;
    const seg = segments[j]!;
    chips.push({ chip: { segment: j, start: seg.start, shown: seg.marks.length ? seg.marks[0]! : seg.start, marked: seg.marks.length > 0 }, line: paragraphs[i]!.head + 1 });
  }
  const signature = chips.map((c) => `${c.line}:${c.chip.segment}:${c.chip.start}:${c.chip.shown}:${c.chip.marked}`).join(",");
  const at = chips.map((c) => state.doc.line(c.line).from);
  // Typing inside a paragraph leaves the chips as they were: the old set, mapped, keeps the view's work small
  // (only when every chip maps to where it belongs; a replaced text moves them all).
  if (previous && changes && previous.input === input && previous.signature === signature) {
    const mapped = previous.deco.map(changes);
    const to: number[] = [];
    for (let it = mapped.iter(); it.value; it.next()) to.push(it.from);
    if (to.length === at.length && to.every((x, i) => x === at[i])) return { ...previous, deco: mapped };
  }
  const ranges = chips.map((c, i) => Decoration.widget({ widget: new AnchorWidget(c.chip, input.attachmentName), block: true, side: -1 }).range(at[i]!));
  const starts = chips.map((c) => c.chip.start).sort((a, b) => a - b);
  return { input, deco: Decoration.set(ranges, true), starts, signature };
}

const anchorField = StateField.define<AnchorState>({
  create: (state) => build(state),
  update(value, tr) {
    if (tr.docChanged || tr.state.facet(voiceAnchorInputFacet) !== value.input) return build(tr.state, value, tr.changes);
    return value;
  },
  provide: (f) => EditorView.decorations.from(f, (v) => v.deco),
});

/** The active chip follows the player: the last segment start at or before the play position. */
const activeChip = ViewPlugin.fromClass(
  class {
    name = "";
    active: number | null = null;
    unsubscribe: (() => void) | null = null;
    constructor(readonly view: EditorView) {
      this.follow();
    }
    follow(): void {
      const name = this.view.state.facet(voiceAnchorInputFacet)?.attachmentName ?? "";
      if (name === this.name) return;
      this.unsubscribe?.();
      this.unsubscribe = null;
      this.name = name;
      this.active = null;
      if (name) this.unsubscribe = subscribeAudioTime(name, (t) => this.onTime(t));
    }
    onTime(t: number): void {
      let active: number | null = null;
      if (isAudioPlaying(this.name)) {
        for (const s of this.view.state.field(anchorField).starts) if (s <= t) active = s;
      }
      if (active !== this.active) {
        this.active = active;
        this.paint();
      }
    }
    paint(): void {
      for (const el of this.view.dom.querySelectorAll<HTMLElement>(".cm-voice-anchor")) {
        const on = this.active !== null && Number(el.dataset.voiceTime) === this.active;
        if (on !== el.hasAttribute("data-active")) el.toggleAttribute("data-active", on);
      }
    }
    update(u: ViewUpdate): void {
      this.follow();
      if (this.active !== null && (u.docChanged || u.viewportChanged)) this.paint();
    }
    destroy(): void {
      this.unsubscribe?.();
    }
  },
);

const theme = EditorView.baseTheme({
  ".cm-voice-anchor": { display: "flex", padding: "6px 0 2px", userSelect: "none" },
  ".cm-voice-anchor-chip": {
    display: "inline-flex",
    alignItems: "center",
    gap: "3px",
    padding: "0 6px",
    border: "none",
    borderRadius: "999px",
    font: "500 11px/18px ui-monospace, monospace",
    color: "var(--muted-foreground, #6b7280)",
    background: "var(--muted, rgba(0,0,0,0.05))",
    cursor: "pointer",
  },
  ".cm-voice-anchor-chip.is-marked": { color: "var(--primary, #6366f1)" },
  ".cm-voice-anchor[data-active] .cm-voice-anchor-chip": { color: "white", background: "var(--primary, #6366f1)" },
});

/** The chips for a voice memo's recording; nothing for no input. */
export function voiceAnchorChips(input: VoiceAnchorInput | null | undefined): Extension {
  return [voiceAnchorInputFacet.of(input ?? null), anchorField, activeChip, theme];
}
