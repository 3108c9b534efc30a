// A memo list paged from the memo service (the local mirror inside the shell): column bar, list, timeline
// or masonry view, loading, empty and error states, and the end-of-list count.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Memo } from "@quorvale/proto";
import { State } from "@quorvale/proto";
import { useInfiniteMemos } from "./queries";
import { prewarmListThumbnails } from "../attachments";
import { useQueryClient } from "@tanstack/react-query";
import { useLocation } from "react-router";
import { refreshInfiniteMemoListFirstPage } from "../store";
import { inShell } from "../platform/bridge";
import { neighbours } from "../frame/neighbours";
import { useView } from "../frame/ViewProvider";
import { ImagePreview, type PreviewItem } from "./ImagePreview";
import { NewMemoMenu } from "./NewMemoMenu";
import { usePane } from "./paneContext";
import { FilterMenu, SearchField, ViewMenu } from "./ListControls";
import { FieldChips, MemoFilters, type ShortcutInfo } from "./FilterChips";
import { useMemoFilterContext } from "../frame/filters/MemoFilterProvider";
import { useMediaQuery, useOnline } from "../frame/hooks";
import { VirtualMemoList, type VirtualMemoListHandle } from "./VirtualMemoList";
import { dispatchSelection, useSelection } from "./batch/selectionStore";
import { clientOrder, masonryColumns, pullIndicator, serverOrderBy, timelineRows, type ListRow } from "./listModel";

export interface PagedMemoListProps {
  state?: State;
  orderBy?: string;
  filter?: string;
  pageSize?: number;
  enabled?: boolean;
  excludeNames?: string[];
  /** Order on the client as well (the view settings' field and direction). */
  listSort?: boolean;
  pinnedFirst?: boolean;
  renderer: (memo: Memo, extra: { compact: boolean; onPreview: (items: PreviewItem[], index: number) => void }) => ReactNode;
  header?: ReactNode;
  emptyMessage?: string;
  /** Archive pages have no search and no view menu. */
  archive?: boolean;
  archiveMenu?: ReactNode | ((list: { empty: boolean }) => ReactNode);
  title?: ReactNode;
  testId?: string;
  /** Whose statistics give the search panel's tags (else the loaded memos do). */
  statsUser?: string;
  /** The user's saved shortcuts (the selected one shows as the first chip). */
  shortcuts?: ShortcutInfo[];
  /** The home list: its memos can be picked for batch actions. */
  selectable?: boolean;
  /** The collections view: only collections are asked for; no new-memo menu and no search. */
  onlyCollections?: boolean;
  /** One collection's members: no new-memo menu, and the home list's filters and search stay out. */
  inCollection?: boolean;
  /** Controls between the title and the view menu. */
  controls?: ReactNode;
  /** Takes the place of the search toggle and the filter menu. */
  secondControl?: ReactNode;
  /** A row under the list bar (a collection's search field). */
  underBar?: ReactNode;
}

function useDelayed(flag: boolean, ms: number): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!flag) {
      setShown(false);
      return;
    }
    const id = setTimeout(() => setShown(true), ms);
    return () => clearTimeout(id);
  }, [flag, ms]);
  return shown;
}


/**
 * Pull to refresh on touch screens: at the top, one finger dragging down shows an indicator; letting go
 * past the threshold refreshes (the spinner stays until it ends, at most 8 s). A drag that turns out to
 * be sideways cancels the pull.
 */
