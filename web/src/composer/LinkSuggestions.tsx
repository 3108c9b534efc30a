// The "[[" popup of a composer: memos by title (recent ones at once from the cached lists, the server's search
// 200 ms after the query settles) or, after "#", the current memo's headings and anchored blocks.

import { useEffect, useMemo, useRef, useState, type JSX } from "react";
import { useTranslation } from "react-i18next";
import type { QueryClient } from "@tanstack/react-query";
import { EditorView } from "@codemirror/view";
import type { Memo } from "@quorvale/proto";
import { firstTextLine, memoCardSubtitle } from "../format/titles";
import type { EditorActions } from "../editor/host/types";
import { clearPendingLinkAlias, pendingLinkAlias } from "../editor/host/actions";
import { SuggestionPopup, useSuggestions, type Autocomplete } from "../editor/suggest/useSuggestions";
import {
  anchorChoiceEdit,
  anchorItems,
  markMatch,
  matchingMemos,
  memoChoiceEdit,
  recentFilter,
  recentMemos,
  searchFilter,
  uidOf,
  type LinkItem,
} from "../editor/suggest/links";
import { listMemosSource, memoKeys } from "../store";

type Item = LinkItem<Memo>;
type LoadState = "loading" | "ready" | "error";

const SEARCH_DELAY = 200;
const PAGE_SIZE = 50;
const CACHE_AGE = 60_000;
// The last recent list, shared by every editor of the page.
let recentCache: { user: string; memos: Memo[]; next: string; fetchedAt: number } | null = null;
// A search whose title filter keeps nothing fetches further pages by itself, this many times per query.
const AUTO_PAGES = 20;

/** The memos of every list in the query cache (plain and paged answers). */
function cachedLists(client: QueryClient): Memo[][] {
  const out: Memo[][] = [];
  for (const [, data] of client.getQueriesData<unknown>({ queryKey: memoKeys.lists() })) {
    const d = data as { memos?: Memo[]; pages?: { memos?: Memo[] }[] } | undefined;
    if (d?.memos) out.push(d.memos);
    for (const p of d?.pages ?? []) if (p.memos) out.push(p.memos);
  }
  return out;
}

function viewOf(host: HTMLElement | null): EditorView | null {
  const el = host?.querySelector<HTMLElement>(".cm-editor");
  return el ? EditorView.findFromDOM(el) : null;
}

export interface LinkSuggestionsProps {
  host: { current: HTMLElement | null };
  actions: EditorActions | null | undefined;
  client: QueryClient;
  /** "users/<id>" of the signed-in user. */
  userName: string;
  /** The memo being edited (never listed; anchors are offered only for a saved memo). */
  memoName?: string;
}

