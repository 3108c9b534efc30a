// The timer in the task detail of the wide layout: the running line with pause/resume and finish on
// the timed task, a start button on any other open task. A drawer shows the line and start only.

import { useTranslation } from "react-i18next";
import type { TodoItem } from "../items";
import { taskKey } from "../items";
import { runSessionStore } from "./store";
import { formatRunElapsed } from "./session";
import { useRunElapsed, useRunSession } from "./useTaskTimer";
import { listNameOf, startTimerFromPage } from "./startTimer";

export interface TimerControlsProps {
  item: TodoItem;
  lists?: readonly { uid: string; name: string }[];
  /** Completes the task the way the page does (finishing a timer completes its task). */
  complete?: (item: TodoItem) => void;
  variant?: "pane" | "drawer";
}

export function RunDot({ running }: { running: boolean }) {
  return (
    <span
      aria-hidden
      data-testid="todo-run-dot"
      className="inline-block h-2 w-2 shrink-0 rounded-full"
      style={{ background: running ? "var(--focus-accent)" : "var(--muted-foreground)" }}
    />
  );
}

/** Ends the timer, then completes its task when it is still there and open. */
export function finishTimer(items: readonly TodoItem[] | null, item: TodoItem | undefined, complete: ((item: TodoItem) => void) | undefined): void {
  const session = runSessionStore.get();
  runSessionStore.dispatch({ type: "end" });
  if (!session || !complete) return;
  const current = items ? items.find((i) => taskKey(i) === session.taskKey) : item && taskKey(item) === session.taskKey ? item : undefined;
  if (current && !current.checked) complete(current);
}

export function TimerControls({ item, lists, complete, variant = "pane" }: TimerControlsProps) {
  const { t } = useTranslation();
  const session = useRunSession();
  const elapsed = useRunElapsed(session);
  if (!session || session.taskKey !== taskKey(item)) {
    if (item.checked) return null;
    return (
      <button
        type="button"
        data-testid="todo-run-start"
        aria-label={t("todo.run.start-task", { text: item.text })}
        className="rounded-md px-2 py-0.5 text-xs text-primary hover:bg-muted"
        onClick={() => startTimerFromPage(item, listNameOf(item, lists), false)}
      >
        ▶ {t("todo.run.start")}
      </button>
    );
  }
  const running = session.resumedAt !== null;
  return (
    <span className="flex items-center gap-2 text-xs" data-testid="todo-run-line" data-running={running}>
      <RunDot running={running} />
      <span>{t(running ? "todo.run.running" : "todo.run.paused")}</span>
      <span aria-hidden>·</span>
      <span className="tabular-nums" data-testid="todo-run-elapsed">
        {formatRunElapsed(elapsed)}
      </span>
      {variant === "pane" && (
        <>
          <button
            type="button"
            data-testid="todo-run-toggle"
            className="rounded-md px-2 py-0.5 hover:bg-muted"
            onClick={() => runSessionStore.dispatch({ type: running ? "pause" : "resume" })}
          >
            {t(running ? "todo.run.pause" : "todo.run.resume")}
          </button>
          <button type="button" data-testid="todo-run-finish" className="rounded-md px-2 py-0.5 text-primary hover:bg-muted" onClick={() => finishTimer(null, item, complete)}>
            {t("todo.run.finish")}
          </button>
        </>
      )}
    </span>
  );
}

/** The narrow layout's mark on the timed row. */
export function RunBadge({ item }: { item: TodoItem }) {
  const { t } = useTranslation();
  const session = useRunSession();
  if (!session || session.taskKey !== taskKey(item)) return null;
  const running = session.resumedAt !== null;
  return (
    <span className="flex items-center gap-1.5 px-12 pb-1 text-xs text-muted-foreground" data-testid="todo-run-badge">
      <RunDot running={running} />
      {t(running ? "todo.run.running" : "todo.run.paused")}
    </span>
  );
}
