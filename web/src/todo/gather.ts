// Gathering: memos of the three list queries and the transient tasks become one item list. A memo's items
// are kept per memo name while its content is unchanged, so a render after one edit parses one memo.

import { formatLocalDate } from "../tasks";
import { memoTodoItems, transientItem, type MemoLike, type TodoItem, type TransientTaskRecord } from "./items";

export const ITEM_CACHE_LIMIT = 6000;
export const TODO_PAGE_SIZE = 200;
export const TODO_MAX_PAGES = 10;

interface CacheEntry {
  content: string;
  createdSec: number | undefined;
  items: TodoItem[];
}

/** Items per memo name, reused while the content is equal; emptied when it reaches its limit. */
export class TodoItemCache {
  private readonly entries = new Map<string, CacheEntry>();
  constructor(private readonly limit = ITEM_CACHE_LIMIT) {}

  itemsOf(memo: MemoLike): TodoItem[] {
    const hit = this.entries.get(memo.name);
    if (hit && hit.content === memo.content && hit.createdSec === memo.createdSec) return hit.items;
    const items = memoTodoItems(memo);
    if (!hit && this.entries.size >= this.limit) this.entries.clear();
    this.entries.set(memo.name, { content: memo.content, createdSec: memo.createdSec, items });
    return items;
  }

  get size(): number {
    return this.entries.size;
  }
}

export interface ListLink {
  memoUid: string;
  listUid: string;
}

/** Memos of the lists in order, each name once (the first seen wins). */
export function distinctMemos(lists: ReadonlyArray<readonly MemoLike[]>): MemoLike[] {
  const seen = new Set<string>();
  const out: MemoLike[] = [];
  for (const list of lists) {
    for (const m of list) {
      if (seen.has(m.name)) continue;
      seen.add(m.name);
      out.push(m);
    }
  }
  return out;
}

/** Transient tasks still shown: open, or completed today or later. */
export function keptTransient(tasks: readonly TransientTaskRecord[], now: Date | number): TransientTaskRecord[] {
  const today = formatLocalDate(now);
  return tasks.filter((t) => !t.completedOn || t.completedOn >= today);
}

/** The memo names that carry items, sorted (the key of the list-link query). */
export function linkQueryNames(memoItems: readonly TodoItem[]): string[] {
  return [...new Set(memoItems.map((i) => i.memoName))].sort();
}

/** Memo items with their memo's list, followed by the transient items. */
export function gatherItems(
  memos: readonly MemoLike[],
  transient: readonly TransientTaskRecord[],
  links: readonly ListLink[],
  cache: TodoItemCache,
): { memoItems: TodoItem[]; items: TodoItem[] } {
  const memoItems: TodoItem[] = [];
  for (const m of memos) for (const item of cache.itemsOf(m)) memoItems.push(item);
  const listOf = new Map(links.map((l) => [l.memoUid, l.listUid]));
  const withLists = listOf.size === 0 ? memoItems : memoItems.map((i) => {
    const list = listOf.get(i.memoName);
    if ((list || undefined) === i.listUid) return i;
    const copy = { ...i };
    if (list) copy.listUid = list;
    else delete copy.listUid;
    return copy;
  });
  return { memoItems, items: [...withLists, ...transient.map(transientItem)] };
}

/** The memo list filters of the data hook; historyStart adds the third list when it lies before today. */
export function todoListFilters(scope: string, now: Date | number, historyStart?: Date | number | null): string[] {
  const d = new Date(typeof now === "number" ? now : now.getTime());
  const midnight = new Date(d.getFullYear(), d.getMonth(), d.getDate());
  const todaySec = Math.floor(midnight.getTime() / 1000);
  const weekStart = Math.floor(new Date(d.getFullYear(), d.getMonth(), d.getDate() - 6).getTime() / 1000);
  const scoped = (f: string) => (scope ? `${scope} && ${f}` : f);
  const filters = [scoped("has_incomplete_tasks == true"), scoped(`updated_ts >= ${weekStart} && has_task_list == true`)];
  if (historyStart !== undefined && historyStart !== null) {
    const startSec = Math.floor((typeof historyStart === "number" ? historyStart : historyStart.getTime()) / 1000);
    if (startSec < todaySec) filters.push(scoped(`updated_ts >= ${startSec} && updated_ts < ${todaySec} && has_task_list == true`));
  }
  return filters;
}
