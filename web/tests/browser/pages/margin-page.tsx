// Test page: margin notes beside a fixed piece of rendered memo text; comments come from the query cache.
import { useState } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createRoot, type Root } from "react-dom/client";
import { create } from "@bufbuild/protobuf";
import { MemoRelation_Type, MemoSchema, type Memo } from "@quorvale/proto";
import { MarginNotes } from "../../../src/frame/workspace/margin/MarginNotes";
import { captureAnchor, normaliseRoot } from "../../../src/frame/workspace/margin/normalise";
import { memoKeys } from "../../../src/store";
import { EditorSelection, EditorState } from "@codemirror/state";
import { setPaneEditor } from "../../../src/composer/editorRegistry";
import type { EditorActions } from "../../../src/editor/host/types";
import type { TextEdit } from "../../../src/editor/commands/edit";
import { i18n, initI18n } from "../../../src/i18n";
import "../../../src/styles/index.css";

interface NoteSpec {
  name: string;
  content: string;
  anchor: string;
}

declare global {
  interface Window {
    ready: boolean;
    drafts: (string | null)[];
    mount: (html: string, notes: NoteSpec[], revealed: boolean) => void;
    normalised: () => string;
    anchorOfSelection: () => string | null;
    /** Shows one line as the pane's editor text (".cm-content"), with a pane editor acting on it. */
    mountEditing: (text: string) => void;
    editorText: () => string;
  }
}

let root: Root | null = null;
window.drafts = [];

function Page({ html, memo, revealed }: { html: string; memo: Memo; revealed: boolean }) {
  const [host, setHost] = useState<HTMLDivElement | null>(null);
  const [draft, setDraft] = useState<string | null>(null);
  const [shown, setShown] = useState(revealed);
  return (
    <div ref={setHost} data-margin-host="" style={{ position: "relative", width: 800, paddingRight: 244 }}>
      <div className="memo-markdown" data-memo-content-root="" style={{ width: 556 }} dangerouslySetInnerHTML={{ __html: html }} />
      <MarginNotes
        memo={memo}
        host={host}
        revealed={shown}
        draft={draft}
        onDraft={(d) => {
          window.drafts.push(d);
          setDraft(d);
        }}
        onReveal={() => setShown(true)}
      />
    </div>
  );
}

window.mount = (html, notes, revealed) => {
  root?.unmount();
  setPaneEditor(null);
  root = createRoot(document.getElementById("host")!);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const memo = create(MemoSchema, {
    name: "memos/main",
    content: "",
    relations: notes.map((n) => ({ type: MemoRelation_Type.COMMENT, memo: { name: n.name }, relatedMemo: { name: "memos/main" }, targetAnchor: n.anchor })),
  });
  const comments = notes.map((n) => create(MemoSchema, { name: n.name, content: n.content }));
  client.setQueryData(memoKeys.comments(memo.name), { memos: comments });
  root.render(
    <QueryClientProvider client={client}>
      <Page html={html} memo={memo} revealed={revealed} />
    </QueryClientProvider>,
  );
};

// A stand-in for the pane editor: its document is the text shown, its selection the page's selection in it.
let editorDoc = "";
const fakeEditor = {
  getEditorState() {
    const line = document.querySelector(".cm-content")!.firstChild as Text;
    const sel = window.getSelection()!;
    const at = (node: Node, offset: number) => (node === line ? offset : 0);
    const a = at(sel.anchorNode!, sel.anchorOffset);
    const b = at(sel.focusNode!, sel.focusOffset);
    return EditorState.create({ doc: editorDoc, selection: EditorSelection.single(a, b) });
  },
  applyEdit(edit: TextEdit) {
    const state = EditorState.create({ doc: editorDoc });
    editorDoc = state.update({ changes: edit.changes }).state.doc.toString();
    const line = document.querySelector(".cm-content")!.firstChild as Text;
    line.data = editorDoc;
    const range = document.createRange();
    range.setStart(line, edit.selection.anchor);
    range.setEnd(line, edit.selection.head ?? edit.selection.anchor);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
  },
} as unknown as EditorActions;

window.mountEditing = (text) => {
  editorDoc = text;
  window.mount(`<p>${text}</p>`, [], true);
  setTimeout(() => {
    const cm = document.createElement("div");
    cm.className = "cm-content";
    cm.textContent = text;
    document.querySelector("[data-memo-content-root]")!.replaceChildren(cm);
    setPaneEditor(fakeEditor);
  });
};
window.editorText = () => editorDoc;

const contentRoot = () => document.querySelector("[data-memo-content-root]")!;
window.normalised = () => normaliseRoot(contentRoot()).text;
window.anchorOfSelection = () => {
  const sel = window.getSelection();
  return sel && sel.rangeCount ? (captureAnchor(contentRoot(), sel.getRangeAt(0))?.anchor ?? null) : null;
};

initI18n().then(async () => {
  await i18n.changeLanguage("en");
  window.ready = true;
});
