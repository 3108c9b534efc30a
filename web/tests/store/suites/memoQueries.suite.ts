import { afterEach, describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import { AttachmentSchema, type ListMemosResponse, type Memo } from "@quorvale/proto";
import { InfiniteQueryObserver, MutationObserver, onlineManager, QueryObserver, type InfiniteData, type QueryClient } from "@tanstack/react-query";
import type { SqlDriverFactory } from "../../../src/store/db";
import { configureStore } from "../../../src/store/env";
import {
  createMemoMutationOptions,
  createQueryClient,
  deleteMemoMutationOptions,
  infiniteMemosQueryOptions,
  memoKeys,
  memosQueryOptions,
  pendingTranscriptRefetchInterval,
  refreshInfiniteMemoListFirstPage,
  updateMemoMutationOptions,
  type UpdateMemoVariables,
} from "../../../src/store/memoQueries";
import { getRow, putRow, serverMemo, useStoreDriver } from "./harness";

const LIST = {};

async function loadList(client: QueryClient): Promise<ListMemosResponse> {
  return client.fetchQuery(memosQueryOptions(LIST));
}

function listNames(client: QueryClient): string[] {
  return client.getQueryData<ListMemosResponse>(memoKeys.list(LIST))!.memos.map((m) => `${m.name}:${m.content}`);
}

function update(client: QueryClient, vars: UpdateMemoVariables) {
  return new MutationObserver(client, updateMemoMutationOptions(client)).mutate(vars);
}

export function memoQueriesSuite(makeDriver: SqlDriverFactory): void {
  describe("query cache and memo queries", () => {
    const ctx = useStoreDriver(makeDriver);
    afterEach(() => onlineManager.setOnline(true));

    it("serves lists from the local mirror while the connection is down", async () => {
      await putRow({ name: "memos/a", content: "one" });
      onlineManager.setOnline(false);
      const client = createQueryClient();
      const observer = new QueryObserver(client, memosQueryOptions(LIST));
      const result = await observer.refetch();
      expect(result.data?.memos.map((m) => m.name)).toEqual(["memos/a"]);
      expect(ctx.server.calls).toEqual([]);
    });

    it("patches lists in place for a content-only update and invalidates them otherwise", async () => {
      await putRow({ name: "memos/a", content: "one" });
      const client = createQueryClient();
      await loadList(client);
      const before = client.getQueryData(memoKeys.list(LIST));
      await update(client, { update: { name: "memos/a", content: "two" }, updateMask: ["content"] });
      expect(listNames(client)).toEqual(["memos/a:two"]);
      expect(client.getQueryState(memoKeys.list(LIST))!.isInvalidated).toBe(false);
      expect(client.getQueryData(memoKeys.list(LIST))).not.toBe(before);
      expect((await getRow("memos/a"))?.content).toBe("two");

      await update(client, { update: { name: "memos/a", content: "three" }, updateMask: ["content", "visibility"] });
      expect(client.getQueryState(memoKeys.list(LIST))!.isInvalidated).toBe(true);
    });

    it("restores the detail and the list copy when an optimistic update fails", async () => {
      await putRow({ name: "memos/a", content: "one" });
      const client = createQueryClient();
      await loadList(client);
      const detail = serverMemo({ name: "memos/a", content: "one" });
      client.setQueryData(memoKeys.detail("memos/a"), detail);
      // The row vanished meanwhile: the local update fails.
      await ctx.driver.execute("DELETE FROM memo");
      await expect(update(client, { update: { name: "memos/a", content: "two" }, updateMask: ["content"] })).rejects.toThrow(
        "memo not found in local store: memos/a",
      );
      expect(client.getQueryData(memoKeys.detail("memos/a"))).toEqual(detail);
      expect(listNames(client)).toEqual(["memos/a:one"]);
    });

    it("changes no cached data before the answer of a non-optimistic update", async () => {
      await putRow({ name: "memos/a", content: "one" });
      const client = createQueryClient();
      await loadList(client);
      const seen: string[][] = [];
      configureStore({ scheduleSync: () => seen.push(listNames(client)) });
      await update(client, { update: { name: "memos/a", content: "two" }, updateMask: ["content"], optimistic: false });
      expect(seen).toEqual([["memos/a:one"]]);
      expect(listNames(client)).toEqual(["memos/a:two"]);
    });

    it("caches a created memo's detail and refreshes the lists", async () => {
      const client = createQueryClient();
      await loadList(client);
      const created = await new MutationObserver(client, createMemoMutationOptions(client)).mutate(serverMemo({ name: "", content: "new" }));
      expect(client.getQueryData<Memo>(memoKeys.detail(created.name))?.content).toBe("new");
      expect(client.getQueryState(memoKeys.list(LIST))!.isInvalidated).toBe(true);
    });

    it("removes a deleted memo from comment lists at once and forgets its detail and drafts", async () => {
      await putRow({ name: "memos/c", content: "comment", parent: "memos/p" });
      const dropped: string[] = [];
      configureStore({ dropMemoDrafts: (n) => dropped.push(n) });
      const client = createQueryClient();
      client.setQueryData(memoKeys.comments("memos/p"), { memos: [serverMemo({ name: "memos/c" }), serverMemo({ name: "memos/d" })], nextPageToken: "", totalSize: 2 });
      client.setQueryData(memoKeys.detail("memos/c"), serverMemo({ name: "memos/c" }));
      await new MutationObserver(client, deleteMemoMutationOptions(client)).mutate("memos/c");
      expect(client.getQueryData<{ memos: Memo[] }>(memoKeys.comments("memos/p"))!.memos.map((m) => m.name)).toEqual(["memos/d"]);
      expect(client.getQueryData(memoKeys.detail("memos/c"))).toBeUndefined();
      expect(dropped).toEqual(["memos/c"]);
    });

    it("refreshes a paged list from its first page only", async () => {
      for (let i = 0; i < 5; i++) await putRow({ name: `memos/m${i}`, display_time: 100 + i });
      const client = createQueryClient();
      const observer = new InfiniteQueryObserver(client, { ...infiniteMemosQueryOptions({ pageSize: 2 }) });
      const unsubscribe = observer.subscribe(() => {});
      await observer.refetch();
      await observer.fetchNextPage();
      await observer.fetchNextPage();
      const key = memoKeys.list({ pageSize: 2 });
      expect(client.getQueryData<InfiniteData<ListMemosResponse>>(key)!.pages).toHaveLength(3);
      await putRow({ name: "memos/m9", display_time: 999 });
      await refreshInfiniteMemoListFirstPage(client, { pageSize: 2 });
      const data = client.getQueryData<InfiniteData<ListMemosResponse>>(key)!;
      expect(data.pages).toHaveLength(1);
      expect(data.pages[0].memos.map((m) => m.name)).toEqual(["memos/m9", "memos/m4"]);
      unsubscribe();
    });

    it("polls pending transcripts only without the mirror and only for an hour", () => {
      const withVoice = (minutesAgo: number) => ({
        memos: [
          serverMemo({
            name: "memos/v",
            attachments: [create(AttachmentSchema, { name: "attachments/a", voiceTranscriptPending: true, createTime: timestampFromMs(Date.now() - minutesAgo * 60_000) })],
          }),
        ],
      });
      expect(pendingTranscriptRefetchInterval(withVoice(10))).toBe(false); // mirror on
      configureStore({ isShellWindow: () => false });
      expect(pendingTranscriptRefetchInterval(withVoice(10))).toBe(15_000);
      expect(pendingTranscriptRefetchInterval(withVoice(120))).toBe(false);
      expect(pendingTranscriptRefetchInterval({ pages: [withVoice(10)], pageParams: [""] })).toBe(15_000);
      expect(pendingTranscriptRefetchInterval(undefined)).toBe(false);
    });
  });
}
