// The filter a smart list stores and the page's address carries: «?q=&filter=list:..,tag:..,priority:..,status:..».
// Unknown terms are kept verbatim so that a filter written by a newer version survives a round trip.

import { memoTodoTitle } from "../tasks";
import { firstLineTags } from "../format";
import { groupOf, memoUidOf, type TodoItem } from "./items";

export const FILTER_PRIORITIES = ["high", "medium", "low", "lowest", "none"] as const;
export const FILTER_STATUSES = ["overdue", "today", "upcoming", "someday", "notStarted", "done"] as const;
export type FilterPriority = (typeof FILTER_PRIORITIES)[number];
export type FilterStatus = (typeof FILTER_STATUSES)[number];

export interface TodoFilter {
  q: string;
  lists: string[];
  tags: string[];
  sources: string[];
  priorities: FilterPriority[];
  statuses: FilterStatus[];
  unknown: string[];
}

export function emptyFilter(): TodoFilter {
  return { q: "", lists: [], tags: [], sources: [], priorities: [], statuses: [], unknown: [] };
}

function pushUnique<T>(list: T[], value: T): void {
  if (!list.includes(value)) list.push(value);
}

function decode(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

export function parseTodoFilter(query: string): TodoFilter {
  const filter = emptyFilter();
  const text = typeof query === "string" ? query : "";
  const params = new URLSearchParams(text.startsWith("?") ? text.slice(1) : text);
  filter.q = params.get("q") ?? "";
  const raw = params.get("filter");
  if (!raw) return filter;
  for (const term of raw.split(",")) {
    if (term === "") continue;
    const colon = term.indexOf(":");
    if (colon <= 0) {
      pushUnique(filter.unknown, term);
      continue;
    }
    const key = term.slice(0, colon);
    const values = term
      .slice(colon + 1)
      .split("|")
      .map((v) => v.trim())
      .filter((v) => v !== "");
    switch (key) {
      case "tag":
        for (const v of values) {
          const tag = decode(v).replace(/^#+/, "").trim();
          if (tag) pushUnique(filter.tags, tag);
          else pushUnique(filter.unknown, `tag:${v}`);
        }
        break;
      case "list":
        for (const v of values) pushUnique(filter.lists, decode(v));
        break;
      case "source":
        for (const v of values) pushUnique(filter.sources, decode(v));
        break;
      case "priority":
      case "status": {
        const allowed: readonly string[] = key === "priority" ? FILTER_PRIORITIES : FILTER_STATUSES;
        const target = (key === "priority" ? filter.priorities : filter.statuses) as string[];
        const rejected: string[] = [];
        for (const v of values) {
          if (allowed.includes(v)) pushUnique(target, v);
          else rejected.push(v);
        }
        if (rejected.length > 0) pushUnique(filter.unknown, `${key}:${rejected.join("|")}`);
        break;
      }
      default:
        pushUnique(filter.unknown, term);
    }
  }
  return filter;
}

export function formatTodoFilter(filter: TodoFilter): string {
  const terms: string[] = [];
  if (filter.lists.length) terms.push("list:" + filter.lists.map(encodeURIComponent).join("|"));
  if (filter.tags.length) terms.push("tag:" + filter.tags.join("|"));
  if (filter.sources.length) terms.push("source:" + filter.sources.join("|"));
  if (filter.priorities.length) terms.push("priority:" + filter.priorities.join("|"));
  if (filter.statuses.length) terms.push("status:" + filter.statuses.join("|"));
  terms.push(...filter.unknown);
  const parts: string[] = [];
  if (filter.q) parts.push("q=" + encodeURIComponent(filter.q));
  if (terms.length) parts.push("filter=" + terms.join(","));
  return parts.length ? "?" + parts.join("&") : "";
}

export function sameFilter(smartList: { filter: string }, filter: TodoFilter): boolean {
  return formatTodoFilter(parseTodoFilter(smartList.filter)) === formatTodoFilter(filter);
}

export function filterActive(filter: TodoFilter): boolean {
  return (
    filter.q.trim() !== "" ||
    filter.lists.length > 0 ||
    filter.tags.length > 0 ||
    filter.sources.length > 0 ||
    filter.priorities.length > 0 ||
    filter.statuses.length > 0
  );
}

/** True when the filter holds nothing but lists (the page words its empty state for that). */
export function onlyListFilter(filter: TodoFilter): boolean {
  return filter.lists.length > 0 && !filterActive({ ...filter, lists: [] });
}

export function filterMatches(item: TodoItem, filter: TodoFilter, now: Date | number): boolean {
  const q = filter.q.trim().toLocaleLowerCase();
  if (q) {
    const inText = item.text.toLocaleLowerCase().includes(q);
    if (!inText && !(item.sourceContent && memoTodoTitle(item.sourceContent).toLocaleLowerCase().includes(q))) return false;
  }
  if (filter.lists.length && !filter.lists.includes(item.listUid ?? "")) return false;
  if (filter.tags.length) {
    if (item.transientId || !item.sourceContent) return false;
    const tags = firstLineTags(item.sourceContent);
    if (!filter.tags.some((t) => tags.has(t))) return false;
  }
  if (filter.sources.length) {
    if (!item.memoName) return false;
    if (!filter.sources.includes(item.memoName) && !filter.sources.includes(memoUidOf(item.memoName))) return false;
  }
  if (filter.priorities.length && !filter.priorities.includes(item.priority ?? "none")) return false;
  if (filter.statuses.length) {
    const status: FilterStatus = item.checked ? "done" : groupOf(item, now);
    if (!filter.statuses.includes(status)) return false;
  }
  return true;
}

const isOpen = (i: TodoItem) => !!i.text && !i.checked && !i.cancelled;

export function openCountInList(items: readonly TodoItem[], listUid: string | null): number {
  let n = 0;
  for (const i of items) if (isOpen(i) && (listUid === null || (i.listUid ?? "") === listUid)) n++;
  return n;
}

export function openCountForFilter(items: readonly TodoItem[], filter: TodoFilter, now: Date | number): number {
  let n = 0;
  for (const i of items) if (isOpen(i) && filterMatches(i, filter, now)) n++;
  return n;
}
