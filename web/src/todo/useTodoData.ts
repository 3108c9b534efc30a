// The todo page's data: three paged memo lists, the transient tasks and the memos' list links, gathered
// into items and groups.

import { useEffect, useMemo, useRef } from "react";
import { useCurrentUser } from "../api/session";
import { useInfiniteMemos } from "../memo/queries";
import { formatLocalDate } from "../tasks";
import { gatherItems, keptTransient, linkQueryNames, todoListFilters, TodoItemCache, TodoMemoLists, TODO_MAX_PAGES, TODO_PAGE_SIZE } from "./gather";
import { groupItems, type ItemGroup, type TodoItem } from "./items";
import { useListLinks, useTransientTasks } from "./services";

export interface TodoData {
  groups: ItemGroup[];
  items: TodoItem[];
  loading: boolean;
  isError: boolean;
  historyError: boolean;
  historyLoading: boolean;
  historyTruncated: boolean;
  truncated: boolean;
  retry: () => void;
}

/** "creator_id == <id>" of a user name «users/<id>», or "" when it carries no number. */
export function creatorScopeFilter(userName: string | undefined): string {
  const m = /^users\/(\d+)$/.exec(userName ?? "");
  return m ? `creator_id == ${m[1]}` : "";
}

type PagedList = ReturnType<typeof useInfiniteMemos>;

/** Fetches further pages on its own up to the page cap; true while it still has pages to fetch. */
function useAutoPages(q: PagedList, enabled: boolean): boolean {
  const pages = q.data?.pages.length ?? 0;
  const more = enabled && q.hasNextPage && pages < TODO_MAX_PAGES;
  useEffect(() => {
    if (more && !q.isFetchingNextPage && !q.isError) void q.fetchNextPage();
  }, [more, q.isFetchingNextPage, q.isError, q]);
  return !!more;
}

const truncatedOf = (q: PagedList) => (q.data?.pages.length ?? 0) >= TODO_MAX_PAGES && !!q.hasNextPage;

export function useTodoData(now: Date, historyStart?: Date | null): TodoData {
  const user = useCurrentUser();
  const scope = creatorScopeFilter(user?.name);
  const filters = useMemo(() => todoListFilters(scope, now, historyStart), [scope, now, historyStart]);
  const withHistory = filters.length === 3;
  const open = useInfiniteMemos({ filter: filters[0], pageSize: TODO_PAGE_SIZE });
  const recent = useInfiniteMemos({ filter: filters[1], pageSize: TODO_PAGE_SIZE });
  const history = useInfiniteMemos({ filter: filters[2] ?? filters[1], pageSize: TODO_PAGE_SIZE }, { enabled: withHistory });
  const openMore = useAutoPages(open, true);
  useAutoPages(recent, true);
  useAutoPages(history, withHistory);

  const today = formatLocalDate(now);
  const transient = useTransientTasks(today);
  const cache = useRef<{ items: TodoItemCache; lists: TodoMemoLists } | null>(null);
  cache.current ??= { items: new TodoItemCache(), lists: new TodoMemoLists() };

  const memos = useMemo(
    () => cache.current!.lists.memos(withHistory ? [open.data?.pages, recent.data?.pages, history.data?.pages] : [open.data?.pages, recent.data?.pages]),
    [open.data, recent.data, history.data, withHistory],
  );
  const tasks = useMemo(() => keptTransient(transient.data ?? [], now), [transient.data, now]);
  const { memoItems } = useMemo(() => gatherItems(memos, [], [], cache.current!.items), [memos]);
  const names = useMemo(() => linkQueryNames(memoItems), [memoItems]);
  const links = useListLinks(names);
  const items = useMemo(() => gatherItems(memos, tasks, links.data ?? [], cache.current!.items).items, [memos, tasks, links.data]);
  const groups = useMemo(() => groupItems(items, now), [items, now]);

  return {
    groups,
    items,
    loading: open.isPending || open.isFetchingNextPage || openMore,
    isError: open.isError || recent.isError,
    historyError: withHistory && history.isError,
    historyLoading: withHistory && (history.isPending || history.isPlaceholderData),
    historyTruncated: withHistory && truncatedOf(history),
    truncated: truncatedOf(open),
    retry: () => {
      void open.refetch();
      void recent.refetch();
      if (withHistory) void history.refetch();
      void transient.refetch();
      void links.refetch();
    },
  };
}
