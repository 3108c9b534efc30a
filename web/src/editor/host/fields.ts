// Editor fields the control object keeps: inline anchors, pending upload cards, the dictation range and
// inline diff entries, plus the annotation that marks a whole-content change.

import { Annotation, StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import type { DictationSpec, InlineDiffEntry, PendingUploadInfo } from "./types";

/** Marks a transaction that replaced the text as a whole (listeners need not diff it). */
export const wholeContentChange = Annotation.define<boolean>();
/** The host writing its text prop into the editor (the memo loading, a state change): nobody typed it. */
export const outsideWrite = Annotation.define<boolean>();

const clamp = (pos: number, len: number) => Math.max(0, Math.min(len, Math.round(Number.isFinite(pos) ? pos : 0)));

// ---------------------------------------------------------------------------------------------
// Inline anchors: named positions that stay before text typed at them. At most eight.

export const MAX_ANCHORS = 8;
export interface InlineAnchor {
  id: string;
  pos: number;
}
export const setAnchorEffect = StateEffect.define<InlineAnchor>();
export const releaseAnchorEffect = StateEffect.define<string>();
export const clearAnchorsEffect = StateEffect.define<null>();

export const inlineAnchorsField = StateField.define<readonly InlineAnchor[]>({
  create: () => [],
  update(list, tr) {
    let out = tr.docChanged ? list.map((a) => ({ id: a.id, pos: tr.changes.mapPos(a.pos, -1) })) : list;
    for (const e of tr.effects) {
      if (e.is(setAnchorEffect)) {
        out = [...out.filter((a) => a.id !== e.value.id), { id: e.value.id, pos: clamp(e.value.pos, tr.newDoc.length) }];
        if (out.length > MAX_ANCHORS) out = out.slice(out.length - MAX_ANCHORS);
      } else if (e.is(releaseAnchorEffect)) out = out.filter((a) => a.id !== e.value);
      else if (e.is(clearAnchorsEffect)) out = [];
    }
    return out;
  },
});

export function anchorPosition(state: EditorState, id: string): number | null {
  return state.field(inlineAnchorsField, false)?.find((a) => a.id === id)?.pos ?? null;
}

// ---------------------------------------------------------------------------------------------
// Pending upload cards: a block widget below the line holding the position.

export interface PendingCard extends PendingUploadInfo {
  id: string;
  pos: number;
}
export const showCardEffect = StateEffect.define<PendingCard>();
export const hideCardEffect = StateEffect.define<string>();
export const clearCardsEffect = StateEffect.define<null>();

class PendingCardWidget extends WidgetType {
  constructor(readonly card: PendingCard) {
    super();
  }
  override eq(other: PendingCardWidget): boolean {
    const a = this.card;
    const b = other.card;
    return a.id === b.id && a.label === b.label && a.filename === b.filename && a.previewUrl === b.previewUrl;
  }
  toDOM(): HTMLElement {
    const { card } = this;
    const block = document.createElement("div");
    block.className = "cm-pending-upload-widget";
    block.dataset.pendingUpload = card.id;
    block.contentEditable = "false";
    const box = document.createElement("div");
    box.className = "cm-pending-upload-card";
    box.setAttribute("role", "status");
    box.setAttribute("aria-live", "polite");
    box.setAttribute("aria-label", `${card.label} ${card.filename}`);
    if (card.previewUrl) {
      const video = document.createElement("video");
      video.className = "cm-pending-upload-preview";
      video.muted = true;
      video.playsInline = true;
      video.preload = "metadata";
      video.src = card.previewUrl;
      box.append(video);
    }
    const veil = document.createElement("div");
    veil.className = "cm-pending-upload-veil";
    const spinner = document.createElement("span");
    spinner.className = "cm-pending-upload-spinner";
    spinner.setAttribute("aria-hidden", "true");
    const label = document.createElement("span");
    label.className = "cm-pending-upload-label";
    label.textContent = card.label;
    const name = document.createElement("span");
    name.className = "cm-pending-upload-name";
    name.textContent = card.filename;
    veil.append(spinner, label, name);
    box.append(veil);
    block.append(box);
    return block;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export const pendingCardsField = StateField.define<readonly PendingCard[]>({
  create: () => [],
  update(list, tr) {
    let out = tr.docChanged ? list.map((c) => ({ ...c, pos: tr.changes.mapPos(c.pos, 1) })) : list;
    for (const e of tr.effects) {
      if (e.is(showCardEffect)) out = [...out.filter((c) => c.id !== e.value.id), { ...e.value, pos: clamp(e.value.pos, tr.newDoc.length) }];
      else if (e.is(hideCardEffect)) out = out.filter((c) => c.id !== e.value);
      else if (e.is(clearCardsEffect)) out = [];
    }
    return out;
  },
  provide: (f) =>
    EditorView.decorations.compute([f], (state): DecorationSet => {
      const cards = state.field(f);
      if (!cards.length) return Decoration.none;
      return Decoration.set(
        cards.map((c) =>
          Decoration.widget({ widget: new PendingCardWidget(c), block: true, side: 1 }).range(cardLineEnd(state, c.pos)),
        ),
        true,
      );
    }),
});

/** Block widgets must sit at a line end to be drawn below that line. */
export function cardLineEnd(state: EditorState, pos: number): number {
  return state.doc.lineAt(clamp(pos, state.doc.length)).to;
}

// ---------------------------------------------------------------------------------------------
// Dictation range: text written at its start stays outside; text written at its end joins it.

export const setDictationEffect = StateEffect.define<DictationSpec | null>();
export const dictationField = StateField.define<DictationSpec | null>({
  create: () => null,
  update(range, tr) {
    for (const e of tr.effects) if (e.is(setDictationEffect)) return e.value;
    if (!range || !tr.docChanged) return range;
    const from = tr.changes.mapPos(range.from, 1);
    return { ...range, from, to: Math.max(from, tr.changes.mapPos(range.to, 1)) };
  },
});

// ---------------------------------------------------------------------------------------------
// Inline diff entries: an edit touching an entry accepts it (drops it); others are mapped.

export const setInlineDiffEffect = StateEffect.define<InlineDiffEntry[]>();
/** Puts one entry back (undoing a rejection); positions follow later changes while it waits in the history. */
export const addInlineDiffEffect = StateEffect.define<InlineDiffEntry>({
  map: (d, changes) => {
    const from = changes.mapPos(d.from, 1);
    return { ...d, from, to: Math.max(from, changes.mapPos(d.to, -1)) };
  },
});
export const inlineDiffField = StateField.define<readonly InlineDiffEntry[]>({
  create: () => [],
  update(list, tr) {
    let out = list;
    if (tr.docChanged && out.length) {
      const kept: InlineDiffEntry[] = [];
      for (const d of out) {
        let touched = false;
        tr.changes.iterChangedRanges((fa, ta) => {
          if (d.from === d.to ? fa <= d.to && ta >= d.from : fa < d.to && ta > d.from) touched = true;
        });
        if (!touched) kept.push({ ...d, from: tr.changes.mapPos(d.from, 1), to: tr.changes.mapPos(d.to, -1) });
      }
      out = kept;
    }
    for (const e of tr.effects) {
      if (e.is(setInlineDiffEffect)) {
        const len = tr.newDoc.length;
        out = e.value
          .map((d) => {
            const from = clamp(d.from, len);
            return { from, to: Math.max(from, clamp(d.to, len)), removed: String(d.removed ?? "") };
          })
          .sort((a, b) => a.from - b.from);
      } else if (e.is(addInlineDiffEffect)) {
        const len = tr.newDoc.length;
        const from = clamp(e.value.from, len);
        const entry = { from, to: Math.max(from, clamp(e.value.to, len)), removed: e.value.removed };
        out = [...out, entry].sort((a, b) => a.from - b.from);
      }
    }
    return out;
  },
});

export const hostFields: Extension = [inlineAnchorsField, pendingCardsField, dictationField, inlineDiffField];
