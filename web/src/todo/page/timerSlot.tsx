// Where the task timer and the reminder card plug into the todo page. Until they exist, ending a timer
// does nothing and the slots render nothing.

import type { ComponentType } from "react";
import type { TodoItem } from "../items";

export interface TaskTimerPort {
  /** Ends a running timer of the task key (completing or deleting a task does this first). */
  endForKey(key: string): void;
}

export interface TodoPagePlugins {
  /** The timer controls of the detail pane and the swipe row's start action. */
  TimerControls?: ComponentType<{ item: TodoItem }>;
  startTimer?: (item: TodoItem) => void;
  /** The in-app reminder card, drawn above the list. */
  ReminderCard?: ComponentType<{ items: readonly TodoItem[]; select: (key: string) => void }>;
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
