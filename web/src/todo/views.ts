// The todo page's views: which groups a view shows, the quick filters and the sort modes.

import { datePart, formatLocalDate } from "../tasks";
import { firstLineTags } from "../format";
import {
  groupItems,
  groupOf,
  isDueToday,
  isOverdue,
  priorityRank,
  shiftDay,
  sortByDate,
  sortByPriority,
  sortDate,
  type TodoItem,
} from "./items";

export type ViewName = "all" | "today" | "upcoming" | "day" | "done";
export type Tier = "wide" | "narrow";
export type QuickFilter = "today" | "tomorrow" | "next7";
export type SortMode = "default" | "date" | "priority" | "title";

export const QUICK_FILTERS: ReadonlyArray<{ key: QuickFilter; label: string }> = [
  { key: "today", label: "todo.date.today" },
  { key: "tomorrow", label: "todo.day-tomorrow" },
  { key: "next7", label: "todo.quick.next7" },
];

export const SORT_MODES: ReadonlyArray<{ key: SortMode; label: string }> = [
  { key: "default", label: "todo.sort.default" },
  { key: "date", label: "todo.sort.date" },
  { key: "priority", label: "todo.sort.priority" },
  { key: "title", label: "todo.sort.title" },
];

export interface TodoGroup {
  key: string;
  titleKey?: string;
  titleDate?: string;
  items: TodoItem[];
  doneItems: TodoItem[];
  count: number;
  collapsible: boolean;
}

export interface DoneTail {
  titleKey: "todo.group.done";
  items: TodoItem[];
  total: number;
  hasMore: boolean;
}

export interface TodoView {
  groups: TodoGroup[];
  doneTail?: DoneTail;
  listTitle?: string;
  isEmpty: boolean;
  emptyKind: "none" | "no-items" | "no-matches";
}

export interface TodoViewInput {
  view: ViewName;
  items: readonly TodoItem[];
  now: Date | number;
  tier: Tier;
  day?: string | null;
  filter?: { tag?: string } | null;
  quick?: QuickFilter | null;
  doneLimit?: number;
}

// ---------------------------------------------------------------------------------------------
// Quick filters

export function quickMatches(item: TodoItem, quick: QuickFilter, now: Date | number): boolean {
  if (!item.text || item.checked || item.cancelled) return false;
  const today = formatLocalDate(now);
  const due = item.due ? datePart(item.due) : "";
  const planned = item.scheduled ? datePart(item.scheduled) : "";
  switch (quick) {
    case "today":
      return isOverdue(item.due, now) || isDueToday(item, now);
    case "tomorrow": {
      const tomorrow = shiftDay(today, 1);
      return due === tomorrow || planned === tomorrow;
    }
    case "next7": {
      if (isOverdue(item.due, now)) return false;
      const last = shiftDay(today, 6);
      const within = (d: string) => d !== "" && d >= today && d <= last;
      return within(due) || within(planned);
    }
  }
  return false;
}

export function quickCount(items: readonly TodoItem[], quick: QuickFilter, now: Date | number): number {
  let n = 0;
  for (const item of items) if (quickMatches(item, quick, now)) n++;
  return n;
}

export function quickDate(quick: QuickFilter, now: Date | number): string {
  const today = formatLocalDate(now);
  return quick === "tomorrow" ? shiftDay(today, 1) : today;
}

// ---------------------------------------------------------------------------------------------
// Sort modes

const collator = (() => {
  try {
    return new Intl.Collator("zh-Hans-CN");
  } catch {
    return new Intl.Collator();
  }
})();

function byDateMissingLast(a: TodoItem, b: TodoItem): number {
  const x = sortDate(a);
  const y = sortDate(b);
  if (!x || !y) return (x ? 0 : 1) - (y ? 0 : 1);
  return x < y ? -1 : x > y ? 1 : 0;
}

export function sortItems(items: readonly TodoItem[], mode: SortMode): TodoItem[] {
  switch (mode) {
    case "date":
      return [...items].sort(byDateMissingLast);
    case "priority":
      return [...items].sort((a, b) => priorityRank(a.priority) - priorityRank(b.priority) || byDateMissingLast(a, b));
    case "title":
      return [...items].sort((a, b) => collator.compare(a.text, b.text));
    default:
      return sortByPriority(items);
  }
}

// ---------------------------------------------------------------------------------------------
// Views

/** Latest first by the cancelled date, else the done date. */
function latestFirst(items: readonly TodoItem[]): TodoItem[] {
  const when = (i: TodoItem) => i.cancelled || i.done || "";
  return [...items].sort((a, b) => {
    const x = when(a);
    const y = when(b);
    return x < y ? 1 : x > y ? -1 : 0;
  });
}

function group(key: string, titleKey: string | undefined, items: TodoItem[], doneItems: TodoItem[], tier: Tier, titleDate?: string): TodoGroup {
  const g: TodoGroup = { key, items, doneItems, count: items.length, collapsible: tier === "narrow" };
  if (titleKey) g.titleKey = titleKey;
  if (titleDate) g.titleDate = titleDate;
  return g;
}

function tail(items: TodoItem[], limit: number): DoneTail {
  return { titleKey: "todo.group.done", items: items.slice(0, limit), total: items.length, hasMore: items.length > limit };
}

