// The store's server side of memo reads and writes, over the memo service client. The store goes to it for
// what the local mirror cannot do (comments, attachments and locations online, memos missing locally) and
// for everything outside the shell. The client is asked for on each call, so it may load on first use.

import type { Client } from "@connectrpc/connect";
import { State, type MemoService as MemoServiceDesc } from "@quorvale/proto";
import type { MemoServer } from "../store";

export type MemoClient = Pick<
  Client<typeof MemoServiceDesc>,
  "listMemos" | "getMemo" | "createMemo" | "updateMemo" | "deleteMemo" | "listMemoRelations" | "listMemoComments" | "listWalkCorpus"
>;

export function memoServerOver(client: () => Promise<MemoClient> | MemoClient): MemoServer {
  const c = async () => client();
  return {
    listMemos: async (request) => {
      const state = typeof request.state === "string" ? State[request.state as keyof typeof State] : request.state;
      return (await c()).listMemos({ ...request, state: state as State | undefined });
    },
    getMemo: async (name) => (await c()).getMemo({ name }),
    createMemo: async (memo) => (await c()).createMemo({ memo }),
    updateMemo: async (memo, paths) => (await c()).updateMemo({ memo, updateMask: { paths } }),
    deleteMemo: async (name) => {
      await (await c()).deleteMemo({ name });
    },
    listMemoRelations: async (name) => (await (await c()).listMemoRelations({ name })).relations,
    listMemoComments: async (name) => (await c()).listMemoComments({ name }),
    listWalkCorpus: async (request) => (await c()).listWalkCorpus(request),
  };
}
