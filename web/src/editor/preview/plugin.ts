// The live-preview view plugin: decides when the pass reruns, exposes its decorations and atomic ranges,
// marks cards next to the caret, and owns the image selection.

import { syntaxTree } from "@codemirror/language";
import { Facet, type Extension, RangeSet, StateEffect } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type PluginValue, type ViewUpdate } from "@codemirror/view";
import { hiddenAudioFacet, lazyImagesFacet, richFacet, uiLabelsFacet, unavailableImagesFacet, wikiLinkLabelsFacet } from "../config";
import { wikiLabelsSignature } from "../links/labels";
import { labelsSignature } from "../labels";
import { setTaskCheckedAtLine } from "../textModel";
import { buildLivePreview, type PassResult } from "./pass";
import { SELECT_IMAGE_EVENT } from "./imageGestures";

/** Ranges drawn by block widgets of other layers (tables, document panels, embeds). */
export const coveredRangesFacet = Facet.define<() => readonly { from: number; to: number }[]>();

/** Forces a new pass (used when labels outside the state change). */
export const refreshLivePreview = StateEffect.define<null>();

export interface SelectedImage {
  name: string;
  occurrence: number;
}

function sameCell(cells: readonly number[], line: number, oldLine: number, pos: number, oldPos: number): boolean {
  if (line !== oldLine) return false;
  let a = 0;
  let b = 0;
  for (const c of cells) {
    if (c <= pos) a++;
    if (c <= oldPos) b++;
  }
  return a === b;
}

export class LivePreviewPlugin implements PluginValue {
  decorations: DecorationSet = Decoration.none;
  atomic: RangeSet<Decoration> = RangeSet.empty;
  result: PassResult | null = null;
  revealPos: number | null = null;
  revealLine = -1;
  labelsSig = "";
  audioSig = "";
  wikiSig = "";
  touching = false;
  selectedImage: SelectedImage | null = null;
  private destroyed = false;

  constructor(readonly view: EditorView) {
    this.revealPos = view.state.readOnly ? null : view.state.selection.main.head;
    this.labelsSig = labelsSignature(view.state.facet(uiLabelsFacet));
    this.audioSig = view.state.facet(hiddenAudioFacet).join("\n");
    this.wikiSig = wikiLabelsSignature(view.state.facet(wikiLinkLabelsFacet));
    this.rebuild();
    const content = view.contentDOM;
    content.addEventListener("touchstart", this.onTouchStart, { passive: true });
    content.addEventListener("touchend", this.onTouchEnd, { passive: true });
    content.addEventListener("touchcancel", this.onTouchEnd, { passive: true });
    view.dom.addEventListener("mousedown", this.onMouseDown, true);
    view.dom.addEventListener(SELECT_IMAGE_EVENT, this.onSelectImage);
  }

  private onSelectImage = (e: Event) => {
    const { name, occurrence } = (e as CustomEvent<{ name: string; occurrence: number }>).detail;
    this.selectImage(name, occurrence);
  };

  private onTouchStart = () => {
    this.touching = true;
  };
  private onTouchEnd = () => {
    this.touching = false;
    const view = this.view;
    const sel = view.state.selection.main;
    if (!sel.empty) return;
    queueMicrotask(() => {
      if (this.destroyed || !view.dom.isConnected) return;
      if (this.revealPos !== view.state.selection.main.head) view.dispatch({});
    });
  };
  private onMouseDown = (e: MouseEvent) => {
    const target = e.target as HTMLElement | null;
    if (this.selectedImage && !target?.closest(".cm-md-inline-image")) {
      this.selectedImage = null;
      this.markSelectedImage();
    }
  };

