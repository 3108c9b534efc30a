// The memo editor's state factory: which option builds which layer, in which order.

import { history, defaultKeymap, historyKeymap } from "@codemirror/commands";
import { foldKeymap } from "@codemirror/language";
import {
  Compartment,
  EditorSelection,
  EditorState,
  Prec,
  type Extension,
  type SelectionRange,
} from "@codemirror/state";
import { EditorView, drawSelection, keymap, type KeyBinding, type ViewUpdate } from "@codemirror/view";
import { blockPreviews } from "./blockPreview";
import { lineEndingFacet, readerPreviewFacet, richFacet, uiLabelsFacet, voiceSummaryVisibleFacet } from "./config";
import { memoHighlighting } from "./highlight";
import { DEFAULT_EDITOR_LABELS, type EditorUiLabels } from "./labels";
import { memoMarkdown } from "./language";
import { paperOutline } from "./outline";
import { blankLineNavigation } from "./preview/blankNav";
import { blockScanField, setFrontmatterEnd } from "./preview/blocks";
import { deleteBackwardAroundWidgets, deleteForwardAroundWidgets } from "./preview/deletion";
import { livePreview } from "./preview/plugin";
import { compositionTracker } from "./keys/ime";
import { caretLineClass, closingFenceFilter, listMarkerSpaceFix } from "./rules";
import { footnoteFilter } from "./aids/footnotes";
import { headingFolds } from "./aids/headingFolds";
import { htmlBlocks } from "./aids/htmlBlocks";
import { embedLines } from "./aids/embedLines";
import { hostSlots } from "./aids/slots";
import { clipHeader } from "./aids/clipHeader";
import { docPanels } from "./aids/docPanels";
import { aliasBarFilter, bracketNormaliser, retargetRule } from "./links/rules";
import { mediaLineFilter } from "./aids/mediaLine";
import { findAndReplace } from "./search/panel";
import { tables } from "./tables";
import { locateVoiceSummary, parseFrontmatter } from "./textModel";
import { memoEditorTheme } from "./theme";

export interface MemoEditorOptions {
  doc: string;
  onChange?: (text: string) => void;
  placeholder?: string;
  extraKeymap?: readonly KeyBinding[];
  extraExtensions?: Extension;
  onUpdate?: (update: ViewUpdate) => void;
  nativeSelection?: boolean;
  rich?: boolean;
  readerPreview?: boolean;
  outline?: boolean;
  sourceMode?: boolean;
  readOnly?: boolean;
  voiceSummaryVisible?: boolean;
  uiLabels?: EditorUiLabels;
  writingPosture?: Extension;
  spellCheck?: boolean;
  initialSelection?: EditorSelection | SelectionRange | { anchor: number; head?: number };
}

export interface LivePreviewOptions {
  rich?: boolean;
  readerPreview?: boolean;
  outline?: boolean;
  voiceSummaryVisible?: boolean;
}

/** Compartments a host reconfigures later instead of recreating the state. */
export const editorCompartments = {
  livePreview: new Compartment(),
  keptSelection: new Compartment(),
  writingPosture: new Compartment(),
  placeholder: new Compartment(),
  spellcheck: new Compartment(),
  labels: new Compartment(),
};

// Math blocks start after the frontmatter; the block scanner reads its end from the text model.
setFrontmatterEnd((doc) => {
  const head = doc.sliceString(0, doc.lines > 202 ? doc.line(202).to : doc.length);
  const fm = parseFrontmatter(head);
  return fm.kind === "none" ? 0 : fm.to;
});

function frontmatterEndOf(text: string): number {
  const fm = parseFrontmatter(text);
  return fm.kind === "ok" ? fm.to : 0;
}

/** The live-preview layers for the given options (empty in source mode). */
export function livePreviewSet(opts: LivePreviewOptions): Extension {
  const rich = !!opts.rich;
  return [
    richFacet.of(rich),
    readerPreviewFacet.of(!!opts.readerPreview),
    voiceSummaryVisibleFacet.of(opts.voiceSummaryVisible ?? true),
    rich ? [closingFenceFilter, mediaLineFilter, bracketNormaliser, retargetRule] : [],
    aliasBarFilter,
    opts.outline ? paperOutline() : [],
    livePreview(),
    Prec.high(
      keymap.of([
        { key: "Backspace", run: deleteBackwardAroundWidgets },
        { key: "Delete", run: deleteForwardAroundWidgets },
      ]),
    ),
    rich ? blockPreviews() : [],
    rich ? [tables(), htmlBlocks(), embedLines(), hostSlots, clipHeader, docPanels()] : [],
  ];
}

export function placeholderExtension(text: string | undefined): Extension {
  if (!text) return [];
  return EditorView.contentAttributes.compute(["doc"], (state): Record<string, string> =>
    state.doc.length === 0 ? { "data-placeholder": text, "aria-placeholder": text } : { "aria-placeholder": text },
  );
}

