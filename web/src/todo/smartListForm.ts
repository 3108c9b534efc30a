// The rules of the list and smart-list editors, apart from their dialogs: names, the filter a smart list
// may be saved with, lists it names that are gone, and the tags it can offer.

import { firstLineTags } from "../format";
import { filterActive, type TodoFilter } from "./filter";
import type { TodoItem } from "./items";

export const NAME_MAX = 20;

/** A name can be saved when, trimmed, it has 1 to 20 characters and no other record carries it. */
export function validName(name: string, others: ReadonlyArray<{ uid: string; name: string }>, except?: string): { ok: boolean; duplicate: boolean } {
  const trimmed = name.trim();
  const n = Array.from(trimmed).length;
  const duplicate = n > 0 && others.some((o) => o.name === trimmed && o.uid !== except);
  return { ok: n >= 1 && n <= NAME_MAX && !duplicate, duplicate };
}

export type SmartListCheck = "ok" | "name" | "duplicate" | "condition-required";

/** Why a smart list cannot be saved yet, or "ok". */
export function checkSmartList(name: string, filter: TodoFilter, others: ReadonlyArray<{ uid: string; name: string }>, except?: string): SmartListCheck {
  const valid = validName(name, others, except);
  if (valid.duplicate) return "duplicate";
  if (!valid.ok) return "name";
  return filterActive(filter) ? "ok" : "condition-required";
}

/** List uids of the filter that name no existing list. */
export function missingLists(filter: TodoFilter, lists: ReadonlyArray<{ uid: string }>): string[] {
  const known = new Set(lists.map((l) => l.uid));
  return filter.lists.filter((u) => !known.has(u));
}

export function withoutMissingLists(filter: TodoFilter, lists: ReadonlyArray<{ uid: string }>): TodoFilter {
  const missing = new Set(missingLists(filter, lists));
  return { ...filter, lists: filter.lists.filter((u) => !missing.has(u)) };
}

const collator = new Intl.Collator("zh-Hans-CN");

/** The tags of the loaded items' memos, each once, in Chinese collation order. */
export function itemTags(items: readonly TodoItem[]): string[] {
  const seen = new Set<string>();
  const memos = new Set<string>();
  for (const item of items) {
    if (item.transientId || !item.memoName || !item.sourceContent || memos.has(item.memoName)) continue;
    memos.add(item.memoName);
    for (const tag of firstLineTags(item.sourceContent)) seen.add(tag);
  }
  return [...seen].sort(collator.compare);
}

/** The list with `value` added, or taken away when it is there (first-insertion order kept). */
export function toggled<T>(list: readonly T[], value: T): T[] {
  return list.includes(value) ? list.filter((v) => v !== value) : [...list, value];
}
