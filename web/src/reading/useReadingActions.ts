// The actions memo hook: the actions of the user's memo tagged "我的行动" and the writes on it, run one
// after another. Every write reads the memo's stored copy first (not the list's cached one, which may be
// behind an edit made meanwhile) and writes only when the text changed.
import { useCallback, useMemo } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, Visibility, type Memo } from "@quorvale/proto";
import { useCurrentUser } from "../api/session/AuthProvider";
import { getMemoSource, memoKeys } from "../store";
import { formatLocalDate } from "../tasks";
import { useCreateMemo, useMemos, useUpdateMemo } from "../memo/queries";
import {
  actionBlock,
  actionsFilter,
  checkAction,
  findAction,
  insertAction,
  LABEL_RESULT,
  LABEL_UPDATE,
  newActionsMemo,
  parseActions,
  recordDetail,
} from "./actionsMemo";

/** One queue for every write of the page, so two quick adds never both see "no such action". */
let queue: Promise<unknown> = Promise.resolve();
export function enqueue<T>(task: () => Promise<T>): Promise<T> {
  const run = queue.then(task, task);
  queue = run.catch(() => undefined);
  return run;
}

export function useReadingActions() {
  const user = useCurrentUser();
  const userId = user?.name.replace(/^users\//, "");
  const request = useMemo(() => ({ filter: actionsFilter(userId), pageSize: 10 }), [userId]);
  const list = useMemos(request);
  const client = useQueryClient();
  const update = useUpdateMemo();
  const createMemo = useCreateMemo();
  const cached: Memo | undefined = list.data?.memos?.[0];
  const actions = useMemo(() => (cached ? parseActions(cached.content) : []), [cached]);

  /** The actions memo as stored now: the list's first entry (waiting for a pending first load), read again from the store. */
  const fresh = useCallback(async (): Promise<Memo | undefined> => {
    let first = client.getQueryData<{ memos: Memo[] }>(memoKeys.list(request))?.memos?.[0];
    if (!first && list.isPending) first = (await list.refetch()).data?.memos?.[0];
    if (!first) return undefined;
    return getMemoSource(first.name).catch(() => first);
  }, [client, request, list]);

  const rewrite = useCallback(
    (edit: (content: string) => string) =>
      enqueue(async () => {
        const memo = await fresh();
        if (!memo) return;
        const next = edit(memo.content);
        if (next !== memo.content) await update.mutateAsync({ update: { name: memo.name, content: next }, updateMask: ["content"] });
      }),
    [fresh, update],
  );

  const addAction = useCallback(
    (a: { title: string; source: string; joinedAt?: string }) =>
      enqueue(async (): Promise<{ existed: boolean }> => {
        const memo = await fresh();
        if (memo && findAction(memo.content, a.title)) return { existed: true };
        const block = actionBlock({ title: a.title, source: a.source, joinedAt: a.joinedAt ?? formatLocalDate(new Date()) });
        if (memo) {
          await update.mutateAsync({ update: { name: memo.name, content: insertAction(memo.content, block) }, updateMask: ["content"] });
        } else {
          const created = await createMemo.mutateAsync(create(MemoSchema, { content: newActionsMemo(block), visibility: Visibility.PRIVATE }));
          client.setQueryData<{ memos: Memo[] }>(memoKeys.list(request), (old) => ({ ...(old ?? {}), memos: [created, ...(old?.memos ?? [])] }));
        }
        return { existed: false };
      }),
    [fresh, update, createMemo, client, request],
  );

  return {
    actions,
    loading: list.isPending,
    addAction,
    setActionChecked: (title: string, checked: boolean) => rewrite((c) => checkAction(c, title, checked, new Date())),
    recordResult: (title: string, text: string) => rewrite((c) => recordDetail(c, title, LABEL_RESULT, text)),
    recordCognitiveUpdate: (title: string, text: string) => rewrite((c) => recordDetail(c, title, LABEL_UPDATE, text)),
  };
}
