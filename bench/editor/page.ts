// Benchmark page: the memo editor and a bare CodeMirror Markdown editor side by side on the same document,
// so that typing into them alternately puts both under the same machine load.
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { blankStepKeys, createMemoEditorState, livePreviewPlugin, memoEditorKeyBindings, wikiLinkLabelsFacet } from "../../web/src/editor";
import { memoLinkList, type WikiLinkLabel, type WikiLinkLabels } from "../../web/src/editor/links/labels";
import { voiceAnchorChips, type VoiceAnchorInput } from "../../web/src/editor/aids/voiceAnchors";
import { bareState, watchKeys } from "./bare";
import { paintedFrame as frame } from "./frame";

type Kind = "bare" | "memo";

declare global {
  interface Window {
    /**
     * With `outline`, both sides are memo editors: "memo" with the paper outline on, "bare" with it off;
     * with `voice`, "memo" has the recording's time chips and "bare" is the same memo editor without them.
     */
    benchMount: (doc: string, caret: number, opts?: { labels?: boolean; outline?: boolean; voice?: VoiceAnchorInput }) => Promise<void>;
    benchFocusCell: (kind: Kind) => Promise<boolean>;
    benchFocus: (kind: Kind) => Promise<void>;
    benchType: (kind: Kind, ch: string) => Promise<[number, number]>;
    benchKeyLatencies: Record<Kind, number[]>;
    benchReady: boolean;
    benchPass: (n: number) => number;
    benchOpen: (doc: string) => Promise<number>;
  }
}

const views: Partial<Record<Kind, EditorView>> = {};
window.benchKeyLatencies = { bare: [], memo: [] };

// Every memo link resolved, as a composer gives them once its target queries settle.
function resolvedLabels(doc: string): WikiLinkLabels {
  const labels = new Map<string, WikiLinkLabel>();
  for (const l of memoLinkList(doc)) labels.set(l.key, { text: `Title of ${l.uid}`, target: `Title of ${l.uid}`, targetFull: `Title of ${l.uid}`, dead: false });
  return { labels, deadTitle: "Memo deleted or not accessible" };
}

function memoState(doc: string, opts: { labels?: boolean; outline?: boolean; voice?: VoiceAnchorInput } = {}): EditorState {
  return createMemoEditorState({
    doc,
    rich: true,
    outline: opts.outline,
    nativeSelection: false,
    extraKeymap: memoEditorKeyBindings(),
    extraExtensions: [blankStepKeys(), opts.labels ? wikiLinkLabelsFacet.of(resolvedLabels(doc)) : [], opts.voice ? voiceAnchorChips(opts.voice) : []],
  });
}


window.benchMount = async (doc, caret, opts = {}) => {
  for (const kind of ["bare", "memo"] as const) {
    views[kind]?.destroy();
    const parent = document.getElementById(kind)!;
    const state =
      kind === "memo"
        ? memoState(doc, opts)
        : opts.outline || opts.voice
          ? memoState(doc, { ...opts, outline: false, voice: undefined })
          : bareState(doc);
    const view = new EditorView({ state, parent });
    view.dispatch({ selection: EditorSelection.cursor(caret), scrollIntoView: true });
    views[kind] = view;
    watchKeys(view, (ms) => window.benchKeyLatencies[kind].push(ms));
  }
  // Let the parsers and layout settle before measuring.
  await new Promise((r) => setTimeout(r, 1500));
  window.benchKeyLatencies = { bare: [], memo: [] };
};

// The caret into a table cell near the caret: the grid's cell in the memo editor, the row's source line in
// the bare one (the same text a person types into).
window.benchFocusCell = async (kind) => {
  const v = views[kind]!;
  const head = v.state.selection.main.head;
  const doc = v.state.doc.toString();
  // from the caret's line, so that the row typed into is found again for the next key
  const row = doc.indexOf("| row ", v.state.doc.lineAt(head).from);
  if (row < 0) return false;
  if (kind === "bare") {
    const line = v.state.doc.lineAt(row);
    v.dispatch({ selection: EditorSelection.cursor(line.from + line.text.indexOf(" |", 2)), scrollIntoView: true });
    v.focus();
    await frame();
    return true;
  }
  v.dispatch({ effects: EditorView.scrollIntoView(row, { y: "center" }) });
  await frame();
  await frame();
  const cell = v.dom.querySelector<HTMLElement>('.cm-md-table-widget td[data-cell][data-col="0"]');
  if (!cell) return false;
  cell.focus();
  const sel = window.getSelection()!;
  sel.selectAllChildren(cell);
  sel.collapseToEnd();
  await frame();
  return true;
};

window.benchFocus = async (kind) => {
  views[kind]!.focus();
  await frame();
};

// The editor's own cost of one typed character: the transaction an input produces, applied and laid out
// (update, decorations, DOM, style and layout); and the time until the frame that shows it.
window.benchType = async (kind, ch) => {
  const v = views[kind]!;
  const t0 = performance.now();
  v.dispatch(v.state.update(v.state.replaceSelection(ch), { userEvent: "input.type", scrollIntoView: true }));
  v.contentDOM.getBoundingClientRect();
  void document.body.offsetHeight;
  const t1 = performance.now();
  const t2 = await frame();
  return [t1 - t0, t2 - t0];
};

// The live-preview pass alone, rerun over the drawn lines of the memo editor: mean ms per run.
window.benchPass = (n) => {
  const p = views.memo!.plugin(livePreviewPlugin)!;
  const t0 = performance.now();
  for (let i = 0; i < n; i++) p.rebuild();
  return (performance.now() - t0) / n;
};

// Opening a memo read-only: state, the whole parse, the live-preview pass and the first painted frame (ms).
window.benchOpen = async (doc) => {
  views.memo?.destroy();
  await frame();
  const t0 = performance.now();
  const state = createMemoEditorState({ doc, rich: true, readOnly: true, nativeSelection: false });
  const view = new EditorView({ state, parent: document.getElementById("memo")! });
  views.memo = view;
  ensureSyntaxTree(view.state, view.state.doc.length, 1e9);
  // The finished tree reaches the state, and the pass, with the next transaction.
  view.dispatch({});
  const t1 = await frame();
  return t1 - t0;
};

window.benchReady = true;