export function spellcheckExtension(on: boolean): Extension {
  return EditorView.contentAttributes.of({ spellcheck: on ? "true" : "false" });
}

function defaultNativeSelection(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(hover: none)").matches
    : false;
}

function initialSelectionFor(opts: MemoEditorOptions): EditorSelection | { anchor: number; head?: number } | undefined {
  const sel = opts.initialSelection;
  if (sel) return "ranges" in sel ? sel : "from" in sel ? EditorSelection.create([sel]) : sel;
  if (!opts.rich || opts.sourceMode) return undefined;
  let pos = frontmatterEndOf(opts.doc);
  if (opts.voiceSummaryVisible === false) {
    const block = locateVoiceSummary(opts.doc);
    if (block) pos = Math.max(pos, block.stripEnd);
  }
  return pos > 0 ? { anchor: Math.min(pos, opts.doc.length) } : undefined;
}

export function createMemoEditorState(opts: MemoEditorOptions): EditorState {
  const readOnly = !!opts.readOnly;
  const editable = !readOnly;
  const native = opts.nativeSelection ?? defaultNativeSelection();
  const c = editorCompartments;
  const ext: Extension[] = [];
  // 1
  if (readOnly) ext.push(EditorState.readOnly.of(true), EditorView.editable.of(false));
  // 2
  if (editable) ext.push(history());
  // 3
  if (editable && opts.extraKeymap?.length) ext.push(Prec.highest(keymap.of(opts.extraKeymap)));
  // 4
  if (editable) ext.push(keymap.of([...defaultKeymap, ...historyKeymap]), listMarkerSpaceFix, footnoteFilter, compositionTracker);
  // 5
  ext.push(memoMarkdown(), blockScanField);
  // 6
  ext.push(memoHighlighting);
  // 7
  ext.push(
    c.livePreview.of(
      opts.sourceMode
        ? []
        : livePreviewSet({
            rich: opts.rich,
            readerPreview: opts.readerPreview,
            outline: opts.outline,
            voiceSummaryVisible: opts.voiceSummaryVisible,
          }),
    ),
  );
  // 8
  if (editable) ext.push(caretLineClass);
  // 9
  if (opts.extraExtensions) ext.push(opts.extraExtensions);
  // 10
  if (readOnly || native) ext.push(EditorView.theme({ ".cm-content": { caretColor: "var(--primary, #2563eb)" } }));
  else ext.push(drawSelection({ cursorBlinkRate: 1200 }), EditorView.theme({ ".cm-content": { caretColor: "transparent" } }));
  // 11
  if (editable) ext.push(blankLineNavigation());
  // 12
  if (editable) ext.push(headingFolds(), keymap.of(foldKeymap));
  // 13
  if (editable) ext.push(findAndReplace());
  // 14
  ext.push(memoEditorTheme, c.keptSelection.of([]), EditorView.lineWrapping);
  // 15
  if (editable) {
    ext.push(
      c.writingPosture.of(opts.writingPosture ?? []),
      c.placeholder.of(placeholderExtension(opts.placeholder)),
      c.spellcheck.of(spellcheckExtension(!!opts.spellCheck)),
    );
  }
  // 16
  ext.push(c.labels.of(uiLabelsFacet.of(opts.uiLabels ?? DEFAULT_EDITOR_LABELS)));
  // 17
  if (opts.onChange || opts.onUpdate) {
    const { onChange, onUpdate } = opts;
    ext.push(
      EditorView.updateListener.of((u) => {
        if (u.docChanged) onChange?.(memoText(u.state));
        onUpdate?.(u);
      }),
    );
  }
  ext.push(lineEndingFacet.of(opts.doc.includes("\r\n") ? "\r\n" : "\n"));
  const selection = initialSelectionFor(opts);
  return EditorState.create({ doc: opts.doc, selection, extensions: ext });
}

/** The memo text of a state, with the memo's own line ending (a text with "\r\n" keeps it). */
export function memoText(state: EditorState): string {
  const eol = state.facet(lineEndingFacet);
  return eol === "\n" ? state.doc.toString() : state.doc.sliceString(0, state.doc.length, eol);
}

/** Turns the live preview off (source mode) or on; refused while an input method is composing. */
export function applySourceMode(view: EditorView, sourceMode: boolean, options: LivePreviewOptions): boolean {
  if (view.composing || view.compositionStarted) return false;
  view.dispatch({ effects: editorCompartments.livePreview.reconfigure(sourceMode ? [] : livePreviewSet(options)) });
  return true;
}

/** Whether the live preview is off. */
export function isSourceMode(view: EditorView): boolean {
  const current = editorCompartments.livePreview.get(view.state);
  return Array.isArray(current) && current.length === 0;
}
