// Test page: the memo relation graph and a collection's graph with its rail, over seeded query data. Every
// text the canvases draw is recorded with its colour.
import { create } from "@bufbuild/protobuf";
import { MemoRelation_MemoSchema, MemoRelation_Type, MemoRelationSchema, MemoSchema, type Memo, type MemoRelation } from "@quorvale/proto";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { Suspense, lazy } from "react";
import { createRoot, type Root } from "react-dom/client";
import { MemoryRouter, useLocation } from "react-router";
import "../../../src/styles/index.css";
import { i18n, initI18n } from "../../../src/i18n";
import { COLLECTION_LIST_REQUEST, membersRequest } from "../../../src/collections/queries";
import { memoKeys } from "../../../src/store";
import { PaneContext, type PaneContextValue } from "../../../src/memo/paneContext";
import { GraphRail } from "../../../src/review/graph/GraphRail";

const MemoRelationForceGraph = lazy(() => import("../../../src/review/graph/MemoRelationForceGraph"));
const GraphView = lazy(() => import("../../../src/review/graph/GraphView"));

export interface Drawn {
  text: string;
  color: string;
  where: string;
  /** Where the text was drawn, in page pixels. */
  px: number;
  py: number;
}

declare global {
  interface Window {
    ready: boolean;
    drawn: Drawn[];
    openedInPane: string[];
    location2: string;
    showMemoGraph: (relations: [string, string, number][], snippets: Record<string, string>) => void;
    showCollection: (members: { uid: string; snippet: string; relations: [string, string, number][] }[], paneMemo?: string) => void;
  }
}

window.drawn = [];
window.openedInPane = [];
const fillText = CanvasRenderingContext2D.prototype.fillText;
CanvasRenderingContext2D.prototype.fillText = function (this: CanvasRenderingContext2D, text: string, x: number, y: number, maxWidth?: number) {
  const where = (this.canvas.closest("[data-testid]") as HTMLElement | null)?.dataset.testid ?? "";
  const m = this.getTransform();
  const box = this.canvas.getBoundingClientRect();
  const dpr = this.canvas.width / (box.width || 1);
  const px = box.left + (m.a * x + m.c * y + m.e) / dpr;
  const py = box.top + (m.b * x + m.d * y + m.f) / dpr;
  window.drawn.push({ text, color: String(this.fillStyle), where, px, py });
  return fillText.call(this, text, x, y, maxWidth);
};

const end = (uid: string, snippets: Record<string, string>) => create(MemoRelation_MemoSchema, { name: `memos/${uid}`, snippet: snippets[uid] ?? "" });
const relations = (list: [string, string, number][], snippets: Record<string, string>): MemoRelation[] =>
  list.map(([a, b, type]) => create(MemoRelationSchema, { memo: end(a, snippets), relatedMemo: end(b, snippets), type: type as MemoRelation_Type }));

let root: Root | null = null;
function mount(node: React.ReactNode, client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } })) {
  root?.unmount();
  window.drawn = [];
  root = createRoot(document.getElementById("host")!);
  root.render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={["/start"]}>{node}</MemoryRouter>
    </QueryClientProvider>,
  );
}

function Where() {
  const location = useLocation();
  window.location2 = `${location.pathname}|${JSON.stringify(location.state ?? null)}`;
  return null;
}

window.showMemoGraph = (list, snippets) => {
  const memo: Memo = create(MemoSchema, { name: "memos/focus", snippet: snippets.focus ?? "", content: "focus content", relations: relations(list, snippets) });
  mount(
    <Suspense fallback={null}>
      <Where />
      <MemoRelationForceGraph memo={memo} parentPage="/start" className="h-[9rem] w-full" />
    </Suspense>,
  );
};

window.showCollection = (members, paneMemo) => {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
  const uids = members.map((m) => m.uid);
  const content = `### Batch\n${uids.map((u) => `[[memo:${u}]]`).join("\n")}`;
  const collection = create(MemoSchema, { name: "memos/coll", content, collection: true });
  client.setQueryData(memoKeys.list(COLLECTION_LIST_REQUEST), { memos: [collection], nextPageToken: "" });
  const snippets = Object.fromEntries(members.map((m) => [m.uid, m.snippet]));
  const memos = members.map((m) => create(MemoSchema, { name: `memos/${m.uid}`, snippet: m.snippet, content: m.snippet, relations: relations(m.relations, snippets) }));
  client.setQueryData(memoKeys.list(membersRequest(uids)), { memos, nextPageToken: "" });
  const pane: PaneContextValue = {
    scope: "list",
    paneMemoName: paneMemo ?? null,
    split: true,
    desk: false,
    openInPane: (name) => window.openedInPane.push(name),
    openInPaneEditing: () => {},
    openDesk: () => {},
    openFromCard: () => {},
  };
  mount(
    <PaneContext.Provider value={pane}>
      <div style={{ height: 400 }}>
        <Suspense fallback={null}>
          <GraphView collectionUid="coll" />
        </Suspense>
      </div>
      <GraphRail collectionUid="coll" />
    </PaneContext.Provider>,
    client,
  );
};

initI18n().then(async () => {
  await i18n.changeLanguage("en");
  window.ready = true;
});