/** The tag of a tag filter without its "#", or "" when there is none. */
function tagOf(filter: TodoViewInput["filter"]): string {
  const raw = filter?.tag;
  return typeof raw === "string" ? raw.replace(/^#+/, "").trim() : "";
}

export function todoView(input: TodoViewInput): TodoView {
  const { view, now, tier, quick } = input;
  const doneLimit = input.doneLimit ?? 6;
  const today = formatLocalDate(now);
  const tag = tagOf(input.filter);
  let items = input.items.filter((i) => !!i.text);
  if (tag) items = items.filter((i) => !i.transientId && firstLineTags(i.sourceContent).has(tag));
  const open = items.filter((i) => !i.checked);
  const checked = items.filter((i) => i.checked);
  const groups: TodoGroup[] = [];
  let doneTail: DoneTail | undefined;

  if (quick) {
    const matched = items.filter((i) => quickMatches(i, quick, now));
    if (quick === "today") {
      const overdue = matched.filter((i) => isOverdue(i.due, now));
      const rest = matched.filter((i) => !isOverdue(i.due, now));
      groups.push(group("overdue", "todo.group.overdue", sortByDate(overdue), [], tier));
      groups.push(group("today", "todo.group.today-compact", sortByPriority(rest), [], tier));
    } else if (quick === "tomorrow") {
      groups.push(group("tomorrow", "todo.day-tomorrow", sortByPriority(matched), [], tier));
    } else {
      const dueToday = matched.filter((i) => isDueToday(i, now));
      const rest = matched.filter((i) => !isDueToday(i, now));
      groups.push(group("today", "todo.group.today-compact", sortByPriority(dueToday), [], tier));
      groups.push(group("upcoming", "todo.group.upcoming", sortByPriority(rest), [], tier));
    }
  } else if (view === "done") {
    groups.push(group("done", "todo.group.done", latestFirst(checked), [], tier));
  } else if (view === "day") {
    const day = input.day || today;
    const onDay = (v?: string) => !!v && datePart(v) === day;
    const dayOpen = sortByPriority(open.filter((i) => onDay(i.due) || onDay(i.scheduled)));
    const dayDone = latestFirst(checked.filter((i) => onDay(i.done) || onDay(i.cancelled)));
    const isToday = day === today;
    if (tier === "wide") {
      groups.push(group("day", isToday ? "todo.group.today-compact" : undefined, dayOpen, [], tier, isToday ? undefined : day));
      doneTail = tail(dayDone, doneLimit);
    } else {
      groups.push(group("day", isToday ? "todo.group.today-compact" : undefined, dayOpen, dayDone, tier, isToday ? undefined : day));
    }
  } else if (view === "today") {
    const todays = sortByPriority(open.filter((i) => groupOf(i, now) === "today"));
    if (tier === "narrow") {
      const doneToday = checked.filter((i) => !i.cancelled && i.done === today && groupOf(i, now) === "today");
      groups.push(group("today", "todo.group.today-compact", todays, doneToday, tier));
    } else {
      groups.push(group("today", "todo.group.today-compact", todays, [], tier));
      doneTail = tail(latestFirst(checked), doneLimit);
    }
  } else if (view === "upcoming") {
    const upcoming = sortByPriority(open.filter((i) => groupOf(i, now) === "upcoming"));
    groups.push(group("upcoming", "todo.group.upcoming", upcoming, [], tier));
    if (tier === "wide") doneTail = tail(latestFirst(checked), doneLimit);
  } else {
    const byKey = new Map(groupItems(items, now).map((g) => [g.key, g]));
    const of = (k: string) => byKey.get(k as never);
    if (tier === "narrow") {
      const todayItems = [...(of("overdue")?.items ?? []), ...(of("today")?.items ?? [])];
      const todayDone = [...(of("overdue")?.doneItems ?? []), ...(of("today")?.doneItems ?? [])];
      const rest = ["upcoming", "someday", "notStarted"];
      const todoItems = sortByPriority(rest.flatMap((k) => of(k)?.items ?? []));
      const todoDone = rest.flatMap((k) => of(k)?.doneItems ?? []);
      groups.push(group("today", "todo.group.today-compact", todayItems, todayDone, tier));
      groups.push(group("todo", "todo.group.todo", todoItems, todoDone, tier));
      const from = shiftDay(today, -6);
      const recent = checked.filter((i) => {
        const d = datePart(i.cancelled || i.done || "");
        return d >= from && d < today;
      });
      const all = latestFirst(recent);
      doneTail = { titleKey: "todo.group.done", items: all, total: all.length, hasMore: false };
    } else {
      groups.push(group("overdue", "todo.group.overdue", of("overdue")?.items ?? [], [], tier));
      groups.push(group("today", "todo.group.today", of("today")?.items ?? [], [], tier));
      groups.push(group("upcoming", "todo.group.upcoming", of("upcoming")?.items ?? [], [], tier));
      const todo = sortByPriority([...(of("someday")?.items ?? []), ...(of("notStarted")?.items ?? [])]);
      groups.push(group("todo", "todo.group.todo", todo, [], tier));
      doneTail = tail(latestFirst(checked), doneLimit);
    }
  }

  const kept = groups.filter((g) => g.items.length > 0 || g.doneItems.length > 0);
  const isEmpty = kept.length === 0 && (!doneTail || doneTail.total === 0);
  const result: TodoView = { groups: kept, isEmpty, emptyKind: isEmpty ? (tag ? "no-matches" : "no-items") : "none" };
  if (doneTail) result.doneTail = doneTail;
  if (tag) result.listTitle = tag;
  return result;
}
