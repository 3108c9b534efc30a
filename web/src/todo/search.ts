// Search over todo items: the text, the task's note and subtasks, the description, the memo's title and
// its hashtags. The search text is built once per item object.

import { memoTodoTitle, readChildBlock } from "../tasks";
import { firstLineTags } from "../format";
import type { TodoItem } from "./items";

const searchTexts = new WeakMap<TodoItem, string>();

const lower = (s: string) => s.toLocaleLowerCase();

function searchText(item: TodoItem): string {
  const hit = searchTexts.get(item);
  if (hit !== undefined) return hit;
  const parts: string[] = [item.text];
  if (item.sourceContent && item.taskIndex >= 0) {
    // readChildBlock reads the task positions from the tasks module's per-content cache
    const block = readChildBlock(item.sourceContent, item.taskIndex);
    if (block.note) parts.push(block.note);
    for (const s of block.subtasks) parts.push(s.text);
  }
  if (item.description) parts.push(item.description);
  if (item.sourceContent) {
    parts.push(memoTodoTitle(item.sourceContent));
    for (const tag of firstLineTags(item.sourceContent)) parts.push("#" + tag);
  }
  const text = lower(parts.join("\n"));
  searchTexts.set(item, text);
  return text;
}

export function searchMatches(item: TodoItem, query: string): boolean {
  const q = lower(typeof query === "string" ? query.trim() : "");
  if (q === "") return true;
  return searchText(item).includes(q);
}
