// Test page: mounts one memo editor as the composer would, and exposes a small driver for the tests.
import { EditorSelection } from "@codemirror/state";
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
import { editorCompartments } from "../../../src/editor/state";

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
    }) => void;
    lastChange: string | null;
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
    undo: async () => {
      const { undo } = await import("@codemirror/commands");
      return undo(v);
    },
  };
}

window.mountEditor = ({ doc, rich = true, readOnly = false, outline = false, width, selection, attachmentBase, term }) => {
  view?.destroy();
  const host = document.getElementById("host")!;
  if (width) host.style.width = `${width}px`;
  const state = createMemoEditorState({
    doc,
    rich,
    readOnly,
    outline,
    nativeSelection: false,
    extraKeymap: memoEditorKeyBindings(),
    extraExtensions: [
      blankStepKeys(),
      term ? termHighlight(term) : [],
      attachmentBase === undefined
        ? []
        : mediaResolverFacet.of({ resolveImage: (src) => src, resolveAttachmentImage: async (name) => attachmentBase + name }),
    ],
    initialSelection: selection !== undefined ? { anchor: selection } : undefined,
    placeholder: "Write something…",
    onChange: (text) => (window.lastChange = text),
  });
  window.lastChange = null;
  view = new EditorView({ state, parent: host });
  window.ed = makeDriver(view);
  view.focus();
};

window.pageErrors = [];
window.addEventListener("error", (e) => window.pageErrors.push(String(e.message)));
window.addEventListener("unhandledrejection", (e) => window.pageErrors.push(String(e.reason)));

document.body.dataset.ready = "1";
