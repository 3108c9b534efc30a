// The task detail's side of reminders: the one-time permission question when a reminder is set in the
// future, and the hint when the system refuses notifications.

import { useTranslation } from "react-i18next";
import { openReminderSettings, requestReminderPermissionOnce } from "./bridge";
import { reminderTimeMs } from "./schedule";
import { useReminderPermission } from "./useTodoReminders";

/** Asks once for notification permission when the reminder lies after now. */
export function askPermissionForReminder(reminder: string, now = Date.now()): boolean {
  const at = reminderTimeMs(reminder);
  if (at === null || at <= now) return false;
  void requestReminderPermissionOnce();
  return true;
}

export function ReminderPermissionHint() {
  const { t } = useTranslation();
  const permission = useReminderPermission();
  if (permission !== "denied") return null;
  return (
    <p className="px-2 pb-2 text-xs text-muted-foreground" data-testid="todo-reminder-permission-hint">
      {t("todo.reminder.permission-hint")}{" "}
      <button type="button" className="text-primary underline" onClick={() => void openReminderSettings()}>
        {t("todo.reminder.open-settings")}
      </button>
    </p>
  );
}
