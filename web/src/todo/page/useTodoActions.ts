// The task actions wired to the page: memo writes through the memo query module, the todo services,
// toasts, the live region and navigation.

import { useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, Visibility } from "@quorvale/proto";
import { getMemoSource } from "../../store";
import { useCreateMemo, useCreateMemoOnServer, useDeleteMemo, useUpdateMemo } from "../../memo/queries";
import { setPendingTaskFocus } from "../../composer/taskFocus";
import { toast } from "../../frame/toast";
import { createTodoActions, type ToastOptions } from "../actions";
import { useTodoMutations, newTaskUid } from "../services";
import type { MemoWriter } from "../writes";
import { taskTimer } from "./timerSlot";

const withDescription = (message: string, opts?: ToastOptions) => (opts?.description ? `${message} · ${opts.description}` : message);

export function useTodoActions(listName: (uid: string) => string | undefined, announce: (text: string) => void, now: () => Date) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const update = useUpdateMemo();
  const createMemo = useCreateMemo();
  const createOnServer = useCreateMemoOnServer();
  const deleteMemo = useDeleteMemo();
  const { transient, lists } = useTodoMutations();
  // the latest callbacks without rebuilding the actions on every render
  const live = useRef({ listName, announce, now, t });
  live.current = { listName, announce, now, t };

  return useMemo(() => {
    const writer: MemoWriter = {
      read: async (name) => (await getMemoSource(name)).content,
      write: async (name, content) => {
        await update.mutateAsync({ update: { name, content }, updateMask: ["content"] });
      },
    };
    return createTodoActions({
      writer,
      transient: {
        create: async (uid, fields) => transient.create(uid, fields),
        update: (uid, fields) => transient.update(uid, fields),
        remove: (uid) => transient.remove(uid),
      },
      setMemoList: (memoName, listUid) => lists.setMemoList(memoName, listUid),
      listName: (uid) => live.current.listName(uid),
      createMemo: async (content, onServer) => {
        const memo = create(MemoSchema, { content, visibility: Visibility.PRIVATE });
        return { name: (await (onServer ? createOnServer : createMemo).mutateAsync(memo)).name };
      },
      deleteMemo: async (name) => {
        await deleteMemo.mutateAsync(name);
      },
      openMemo: (memoName, taskIndex) => {
        // the desktop workspace pane does not exist yet: the memo opens as it does elsewhere in the app
        if (taskIndex >= 0) setPendingTaskFocus(memoName, taskIndex);
        navigate(`/m/${memoName.replace(/^memos\//, "")}`);
      },
      info: (message, opts) => toast(withDescription(message, opts), { duration: opts?.duration, action: opts?.action }),
      error: (message, opts) => toast.error(withDescription(message, opts), { duration: opts?.duration, action: opts?.action }),
      t: (key, params) => String(live.current.t(key, params as never)),
      endForKey: (key) => taskTimer.endForKey(key),
      announce: (text) => live.current.announce(text),
      now: () => live.current.now(),
      newUid: newTaskUid,
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
