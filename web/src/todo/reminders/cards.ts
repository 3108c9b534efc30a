// Which card the page shows: one per task and reminder text in a page session, whether the plugin
// reported the reminder or the page's own check found it.

import { taskKey, type TodoItem } from "../items";
import { findDueReminder, shownKey, type ReminderEvent } from "./schedule";

export class ShownReminders {
  private readonly shown = new Set<string>();

  /** The item of a fired event when its card has not been shown yet (it counts as shown from now on). */
  fired(event: ReminderEvent, items: readonly TodoItem[]): TodoItem | null {
    const item = items.find((i) => taskKey(i) === event.taskKey);
    if (!item || item.checked) return null;
    return this.claim(item);
  }

  /** The page's own check: the earliest reminder due within five minutes and not shown yet. */
  due(items: readonly TodoItem[], now: number): TodoItem | null {
    const item = findDueReminder(items, this.shown, now);
    return item && this.claim(item);
  }

  private claim(item: TodoItem): TodoItem | null {
    const key = shownKey(item);
    if (this.shown.has(key)) return null;
    this.shown.add(key);
    return item;
  }
}
