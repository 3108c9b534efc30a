// Test page: mounts one memo editor as the composer would, and exposes a small driver for the tests.
import { Compartment, EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import "katex/dist/katex.min.css";
import {
  applySourceMode,
  blankStepKeys,
  createMemoEditorState,
  isSourceMode,
  livePreviewPlugin,
  mediaResolverFacet,
  memoEditorKeyBindings,
} from "../../../src/editor";
import { createEditorActions } from "../../../src/editor/host/actions";
import { writingPosture } from "../../../src/editor/aids/posture";
import { termHighlight } from "../../../src/editor/aids/termHighlight";
import { embedsFacet } from "../../../src/editor/aids/embedLines";
import { editorCompartments } from "../../../src/editor/state";
import { wikiLinkLabelsFacet } from "../../../src/editor/config";
import type { WikiLinkLabel } from "../../../src/editor/links/labels";
import { blockIdLines } from "../../../src/editor/aids/blockIds";
import { readerLinkClicks } from "../../../src/editor/aids/readerLinks";
import { setKeptSelection } from "../../../src/editor/aids/keptSelection";

const linkLabels = new Compartment();

declare global {
  interface Window {
    ed: ReturnType<typeof makeDriver>;
    mountEditor: (opts: {
      doc: string;
      rich?: boolean;
      readOnly?: boolean;
      outline?: boolean;
      width?: number;
      selection?: number;
      /** Attachment pictures load from this address plus their name. */
      attachmentBase?: string;
      /** A term the host highlights (reader surfaces, search results). */
      term?: string;
      /** A reader surface: block-id lines and link clicks, as reader hosts add them. */
      reader?: boolean;
      /** Memo embed lines drawn as embeds. */
      embeds?: boolean;
    }) => void;
    lastChange: string | null;
    /** Links the reader opened. */
    openedLinks: string[];
    pageErrors: string[];
  }
}

let view: EditorView | null = null;

function makeDriver(v: EditorView) {
  return {
    view: v,
    text: () => v.state.doc.toString(),
    caret: () => v.state.selection.main.head,
    selection: () => ({ anchor: v.state.selection.main.anchor, head: v.state.selection.main.head }),
    setCaret: (pos: number, head?: number) => {
      v.dispatch({ selection: EditorSelection.range(pos, head ?? pos) });
      v.focus();
    },
    lineClasses: (n: number) => {
      const line = v.state.doc.line(n);
      const dom = v.domAtPos(line.from).node;
      const el = (dom.nodeType === 1 ? (dom as HTMLElement) : dom.parentElement)?.closest(".cm-line");
      return el ? el.className : null;
    },
    /** The text of a line as drawn (hidden marks excluded, widgets as their text). */
    lineText: (n: number) => {
      const line = v.state.doc.line(n);
      const dom = v.domAtPos(line.from).node;
      const el = (dom.nodeType === 1 ? (dom as HTMLElement) : dom.parentElement)?.closest(".cm-line") as HTMLElement | null;
      // a widget ending the line brings a line break element of its own
      return el ? el.innerText.replace(/\u200b/g, "").replace(/\n+$/, "") : null;
    },
    sourceMode: (on: boolean) => applySourceMode(v, on, { rich: true }),
    /** Non-empty live-preview decorations: [from, to, class or "replace"]. */
    decorations: () => {
      const out: [number, number, string][] = [];
      v.plugin(livePreviewPlugin)?.decorations.between(0, v.state.doc.length, (from, to, d) => {
        if (to > from) out.push([from, to, (d.spec as { class?: string }).class ?? "replace"]);
      });
      return out;
    },
    isSourceMode: () => isSourceMode(v),
    /** The control object over this editor (tables, search, footnotes). */
    actions: createEditorActions(v),
    posture: (p: { focus?: boolean; typewriter?: boolean }) =>
      v.dispatch({ effects: editorCompartments.writingPosture.reconfigure(writingPosture(p)) }),
    /** Gives the memo links their labels ([link key, label] pairs). */
    linkLabels: (entries: [string, WikiLinkLabel][], deadTitle = "Memo deleted or not accessible") =>
      v.dispatch({ effects: linkLabels.reconfigure(wikiLinkLabelsFacet.of({ labels: new Map(entries), deadTitle })) }),
    keptSelection: (on: boolean) => setKeptSelection(v, on),
    undo: async () => {
      const { undo } = await import("@codemirror/commands");
      return undo(v);
    },
  };
}

window.mountEditor = ({ doc, rich = true, readOnly = false, outline = false, width, selection, attachmentBase, term, reader = false, embeds = false }) => {
  view?.destroy();
  const host = document.getElementById("host")!;
  if (width) host.style.width = `${width}px`;
  const state = createMemoEditorState({
    doc,
    rich,
    readOnly,
    outline,
    readerPreview: reader,
    nativeSelection: false,
    extraKeymap: memoEditorKeyBindings(),
    extraExtensions: [
      blankStepKeys(),
      embedsFacet.of(embeds),
      term ? termHighlight(term) : [],
      linkLabels.of([]),
      reader ? [blockIdLines(), readerLinkClicks((url) => window.openedLinks.push(url))] : [],
      attachmentBase === undefined
        ? []
        : mediaResolverFacet.of({ resolveImage: (src) => src, resolveAttachmentImage: async (name) => attachmentBase + name }),
    ],
    initialSelection: selection !== undefined ? { anchor: selection } : undefined,
    placeholder: "Write something…",
    onChange: (text) => (window.lastChange = text),
  });
  window.lastChange = null;
  window.openedLinks = [];
  view = new EditorView({ state, parent: host });
  window.ed = makeDriver(view);
  if (!reader) view.focus();
};

window.pageErrors = [];
window.addEventListener("error", (e) => window.pageErrors.push(String(e.message)));
window.addEventListener("unhandledrejection", (e) => window.pageErrors.push(String(e.reason)));

document.body.dataset.ready = "1";
