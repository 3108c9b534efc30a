// Where the task timer and the reminders plug into the todo page (their modules install themselves when
// the page loads them). Before that, ending a timer does nothing and the slots render nothing.

import type { ComponentType } from "react";
import type { TodoItem } from "../items";
import type { TodoActions } from "../actions";

export interface TaskTimerPort {
  /** Ends a running timer of the task key (completing or deleting a task does this first). */
  endForKey(key: string): void;
}

interface ListRef {
  uid: string;
  name: string;
}

export interface TodoPagePlugins {
  /** The timer controls of the detail pane; `complete` completes the way the page does. */
  TimerControls?: ComponentType<{ item: TodoItem; lists?: readonly ListRef[]; complete?: (item: TodoItem) => void }>;
  /** The swipe row's start action (the narrow layout, which opens the focus screen too). */
  startTimer?: (item: TodoItem, listName?: string) => void;
  /** The narrow layout's mark on the timed row. */
  RunBadge?: ComponentType<{ item: TodoItem }>;
  /** The narrow layout's run bar under the list, and its focus screen. */
  RunBar?: ComponentType<{ items: readonly TodoItem[]; complete: (item: TodoItem) => void }>;
  /** The reminders: the plugin's events, the page's own due check and the in-app card. */
  Reminders?: ComponentType<{
    items: readonly TodoItem[];
    loading: boolean;
    isError: boolean;
    lists: readonly ListRef[] | undefined;
    actions: Pick<TodoActions, "complete" | "updateTransient" | "writeTask">;
    select: (key: string) => void;
  }>;
}

let timer: TaskTimerPort = { endForKey: () => undefined };
const plugins: TodoPagePlugins = {};

export const taskTimer: TaskTimerPort = {
  endForKey: (key) => timer.endForKey(key),
};

/** Called once by the timer's module when it loads. */
export function installTaskTimer(port: TaskTimerPort): void {
  timer = port;
}

export function installTodoPlugins(more: TodoPagePlugins): void {
  Object.assign(plugins, more);
}

export function todoPlugins(): Readonly<TodoPagePlugins> {
  return plugins;
}
