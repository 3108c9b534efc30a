// The shared query cache, its memo and template key families, the memo query options and the memo
// mutations with their cache edits. The memo views wrap them in hooks (web/src/memo/queries.ts), so the
// cache behaviour can be exercised without rendering.

import { create } from "@bufbuild/protobuf";
import { MemoSchema, type ListMemosResponse, type Memo, type ListMemoCommentsResponse } from "@quorvale/proto";
import {
  keepPreviousData,
  onlineManager,
  QueryClient,
  type InfiniteData,
  type MutationOptions,
  type QueryKey,
} from "@tanstack/react-query";
import { env, isLocalMirrorEnabled, serverWrite } from "./env";
import { upsertServerMemo } from "./rowExec";
import { getMemoSource, listMemoCommentsSource, listMemosSource } from "./queries";
import { createMemoWithMirror, deleteMemoWithMirror, updateMemoWithMirror } from "./routing";
import type { ListMemosRequest } from "./types";

// The cache itself lives on its own so the page can create it without loading the store.
export { createQueryClient, queryClient } from "./queryClient";

export const memoKeys = {
  all: ["memos"] as const,
  lists: () => ["memos", "list"] as const,
  list: (request: ListMemosRequest) => ["memos", "list", request] as const,
  details: () => ["memos", "detail"] as const,
  detail: (name: string) => ["memos", "detail", name] as const,
  comments: (name: string) => ["memos", "comments", name] as const,
  backlinks: (name: string) => ["memos", "backlinks", name] as const,
};

export const templateKeys = {
  all: ["templates"] as const,
  lists: () => ["templates", "list"] as const,
  list: (user: string) => ["templates", "list", user] as const,
};

export const READING_MEMOS_QUERY_PREFIX = ["reading-memos"] as const;
export const USER_STATS_KEY = ["users", "stats"] as const;

/** Tells the cache whether it may fetch (the shell reports the connection). */
export function setQueryCacheOnline(online: boolean): void {
  onlineManager.setOnline(online);
}

type ListEntry = ListMemosResponse | InfiniteData<ListMemosResponse, string>;

function isPaged(entry: unknown): entry is InfiniteData<ListMemosResponse, string> {
  return !!entry && Array.isArray((entry as InfiniteData<unknown>).pages);
}

function memosOf(data: unknown): Memo[] {
  if (!data) return [];
  if (isPaged(data)) return data.pages.flatMap((p) => p?.memos ?? []);
  const d = data as { memos?: Memo[] };
  if (Array.isArray(d.memos)) return d.memos;
  return typeof (data as Memo).name === "string" ? [data as Memo] : [];
}

const HOUR_MS = 3_600_000;

/** 15 s while a fresh voice transcript is pending (without the mirror only; the sync cycle refreshes there). */
export function pendingTranscriptRefetchInterval(data: unknown): number | false {
  if (!data || isLocalMirrorEnabled()) return false;
  const now = Date.now();
  for (const memo of memosOf(data)) {
    for (const a of memo.attachments ?? []) {
      if (!a.voiceTranscriptPending) continue;
      const created = a.createTime ? Number(a.createTime.seconds) * 1000 + Math.floor(a.createTime.nanos / 1e6) : undefined;
      if (created === undefined || now - created < HOUR_MS) return 15_000;
    }
  }
  return false;
}

/** Applies `edit` to the memos of one cached list entry; an entry it does not change stays the same object. */
function editListEntry(entry: ListEntry | undefined, edit: (memos: Memo[]) => Memo[]): ListEntry | undefined {
  if (!entry) return entry;
  if (isPaged(entry)) {
    let changed = false;
    const pages = entry.pages.map((page) => {
      const memos = edit(page.memos);
      if (memos === page.memos) return page;
      changed = true;
      return { ...page, memos };
    });
    return changed ? { ...entry, pages } : entry;
  }
  if (!Array.isArray(entry.memos)) return entry;
  const memos = edit(entry.memos);
  return memos === entry.memos ? entry : { ...entry, memos };
}

