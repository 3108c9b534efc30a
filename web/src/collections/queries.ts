// The collection queries: the collections and articles lists, members by id (the local store answers the
// "uid in" filter offline), and creating a collection.
import { create } from "@bufbuild/protobuf";
import { MemoSchema, Visibility, type Memo } from "@quorvale/proto";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { uidInFilter } from "../memo/filter";
import { createMemoMutationOptions, memoKeys, memosQueryOptions, type ListMemosRequest } from "../store";
import { newCollectionContent } from "./model";

export const COLLECTION_LIST_REQUEST: ListMemosRequest = { onlyCollections: true, filter: "collection", pageSize: 200 };
export const ARTICLE_LIST_REQUEST: ListMemosRequest = { filter: "has_article", pageSize: 200 };
const LIST_FRESH_MS = 30_000;

export function useCollectionList() {
  return useQuery({ ...memosQueryOptions(COLLECTION_LIST_REQUEST), staleTime: LIST_FRESH_MS });
}

export function useArticleList() {
  return useQuery({ ...memosQueryOptions(ARTICLE_LIST_REQUEST), staleTime: LIST_FRESH_MS });
}

/** The members' list request; ids that are no memo ids never reach the filter. */
export function membersRequest(uids: readonly string[], pageSize = 250): ListMemosRequest {
  return { filter: uidInFilter(uids), pageSize };
}

export function useCollectionMembers(uids: readonly string[], pageSize = 250) {
  return useQuery({ ...memosQueryOptions(membersRequest(uids, pageSize)), enabled: uids.length > 0 });
}

export function useCreateCollection() {
  const client = useQueryClient();
  const createMemo = createMemoMutationOptions(client);
  return useMutation({
    mutationFn: async ({ title, memberUid }: { title: string; memberUid?: string }): Promise<Memo> => {
      const memo = create(MemoSchema, { content: newCollectionContent(title, memberUid), visibility: Visibility.PRIVATE, collection: true });
      const made = await createMemo.mutationFn!(memo, undefined as never);
      await createMemo.onSuccess?.(made, memo, undefined, undefined as never);
      return made;
    },
    onSuccess: () => client.invalidateQueries({ queryKey: memoKeys.lists() }),
  });
}

/** The memos of a members answer by uid. */
export function membersByUid(memos: readonly Memo[] | undefined): Map<string, Memo> {
  return new Map((memos ?? []).map((m) => [m.name.slice("memos/".length), m]));
}
