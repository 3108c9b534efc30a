// The in-app reminder: a small modal card with the logo above it, complete and snooze.

import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { splitDateTime } from "../../tasks";
import type { TodoItem } from "../items";

export interface ReminderCardProps {
  item: TodoItem;
  onComplete(): void;
  onSnooze(): void;
  onDismiss(): void;
}

export function ReminderCard({ item, onComplete, onSnooze, onDismiss }: ReminderCardProps) {
  const { t } = useTranslation();
  const primary = useRef<HTMLButtonElement>(null);
  const { date, time } = splitDateTime(item.reminder ?? "");
  const [year, month, day] = date.split("-");

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    primary.current?.focus();
    return () => before?.focus?.();
  }, []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      onDismiss();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onDismiss]);

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/70" data-testid="todo-reminder-backdrop" onClick={(e) => e.target === e.currentTarget && onDismiss()}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={t("todo.reminder.card-title")}
        data-testid="todo-reminder-card"
        className="relative mt-8 w-[300px] max-w-[min(74vw,calc(100vw_-_56px))] rounded-2xl bg-card px-5 pb-5 pt-10 text-card-foreground shadow-xl"
      >
        <span className="absolute -top-8 left-1/2 flex h-16 w-16 -translate-x-1/2 items-center justify-center overflow-hidden rounded-full bg-card shadow-md">
          <img src="/logo.webp" alt="" className="h-12 w-12" />
        </span>
        <button type="button" aria-label={t("common.close")} className="absolute right-3 top-3 text-muted-foreground" onClick={onDismiss}>
          ✕
        </button>
        <p className="text-xs text-muted-foreground">{t("todo.reminder.card-kicker")}</p>
        <p className="mt-1 line-clamp-3 text-base font-semibold" data-testid="todo-reminder-text">
          {item.text}
        </p>
        <p className="mt-1 text-xs text-muted-foreground">
          {t("todo.reminder.card-when", { year, month: String(Number(month)), day: String(Number(day)), time })}
        </p>
        <div className="mt-4 flex gap-2">
          <button ref={primary} type="button" data-testid="todo-reminder-complete" className="flex-1 rounded-full bg-primary py-2 text-sm text-primary-foreground" onClick={onComplete}>
            {t("todo.reminder.complete")}
          </button>
          <button type="button" data-testid="todo-reminder-snooze" className="flex-1 rounded-full border border-border py-2 text-sm" onClick={onSnooze}>
            {t("todo.reminder.snooze")}
          </button>
        </div>
      </div>
    </div>
  );
}