  update(u: ViewUpdate): void {
    const state = u.state;
    const sel = state.selection.main;
    let next: number | null;
    if (state.readOnly) next = null;
    else if ((this.touching || !sel.empty) && !u.docChanged && this.revealPos !== null) next = this.revealPos;
    else next = sel.head;
    if (u.docChanged) this.selectedImage = null;

    const labelsSig = labelsSignature(state.facet(uiLabelsFacet));
    const audioSig = state.facet(hiddenAudioFacet).join("\n");
    const wikiSig = wikiLabelsSignature(state.facet(wikiLinkLabelsFacet));
    const forced = u.transactions.some((tr) => tr.effects.some((e) => e.is(refreshLivePreview)));
    const configChanged = u.startState.facet(richFacet) !== state.facet(richFacet);
    // A parse that finished in the background brings a new tree without any other change.
    const treeChanged = syntaxTree(u.state) !== syntaxTree(u.startState);
    let rerun =
      u.docChanged ||
      u.viewportChanged ||
      treeChanged ||
      forced ||
      configChanged ||
      labelsSig !== this.labelsSig ||
      audioSig !== this.audioSig ||
      wikiSig !== this.wikiSig;
    if (!rerun) {
      if (next === null || this.revealPos === null) rerun = next !== this.revealPos;
      else {
        const line = state.doc.lineAt(next).number;
        rerun = !sameCell(this.result?.revealCells ?? [], line, this.revealLine, next, this.revealPos);
      }
    }
    this.labelsSig = labelsSig;
    this.audioSig = audioSig;
    this.wikiSig = wikiSig;
    // While an input method composes, the marks around its text stay as they were: hiding or revealing
    // them redraws the nodes next to the composition, and WebKitGTK then puts the next preedit at the
    // line start. The decorations follow the edits and the pass reruns once the composition ends.
    const composing = u.view.composing || u.view.compositionStarted;
    if (composing && !forced && !configChanged && (this.pendingRebuild || rerun)) {
      this.decorations = this.decorations.map(u.changes);
      this.atomic = this.atomic.map(u.changes);
      if (this.revealPos !== null) this.revealPos = u.changes.mapPos(this.revealPos);
      if (!this.pendingRebuild) {
        this.pendingRebuild = true;
        u.view.contentDOM.addEventListener("compositionend", this.onCompositionEnd);
      }
      return;
    }
    this.revealPos = next;
    if (rerun || this.pendingRebuild) {
      this.pendingRebuild = false;
      this.rebuild();
    }
  }

  private pendingRebuild = false;
  private onCompositionEnd = () => {
    this.view.contentDOM.removeEventListener("compositionend", this.onCompositionEnd);
    // After the end event the editor reads the committed text; the pass follows in a later task.
    setTimeout(() => {
      if (this.destroyed || !this.pendingRebuild) return;
      if (this.view.composing || this.view.compositionStarted) {
        this.view.contentDOM.addEventListener("compositionend", this.onCompositionEnd);
        return;
      }
      this.view.dispatch({ effects: refreshLivePreview.of(null) });
    }, 0);
  };

  rebuild(): void {
    const state = this.view.state;
    const covered: { from: number; to: number }[] = [];
    for (const f of state.facet(coveredRangesFacet)) covered.push(...f());
    this.result = buildLivePreview(state, this.view.visibleRanges, {
      rich: state.facet(richFacet),
      readOnly: state.readOnly,
      revealPos: this.revealPos,
      labels: state.facet(uiLabelsFacet),
      covered,
      hiddenAudio: state.facet(hiddenAudioFacet),
      lazyImages: state.facet(lazyImagesFacet),
      unavailableImages: state.facet(unavailableImagesFacet),
      wikiLabels: state.facet(wikiLinkLabelsFacet),
    });
    this.decorations = this.result.decorations;
    this.atomic = this.result.atomic;
    this.revealLine = this.revealPos === null ? -1 : state.doc.lineAt(this.revealPos).number;
  }

  // --- caret marks on cards and the editor's caret classes (run after the DOM is drawn) ---

  private caretMarked: Element[] = [];

