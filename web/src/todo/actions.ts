// Task actions of the todo page. A memo task changes by rewriting its memo's text through the grouped
// write; a transient task through its own update call. Completing or deleting ends the task's timer first.

import {
  addDays,
  appendMemoLink,
  childBlockLines,
  clearTaskRepeat,
  deleteTask as deleteTaskLine,
  detachOccurrence,
  formatLocalDate,
  nextTransientOccurrence,
  parseChildLines,
  readChildBlock,
  renderChildBlock,
  setTaskChecked,
  setTaskDue,
  setTaskMetaField,
  skipOccurrence,
  splitDateTime,
  writeChildBlock,
  type TaskMetaField,
} from "../tasks";
import { formatCaptureLine } from "./phrases";
import { taskKey, type TodoItem } from "./items";
import { writeMemoChanges, undoMemoChanges, type MemoChange, type MemoWriter, type WriteResult } from "./writes";
import type { TransientFields } from "./services";

export interface ToastOptions {
  duration?: number;
  action?: { label: string; onClick: () => void };
  description?: string;
}

export interface ActionDeps {
  writer: MemoWriter;
  transient: {
    create(uid: string, fields: TransientFields): Promise<unknown>;
    update(uid: string, fields: TransientFields): Promise<void>;
    remove(uid: string): Promise<void>;
  };
  setMemoList(memoName: string, listUid: string): Promise<void>;
  listName(listUid: string): string | undefined;
  /** onServer: created on the server at once (a memo that other records will point to). */
  createMemo(content: string, onServer: boolean): Promise<{ name: string }>;
  deleteMemo(name: string): Promise<void>;
  openMemo(memoName: string, taskIndex: number): void;
  info(message: string, opts?: ToastOptions): void;
  error(message: string, opts?: ToastOptions): void;
  t(key: string, params?: Record<string, unknown>): string;
  /** Ends the task timer running for the key (nothing while no timer exists). */
  endForKey(key: string): void;
  announce(text: string): void;
  now(): Date;
  newUid(): string;
}

export const UNDO_MS = 5000;

export function transientFields(item: TodoItem): TransientFields {
  return {
    title: item.text,
    description: item.description ?? "",
    priority: item.priority ?? "",
    plannedDate: item.scheduled ?? "",
    dueDate: item.due ?? "",
    reminder: item.reminder ?? "",
    listUid: item.listUid ?? "",
    repeat: item.repeat?.raw ?? "",
    completedOn: item.checked ? item.done ?? "" : "",
  };
}

export type DateChanges = Partial<Record<"start" | "scheduled" | "due", string | null>>;
export type BulkAction = "today" | "complete" | "delete";

/** The new content of one memo after a bulk action on some of its tasks (later tasks first). */
export function bulkContent(content: string, taskIndexes: readonly number[], action: BulkAction, now: Date): string {
  const today = formatLocalDate(now);
  let out = content;
  for (const index of [...new Set(taskIndexes)].sort((a, b) => b - a)) {
    if (action === "today") out = setTaskMetaField(out, index, "scheduled", today);
    else if (action === "complete") out = setTaskChecked(out, index, true, now);
    else out = deleteTaskLine(out, index);
  }
  return out;
}

/** Due in a week from today, keeping the time of the current due date. */
export function deferredDue(due: string | undefined, now: Date): string {
  const date = addDays(formatLocalDate(now), 7);
  const time = due ? splitDateTime(due).time : "";
  return time ? `${date} ${time}` : date;
}

/** The memo a transient task becomes. */
export function noteFromTransient(item: TodoItem): string {
  const block = parseChildLines((item.description ?? "").split("\n"));
  const line = formatCaptureLine({ title: item.text, priority: item.priority ?? null, scheduled: item.scheduled, due: item.due, reminder: item.reminder });
  return ["# " + item.text, "", "- [ ] " + line, ...renderChildBlock(block, "  ", "")].join("\n");
}

