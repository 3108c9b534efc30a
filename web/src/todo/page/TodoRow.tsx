// One task row: the box, the text with tag chips, the date line, subtasks and the row menu.

import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { readChildBlock, memoTodoTitle, parseChildLines, splitDateTime, formatLocalDate, daysBetween, type Subtask } from "../../tasks";
import { isOverdue, isStaleTask, taskKey, type TodoItem } from "../items";

export interface RowHandlers {
  onSelect(item: TodoItem): void;
  onToggle(item: TodoItem): void;
  onSubtask(item: TodoItem, index: number): void;
  onMenu(item: TodoItem, anchor: HTMLElement): void;
}

function subtasksOf(item: TodoItem): Subtask[] {
  if (item.transientId) return parseChildLines((item.description ?? "").split("\n")).subtasks;
  return readChildBlock(item.sourceContent, item.taskIndex).subtasks;
}

/** A date label: today, tomorrow, yesterday, else the date (the year only when it differs). */
export function useDateLabel(now: Date) {
  const { t } = useTranslation();
  const today = formatLocalDate(now);
  return (value: string) => {
    const { date, time } = splitDateTime(value);
    const diff = daysBetween(today, date);
    const label =
      diff === 0 ? t("todo.date.today") : diff === 1 ? t("todo.date.tomorrow") : diff === -1 ? t("todo.date.yesterday") : date.slice(0, 4) === today.slice(0, 4) ? date.slice(5) : date;
    return time ? `${label} ${time}` : label;
  };
}

const TAG_SPLIT = /(#[\p{L}\p{N}\p{S}_/-]{1,100})/u;

function TextWithTags({ text }: { text: string }) {
  const parts = text.split(TAG_SPLIT);
  return (
    <>
      {parts.map((p, i) =>
        i % 2 === 1 ? (
          <span key={i} className="mx-0.5 rounded bg-muted px-1 text-xs text-muted-foreground">
            {p}
          </span>
        ) : (
          <span key={i}>{p}</span>
        ),
      )}
    </>
  );
}

export const PRIORITY_COLOR: Record<string, string> = {
  high: "var(--todo-priority-high)",
  medium: "var(--todo-priority-medium)",
  low: "var(--todo-priority-low)",
  lowest: "var(--todo-priority-lowest)",
};

export function TodoRow(props: {
  item: TodoItem;
  now: Date;
  selectMode: boolean;
  picked: boolean;
  active: boolean;
  handlers: RowHandlers;
}) {
  const { t } = useTranslation();
  const { item, now, handlers } = props;
  const [hover, setHover] = useState(false);
  // (shown on hover, yet always reachable with Tab)
  const more = useRef<HTMLButtonElement>(null);
  const dateLabel = useDateLabel(now);
  const when = item.reminder ?? item.scheduled ?? item.due ?? item.start;
  const title = item.sourceContent ? memoTodoTitle(item.sourceContent) : "";
  const overdue = !item.checked && isOverdue(item.due, now);
  const meta = [when ? dateLabel(when) : "", title].filter(Boolean).join(" · ");
  const subtasks = subtasksOf(item);
  const stale = isStaleTask(item, now);
  const ring = item.priority && !item.checked ? PRIORITY_COLOR[item.priority] : undefined;
  return (
    <div
      role="listitem"
      data-testid="todo-row"
      data-task-key={taskKey(item)}
      data-checked={item.checked}
      aria-current={props.active || undefined}
      className={`group flex cursor-pointer items-start gap-2 rounded-md px-3 py-2 ${props.active ? "bg-muted" : "hover:bg-muted/60"}`}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      tabIndex={0}
      onClick={() => handlers.onSelect(item)}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        // Enter and Space select the task (in select mode they pick it); the menu key opens its menu
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          handlers.onSelect(item);
        } else if ((e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) && more.current) {
          e.preventDefault();
          handlers.onMenu(item, more.current);
        }
      }}
    >
      <button
        type="button"
        data-testid="todo-check"
        role="checkbox"
        aria-checked={props.selectMode ? props.picked : item.checked}
        aria-label={item.checked ? t("todo.uncheck") : t("todo.swipe-complete")}
        onClick={(e) => {
          e.stopPropagation();
          handlers.onToggle(item);
        }}
        className={`mt-0.5 flex h-[18px] w-[18px] shrink-0 items-center justify-center border ${props.selectMode ? "rounded-sm" : "rounded-full"} ${
          (props.selectMode ? props.picked : item.checked) ? "border-primary bg-primary text-primary-foreground" : "border-muted-foreground/50"
        }`}
        style={ring && !props.selectMode ? { borderColor: ring, borderWidth: 2 } : undefined}
      >
        {(props.selectMode ? props.picked : item.checked) && <span className="text-[11px] leading-none">✓</span>}
      </button>
      <div className="min-w-0 flex-1">
        <div data-testid="todo-text" className={`text-sm ${item.checked ? "text-muted-foreground line-through" : stale ? "text-muted-foreground" : ""}`}>
          <TextWithTags text={item.text} />
        </div>
        {(meta || overdue || item.repeat) && (
          <div data-testid="todo-meta" className="mt-0.5 flex items-center gap-1 text-xs text-muted-foreground">
            {overdue && <span className="text-destructive">{t("todo.group.overdue")} · </span>}
            <span>{meta}</span>
            {item.repeat && <span aria-label={t("todo.detail.repeat")}>🔁</span>}
          </div>
        )}
        {subtasks.length > 0 && (
          <div className="mt-1 flex flex-wrap gap-x-3 gap-y-1">
            {subtasks.map((s, i) => (
              <label key={i} className="flex items-center gap-1 text-xs text-muted-foreground" onClick={(e) => e.stopPropagation()}>
                <input type="checkbox" checked={s.done} onChange={() => handlers.onSubtask(item, i)} />
                <span className={s.done ? "line-through" : ""}>{s.text}</span>
              </label>
            ))}
          </div>
        )}
      </div>
      <button
        type="button"
        ref={more}
        aria-label={t("common.more")}
        data-testid="todo-row-more"
        className={`shrink-0 px-1 text-muted-foreground focus:opacity-100 ${hover || props.active ? "opacity-100" : "opacity-0"}`}
        onClick={(e) => {
          e.stopPropagation();
          handlers.onMenu(item, e.currentTarget);
        }}
      >
        ⋯
      </button>
    </div>
  );
}
