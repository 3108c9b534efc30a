// Gathering: memos of the three list queries and the transient tasks become one item list. A memo's items
// are kept per memo name while its content is unchanged, so a render after one edit parses one memo.

import type { Memo } from "@quorvale/proto";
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

/** One memo list as its query holds it: pages of memos. */
export type MemoPages = ReadonlyArray<{ readonly memos: readonly Memo[] }>;

/**
 * The lists' memos as the page needs them, re-derived only where the query data changed: a page that is
 * the same object gives the same memos, a memo that is the same object the same summary, so after one
 * edit (which replaces one memo and its page in the query cache) only that memo is read again.
 */
export class TodoMemoLists {
  private readonly summaries = new WeakMap<Memo, MemoLike>();
  private readonly pageMemos = new WeakMap<object, MemoLike[]>();
  private last: { lists: ReadonlyArray<MemoPages | undefined>; memos: MemoLike[] } | null = null;

  private summary(m: Memo): MemoLike {
    let s = this.summaries.get(m);
    if (!s) {
      s = { name: m.name, content: m.content, createdSec: m.createTime ? Number(m.createTime.seconds) : undefined };
      this.summaries.set(m, s);
    }
    return s;
  }

  private memosOf(page: { readonly memos: readonly Memo[] }): MemoLike[] {
    let out = this.pageMemos.get(page);
    if (!out) {
      out = page.memos.map((m) => this.summary(m));
      this.pageMemos.set(page, out);
    }
    return out;
  }

  /** The distinct memos of the lists in order; the same array while no list changed. */
  memos(lists: ReadonlyArray<MemoPages | undefined>): MemoLike[] {
    const last = this.last;
    if (last && last.lists.length === lists.length && last.lists.every((l, i) => l === lists[i])) return last.memos;
    const memos = distinctMemos(lists.map((pages) => (pages ?? []).flatMap((p) => this.memosOf(p))));
    this.last = { lists: [...lists], memos };
    return memos;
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
