// The store behind rendered memo content: link targets and embeds read the memo detail query, ticked
// tasks and repaired links save through the update mutation.

import { useQueryClient } from "@tanstack/react-query";
import { findMemosByTitle, listMemosSource, memoKeys } from "../store";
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
  findByTitle: (title, creatorScope, hostName) => findMemosByTitle(title, listMemosSource, { creatorFilter: creatorScope, excludeName: hostName }),
};
