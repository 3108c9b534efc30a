// Test page: margin notes beside a fixed piece of rendered memo text; comments come from the query cache.
import { useState } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createRoot, type Root } from "react-dom/client";
import { create } from "@bufbuild/protobuf";
import { MemoRelation_Type, MemoSchema, type Memo } from "@quorvale/proto";
import { MarginNotes } from "../../../src/frame/workspace/margin/MarginNotes";
import { captureAnchor, normaliseRoot } from "../../../src/frame/workspace/margin/normalise";
import { memoKeys } from "../../../src/store";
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