function usePullToRefresh(scrollRef: React.RefObject<HTMLDivElement | null>, refresh: () => Promise<void>, enabled: boolean) {
  const [height, setHeight] = useState(0);
  const [refreshing, setRefreshing] = useState(false);
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;
  useEffect(() => {
    const el = scrollRef.current;
    if (!el || !enabled) return;
    let start: { x: number; y: number } | null = null;
    let mode: "pending" | "pull" | "cancelled" = "pending";
    let shown = 0;
    const onStart = (e: TouchEvent) => {
      start = e.touches.length === 1 && el.scrollTop <= 0 ? { x: e.touches[0].clientX, y: e.touches[0].clientY } : null;
      mode = "pending";
    };
    const onMove = (e: TouchEvent) => {
      if (!start || mode === "cancelled" || e.touches.length !== 1) return;
      const dx = e.touches[0].clientX - start.x;
      const dy = e.touches[0].clientY - start.y;
      if (mode === "pending" && Math.hypot(dx, dy) >= 10) mode = Math.abs(dx) > 1.25 * Math.abs(dy) ? "cancelled" : "pull";
      if (mode === "cancelled") {
        shown = 0;
        setHeight(0);
        return;
      }
      // moves more sideways than down leave the indicator where it is
      if (Math.abs(dx) > Math.abs(dy) || dy <= 0) return;
      shown = pullIndicator(dy).height;
      setHeight(shown);
    };
    const onEnd = () => {
      const go = start && mode === "pull" && shown >= 70;
      start = null;
      shown = 0;
      if (!go) {
        setHeight(0);
        return;
      }
      setRefreshing(true);
      setHeight(70);
      const stop = () => {
        setRefreshing(false);
        setHeight(0);
      };
      Promise.race([refreshRef.current(), new Promise((r) => setTimeout(r, 8000))]).then(stop, stop);
    };
    el.addEventListener("touchstart", onStart, { passive: true });
    el.addEventListener("touchmove", onMove, { passive: true });
    el.addEventListener("touchend", onEnd);
    el.addEventListener("touchcancel", onEnd);
    return () => {
      el.removeEventListener("touchstart", onStart);
      el.removeEventListener("touchmove", onMove);
      el.removeEventListener("touchend", onEnd);
      el.removeEventListener("touchcancel", onEnd);
    };
  }, [scrollRef, enabled]);
  return { height, refreshing };
}

const Skeleton = () => <div className="memo-skeleton mb-3 h-24 animate-pulse rounded-lg bg-black/5" data-testid="memo-skeleton" />;

