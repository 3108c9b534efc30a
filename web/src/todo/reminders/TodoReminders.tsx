// The todo page's reminder host: the shown set, the one card, the plugin's fired and tapped events, the
// page's own due check, the "reminder" address parameter, and the card's actions.

import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router";
import { toast } from "../../frame/toast";
import { setTaskReminder } from "../../tasks";
import { taskKey, type TodoItem } from "../items";
import type { TodoActions } from "../actions";
import { consumeReminderTap } from "./bridge";
import { ReminderCard } from "./ReminderCard";
import { parseReminderParam, shownKey, snoozeReminder, type ReminderEvent } from "./schedule";
import { ShownReminders } from "./cards";
import { useTodoReminders } from "./useTodoReminders";

export const DUE_CHECK_MS = 30_000;

export interface TodoRemindersProps {
  items: readonly TodoItem[];
  loading: boolean;
  isError: boolean;
  lists: readonly { uid: string; name: string }[] | undefined;
  actions: Pick<TodoActions, "complete" | "updateTransient" | "writeTask">;
  /** Selects a task (opening its detail). */
  select(key: string): void;
}

export function TodoReminders({ items, loading, isError, lists, actions, select }: TodoRemindersProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const shown = useRef(new ShownReminders());
  const [card, setCardState] = useState<{ key: string; item: TodoItem } | null>(null);
  // read by the due check in the same commit as the address parameter's card
  const cardOpen = useRef(false);
  const setCard = useCallback((next: { key: string; item: TodoItem } | null) => {
    cardOpen.current = next !== null;
    setCardState(next);
  }, []);
  const [tapped, setTapped] = useState<string | null>(() => consumeReminderTap());
  const latest = useRef({ items, location, select });
  latest.current = { items, location, select };
  const ready = !loading && !isError;

  const onFired = useCallback((event: ReminderEvent) => {
    const item = shown.current.fired(event, latest.current.items);
    if (item) setCard({ key: shownKey(item), item });
  }, [setCard]);
  const onTapped = useCallback(
    (event: ReminderEvent) => {
      setTapped(event.taskKey);
      if (latest.current.location.pathname !== "/todo") navigate("/todo");
    },
    [navigate],
  );

  const { nativeScheduled } = useTodoReminders({ items, loading, isError, lists, bodyFallback: t("todo.notification.body-fallback"), onFired, onTapped });

  // a tapped notification selects its task once the items are there
  useEffect(() => {
    if (!tapped || !ready) return;
    setTapped(null);
    if (items.some((i) => taskKey(i) === tapped)) latest.current.select(tapped);
  }, [tapped, ready, items]);

  // «?reminder=<memo uid>:<task index>» opens that task's card once
  const paramDone = useRef(false);
  useEffect(() => {
    if (paramDone.current || !ready) return;
    paramDone.current = true;
    const params = new URLSearchParams(location.search);
    const raw = params.get("reminder");
    if (raw === null) return;
    const target = parseReminderParam(raw);
    const item = target && items.find((i) => !i.transientId && i.memoUid === target.memoUid && i.taskIndex === target.taskIndex);
    if (item) setCard({ key: shownKey(item), item });
    params.delete("reminder");
    const search = params.toString();
    navigate({ pathname: location.pathname, search: search ? `?${search}` : "", hash: location.hash }, { replace: true });
  }, [ready, items, location, navigate, setCard]);

  // the page's own check, while no system timer will show the reminder
  const open = card !== null;
  useEffect(() => {
    if (nativeScheduled || !ready || open) return;
    const check = () => {
      if (cardOpen.current) return;
      const due = shown.current.due(latest.current.items, Date.now());
      if (due) setCard({ key: shownKey(due), item: due });
    };
    check();
    const id = window.setInterval(check, DUE_CHECK_MS);
    return () => window.clearInterval(id);
  }, [nativeScheduled, ready, open, items, setCard]);

  if (!card) return null;
  // act on the task as it stands now, not as it was when the card opened
  const current = () => latest.current.items.find((i) => taskKey(i) === taskKey(card.item)) ?? card.item;
  return (
    <ReminderCard
      key={card.key}
      item={card.item}
      onDismiss={() => setCard(null)}
      onComplete={() => {
        setCard(null);
        void actions.complete(current());
      }}
      onSnooze={() => {
        setCard(null);
        const item = current();
        if (!item.reminder) return;
        const next = snoozeReminder(item.reminder, Date.now());
        const written = item.transientId
          ? actions.updateTransient(item, { reminder: next })
          : actions.writeTask(item, setTaskReminder(item.sourceContent, item.taskIndex, next));
        void written.then((ok) => ok && toast(t("todo.reminder.snooze-toast")));
      }}
    />
  );
}
