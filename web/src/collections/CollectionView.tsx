// One collection in the memo list: its title and card count, the members / graph / chat / article switches,
// the members as a paged list with a search inside the collection, and the chat with its rail. The
// conversation lives here, in memory, and starts empty for each collection opened.
import { lazy, Suspense, useEffect, useState, type ReactNode } from "react";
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

/** The search toggle of a collection's list bar: a magnifier that opens a field; closing it clears the search. */
function CollectionSearch({ onQuery }: { onQuery: (query: string) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  useEffect(() => {
    const id = setTimeout(() => onQuery(text.trim()), SEARCH_SETTLE_MS);
    return () => clearTimeout(id);
  }, [text, onQuery]);
  const close = () => {
    setText("");
    onQuery("");
    setOpen(false);
  };
  const label = t("collection.search-placeholder");
  if (!open)
    return (
      <button type="button" aria-label={label} title={label} data-testid="collection-search-toggle" className="rounded-md p-1 hover:bg-muted" onClick={() => setOpen(true)}>
        <svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" aria-hidden="true">
          <circle cx="7" cy="7" r="4.5" />
          <path d="M10.5 10.5L14 14" />
        </svg>
      </button>
    );
  return (
    <span className="flex items-center gap-1">
      <input
        autoFocus
        type="text"
        value={text}
        placeholder={label}
        aria-label={label}
        data-testid="collection-search"
        className="w-48 rounded-md border border-border bg-transparent px-2 py-1 text-sm outline-none focus:border-primary"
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
    </span>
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
  useEffect(() => {
    setChat(emptyChatState(collectionUid));
    setMode("members");
    setQuery("");
  }, [collectionUid]);
  const switches: { mode: Mode; key: string }[] = [
    { mode: "members", key: "collection.verb-members" },
    { mode: "graph", key: "collection.verb-graph" },
    { mode: "chat", key: "collection.verb-chat" },
    { mode: "article", key: "collection.verb-article" },
  ];
  const title: ReactNode = (
    <>
      <button type="button" data-testid="collection-back" className="rounded-md px-2 py-1 text-sm hover:bg-muted" onClick={() => setParams(showCollections(params))}>
        ← {t("common.back-to-list")}
      </button>
      <h1 className="truncate text-base font-semibold" data-testid="collection-title">
        {collectionTitle(content)}
      </h1>
      <span className="shrink-0 text-xs text-muted-foreground" data-testid="collection-count">
        {t("collection.count", { count: uids.length })}
      </span>
    </>
  );
  const tabs = (
    <div className="flex gap-1" role="tablist">
      {switches.map((s) => (
        <button
          key={s.mode}
          type="button"
          role="tab"
          aria-selected={mode === s.mode}
          className={`rounded-md px-3 py-1 text-sm ${mode === s.mode ? "bg-primary/10 text-primary" : "hover:bg-muted"}`}
          // The article switch has no view in this build.
          onClick={() => s.mode !== "article" && setMode(s.mode)}
          data-testid={`collection-switch-${s.mode}`}
        >
          {t(s.key)}
        </button>
      ))}
    </div>
  );
  return (
    <div className="flex h-full min-h-0 flex-col gap-3" data-testid="collection-view" data-uid={collectionUid}>
      {mode === "members" || mode === "article" ? (
        <PagedMemoList
          key={collectionUid}
          inCollection
          filter={collectionListFilter(uids, query)}
          // the members are known once the collection's own text is
          enabled={detail.isSuccess}
          renderer={(memo, extra) => <MemoView memo={memo} compact onPreview={extra.onPreview} />}
          title={title}
          controls={tabs}
          secondControl={<CollectionSearch key={collectionUid} onQuery={setQuery} />}
          testId="collection-members"
        />
      ) : (
        <>
          <div className="memo-list-bar flex h-12 shrink-0 items-center gap-2 px-3">
            {title}
            <span className="flex-1" />
            {tabs}
          </div>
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