  syncCaretMarks(): void {
    const view = this.view;
    const state = view.state;
    const sel = state.selection.main;
    const root = view.dom;
    for (const el of this.caretMarked) {
      el.classList.remove(
        "cm-md-inline-image-caret-before",
        "cm-md-inline-image-caret-after",
        "cm-media-caret-before",
        "cm-media-caret-after",
      );
    }
    this.caretMarked = [];
    const line = state.doc.lineAt(sel.head);
    const onImage = !!this.result?.inlineImageLines.includes(line.number);
    const onCard = !!this.result?.cardLines.includes(line.number);
    root.classList.toggle("cm-caret-on-inline-image", onImage);
    root.classList.toggle("cm-caret-on-media-card", onCard);
    if (!sel.empty || state.selection.ranges.length !== 1 || (!onImage && !onCard)) return;
    const side = sel.head - line.from <= line.to - sel.head ? "before" : "after";
    const dom = view.domAtPos(line.from).node;
    const el = (dom.nodeType === 1 ? (dom as HTMLElement) : dom.parentElement)?.closest(".cm-line");
    if (!el) return;
    const image = el.querySelector(".cm-md-inline-image");
    if (onImage && image) {
      image.classList.add(`cm-md-inline-image-caret-${side}`);
      this.caretMarked.push(image);
    }
    const card = el.querySelector(".cm-audio-slot, .cm-video-slot, .cm-video-link-slot, .cm-file-slot, .cm-platform-video-slot");
    if (onCard && card) {
      card.classList.add(`cm-media-caret-${side}`);
      this.caretMarked.push(card);
    }
  }

  // --- image selection ---

  isImageSelected(name: string, occurrence: number): boolean {
    return !!this.selectedImage && this.selectedImage.name === name && this.selectedImage.occurrence === occurrence;
  }
  selectImage(name: string, occurrence: number): void {
    this.selectedImage = { name, occurrence };
    this.markSelectedImage();
  }
  clearImageSelection(): void {
    this.selectedImage = null;
    this.markSelectedImage();
  }
  getSelectedImage(): SelectedImage | null {
    return this.selectedImage;
  }
  caretOnRenderedImage(): boolean {
    return this.view.dom.classList.contains("cm-caret-on-inline-image");
  }
  caretOnMediaCard(): boolean {
    return this.view.dom.classList.contains("cm-caret-on-media-card");
  }
  private markSelectedImage(): void {
    for (const el of Array.from(this.view.dom.querySelectorAll(".cm-md-inline-image"))) {
      const h = el as HTMLElement;
      const on =
        !!this.selectedImage &&
        h.dataset.imageName === this.selectedImage.name &&
        h.dataset.imageOccurrence === String(this.selectedImage.occurrence);
      h.classList.toggle("cm-md-inline-image-selected", on);
    }
  }

  destroy(): void {
    this.destroyed = true;
    const content = this.view.contentDOM;
    content.removeEventListener("compositionend", this.onCompositionEnd);
    content.removeEventListener("touchstart", this.onTouchStart);
    content.removeEventListener("touchend", this.onTouchEnd);
    content.removeEventListener("touchcancel", this.onTouchEnd);
    this.view.dom.removeEventListener("mousedown", this.onMouseDown, true);
    this.view.dom.removeEventListener(SELECT_IMAGE_EVENT, this.onSelectImage);
  }
}

/** A click on a task's box completes or reopens it through the task engine (dates, next repeat). */
function toggleTaskAt(view: EditorView, box: HTMLElement): boolean {
  if (view.state.readOnly) return false;
  let pos: number;
  try {
    pos = view.posAtDOM(box);
  } catch {
    return false;
  }
  const line = view.state.doc.lineAt(pos);
  const checked = !!box.closest(".cm-md-checkbox")?.classList.contains("checked");
  const next = setTaskCheckedAtLine(line.text, 0, !checked, new Date());
  if (next === line.text) return false;
  view.dispatch({ changes: { from: line.from, to: line.to, insert: next }, userEvent: "input.toggle-task" });
  return true;
}

export const livePreviewPlugin = ViewPlugin.fromClass(LivePreviewPlugin, {
  decorations: (p) => p.decorations,
  eventHandlers: {
    // The press itself toggles: the caret line redraws on press, so a click would lose its target.
    mousedown(e, view) {
      if (e.button !== 0) return false;
      const target = e.target as HTMLElement | null;
      const box = target?.closest(".cm-md-checkbox-box");
      if (!box || !box.closest(".cm-md-checkbox")) return false;
      if (!toggleTaskAt(view, box as HTMLElement)) return false;
      e.preventDefault();
      return true;
    },
  },
  provide: (plugin) => [
    EditorView.atomicRanges.of((view) => view.plugin(plugin)?.atomic ?? RangeSet.empty),
    EditorView.updateListener.of((u) => {
      const p = u.view.plugin(plugin);
      if (p) p.syncCaretMarks();
    }),
  ],
});

export function livePreview(): Extension {
  return livePreviewPlugin;
}