export function LinkSuggestions({ host, actions, client, userName, memoName }: LinkSuggestionsProps): JSX.Element {
  const { t } = useTranslation();
  const userId = uidOf(userName);
  const [recent, setRecent] = useState<{ memos: Memo[]; next: string; state: LoadState }>({ memos: [], next: "", state: "loading" });
  const [search, setSearch] = useState<{ query: string; memos: Memo[]; next: string; state: LoadState }>({ query: "", memos: [], next: "", state: "ready" });
  // one page load at a time; automatic loads counted per query
  const loadingMore = useRef(false);
  const autoLoads = useRef({ query: "", count: 0 });
  const ctx = useRef({ memoName, recent, search });
  ctx.current = { memoName, recent, search };

  const filter = useMemo(
    () =>
      (_items: readonly Item[], query: string): Item[] => {
        const c = ctx.current;
        if (query.startsWith("#")) {
          const state = actions?.getEditorState();
          if (!c.memoName || !state) return [];
          return anchorItems(state.doc.toString(), query.slice(1)).map((entry) => ({ kind: "anchor" as const, entry }));
        }
        const pool = query ? (c.search.query.toLowerCase() === query ? c.search.memos : []) : c.recent.memos;
        return matchingMemos(pool, query, c.memoName).map((memo) => ({ kind: "memo" as const, memo }));
      },
    [actions],
  );

  const choose: Autocomplete<Item> = (item, word, a) => {
    const view = viewOf(host.current);
    const pending = view ? pendingLinkAlias(view) : null;
    if (view) clearPendingLinkAlias(view);
    if (item.kind === "memo") {
      if (item.memo.name === memoName) return;
      a.applyEdit(memoChoiceEdit(uidOf(item.memo.name), word, pending));
      return;
    }
    const state = a.getEditorState();
    if (!state || !memoName) return;
    const edit = anchorChoiceEdit(state.doc.toString(), uidOf(memoName), item.entry, word, pending);
    if (edit) a.applyEdit(edit);
  };

  const engine = useSuggestions(host, actions, "[[", NO_ITEMS, filter, choose, { resolvedPrefix: "memo:", closeToken: "]]", requireQuery: true });
  const open = !!engine.position;
  const query = engine.searchQuery;

  // Recent memos: the cached lists at once, else the shared recent list, else one request.
  const loadRecent = () => {
    const cached = recentMemos(cachedLists(client), userName, memoName);
    const shared = recentCache && recentCache.user === userName && Date.now() - recentCache.fetchedAt < CACHE_AGE ? recentCache : null;
    if (cached.length && (!shared || cached.length >= shared.memos.length)) return setRecent({ memos: cached, next: "", state: "ready" });
    if (shared) return setRecent({ memos: shared.memos, next: shared.next, state: "ready" });
    setRecent((r) => ({ ...r, state: "loading" }));
    listMemosSource({ pageSize: PAGE_SIZE, filter: recentFilter(userId) })
      .then((res) => {
        recentCache = { user: userName, memos: res.memos, next: res.nextPageToken, fetchedAt: Date.now() };
        setRecent({ memos: res.memos, next: res.nextPageToken, state: "ready" });
      })
      .catch((e) => {
        console.warn("LinkSuggestions: failed to load recent memos", e);
        setRecent((r) => ({ ...r, state: "error" }));
      });
  };
  useEffect(() => {
    if (open) loadRecent();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  // Search: 200 ms after the query settles; a newer query drops the answer of an older one.
  useEffect(() => {
    if (!open || !query || query.startsWith("#")) return;
    let stale = false;
    const timer = setTimeout(() => {
      setSearch((s) => ({ ...s, state: "loading" }));
      listMemosSource({ pageSize: PAGE_SIZE, filter: searchFilter(userId, query) })
        .then((res) => {
          if (!stale) setSearch({ query: query.toLowerCase(), memos: res.memos, next: res.nextPageToken, state: "ready" });
        })
        .catch((e) => {
          if (stale) return;
          console.warn("LinkSuggestions: failed to search memos", e);
          setSearch((s) => ({ ...s, state: "error" }));
        });
    }, SEARCH_DELAY);
    return () => {
      stale = true;
      clearTimeout(timer);
    };
  }, [open, query, userId]);

  const items = engine.suggestions;

  // The next page of whichever list is shown, appended; an answer for a query no longer shown is dropped.
  const moreFailed = (e: unknown) => {
    loadingMore.current = false;
    console.warn("LinkSuggestions: failed to load more memos", e);
  };
  const loadMore = () => {
    if (loadingMore.current || !open || query.startsWith("#")) return;
    const c = ctx.current;
    if (query) {
      const key = query.toLowerCase();
      if (c.search.query !== key || c.search.state !== "ready" || !c.search.next) return;
      loadingMore.current = true;
      listMemosSource({ pageSize: PAGE_SIZE, filter: searchFilter(userId, query), pageToken: c.search.next })
        .then(
          (res) => {
            loadingMore.current = false;
            setSearch((s) => (s.query === key ? { ...s, memos: [...s.memos, ...res.memos], next: res.nextPageToken } : s));
          },
          moreFailed,
        );
      return;
    }
    if (c.recent.state !== "ready" || !c.recent.next) return;
    loadingMore.current = true;
    listMemosSource({ pageSize: PAGE_SIZE, filter: recentFilter(userId), pageToken: c.recent.next })
      .then((res) => {
        loadingMore.current = false;
        if (recentCache?.user === userName) recentCache = { ...recentCache, memos: [...recentCache.memos, ...res.memos], next: res.nextPageToken };
        setRecent((r) => ({ ...r, memos: [...r.memos, ...res.memos], next: res.nextPageToken }));
      }, moreFailed);
  };

  // A query whose loaded pages hold no matching title keeps loading pages, a bounded number of times.
  useEffect(() => {
    if (!open || !query || query.startsWith("#") || items.length) return;
    const key = query.toLowerCase();
    if (search.query !== key || search.state !== "ready" || !search.next) return;
    if (autoLoads.current.query !== key) autoLoads.current = { query: key, count: 0 };
    if (autoLoads.current.count >= AUTO_PAGES) return;
    autoLoads.current.count++;
    loadMore();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, query, search, items.length]);
  const titles = items.map((i) => (i.kind === "memo" ? firstTextLine(i.memo.content) : ""));
  const header =
    !items.length && recent.state === "error" && !query ? (
      <div className="flex items-center justify-between gap-2 px-2 py-1 text-xs text-muted-foreground" data-testid="link-load-failed">
        <span>{t("editor.link-load-failed")}</span>
        <button type="button" className="rounded px-2 py-0.5 hover:bg-secondary" onClick={loadRecent}>
          {t("common.retry")}
        </button>
      </div>
    ) : undefined;
  return (
    <SuggestionPopup
      engine={engine}
      label={t("editor.link-memo-suggestions")}
      header={header}
      onScrollEnd={loadMore}
      itemKey={(i) => (i.kind === "anchor" ? `block-ref:${i.entry.anchor}` : i.memo.name)}
      renderItem={(i) => {
        if (i.kind === "anchor") {
          return (
            <span className="qv-suggest-row flex min-w-0 flex-1 items-center gap-2">
              <span className="qv-suggest-muted text-muted-foreground" aria-hidden="true">
                {i.entry.kind === "heading" ? "H" : "¶"}
              </span>
              <span className="qv-suggest-text truncate">{i.entry.preview || i.entry.anchor}</span>
              <span className="qv-suggest-end ml-auto font-mono text-xs text-muted-foreground">{i.entry.anchor}</span>
            </span>
          );
        }
        const title = firstTextLine(i.memo.content);
        const m = markMatch(title || t("editor.doc-untitled"), title ? query : "");
        const twin = titles.filter((x) => x === title).length > 1;
        return (
          <span className="qv-suggest-row flex min-w-0 flex-1 items-center gap-2">
            <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" aria-hidden="true">
              <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8zM14 2v6h6" />
            </svg>
            <span className="qv-suggest-text truncate">
              {m.lead}
              {m.match && <span className="font-semibold">{m.match}</span>}
              {m.tail}
            </span>
            {twin && <span className="qv-suggest-end ml-auto truncate text-xs text-muted-foreground">{memoCardSubtitle({ content: i.memo.content, displayTime: Number(i.memo.displayTime?.seconds ?? 0) })}</span>}
          </span>
        );
      }}
    />
  );
}

const NO_ITEMS: readonly Item[] = [];
