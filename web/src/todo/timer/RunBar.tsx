// The narrow layout's run bar, pinned under the list while a timer exists; its title opens the focus
// screen.

import { useTranslation } from "react-i18next";
import { taskKey, type TodoItem } from "../items";
import { runSessionStore } from "./store";
import { formatRunElapsed } from "./session";
import { useRunElapsed, useRunSession } from "./useTaskTimer";
import { RunDot, finishTimer } from "./TimerControls";
import { focusScreen, useFocusScreenOpen } from "./focusState";
import { FocusScreen } from "./FocusScreen";

export interface RunBarProps {
  items: readonly TodoItem[];
  complete: (item: TodoItem) => void;
}

export function RunBar({ items, complete }: RunBarProps) {
  const { t } = useTranslation();
  const session = useRunSession();
  const elapsed = useRunElapsed(session);
  const open = useFocusScreenOpen();
  if (!session) return null;
  const running = session.resumedAt !== null;
  const item = items.find((i) => taskKey(i) === session.taskKey);
  const toggle = () => runSessionStore.dispatch({ type: running ? "pause" : "resume" });
  const finish = () => {
    focusScreen.close();
    finishTimer(items, undefined, complete);
  };
  return (
    <>
      <div className="flex items-center gap-3 border-t border-border px-4 py-2" data-testid="todo-run-bar">
        <button type="button" className="min-w-0 flex-1 text-left" aria-label={t("todo.run.focus-expand")} onClick={focusScreen.open}>
          <span className="block truncate text-sm font-medium">{item?.text ?? session.text}</span>
          <span className="flex items-center gap-1.5 text-xs text-muted-foreground">
            <RunDot running={running} />
            {t(running ? "todo.run.running" : "todo.run.paused")} · <span className="tabular-nums">{formatRunElapsed(elapsed)}</span>
          </span>
        </button>
        <button type="button" className="rounded-full border border-border px-3 py-1 text-sm" onClick={toggle}>
          {t(running ? "todo.run.pause" : "todo.run.resume")}
        </button>
        <button type="button" className="rounded-full bg-primary px-3 py-1 text-sm text-primary-foreground" onClick={finish}>
          {t("todo.run.finish")}
        </button>
      </div>
      {open && (
        <FocusScreen
          session={session}
          elapsed={elapsed}
          text={item?.text ?? session.text}
          onToggle={toggle}
          onFinish={finish}
          onClose={focusScreen.close}
        />
      )}
    </>
  );
}
