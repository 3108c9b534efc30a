// A request from elsewhere (a task row's "open note") to put the caret on one task when the memo's editor
// opens. Kept until the editor of that memo takes it; a newer request replaces an older one.

import { taskBodyEndOffset } from "../tasks/taskLine";

export interface TaskFocus {
  memoName: string;
  taskIndex: number;
}

let pending: TaskFocus | null = null;

export function setPendingTaskFocus(memoName: string, taskIndex: number): void {
  pending = memoName && Number.isInteger(taskIndex) && taskIndex >= 0 ? { memoName, taskIndex } : null;
}

/** The request for this memo, once; requests for other memos stay. */
export function takePendingTaskFocus(memoName: string | undefined): TaskFocus | null {
  if (!pending || !memoName || pending.memoName !== memoName) return null;
  const taken = pending;
  pending = null;
  return taken;
}

/** Where the caret goes for a task focus: after the task's text, before its trailing metadata. */
export function taskCaret(content: string, focus: TaskFocus | null): number | null {
  return focus ? taskBodyEndOffset(content, focus.taskIndex) : null;
}
