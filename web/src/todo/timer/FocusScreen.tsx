// The focus screen of the narrow layout: a full-window dialog with a large clock over the task.

import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { formatRunElapsed, type RunSession } from "./session";
import "./focus.css";

export interface FocusScreenProps {
  session: RunSession;
  elapsed: number;
  text: string;
  onToggle(): void;
  onFinish(): void;
  onClose(): void;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

export function FocusScreen({ session, elapsed, text, onToggle, onFinish, onClose }: FocusScreenProps) {
  const { t } = useTranslation();
  const root = useRef<HTMLDivElement>(null);
  const running = session.resumedAt !== null;
  const started = new Date(session.startedAt);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    root.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      before?.focus?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <div ref={root} role="dialog" aria-modal="true" aria-label={text} tabIndex={-1} className="qv-focus" data-running={running} data-testid="todo-focus-screen">
      <div className="qv-focus-glow qv-focus-glow-a" aria-hidden />
      <div className="qv-focus-glow qv-focus-glow-b" aria-hidden />
      <div className="qv-focus-live">
        <span className="qv-focus-dot" aria-hidden />
        {t(running ? "todo.run.running" : "todo.run.paused")}
      </div>
      <div className="qv-focus-dial">
        <svg viewBox="0 0 250 250" aria-hidden>
          <circle className="qv-focus-track" cx="125" cy="125" r="112" />
          <circle className="qv-focus-slow" cx="125" cy="125" r="112" />
          <circle className="qv-focus-sweep" cx="125" cy="125" r="112" />
        </svg>
        <div className="qv-focus-clock" data-testid="todo-focus-clock">
          {formatRunElapsed(elapsed)}
        </div>
      </div>
      <p className="qv-focus-text">{text}</p>
      <p className="qv-focus-cap">{t("todo.run.focus-cap", { time: `${pad2(started.getHours())}:${pad2(started.getMinutes())}`, hours: 8 })}</p>
      <div className="qv-focus-actions">
        <button type="button" className="qv-focus-toggle" aria-label={t(running ? "todo.run.pause" : "todo.run.resume")} onClick={onToggle}>
          {running ? "❚❚" : "▶"}
        </button>
        <button type="button" className="qv-focus-finish" aria-label={t("todo.run.finish")} onClick={onFinish}>
          ✓
        </button>
      </div>
      <button type="button" className="qv-focus-back" onClick={onClose}>
        <span aria-hidden>⌄</span> {t("todo.run.focus-back")}
      </button>
    </div>
  );
}