function editAllLists(client: QueryClient, edit: (memos: Memo[]) => Memo[]): void {
  client.setQueriesData<ListEntry>({ queryKey: memoKeys.lists() }, (entry) => editListEntry(entry, edit));
}

export function removeMemoFromListCaches(client: QueryClient, names: string[]): void {
  if (names.length === 0) return;
  const drop = new Set(names);
  editAllLists(client, (memos) => (memos.some((m) => drop.has(m.name)) ? memos.filter((m) => !drop.has(m.name)) : memos));
}

export function patchMemoInListCaches(client: QueryClient, name: string, update: (memo: Memo) => Memo): void {
  editAllLists(client, (memos) => {
    const i = memos.findIndex((m) => m.name === name);
    if (i < 0) return memos;
    const next = [...memos];
    next[i] = update(memos[i]);
    return next;
  });
}

function findInLists(client: QueryClient, name: string): Memo | undefined {
  for (const [, entry] of client.getQueriesData<ListEntry>({ queryKey: memoKeys.lists() })) {
    const found = memosOf(entry).find((m) => m.name === name);
    if (found) return found;
  }
  return undefined;
}

export async function refreshInfiniteMemoListFirstPage(client: QueryClient, request: ListMemosRequest): Promise<void> {
  const key = memoKeys.list(request);
  const entry = client.getQueryData<ListEntry>(key);
  if (isPaged(entry) && entry.pages.length > 0) {
    client.setQueryData(key, { pages: entry.pages.slice(0, 1), pageParams: entry.pageParams.slice(0, 1) });
  }
  await client.refetchQueries({ queryKey: key, exact: true, type: "active" });
}

// ---- queries ----

export function memosQueryOptions(request: ListMemosRequest = {}) {
  return {
    queryKey: memoKeys.list(request) as QueryKey,
    queryFn: () => listMemosSource(request),
    networkMode: "offlineFirst" as const,
    refetchInterval: (query: { state: { data: unknown } }) => pendingTranscriptRefetchInterval(query.state.data),
  };
}

export function infiniteMemosQueryOptions(request: ListMemosRequest = {}) {
  return {
    queryKey: memoKeys.list(request) as QueryKey,
    queryFn: ({ pageParam }: { pageParam: string }) => listMemosSource({ ...request, pageToken: pageParam }),
    initialPageParam: "",
    getNextPageParam: (last: ListMemosResponse) => last.nextPageToken || undefined,
    placeholderData: keepPreviousData,
    staleTime: isLocalMirrorEnabled() ? 0 : 60_000,
    gcTime: 300_000,
    networkMode: "offlineFirst" as const,
    refetchInterval: (query: { state: { data: unknown } }) => pendingTranscriptRefetchInterval(query.state.data),
  };
}

export function memoDetailQueryOptions(name: string) {
  return {
    queryKey: memoKeys.detail(name) as QueryKey,
    queryFn: () => getMemoSource(name),
    networkMode: "offlineFirst" as const,
    staleTime: 10_000,
    refetchInterval: (query: { state: { data: unknown } }) => pendingTranscriptRefetchInterval(query.state.data),
  };
}

export function memoCommentsQueryOptions(name: string) {
  return {
    queryKey: memoKeys.comments(name) as QueryKey,
    queryFn: () => listMemoCommentsSource(name),
    networkMode: "offlineFirst" as const,
    staleTime: 60_000,
  };
}

// ---- mutations ----

function afterCreate(client: QueryClient, memo: Memo): void {
  void client.invalidateQueries({ queryKey: memoKeys.lists() });
  client.setQueryData(memoKeys.detail(memo.name), memo);
  void client.invalidateQueries({ queryKey: USER_STATS_KEY });
}

export function createMemoMutationOptions(client: QueryClient): MutationOptions<Memo, Error, Memo> {
  return {
    mutationFn: (memo) => createMemoWithMirror(memo),
    onSuccess: (memo) => afterCreate(client, memo),
  };
}

