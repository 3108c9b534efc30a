// The task detail's draft: built from an item, compared by value, written back as memo text or as
// transient fields.

import {
  childBlockLines,
  formatRepeatRule,
  parseChildLines,
  parseRepeatRule,
  readChildBlock,
  renameTask,
  setTaskMetaField,
  setTaskPriority,
  setTaskReminder,
  setTaskRepeat,
  writeChildBlock,
  type Priority,
  type Subtask,
} from "../tasks";
import type { TodoItem } from "./items";
import type { TransientFields } from "./services";

export interface TaskDraft {
  title: string;
  priority: Priority | null;
  start: string;
  scheduled: string;
  due: string;
  reminder: string;
  repeat: string;
  repeatUntil: string;
  note: string;
  images: string[];
  subtasks: Subtask[];
  listUid: string;
}

export function draftOf(item: TodoItem): TaskDraft {
  const raw = item.repeat?.raw ?? "";
  const rule = raw ? parseRepeatRule(raw) : null;
  const block = item.transientId ? parseChildLines((item.description ?? "").split("\n")) : readChildBlock(item.sourceContent, item.taskIndex);
  return {
    title: item.text,
    priority: item.priority ?? null,
    start: item.start ?? "",
    scheduled: item.scheduled ?? "",
    due: item.due ?? "",
    reminder: item.reminder ?? "",
    repeat: rule ? formatRepeatRule({ ...rule, until: undefined }) : raw,
    repeatUntil: rule?.until ?? "",
    note: block.note,
    images: block.images,
    subtasks: block.subtasks,
    listUid: item.listUid ?? "",
  };
}

export function repeatWithUntil(repeat: string, until: string): string {
  const text = repeat.trim();
  if (!text) return "";
  const rule = parseRepeatRule(text);
  if (rule) return formatRepeatRule({ ...rule, until: until || undefined });
  return until ? `${text} until ${until}` : text;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export function draftDirty(item: TodoItem, draft: TaskDraft): boolean {
  return !same(draftOf(item), draft);
}

/** True when only the list differs (a list change alone needs no memo write). */
export function contentFieldsChanged(item: TodoItem, draft: TaskDraft): boolean {
  return !same({ ...draftOf(item), listUid: "" }, { ...draft, listUid: "" });
}

export function applyDraftToContent(item: TodoItem, draft: TaskDraft): string {
  const i = item.taskIndex;
  let c = item.sourceContent;
  c = renameTask(c, i, draft.title);
  c = setTaskPriority(c, i, draft.priority);
  c = setTaskMetaField(c, i, "start", draft.start || null);
  c = setTaskMetaField(c, i, "scheduled", draft.scheduled || null);
  c = setTaskMetaField(c, i, "due", draft.due || null);
  c = setTaskReminder(c, i, draft.reminder || null);
  c = setTaskRepeat(c, i, repeatWithUntil(draft.repeat, draft.repeatUntil) || null);
  c = writeChildBlock(c, i, { note: draft.note, images: draft.images, subtasks: draft.subtasks });
  return c;
}

/** A repeating task whose dates changed while its rule did not: the user is asked which occurrences move. */
export function needsScopeQuestion(item: TodoItem, draft: TaskDraft): boolean {
  if (!item.repeat) return false;
  const before = draftOf(item);
  const datesChanged = before.start !== draft.start || before.scheduled !== draft.scheduled || before.due !== draft.due;
  const repeatSame = before.repeat === draft.repeat && before.repeatUntil === draft.repeatUntil;
  return datesChanged && repeatSame;
}

export function draftTransientFields(item: TodoItem, draft: TaskDraft): TransientFields {
  return {
    title: draft.title.trim() || item.text,
    description: childBlockLines({ note: draft.note, images: draft.images, subtasks: draft.subtasks }).join("\n"),
    priority: draft.priority ?? "",
    plannedDate: draft.scheduled,
    dueDate: draft.due,
    reminder: draft.reminder,
    listUid: draft.listUid,
    repeat: repeatWithUntil(draft.repeat, draft.repeatUntil),
    completedOn: item.checked ? item.done ?? "" : "",
  };
}