export function createTodoActions(deps: ActionDeps) {
  const { t } = deps;
  const today = () => formatLocalDate(deps.now());

  const failToast = (text: string) => deps.error(t("todo.write-failed"), { description: text });

  async function writeTask(item: TodoItem, content: string): Promise<boolean> {
    const result = await writeMemoChanges([{ memoName: item.memoName, before: item.sourceContent, after: content }], deps.writer);
    if (!result.ok) failToast(item.text);
    return result.ok;
  }

  function offerUndo(item: TodoItem, after: string, message: string) {
    deps.info(message, {
      duration: UNDO_MS,
      action: {
        label: t("common.undo"),
        onClick: () => void writeTask({ ...item, sourceContent: after }, item.sourceContent),
      },
    });
  }

  async function updateTransient(item: TodoItem, patch: Partial<TransientFields>): Promise<boolean> {
    const fields = { ...transientFields(item), ...patch };
    fields.completedOn = patch.completedOn ?? (item.checked ? item.done ?? "" : "");
    try {
      await deps.transient.update(item.transientId!, fields);
      return true;
    } catch {
      failToast(item.text);
      return false;
    }
  }

  function undoTransientToast(item: TodoItem, message: string) {
    deps.info(message, {
      duration: UNDO_MS,
      action: { label: t("common.undo"), onClick: () => void updateTransient(item, transientFields(item)) },
    });
  }

  async function completeTransient(item: TodoItem): Promise<void> {
    const before = transientFields(item);
    if (!(await updateTransient(item, { completedOn: today() }))) return;
    deps.announce(`${t("todo.swipe-complete")}:${item.text}`);
    const next = nextTransientOccurrence({ ...before, completedOn: "" }, deps.now());
    if (!next) return;
    const uid = deps.newUid();
    try {
      await deps.transient.create(uid, next);
    } catch {
      failToast(item.text);
      return;
    }
    deps.info(t("todo.repeat-next-created", { text: item.text }), {
      duration: UNDO_MS,
      action: {
        label: t("common.undo"),
        onClick: () =>
          void (async () => {
            try {
              await deps.transient.remove(uid);
            } catch {
              failToast(item.text);
            }
            await updateTransient({ ...item, checked: false, done: undefined }, { completedOn: "" });
          })(),
      },
    });
  }

  /** edited: the memo text with other edits of the task, written together with the check. */
  async function complete(item: TodoItem, edited = item.sourceContent): Promise<boolean> {
    deps.endForKey(taskKey(item));
    if (item.transientId) {
      await completeTransient(item);
      return true;
    }
    const ok = await writeTask(item, setTaskChecked(edited, item.taskIndex, true, deps.now()));
    if (ok) deps.announce(`${t("todo.swipe-complete")}:${item.text}`);
    return ok;
  }

  async function uncheck(item: TodoItem, edited = item.sourceContent): Promise<void> {
    if (item.transientId) {
      if (await updateTransient(item, { completedOn: "" })) deps.announce(`${t("todo.uncheck")}:${item.text}`);
      return;
    }
    if (await writeTask(item, setTaskChecked(edited, item.taskIndex, false, deps.now()))) deps.announce(`${t("todo.uncheck")}:${item.text}`);
  }

  async function toggleSubtask(item: TodoItem, index: number): Promise<void> {
    if (item.transientId) {
      const block = parseChildLines((item.description ?? "").split("\n"));
      const s = block.subtasks[index];
      if (!s) return;
      block.subtasks[index] = { ...s, done: !s.done };
      await updateTransient(item, { description: childBlockLines(block).join("\n") });
      return;
    }
    const block = readChildBlock(item.sourceContent, item.taskIndex);
    const s = block.subtasks[index];
    if (!s) return;
    block.subtasks[index] = { ...s, done: !s.done };
    await writeTask(item, writeChildBlock(item.sourceContent, item.taskIndex, block));
  }

  async function deleteTask(item: TodoItem): Promise<void> {
    deps.endForKey(taskKey(item));
    if (item.transientId) {
      const fields = transientFields(item);
      try {
        await deps.transient.remove(item.transientId);
      } catch {
        failToast(item.text);
        return;
      }
      deps.info(t("todo.deleted-toast", { text: item.text }), {
        duration: UNDO_MS,
        action: {
          label: t("common.undo"),
          onClick: () => void deps.transient.create(item.transientId!, { ...fields, completedOn: "" }).catch(() => failToast(item.text)),
        },
      });
      return;
    }
    const after = deleteTaskLine(item.sourceContent, item.taskIndex);
    if (await writeTask(item, after)) offerUndo(item, after, t("todo.deleted-toast", { text: item.text }));
  }

  async function defer(item: TodoItem): Promise<void> {
    const due = deferredDue(item.due, deps.now());
    const message = `${t("todo.meta.due-on", { date: due })}:${item.text}`;
    if (item.transientId) {
      if (await updateTransient(item, { dueDate: due })) undoTransientToast(item, message);
      return;
    }
    const after = setTaskDue(item.sourceContent, item.taskIndex, due);
    if (await writeTask(item, after)) offerUndo(item, after, message);
  }

  async function pickDates(item: TodoItem, changes: DateChanges): Promise<void> {
    const fields = (["scheduled", "start", "due"] as const).filter((f) => f in changes);
    if (fields.length === 0) return;
    const label = { due: "todo.meta.due-on", scheduled: "todo.meta.scheduled-on", start: "todo.meta.start-on" } as const;
    const message = fields.map((f) => (changes[f] ? t(label[f], { date: changes[f] }) : t("todo.date.clear"))).join(" · ") + ":" + item.text;
    if (item.transientId) {
      const patch: Partial<TransientFields> = {};
      if ("due" in changes) patch.dueDate = changes.due ?? "";
      if ("scheduled" in changes) patch.plannedDate = changes.scheduled ?? "";
      if (Object.keys(patch).length === 0) return;
      if (await updateTransient(item, patch)) undoTransientToast(item, message);
      return;
    }
    let after = item.sourceContent;
    for (const f of fields) after = setTaskMetaField(after, item.taskIndex, f as TaskMetaField, changes[f] ?? null);
    if (await writeTask(item, after)) offerUndo(item, after, message);
  }

  async function skip(item: TodoItem): Promise<void> {
    const message = `${t("todo.series.skip")}:${item.text}`;
    if (item.transientId) {
      const next = nextTransientOccurrence({ ...transientFields(item) }, deps.now(), false);
      if (next && (await updateTransient(item, next))) undoTransientToast(item, message);
      return;
    }
    const after = skipOccurrence(item.sourceContent, item.taskIndex, deps.now());
    if (await writeTask(item, after)) offerUndo(item, after, message);
  }

  async function stopRepeat(item: TodoItem): Promise<void> {
    const message = `${t("todo.series.stop")}:${item.text}`;
    if (item.transientId) {
      if (await updateTransient(item, { repeat: "" })) undoTransientToast(item, message);
      return;
    }
    const after = clearTaskRepeat(item.sourceContent, item.taskIndex);
    if (await writeTask(item, after)) offerUndo(item, after, message);
  }

  async function detachOnce(item: TodoItem, editedContent: string): Promise<void> {
    const after = detachOccurrence(item.sourceContent, editedContent, item.taskIndex, deps.now());
    if (await writeTask(item, after)) offerUndo(item, after, `${t("todo.series.only-once")}:${item.text}`);
  }

  async function bulk(items: readonly TodoItem[], action: BulkAction): Promise<WriteResult | null> {
    const now = deps.now();
    if (action !== "today") for (const i of items) deps.endForKey(taskKey(i));
    const transients = items.filter((i) => i.transientId);
    const created: string[] = [];
    const deleted: TodoItem[] = [];
    const updated: TodoItem[] = [];
    for (const item of transients) {
      if (action === "today") {
        if (await updateTransient(item, { plannedDate: today() })) updated.push(item);
      } else if (action === "complete") {
        const before = transientFields(item);
        if (!(await updateTransient(item, { completedOn: today() }))) continue;
        updated.push(item);
        const next = nextTransientOccurrence({ ...before, completedOn: "" }, now);
        if (next) {
          const uid = deps.newUid();
          try {
            await deps.transient.create(uid, next);
            created.push(uid);
          } catch {
            failToast(item.text);
          }
        }
      } else {
        try {
          await deps.transient.remove(item.transientId!);
          deleted.push(item);
        } catch {
          failToast(item.text);
        }
      }
    }
    const byMemo = new Map<string, TodoItem[]>();
    for (const item of items) {
      if (item.transientId) continue;
      const list = byMemo.get(item.memoName);
      if (list) list.push(item);
      else byMemo.set(item.memoName, [item]);
    }
    const changes: MemoChange[] = [...byMemo].map(([memoName, list]) => {
      const before = list[0].sourceContent;
      return { memoName, before, after: bulkContent(before, list.map((i) => i.taskIndex), action, now) };
    });
    let result: WriteResult | null = null;
    if (changes.length > 0) {
      result = await writeMemoChanges(changes, deps.writer);
      if (!result.ok) {
        deps.error(t("todo.write-failed"));
        return result;
      }
    }
    deps.info(t(`todo.bulk.done.${action}`, { count: items.length }), {
      duration: UNDO_MS,
      action: {
        label: t("common.undo"),
        onClick: () =>
          void (async () => {
            for (const uid of created) await deps.transient.remove(uid).catch(() => undefined);
            for (const item of deleted) {
              const fields = transientFields(item);
              await deps.transient.create(item.transientId!, { ...fields, completedOn: "" }).catch(() => undefined);
              if (fields.completedOn) await deps.transient.update(item.transientId!, fields).catch(() => undefined);
            }
            for (const item of updated) await deps.transient.update(item.transientId!, transientFields(item)).catch(() => undefined);
            if (changes.length > 0) {
              const undone = await undoMemoChanges(changes, deps.writer);
              if (!undone.ok) deps.error(t("todo.write-failed"));
            }
          })(),
      },
    });
    return result;
  }

  async function setList(item: TodoItem, listUid: string, memoItems: readonly TodoItem[]): Promise<void> {
    try {
      if (item.transientId) {
        if (!(await updateTransient(item, { listUid }))) return;
      } else {
        await deps.setMemoList(item.memoName, listUid);
      }
    } catch {
      failToast(item.text);
      return;
    }
    const name = listUid ? deps.listName(listUid) : undefined;
    if (!name) deps.info(t("todo.list.moved-out"));
    else {
      const count = item.transientId ? 1 : memoItems.filter((i) => i.memoName === item.memoName && !i.transientId).length;
      deps.info(count > 1 ? t("todo.list.moved-note", { name, count }) : t("todo.list.moved", { name }));
    }
  }

  async function createNoteFromTask(item: TodoItem): Promise<void> {
    if (!item.transientId) return;
    deps.endForKey(taskKey(item));
    let memo: { name: string };
    try {
      memo = await deps.createMemo(noteFromTransient(item), true);
    } catch {
      failToast(item.text);
      return;
    }
    try {
      if (item.listUid) await deps.setMemoList(memo.name, item.listUid);
      await deps.transient.remove(item.transientId);
    } catch {
      // leave no half-made memo behind
      await deps.deleteMemo(memo.name).catch((e) => console.warn("[todo] could not delete the new memo", memo.name, e));
      failToast(item.text);
      return;
    }
    deps.info(t("todo.menu.create-note-done"), {
      duration: UNDO_MS,
      action: { label: t("todo.menu.open-note"), onClick: () => deps.openMemo(memo.name, 0) },
    });
  }

  /** A transient task opens in the detail; a memo task opens its memo with the caret on the task. */
  function openNote(item: TodoItem, select: (item: TodoItem) => void): void {
    if (item.transientId) select(item);
    else deps.openMemo(item.memoName, item.taskIndex);
  }

  async function saveTransient(item: TodoItem, fields: TransientFields): Promise<boolean> {
    return updateTransient(item, fields);
  }

  /** Writes a thought about a completed task as a new memo linking back to the task's memo. */
  async function submitThought(item: TodoItem, value: string): Promise<void> {
    const text = value.trim();
    if (!text) return;
    try {
      const memo = await deps.createMemo(appendMemoLink(text, item.memoUid, item.text), false);
      deps.info(t("todo.thought-saved"), { action: { label: t("todo.thought-open"), onClick: () => deps.openMemo(memo.name, -1) } });
    } catch {
      deps.error(t("todo.write-failed"), { description: text });
    }
  }

  /** The box of the thought row: the completion is undone by writing the text from before it back. */
  async function undoCompletion(item: TodoItem, writtenContent: string): Promise<void> {
    if (await writeTask({ ...item, sourceContent: writtenContent }, item.sourceContent)) deps.announce(`${t("todo.uncheck")}:${item.text}`);
  }

  return {
    writeTask,
    updateTransient,
    complete,
    uncheck,
    toggleSubtask,
    deleteTask,
    defer,
    pickDates,
    skip,
    stopRepeat,
    detachOnce,
    bulk,
    setList,
    createNoteFromTask,
    saveTransient,
    openNote,
    submitThought,
    undoCompletion,
  };
}

export type TodoActions = ReturnType<typeof createTodoActions>;