export function PagedMemoList(props: PagedMemoListProps) {
  const { t, i18n } = useTranslation();
  const view = useView();
  const online = useOnline();
  const scrollRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<VirtualMemoListHandle>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const filterContext = useMemoFilterContext();
  const wide = useMediaQuery("(min-width: 768px)");
  // Inside a workspace the list offers its new-memo menu.
  const compose = usePane()?.compose;
  // the home list's own filters and search (not in the archive and the collections)
  const homeSearch = !props.archive && !props.onlyCollections && !props.inCollection;
  const [width, setWidth] = useState(0);
  const [scrolled, setScrolled] = useState(false);
  const [preview, setPreview] = useState<{ items: PreviewItem[]; index: number } | null>(null);

  const order = { sortField: view.sortField, ascending: view.orderByTimeAsc, pinnedFirst: !!props.pinnedFirst };
  const request = {
    state: props.state ?? State.NORMAL,
    orderBy: props.orderBy ?? (props.listSort ? serverOrderBy(order) : "display_time desc"),
    filter: props.filter,
    pageSize: props.pageSize ?? 16,
    ...(props.onlyCollections ? { onlyCollections: true } : {}),
  };
  const query = useInfiniteMemos(request, { enabled: props.enabled !== false });

  // Another filter or order is another list: it starts at its top.
  useEffect(() => {
    scrollRef.current?.scrollTo({ top: 0 });
  }, [request.filter, request.orderBy, request.state]);

  useEffect(() => {
    if (inShell() && online) neighbours.sync.requestSync(0);
    // once per mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Each page that arrives has its stored thumbnails put in the media cache before its cards ask.
  const pages = query.data?.pages;
  useEffect(() => {
    if (pages) void prewarmListThumbnails(pages);
  }, [pages]);

  const memos = useMemo(() => {
    const all = query.data?.pages.flatMap((p) => p.memos) ?? [];
    const excluded = new Set(props.excludeNames ?? []);
    const seen = new Set<string>();
    const unique = all.filter((m) => !excluded.has(m.name) && !seen.has(m.name) && seen.add(m.name));
    return props.listSort ? clientOrder(unique, order, props.state ?? State.NORMAL) : unique;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query.data, props.excludeNames, props.listSort, order.sortField, order.ascending, order.pinnedFirst, props.state]);

  const selection = useSelection();
  const selectable = !!props.selectable;
  useEffect(() => {
    if (selectable) dispatchSelection({ type: "loaded", names: memos.map((m) => m.name) });
  }, [selectable, memos]);

  const rows: ListRow[] = useMemo(() => {
    if (view.viewMode !== "timeline") return memos.map((m) => ({ kind: "memo" as const, key: m.name, memo: m }));
    const fmt = (o: Intl.DateTimeFormatOptions) => (d: Date) => d.toLocaleDateString(i18n.language, o);
    return timelineRows(memos, order, {
      pinned: t("common.pinned"),
      today: t("common.today"),
      yesterday: t("common.yesterday"),
      recent7: t("memo.group-recent-7-days"),
      none: "—",
      day: fmt({ year: "numeric", month: "long", day: "numeric" }),
      month: fmt({ month: "long" }),
      year: fmt({ year: "numeric" }),
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [memos, view.viewMode, order.sortField, order.pinnedFirst, t, i18n.language]);

  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const lanes = masonryColumns(width, width < 640, view.viewMode === "masonry");

  const { hasNextPage, isFetchingNextPage, fetchNextPage } = query;
  const onReachEnd = useCallback(() => {
    if (hasNextPage && !isFetchingNextPage) void fetchNextPage();
  }, [hasNextPage, isFetchingNextPage, fetchNextPage]);

  // "focus-search" (the shortcut, the frame) opens the search; the field takes the focus as it appears
  useEffect(() => {
    if (!homeSearch) return;
    const open = () => setSearchOpen(true);
    window.addEventListener("focus-search", open);
    return () => window.removeEventListener("focus-search", open);
  }, [homeSearch]);

  // "scroll-to-memo" and the navigation state's `locateMemo`: retry every 100 ms, up to 20 times, until
  // the row exists
  const scrollToMemo = useCallback((key: string) => {
    let tries = 0;
    const attempt = () => {
      if (listRef.current?.scrollToKey(key) || ++tries >= 20) return;
      setTimeout(attempt, 100);
    };
    attempt();
  }, []);
  useEffect(() => {
    const onScrollTo = (e: Event) => {
      const name = (e as CustomEvent<string | { name?: string }>).detail;
      const key = typeof name === "string" ? name : name?.name;
      if (key) scrollToMemo(key);
    };
    window.addEventListener("scroll-to-memo", onScrollTo);
    return () => window.removeEventListener("scroll-to-memo", onScrollTo);
  }, [scrollToMemo]);
  const location = useLocation();
  const located = useRef<string | null>(null);
  useEffect(() => {
    const target = (location.state as { locateMemo?: unknown } | null)?.locateMemo;
    // once per navigation (a navigation has its own key)
    if (typeof target !== "string" || !target || located.current === location.key) return;
    located.current = location.key;
    scrollToMemo(target);
  }, [location.key, location.state, scrollToMemo]);

  const showSkeleton = useDelayed(query.isLoading, 200);
  const client = useQueryClient();
  // a sync first (inside the shell, online), then the list from its first page again
  const refresh = async () => {
    if (inShell() && online) neighbours.sync.syncNow();
    await refreshInfiniteMemoListFirstPage(client, request);
  };
  const pull = usePullToRefresh(scrollRef, refresh, !wide && !props.archive);
  const compact = lanes > 1;
  const onPreview = (items: PreviewItem[], index: number) => setPreview({ items, index });

  const initialSyncing = useSyncExternalStore(neighbours.sync.subscribeInitialSync, neighbours.sync.initialSyncRunning);
  let body: ReactNode;
  if (query.isLoading) body = showSkeleton ? Array.from({ length: 4 }, (_, i) => <Skeleton key={i} />) : null;
  else if (query.isError && memos.length === 0) {
    body = (
      <div className="memo-list-error py-10 text-center" role="alert">
        {!online ? (
          <p>{inShell() ? t("message.offline-error-local") : t("message.offline-error")}</p>
        ) : (
          <>
            <p>{t("message.list-load-failed")}</p>
            <button type="button" className="mt-2 rounded border px-3 py-1" onClick={() => void refresh()}>
              {t("common.retry")}
            </button>
          </>
        )}
      </div>
    );
  } else if (memos.length === 0 && !props.header && initialSyncing) {
    body = (
      <div className="memo-list-initial-sync" data-testid="memo-list-initial-sync">
        <p className="py-4 text-center text-sm opacity-60">{t("offline.initialSync.title")}</p>
        {Array.from({ length: 3 }, (_, i) => <Skeleton key={i} />)}
      </div>
    );
  } else if (memos.length === 0) {
    body = props.header ? null : (
      <div className="memo-list-empty py-16 text-center opacity-60" data-testid="memo-list-empty">
        {props.emptyMessage ?? t("message.no-data")}
      </div>
    );
  } else {
    body = (
      <>
        <VirtualMemoList
          ref={listRef}
          rows={rows}
          lanes={lanes}
          scrollRef={scrollRef}
          onReachEnd={onReachEnd}
          renderHeader={(row) => <div className="memo-list-group-header px-1 pt-2 text-xs font-medium opacity-60">{row.label}</div>}
          renderMemo={(memo) => props.renderer(memo, { compact, onPreview })}
        />
        {isFetchingNextPage && (
          <>
            <Skeleton />
            <Skeleton />
          </>
        )}
        {!hasNextPage && !isFetchingNextPage && (
          <div className="memo-list-end py-6 text-center text-xs opacity-60" data-testid="memo-list-end">
            {t("memo.list-total", { count: memos.length })}
          </div>
        )}
      </>
    );
  }

  return (
    <div className="paged-memo-list flex h-full max-h-screen min-h-0 flex-col" data-testid={props.testId ?? "paged-memo-list"}>
      <div className="memo-list-bar flex h-12 shrink-0 items-center gap-2 px-3" data-testid="memo-list-bar" data-topbar-search={homeSearch ? "" : undefined}>
        {compose && wide && homeSearch && !searchOpen && !(selectable && selection.active) && <NewMemoMenu compose={compose} />}
        {!searchOpen &&
          (selectable && selection.active ? (
            <span className="font-medium" data-testid="selection-count">
              {selection.progress ? t("mobile-list-menu.deleting", selection.progress) : t("mobile-list-menu.selected-count", { count: selection.selected.length })}
            </span>
          ) : (
            props.title
          ))}
        {homeSearch && !searchOpen && wide && filterContext.hasActiveFilters ? (
          // a closed search still shows what narrows the list; a click opens the search
          <div
            className="memo-filter-strip relative flex min-w-0 flex-1 cursor-text items-center gap-1 overflow-hidden"
            data-testid="filter-strip"
            onClick={() => setSearchOpen(true)}
          >
            <FieldChips shortcuts={props.shortcuts} />
          </div>
        ) : (
          <span className="flex-1" />
        )}
        {!searchOpen && props.controls}
        {!props.archive && !searchOpen && (
          <ViewMenu onBatchEdit={selectable ? () => dispatchSelection({ type: "enter" }) : undefined} batchDisabled={memos.length === 0 || selection.active} />
        )}
        {props.archive ? (
          typeof props.archiveMenu === "function" ? props.archiveMenu({ empty: !query.isLoading && memos.length === 0 }) : props.archiveMenu
        ) : props.secondControl !== undefined ? (
          props.secondControl
        ) : searchOpen ? (
          <>
            <SearchField memos={memos} total={memos.length} statsUser={props.statsUser} shortcuts={props.shortcuts} autoFocus onClose={() => setSearchOpen(false)} />
            <FilterMenu />
            <button type="button" aria-label={t("common.close")} onClick={() => setSearchOpen(false)}>
              ✕
            </button>
          </>
        ) : (
          <>
            <button type="button" aria-label={t("topbar.search-placeholder")} data-testid="search-toggle" onClick={() => setSearchOpen(true)}>
              <svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" aria-hidden="true">
                <circle cx="7" cy="7" r="4.5" />
                <path d="M10.5 10.5L14 14" />
              </svg>
            </button>
            <FilterMenu />
          </>
        )}
      </div>
      {props.underBar}
      {!wide && !props.onlyCollections && !props.inCollection && <MemoFilters shortcuts={props.shortcuts} />}
      <div
        ref={scrollRef}
        className="memo-list-scroll min-h-0 flex-1 overflow-y-auto px-3"
        data-testid="memo-list-scroll"
        onScroll={(e) => setScrolled(e.currentTarget.scrollTop > 400)}
      >
        {pull.height > 0 && (
          <div className="memo-pull-indicator flex items-end justify-center overflow-hidden text-xs opacity-60" style={{ height: pull.height }} data-testid="pull-indicator">
            <span className={pull.refreshing ? "animate-spin" : ""} style={pull.refreshing ? undefined : { transform: `rotate(${pull.height * 3}deg)` }}>
              ↻
            </span>
          </div>
        )}
        {props.header}
        {body}
        {scrolled && (
          <button
            type="button"
            className="sticky bottom-3 float-right rounded-full border bg-[var(--card,white)] px-3 py-1 text-xs shadow"
            onClick={() => scrollRef.current?.scrollTo({ top: 0, behavior: "smooth" })}
          >
            {t("router.back-to-top")}
          </button>
        )}
      </div>
      {preview && <ImagePreview open items={preview.items} initialIndex={preview.index} onOpenChange={(v) => !v && setPreview(null)} />}
    </div>
  );
}