export async function createMemoOnServer(memo: Memo): Promise<Memo> {
  const created = await serverWrite(() => env.server.createMemo(memo));
  if (isLocalMirrorEnabled()) {
    await upsertServerMemo(created);
    env.scheduleSync();
  }
  return created;
}

export function createMemoOnServerMutationOptions(client: QueryClient): MutationOptions<Memo, Error, Memo> {
  return { mutationFn: createMemoOnServer, onSuccess: (memo) => afterCreate(client, memo) };
}

export interface UpdateMemoVariables {
  update: Partial<Memo> & { name: string };
  updateMask: string[];
  optimistic?: boolean;
}

interface UpdateContext {
  hadDetail: boolean;
  detail?: Memo;
  listCopy?: Memo;
}

const mergeUpdate = (memo: Memo, update: Partial<Memo>): Memo => ({ ...memo, ...update }) as Memo;

export function updateMemoMutationOptions(client: QueryClient): MutationOptions<Memo, Error, UpdateMemoVariables, UpdateContext> {
  return {
    mutationFn: ({ update, updateMask }) => updateMemoWithMirror(create(MemoSchema, update as never), updateMask),
    onMutate: async ({ update, optimistic = true }) => {
      if (update.name) env.forgetDisposableCard(update.name);
      if (!update.name || !optimistic) return { hadDetail: false };
      const key = memoKeys.detail(update.name);
      await client.cancelQueries({ queryKey: key });
      const detail = client.getQueryData<Memo>(key);
      const listCopy = findInLists(client, update.name);
      patchMemoInListCaches(client, update.name, (m) => mergeUpdate(m, update));
      const basis = detail ?? listCopy;
      if (basis) client.setQueryData(key, mergeUpdate(basis, update));
      return { hadDetail: detail !== undefined, detail, listCopy };
    },
    onError: (_err, { update }, context) => {
      if (!context || !update.name) return;
      if (context.hadDetail) client.setQueryData(memoKeys.detail(update.name), context.detail);
      const listCopy = context.listCopy;
      if (listCopy) patchMemoInListCaches(client, update.name, () => listCopy);
    },
    onSuccess: async (memo, { updateMask }) => {
      const key = memoKeys.detail(memo.name);
      await client.cancelQueries({ queryKey: key });
      client.setQueryData(key, memo);
      patchMemoInListCaches(client, memo.name, () => memo);
      const patchOnly = updateMask.length === 1 && (updateMask[0] === "content" || updateMask[0] === "pinned");
      if (!patchOnly) {
        void client.invalidateQueries({ queryKey: memoKeys.lists() });
        void client.invalidateQueries({ queryKey: USER_STATS_KEY });
      }
      void client.invalidateQueries({ queryKey: READING_MEMOS_QUERY_PREFIX });
    },
  };
}

export function deleteMemoMutationOptions(client: QueryClient): MutationOptions<string, Error, string> {
  return {
    mutationFn: async (name) => {
      await deleteMemoWithMirror(name);
      return name;
    },
    onSuccess: (name) => {
      client.removeQueries({ queryKey: memoKeys.detail(name), exact: true });
      client.setQueriesData<ListMemoCommentsResponse>({ queryKey: ["memos", "comments"] }, (entry) => {
        if (!entry || !Array.isArray(entry.memos) || !entry.memos.some((m) => m.name === name)) return entry;
        const memos = entry.memos.filter((m) => m.name !== name);
        return { ...entry, memos, totalSize: Math.max(0, (entry.totalSize ?? memos.length + 1) - 1) };
      });
      env.dropMemoDrafts(name);
      for (const key of [memoKeys.lists(), ["memos", "backlinks"], memoKeys.details(), USER_STATS_KEY, READING_MEMOS_QUERY_PREFIX]) {
        void client.invalidateQueries({ queryKey: key });
      }
    },
  };
}

