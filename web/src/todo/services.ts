// The todo services' calls and their query caches: transient tasks, lists, memo links and smart lists.
// Transient updates and deletions and list reorders change the cache at once and put it back on error.

import { useQuery, useQueryClient, type QueryClient, type QueryKey } from "@tanstack/react-query";
import type { TodoList, TodoSmartList, TransientTask } from "@quorvale/proto";
import { todoListServiceClient } from "../api/services/todoList";
import { todoServiceClient } from "../api/services/todo";
import type { TransientTaskRecord } from "./items";

export const todoKeys = {
  transientAll: ["transient-tasks"] as const,
  transient: (localDate: string) => ["transient-tasks", localDate] as const,
  lists: ["todo-lists", "lists"] as const,
  linksAll: ["todo-lists", "links"] as const,
  links: (names: readonly string[]) => ["todo-lists", "links", names.join("|")] as const,
  smartLists: ["todo-lists", "smart-lists"] as const,
};

/** The fields the page sends for a transient task. */
export interface TransientFields {
  title: string;
  description: string;
  priority: string;
  plannedDate: string;
  dueDate: string;
  reminder: string;
  listUid: string;
  repeat: string;
  completedOn: string;
}

export function taskRecord(t: TransientTask): TransientTaskRecord {
  return {
    uid: t.uid,
    title: t.title,
    description: t.description,
    priority: t.priority,
    plannedDate: t.plannedDate,
    dueDate: t.dueDate,
    reminder: t.reminder,
    completedOn: t.completedOn,
    listUid: t.listUid,
    repeat: t.repeat,
  };
}

export function newTaskUid(): string {
  return crypto.randomUUID();
}

// ---------------------------------------------------------------------------------------------
// Queries

export function transientTasksQuery(localDate: string) {
  return {
    queryKey: todoKeys.transient(localDate) as QueryKey,
    queryFn: async () => (await todoServiceClient.listTransientTasks({ localDate })).tasks.map(taskRecord),
  };
}

export function useTransientTasks(localDate: string) {
  return useQuery(transientTasksQuery(localDate));
}

export function useTodoLists() {
  return useQuery({ queryKey: todoKeys.lists as QueryKey, queryFn: async () => (await todoListServiceClient.listTodoLists({})).todoLists });
}

export function useTodoSmartLists() {
  return useQuery({ queryKey: todoKeys.smartLists as QueryKey, queryFn: async () => (await todoListServiceClient.listTodoSmartLists({})).smartLists });
}

export function useListLinks(memoNames: readonly string[]) {
  return useQuery({
    queryKey: todoKeys.links(memoNames) as QueryKey,
    queryFn: async () => (await todoListServiceClient.listTodoListMemoLinks({ memoUids: [...memoNames] })).links.map((l) => ({ memoUid: l.memoUid, listUid: l.listUid })),
    enabled: memoNames.length > 0,
  });
}

// ---------------------------------------------------------------------------------------------
// Transient task mutations

type Snapshot = Array<[QueryKey, TransientTaskRecord[] | undefined]>;

async function patchTransient(client: QueryClient, patch: (list: TransientTaskRecord[]) => TransientTaskRecord[]): Promise<Snapshot> {
  await client.cancelQueries({ queryKey: todoKeys.transientAll });
  const snapshot = client.getQueriesData<TransientTaskRecord[]>({ queryKey: todoKeys.transientAll });
  for (const [key, list] of snapshot) if (list) client.setQueryData(key, patch(list));
  return snapshot;
}

function restoreSnapshot(client: QueryClient, snapshot: Snapshot | undefined): void {
  for (const [key, list] of snapshot ?? []) client.setQueryData(key, list);
}

export function transientMutations(client: QueryClient) {
  const invalidate = () => client.invalidateQueries({ queryKey: todoKeys.transientAll });
  return {
    async create(uid: string, fields: Partial<TransientFields> & { title: string }): Promise<TransientTaskRecord> {
      const made = await todoServiceClient.createTransientTask({ uid, task: { ...fields, uid } });
      void invalidate();
      return taskRecord(made);
    },
    async update(uid: string, fields: TransientFields): Promise<void> {
      const snapshot = await patchTransient(client, (list) => list.map((t) => (t.uid === uid ? { uid, ...fields } : t)));
      try {
        await todoServiceClient.updateTransientTask({ uid, task: { ...fields, uid } });
      } catch (e) {
        restoreSnapshot(client, snapshot);
        throw e;
      } finally {
        void invalidate();
      }
    },
    async remove(uid: string): Promise<void> {
      const snapshot = await patchTransient(client, (list) => list.filter((t) => t.uid !== uid));
      try {
        await todoServiceClient.deleteTransientTask({ uid });
      } catch (e) {
        restoreSnapshot(client, snapshot);
        throw e;
      } finally {
        void invalidate();
      }
    },
  };
}

// ---------------------------------------------------------------------------------------------
// Lists and smart lists

export function listMutations(client: QueryClient) {
  const invalidate = (...keys: QueryKey[]) => Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
  return {
    async create(name: string, icon: string, color: string): Promise<TodoList> {
      const made = await todoListServiceClient.createTodoList({ name, icon, color });
      void invalidate(todoKeys.lists, todoKeys.linksAll);
      return made;
    },
    async update(uid: string, name: string, icon: string, color: string): Promise<TodoList> {
      const made = await todoListServiceClient.updateTodoList({ uid, name, icon, color });
      void invalidate(todoKeys.lists, todoKeys.linksAll);
      return made;
    },
    async remove(uid: string): Promise<void> {
      await todoListServiceClient.deleteTodoList({ uid });
      void invalidate(todoKeys.lists, todoKeys.linksAll, todoKeys.transientAll);
    },
    async reorder(uids: string[]): Promise<void> {
      await client.cancelQueries({ queryKey: todoKeys.lists });
      const previous = client.getQueryData<TodoList[]>(todoKeys.lists);
      if (previous) {
        const byUid = new Map(previous.map((l) => [l.uid, l]));
        client.setQueryData(todoKeys.lists, uids.flatMap((u) => (byUid.has(u) ? [byUid.get(u)!] : [])));
      }
      try {
        await todoListServiceClient.reorderTodoLists({ uids });
      } catch (e) {
        client.setQueryData(todoKeys.lists, previous);
        throw e;
      }
      void invalidate(todoKeys.lists);
    },
    async setMemoList(memoName: string, listUid: string): Promise<void> {
      await todoListServiceClient.setTodoListMemo({ memoUid: memoName, listUid });
      void invalidate(todoKeys.lists, todoKeys.linksAll);
    },
    async createSmart(name: string, filter: string, icon: string): Promise<TodoSmartList> {
      const made = await todoListServiceClient.createTodoSmartList({ name, filter, icon });
      void invalidate(todoKeys.smartLists);
      return made;
    },
    async updateSmart(uid: string, name: string, filter: string, icon: string): Promise<TodoSmartList> {
      try {
        return await todoListServiceClient.updateTodoSmartList({ uid, name, filter, icon });
      } finally {
        void invalidate(todoKeys.smartLists);
      }
    },
    async removeSmart(uid: string): Promise<void> {
      await todoListServiceClient.deleteTodoSmartList({ uid });
      void invalidate(todoKeys.smartLists);
    },
  };
}

export function useTodoMutations() {
  const client = useQueryClient();
  return { transient: transientMutations(client), lists: listMutations(client), client };
}
