// Todo items: the top-level tasks of memos and the user's transient tasks as one record, their stable
// keys, the date predicates, the groups and the sort orders.

import {
  datePart,
  formatLocalDate,
  addDays,
  parseTasks,
  plainTaskText,
  splitTaskMeta,
  stripTaskMeta,
  EMOJI_PRIORITY,
  type Priority,
} from "../tasks";

export interface TodoItem {
  text: string;
  checked: boolean;
  taskIndex: number;
  memoName: string;
  memoUid: string;
  sourceContent: string;
  due?: string;
  done?: string;
  cancelled?: string;
  start?: string;
  scheduled?: string;
  reminder?: string;
  repeat?: { raw: string };
  priority?: Priority;
  memoCreatedSec?: number;
  transientId?: string;
  description?: string;
  listUid?: string;
}

export type GroupKey = "overdue" | "today" | "upcoming" | "someday" | "notStarted";
export const GROUP_ORDER: readonly GroupKey[] = ["overdue", "today", "upcoming", "someday", "notStarted"];

export interface MemoLike {
  name: string;
  content: string;
  createdSec?: number;
}

/** The transient task record as the page reads it (wire names in camel case). */
export interface TransientTaskRecord {
  uid: string;
  title: string;
  description?: string;
  priority?: string;
  plannedDate?: string;
  dueDate?: string;
  reminder?: string;
  completedOn?: string;
  listUid?: string;
  repeat?: string;
}

const PRIORITIES: readonly Priority[] = ["high", "medium", "low", "lowest"];
export const isPriority = (v: unknown): v is Priority => typeof v === "string" && (PRIORITIES as readonly string[]).includes(v);

/** The first priority emoji of a text, by position. */
function firstPriority(text: string): Priority | undefined {
  let best = -1;
  let found: Priority | undefined;
  for (const [emoji, p] of Object.entries(EMOJI_PRIORITY)) {
    const at = text.indexOf(emoji);
    if (at !== -1 && (best === -1 || at < best)) {
      best = at;
      found = p;
    }
  }
  return found;
}

export function memoUidOf(name: string): string {
  const slash = name.lastIndexOf("/");
  return slash === -1 ? name : name.slice(slash + 1);
}

export function memoTodoItems(memo: MemoLike): TodoItem[] {
  const content = typeof memo.content === "string" ? memo.content : "";
  const memoUid = memoUidOf(memo.name);
  const out: TodoItem[] = [];
  for (const task of parseTasks(content)) {
    if (task.parentTask) continue;
    const meta = splitTaskMeta(task.content);
    const item: TodoItem = {
      text: plainTaskText(stripTaskMeta(task.content)),
      checked: task.checked,
      taskIndex: task.taskIndex,
      memoName: memo.name,
      memoUid,
      sourceContent: content,
    };
    for (const f of ["due", "done", "cancelled", "start", "scheduled", "reminder"] as const) {
      if (meta[f]) item[f] = meta[f];
    }
    if (meta.repeat) item.repeat = { raw: meta.repeat.trim() };
    const priority = firstPriority(task.content);
    if (priority) item.priority = priority;
    if (typeof memo.createdSec === "number" && Number.isFinite(memo.createdSec)) item.memoCreatedSec = memo.createdSec;
    out.push(item);
  }
  return out;
}

export function transientItem(task: TransientTaskRecord): TodoItem {
  const item: TodoItem = {
    text: task.title ?? "",
    checked: false,
    taskIndex: -1,
    memoName: "",
    memoUid: "",
    sourceContent: "",
    transientId: task.uid,
  };
  if (task.description) item.description = task.description;
  if (task.plannedDate) item.scheduled = task.plannedDate;
  if (task.dueDate) item.due = task.dueDate;
  if (task.reminder) item.reminder = task.reminder;
  if (task.listUid) item.listUid = task.listUid;
  if (task.repeat) item.repeat = { raw: task.repeat };
  if (isPriority(task.priority)) item.priority = task.priority;
  if (task.completedOn) {
    item.checked = true;
    item.done = task.completedOn;
  }
  return item;
}

