// The store behind rendered memo content: link targets and embeds read the memo detail query, ticked
// tasks and repaired links save through the update mutation.

import { useQueryClient } from "@tanstack/react-query";
import { findMemosByTitle, listMemosSource, localStoreUserName, memoKeys } from "../store";
import { useMemoDetail, useUpdateMemo } from "./queries";
import type { MemoDataAccess } from "../render/context";

export const storeMemoData: MemoDataAccess = {
  useMemoDetail: (name, options) => useMemoDetail(name, options ?? {}),
  useMemoWriter: () => {
    const mutation = useUpdateMemo();
    const client = useQueryClient();
    return {
      update: (request) => mutation.mutateAsync(request as never),
      refreshMemo: (name) => void client.invalidateQueries({ queryKey: memoKeys.detail(name) }),
      refreshLists: () => void client.invalidateQueries({ queryKey: memoKeys.lists() }),
    };
  },
  // a title names one of the signed-in user's memos, whoever wrote the memo that holds the link
  findByTitle: (title, hostName) => findMemosByTitle(title, listMemosSource, { creator: localStoreUserName(), excludeName: hostName }),
};
