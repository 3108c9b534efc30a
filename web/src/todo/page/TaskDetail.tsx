// The detail column: the selected task's fields, saved by themselves 500 ms after the last change.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TodoList } from "@quorvale/proto";
import { memoTodoTitle, subtaskProgress, type Priority } from "../../tasks";
import { applyDraftToContent, contentFieldsChanged, draftDirty, draftOf, draftTransientFields, needsScopeQuestion, type TaskDraft } from "../detail";
import type { TodoItem } from "../items";
import type { TodoActions } from "../actions";
import { DatePickerDialog } from "../ui/DatePicker";
import { RepeatUntilPicker } from "../ui/Wheels";
import { Dialog } from "../../frame/layout/Dialog";
import { reminderChoices, reminderRow } from "../reminderPicker";
import { todoPlugins } from "./timerSlot";
import { askPermissionForReminder, ReminderPermissionHint } from "../reminders/permission";
import { useDateLabel } from "./TodoRow";
import { DetailImages } from "./DetailImages";
import { toast } from "../../frame/toast";


export function TaskDetail(props: {
  item: TodoItem;
  stale: boolean;
  now: Date;
  lists: readonly TodoList[];
  actions: TodoActions;
  /** The row menu; the narrow sheet has none. */
  onOpenMenu?(item: TodoItem, x: number, y: number): void;
  /** "pane" saves by itself; "sheet" (the narrow layout) only with its save button, then closes. */
  variant?: "pane" | "sheet";
  onDone?(): void;
}) {
  const { t } = useTranslation();
  const { actions, now } = props;
  const sheet = props.variant === "sheet";
  // the item the draft was built from; replaced by what a save wrote
  const [base, setBase] = useState(props.item);
  const [draft, setDraft] = useState<TaskDraft>(() => draftOf(props.item));
  const [scope, setScope] = useState(false);
  const [pickDates, setPickDates] = useState(false);
  const [pickUntil, setPickUntil] = useState(false);
  const [subtask, setSubtask] = useState("");
  const dateLabel = useDateLabel(now);
  const latest = useRef({ base, draft, stale: props.stale, scope });
  latest.current = { base, draft, stale: props.stale, scope };

  // a newer copy of the same task (after a write or a sync) becomes the base when nothing is pending
  useEffect(() => {
    if (!draftDirty(base, draft)) {
      setBase(props.item);
      setDraft(draftOf(props.item));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.item]);

  // "failed": the write failed and its toast is up; the sheet stays open with the edits
  const save = async (): Promise<"clean" | "saved" | "deferred" | "failed"> => {
    const { base: item, draft: d, stale } = latest.current;
    if (stale || latest.current.scope || !draftDirty(item, d)) return "clean";
    if (item.transientId) {
      const fields = draftTransientFields(item, d);
      if (!(await actions.saveTransient(item, fields))) return "failed";
      setBase({ ...item, text: fields.title, priority: d.priority ?? undefined, scheduled: d.scheduled || undefined, due: d.due || undefined, reminder: d.reminder || undefined, listUid: d.listUid || undefined, description: fields.description, repeat: fields.repeat ? { raw: fields.repeat } : undefined });
      return "saved";
    }
    if (d.listUid !== (item.listUid ?? "")) await actions.setList(item, d.listUid, [item]);
    if (!contentFieldsChanged(item, d)) {
      setBase({ ...item, listUid: d.listUid || undefined });
      return "saved";
    }
    if (needsScopeQuestion(item, d)) {
      setScope(true);
      return "deferred";
    }
    const content = applyDraftToContent(item, d);
    if (!(await actions.writeTask(item, content))) return "failed";
    setBase({ ...item, sourceContent: content, listUid: d.listUid || undefined, ...fieldsOf(d) });
    return "saved";
  };

  // autosave 500 ms after the last change; a pending save runs when the task changes or the pane closes
  useEffect(() => {
    if (sheet || !draftDirty(base, draft) || props.stale || scope) return;
    const id = window.setTimeout(() => void save(), 500);
    return () => window.clearTimeout(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [draft, base, props.stale, scope]);
  useEffect(() => () => void (sheet || save()), []); // eslint-disable-line react-hooks/exhaustive-deps

  const answerScope = async (onlyOnce: boolean) => {
    setScope(false);
    const { base: item, draft: d } = latest.current;
    const content = applyDraftToContent(item, d);
    if (onlyOnce) await actions.detachOnce(item, content);
    else await actions.writeTask(item, content);
    setBase({ ...item, sourceContent: content, ...fieldsOf(d) });
    if (sheet) props.onDone?.();
  };

  const set = (patch: Partial<TaskDraft>) => setDraft((d) => ({ ...d, ...patch }));
  const item = base;
  const memoTitle = item.sourceContent ? memoTodoTitle(item.sourceContent) || t("todo.detail.source") : "";
  const progress = subtaskProgress(draft.subtasks);
  const { TimerControls } = todoPlugins();
  const row = "flex w-full items-center justify-between rounded-md px-2 py-2 text-left text-sm hover:bg-muted";

  return (
    <div className="flex h-full flex-col overflow-y-auto p-4" data-testid="todo-detail">
      <div className="mb-3 flex items-center gap-2 text-xs text-muted-foreground">
        {memoTitle && (
          <button type="button" data-testid="todo-detail-source" className="truncate underline" onClick={() => void save().then(() => actions.openNote(item, () => undefined))}>
            {memoTitle}
          </button>
        )}
        <span className="flex-1" />
        {TimerControls && <TimerControls item={item} lists={props.lists} complete={(i) => void actions.complete(i)} />}
        {props.onOpenMenu && (
          <button type="button" aria-label={t("common.more")} onClick={(e) => props.onOpenMenu?.(item, e.clientX, e.clientY)}>
            ⋯
          </button>
        )}
        {sheet && (
          <button
            type="button"
            data-testid="todo-detail-save"
            className="rounded-full bg-primary px-3 py-1 text-sm text-primary-foreground"
            onClick={() => void save().then((r) => (r === "clean" || r === "saved") && props.onDone?.())}
          >
            {t("common.save")}
          </button>
        )}
      </div>
      {props.stale && <p className="mb-2 rounded bg-muted px-2 py-1 text-xs">{t("todo.detail.stale")}</p>}
      {scope && (
        <div className="mb-2 flex flex-wrap items-center gap-2 rounded bg-muted px-2 py-2 text-sm" data-testid="todo-scope-question">
          <span className="flex-1">{t("todo.series.scope-question")}</span>
          <button type="button" data-testid="todo-scope-once" className="rounded bg-background px-2 py-1" onClick={() => void answerScope(true)}>
            {t("todo.series.only-once")}
          </button>
          <button type="button" className="rounded bg-background px-2 py-1" onClick={() => void answerScope(false)}>
            {t("todo.series.onward")}
          </button>
        </div>
      )}
      <div className="mb-3 flex items-start gap-2">
        <button
          type="button"
          role="checkbox"
          aria-checked={item.checked}
          aria-label={item.checked ? t("todo.uncheck") : t("todo.swipe-complete")}
          className={`mt-1 h-[18px] w-[18px] shrink-0 rounded-full border ${item.checked ? "border-primary bg-primary" : "border-muted-foreground/50"}`}
          onClick={() => {
            const { base: b, draft: d } = latest.current;
            if (b.transientId) {
              const merged = { ...b, text: d.title.trim() || b.text };
              void (b.checked ? actions.uncheck(merged) : actions.complete(merged));
              return;
            }
            // the edits and the check go in one write
            const edited = contentFieldsChanged(b, d) ? applyDraftToContent(b, d) : b.sourceContent;
            void (b.checked ? actions.uncheck(b, edited) : actions.complete(b, edited));
          }}
        />
        <textarea
          data-testid="todo-detail-title"
          className="min-h-[2.5rem] flex-1 resize-none bg-transparent text-base font-medium outline-none"
          value={draft.title}
          onChange={(e) => set({ title: e.target.value.replace(/\n/g, " ") })}
        />
      </div>
      {item.repeat && (
        <button type="button" className="mb-2 self-start text-xs text-primary" onClick={() => void actions.skip(item)}>
          {t("todo.series.skip")}
        </button>
      )}
      <label className={row}>
        <span>{t("todo.detail.list")}</span>
        <select value={draft.listUid} onChange={(e) => set({ listUid: e.target.value })} className="bg-transparent text-right">
          <option value="">{t("todo.capture.list-none")}</option>
          {props.lists.map((l) => (
            <option key={l.uid} value={l.uid}>
              {l.name}
            </option>
          ))}
        </select>
      </label>
      {sheet && !item.transientId && <p className="px-2 text-xs text-muted-foreground">{t("todo.detail.list-note-hint")}</p>}
      <label className={row}>
        <span>{t("todo.detail.priority")}</span>
        <select value={draft.priority ?? ""} onChange={(e) => set({ priority: (e.target.value || null) as Priority | null })} className="bg-transparent text-right">
          <option value="">{t("todo.detail.priority-none")}</option>
          {(["high", "medium", "low", "lowest"] as const).map((p, i) => (
            <option key={p} value={p}>
              {t(`todo.quadrant.q${i + 1}`)}
            </option>
          ))}
        </select>
      </label>
      <button type="button" className={row} data-testid="todo-detail-dates" onClick={() => setPickDates(true)}>
        <span>{t("todo.detail.dates")}</span>
        <span className="text-muted-foreground">
          {[draft.scheduled && `⏳ ${dateLabel(draft.scheduled)}`, draft.due && `📅 ${dateLabel(draft.due)}`].filter(Boolean).join("  ") || t("todo.detail.value-none")}
        </span>
      </button>
      <ReminderField
        draft={draft}
        now={now}
        className={row}
        onChange={(reminder) => {
          set({ reminder });
          askPermissionForReminder(reminder);
        }}
      />
      <ReminderPermissionHint />
      <label className={row}>
        <span>{t("todo.detail.repeat")}</span>
        <input className="w-40 bg-transparent text-right text-muted-foreground" value={draft.repeat} placeholder={t("todo.detail.value-none")} onChange={(e) => set({ repeat: e.target.value })} />
      </label>
      {draft.repeat.trim() && (
        <button type="button" className={row} data-testid="todo-detail-repeat-until" onClick={() => setPickUntil(true)}>
          <span>{t("todo.detail.repeat-until")}</span>
          <span className="text-muted-foreground">{draft.repeatUntil ? dateLabel(draft.repeatUntil) : t("todo.detail.value-none")}</span>
        </button>
      )}
      <RepeatUntilPicker
        open={pickUntil}
        value={draft.repeatUntil}
        defaultDate={draft.scheduled || draft.due}
        now={now}
        onSave={(repeatUntil) => set({ repeatUntil })}
        onClose={() => setPickUntil(false)}
      />
      <DetailImages names={draft.images} onChange={(images) => set({ images })} onUploadFailed={() => toast.error(t("todo.write-failed"))} />
      <div className="mt-3">
        <div className="mb-1 flex items-center justify-between text-xs text-muted-foreground">
          <span>{t("todo.detail.subtasks")}</span>
          <span>
            {progress.done}/{progress.total}
          </span>
        </div>
        {draft.subtasks.map((s, i) => (
          <div key={i} className="flex items-center gap-2 py-1 text-sm">
            <input type="checkbox" checked={s.done} onChange={() => set({ subtasks: draft.subtasks.map((x, j) => (j === i ? { ...x, done: !x.done } : x)) })} />
            <span className={`flex-1 ${s.done ? "text-muted-foreground line-through" : ""}`}>{s.text}</span>
            <button type="button" aria-label={t("todo.detail.subtask-remove")} className="text-muted-foreground" onClick={() => set({ subtasks: draft.subtasks.filter((_, j) => j !== i) })}>
              ✕
            </button>
          </div>
        ))}
        <input
          className="mt-1 w-full rounded border border-border bg-transparent px-2 py-1 text-sm"
          placeholder={t("todo.detail.subtask-placeholder")}
          value={subtask}
          onChange={(e) => setSubtask(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter" || e.nativeEvent.isComposing || !subtask.trim()) return;
            set({ subtasks: [...draft.subtasks, { text: subtask.trim(), done: false }] });
            setSubtask("");
          }}
        />
      </div>
      <textarea
        className="mt-3 min-h-[6rem] w-full rounded border border-border bg-transparent px-2 py-1 text-sm"
        placeholder={t("todo.detail.note-placeholder")}
        maxLength={800}
        value={draft.note}
        onChange={(e) => set({ note: e.target.value })}
      />
      <DatePickerDialog
        open={pickDates}
        onClose={() => setPickDates(false)}
        taskText={draft.title}
        now={now}
        fields={["scheduled", "due"]}
        values={{ scheduled: draft.scheduled, due: draft.due }}
        onConfirm={(c) => set({ ...(c.scheduled !== undefined && { scheduled: c.scheduled ?? "" }), ...(c.due !== undefined && { due: c.due ?? "" }) })}
      />
    </div>
  );
}

function fieldsOf(d: TaskDraft): Partial<TodoItem> {
  return {
    text: d.title,
    priority: d.priority ?? undefined,
    start: d.start || undefined,
    scheduled: d.scheduled || undefined,
    due: d.due || undefined,
    reminder: d.reminder || undefined,
  };
}

/** The reminder row and its picker: options counted back from the due (else planned) moment. */
function ReminderField(props: { draft: TaskDraft; now: Date; className: string; onChange(reminder: string): void }) {
  const { t } = useTranslation();
  const dateLabel = useDateLabel(props.now);
  const [open, setOpen] = useState(false);
  const { draft } = props;
  const shown = reminderRow(draft.due, draft.scheduled, draft.reminder);
  const choices = reminderChoices(draft.due, draft.scheduled, draft.reminder);
  const choose = (value: string) => {
    props.onChange(value);
    setOpen(false);
  };
  const radio = "flex w-full items-center gap-2 px-3 py-2 text-left text-sm disabled:opacity-40";
  const mark = (on: boolean) => <span className={`h-3 w-3 shrink-0 rounded-full border ${on ? "border-[5px] border-primary" : "border-muted-foreground/60"}`} />;
  return (
    <>
      <button type="button" className={props.className} data-testid="todo-detail-reminder" onClick={() => setOpen(true)}>
        <span>{t("todo.detail.reminder")}</span>
        <span className="flex flex-col items-end text-muted-foreground">
          <span>{!shown ? t("todo.detail.value-none") : shown.option ? t(shown.option) : dateLabel(shown.when!)}</span>
          {shown?.option && <span className="text-xs">{dateLabel(shown.when!)}</span>}
          {shown?.sub && <span className="text-xs">{t(`todo.detail.reminder-${shown.sub}`)}</span>}
        </span>
      </button>
      <Dialog open={open} onClose={() => setOpen(false)} width={320} closeOnEscape testId="todo-reminder-picker">
        <div role="radiogroup" aria-label={t("todo.detail.reminder")} className="py-2">
          {!choices.hasBase && <p className="px-3 pb-1 text-xs text-muted-foreground">{t("todo.detail.reminder-needs-date")}</p>}
          <button type="button" role="radio" aria-checked={choices.selected === null} className={radio} onClick={() => choose("")}>
            {mark(choices.selected === null)}
            {t("todo.detail.value-none")}
          </button>
          {choices.options.map((o) => (
            <button key={o.key} type="button" role="radio" aria-checked={choices.selected === o.key} disabled={!choices.hasBase} className={radio} onClick={() => choose(o.value)}>
              {mark(choices.selected === o.key)}
              <span className="flex-1">{t(o.key)}</span>
              {o.value && <span className="text-xs text-muted-foreground">{dateLabel(o.value)}</span>}
            </button>
          ))}
          {draft.reminder && !choices.matched && (
            <p className="px-3 pt-1 text-xs text-muted-foreground" data-testid="todo-reminder-current">
              {t("todo.detail.reminder-current", { when: dateLabel(draft.reminder) })}
            </p>
          )}
        </div>
      </Dialog>
    </>
  );
}