export const isTransient = (item: TodoItem): boolean => !!item.transientId;

export function taskKey(item: TodoItem): string {
  return item.transientId ? `transient:${item.transientId}` : `${item.memoName}:${item.taskIndex}`;
}

// ---------------------------------------------------------------------------------------------
// Predicates (today is the local date of now)

const todayOf = (now: Date | number) => formatLocalDate(now);

export function isOverdue(due: string | undefined, now: Date | number): boolean {
  return !!due && datePart(due) < todayOf(now);
}

export function isDueToday(item: TodoItem, now: Date | number): boolean {
  const today = todayOf(now);
  // a planned date that has passed keeps the task in today; only the due date makes it overdue
  return (!!item.due && datePart(item.due) === today) || (!!item.scheduled && datePart(item.scheduled) <= today);
}

export function startsLater(item: TodoItem, now: Date | number): boolean {
  return !!item.start && datePart(item.start) > todayOf(now);
}

export const isCancelled = (item: TodoItem): boolean => !!item.cancelled;

export function isStaleTask(item: TodoItem, now: Date | number): boolean {
  if (item.checked || item.cancelled || item.due || item.start || item.scheduled) return false;
  if (typeof item.memoCreatedSec !== "number") return false;
  const nowMs = typeof now === "number" ? now : now.getTime();
  return (nowMs / 1000 - item.memoCreatedSec) / 86_400 > 14;
}

export function groupOf(item: TodoItem, now: Date | number): GroupKey {
  if (isOverdue(item.due, now)) return "overdue";
  if (isDueToday(item, now)) return "today";
  if (startsLater(item, now)) return "notStarted";
  if (item.due || item.scheduled) return "upcoming";
  return "someday";
}

// ---------------------------------------------------------------------------------------------
// Sorting

export function sortDate(item: TodoItem): string {
  if (item.due && item.scheduled) return item.due < item.scheduled ? item.due : item.scheduled;
  return item.due || item.scheduled || item.start || "";
}

const RANK: Record<Priority, number> = { high: 0, medium: 1, low: 3, lowest: 4 };
export function priorityRank(priority: Priority | undefined | null): number {
  return priority ? RANK[priority] ?? 2 : 2;
}

const cmpStr = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function sortByPriority(items: readonly TodoItem[]): TodoItem[] {
  return [...items].sort((a, b) => priorityRank(a.priority) - priorityRank(b.priority) || cmpStr(sortDate(a), sortDate(b)));
}

export function sortByDate(items: readonly TodoItem[]): TodoItem[] {
  return [...items].sort((a, b) => cmpStr(sortDate(a), sortDate(b)));
}

// ---------------------------------------------------------------------------------------------
// Grouping

export interface ItemGroup {
  key: GroupKey;
  items: TodoItem[];
  doneItems: TodoItem[];
}

export function groupItems(items: readonly TodoItem[], now: Date | number): ItemGroup[] {
  const today = todayOf(now);
  const open = new Map<GroupKey, TodoItem[]>();
  const done = new Map<GroupKey, TodoItem[]>();
  for (const item of items) {
    if (!item.text) continue;
    const key = groupOf(item, now);
    if (!item.checked) {
      (open.get(key) ?? open.set(key, []).get(key)!).push(item);
    } else if (!item.cancelled && item.done === today) {
      (done.get(key) ?? done.set(key, []).get(key)!).push(item);
    }
  }
  const out: ItemGroup[] = [];
  for (const key of GROUP_ORDER) {
    const o = open.get(key) ?? [];
    const d = done.get(key) ?? [];
    if (o.length === 0 && d.length === 0) continue;
    out.push({ key, items: key === "overdue" ? sortByDate(o) : sortByPriority(o), doneItems: d });
  }
  return out;
}

/** The date a day key and n days apart (used by views and capture). */
export const shiftDay = (day: string, n: number): string => addDays(day, n);
