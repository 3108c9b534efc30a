// One collection in the memo list: its title and card count, the members / graph / chat / article switches,
// the members as a paged list with a search inside the collection, and the chat with its rail. The
// conversation lives here, in memory, and starts empty for each collection opened.
import { lazy, Suspense, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router";
import { MemoView } from "../memo/MemoView";
import { PagedMemoList } from "../memo/PagedMemoList";
import { useMemoDetail } from "../memo/queries";
import { ChatRail } from "./ChatRail";
import { GraphRail } from "../review/graph/GraphRail";
import { ChatView } from "./ChatView";
import { collectionMemberUids, collectionTitle, emptyChatState, type ChatState } from "./model";
import { collectionListFilter, showCollections } from "./listPage";

// The graph library stays out of the start-up chunk.
const GraphView = lazy(() => import("../review/graph/GraphView"));

type Mode = "members" | "graph" | "chat" | "article";

/** The query is taken this long after the last keystroke. */
export const SEARCH_SETTLE_MS = 250;

const MAGNIFIER = (
  <svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" aria-hidden="true">
    <circle cx="7" cy="7" r="4.5" />
    <path d="M10.5 10.5L14 14" />
  </svg>
);

/** The search inside a collection: a field under the list bar; closing it clears the search. */
function CollectionSearch({ onQuery, onClose }: { onQuery: (query: string) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  useEffect(() => {
    const id = setTimeout(() => onQuery(text.trim()), SEARCH_SETTLE_MS);
    return () => clearTimeout(id);
  }, [text, onQuery]);
  const close = () => {
    onQuery("");
    onClose();
  };
  const label = t("collection.search-placeholder");
  return (
    <div className="flex shrink-0 items-center gap-1 px-3 pb-2">
      <input
        autoFocus
        type="text"
        value={text}
        placeholder={label}
        aria-label={label}
        data-testid="collection-search"
        className="min-w-0 flex-1 rounded-md border border-border bg-transparent px-2 py-1 text-sm outline-none focus:border-primary"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            close();
          }
        }}
      />
      <button type="button" aria-label={t("common.close")} data-testid="collection-search-close" className="rounded-md px-1 hover:bg-muted" onClick={close}>
        ✕
      </button>
    </div>
  );
}

export function CollectionView({ collectionUid }: { collectionUid: string }) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const detail = useMemoDetail(`memos/${collectionUid}`);
  const content = detail.data?.content ?? "";
  const uids = collectionMemberUids(content);
  const [mode, setMode] = useState<Mode>("members");
  const [chat, setChat] = useState<ChatState>(() => emptyChatState(collectionUid));
  const [query, setQuery] = useState("");
  const [searching, setSearching] = useState(false);
  // Another collection starts afresh before its first render, so no query of the last one reaches its list.
  const [shownUid, setShownUid] = useState(collectionUid);
  if (shownUid !== collectionUid) {
    setShownUid(collectionUid);
    setChat(emptyChatState(collectionUid));
    setMode("members");
    setQuery("");
    setSearching(false);
  }
  const switches: { mode: Mode; key: string }[] = [
    { mode: "members", key: "collection.verb-members" },
    { mode: "graph", key: "collection.verb-graph" },
    { mode: "chat", key: "collection.verb-chat" },
    { mode: "article", key: "collection.verb-article" },
  ];
  // Title and switches get rows of their own: a list pane may be narrow.
  const heading = (
    <div className="flex shrink-0 items-center gap-2 px-3 pt-2">
      <button type="button" data-testid="collection-back" className="shrink-0 whitespace-nowrap rounded-md px-2 py-1 text-sm hover:bg-muted" onClick={() => setParams(showCollections(params))}>
        ← {t("common.back-to-list")}
      </button>
      <h1 className="min-w-0 flex-1 truncate text-base font-semibold" data-testid="collection-title">
        {collectionTitle(content)}
      </h1>
    </div>
  );
  const count = (
    <span className="whitespace-nowrap text-xs text-muted-foreground" data-testid="collection-count">
      {t("collection.count", { count: uids.length })}
    </span>
  );
  const tabs = (
    <div className="flex shrink-0 flex-wrap gap-0.5 px-3 pt-2" role="tablist">
      {switches.map((s) => (
        <button
          key={s.mode}
          type="button"
          role="tab"
          aria-selected={mode === s.mode}
          className={`shrink-0 whitespace-nowrap rounded-md px-2 py-1 text-sm ${mode === s.mode ? "bg-primary/10 text-primary" : "hover:bg-muted"}`}
          // The article switch has no view in this build.
          onClick={() => s.mode !== "article" && setMode(s.mode)}
          data-testid={`collection-switch-${s.mode}`}
        >
          {t(s.key)}
        </button>
      ))}
    </div>
  );
  const searchToggle = (
    <button
      type="button"
      aria-label={t("collection.search-placeholder")}
      title={t("collection.search-placeholder")}
      aria-pressed={searching}
      data-testid="collection-search-toggle"
      className={`shrink-0 rounded-md p-1 ${searching ? "bg-primary/10 text-primary" : "hover:bg-muted"}`}
      onClick={() => {
        if (searching) setQuery("");
        setSearching((v) => !v);
      }}
    >
      {MAGNIFIER}
    </button>
  );
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="collection-view" data-uid={collectionUid}>
      {heading}
      {tabs}
      {mode === "members" || mode === "article" ? (
        <div className="flex min-h-0 flex-1 flex-col" data-testid="collection-members">
          <PagedMemoList
            key={collectionUid}
            inCollection
            filter={collectionListFilter(uids, query)}
            // the members are known once the collection's own text is
            enabled={detail.isSuccess}
            renderer={(memo, extra) => <MemoView memo={memo} compact onPreview={extra.onPreview} />}
            title={count}
            secondControl={searchToggle}
            underBar={searching ? <CollectionSearch key={collectionUid} onQuery={setQuery} onClose={() => setSearching(false)} /> : undefined}
          />
        </div>
      ) : (
        <>
          <div className="h-3 shrink-0" />
          {mode === "graph" ? (
            <div className="flex min-h-0 flex-1 flex-col gap-3 px-3 pb-3">
              <div className="min-h-[320px] flex-1">
                <Suspense fallback={null}>
                  <GraphView collectionUid={collectionUid} />
                </Suspense>
              </div>
              <aside className="max-h-[40%] overflow-y-auto rounded-xl border border-border empty:hidden">
                <GraphRail collectionUid={collectionUid} />
              </aside>
            </div>
          ) : (
            <div className="flex min-h-0 flex-1 flex-col gap-3 px-3 pb-3">
              <div className="min-h-[320px] flex-1 rounded-xl border border-border">
                <ChatView collectionUid={collectionUid} state={chat} onState={setChat} />
              </div>
              <aside className="max-h-[40%] overflow-y-auto rounded-xl border border-border">
                <ChatRail citedUids={chat.uid === collectionUid ? chat.cited : []} />
              </aside>
            </div>
          )}
        </>
      )}
    </div>
  );
}
