// The narrow layout's capture sheet: title and note, with date, reminder time and priority buttons whose
// unset values come from the title's phrases, and "organize", which moves those phrases into the fields.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Priority } from "../../tasks";
import { toast } from "../../frame/toast";
import { captureDateLabel, type CaptureDraft } from "../phrases";
import { organizeSheet, sheetDraft, SHEET_NOTE_MAX, SHEET_TITLE_MAX, type SheetChoices } from "../captureSheet";
import { DatePickerDialog } from "../ui/DatePicker";
import { BottomSheet } from "./NarrowMenus";
import { PRIORITY_COLOR } from "./TodoRow";

export interface SheetState {
  title: string;
  note: string;
  choices: SheetChoices;
}

export const EMPTY_SHEET: SheetState = { title: "", note: "", choices: {} };

const PRIORITIES: Priority[] = ["high", "medium", "low", "lowest"];

export function CaptureSheet(props: {
  now: Date;
  /** The day selected in the calendar: an undated task goes on it. */
  selectedDay: string | null;
  state: SheetState;
  onState(state: SheetState): void;
  /** Saves the task; true when it was saved (the sheet then empties and closes). */
  onSend(draft: CaptureDraft): Promise<boolean>;
  onClose(): void;
}) {
  const { t } = useTranslation();
  const { now, state } = props;
  const [picking, setPicking] = useState(false);
  const [sending, setSending] = useState(false);
  const draft = sheetDraft(state.title, state.note, state.choices, now, props.selectedDay);
  const canSend = !!draft?.title.trim() && !sending;
  const time = draft?.reminder ? draft.reminder.slice(11) : "";
  const choose = (patch: SheetChoices) => props.onState({ ...state, choices: { ...state.choices, ...patch } });

  const send = async () => {
    if (!draft || !canSend) return;
    setSending(true);
    try {
      if (await props.onSend(draft)) {
        props.onState(EMPTY_SHEET);
        props.onClose();
      }
    } finally {
      setSending(false);
    }
  };

  const organize = () => {
    const o = organizeSheet(state.title, state.choices, now);
    if (o.changed) props.onState({ ...state, title: o.title, choices: o.choices });
    toast(t(o.changed ? "todo.composer.organized" : "todo.composer.organized-none"));
  };

  const chip = "flex items-center gap-1 rounded-full bg-muted px-3 py-1 text-xs";
  return (
    <BottomSheet label={t("todo.composer.placeholder")} testId="todo-capture-sheet" onClose={props.onClose}>
      <input
        autoFocus
        data-testid="todo-sheet-title"
        className="w-full bg-transparent py-2 text-base outline-none"
        maxLength={SHEET_TITLE_MAX}
        placeholder={t("todo.composer.placeholder")}
        value={state.title}
        onChange={(e) => props.onState({ ...state, title: e.target.value })}
        onKeyDown={(e) => {
          if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
          e.preventDefault();
          void send();
        }}
      />
      <textarea
        data-testid="todo-sheet-note"
        className="min-h-[3rem] w-full resize-none bg-transparent py-1 text-sm text-muted-foreground outline-none"
        maxLength={SHEET_NOTE_MAX}
        placeholder={t("todo.composer.note-placeholder")}
        value={state.note}
        onChange={(e) => props.onState({ ...state, note: e.target.value })}
      />
      <div className="mt-2 flex flex-wrap items-center gap-2">
        <button type="button" className={chip} data-testid="todo-sheet-date" aria-label={t("todo.capture.menu-date")} onClick={() => setPicking(true)}>
          <span aria-hidden>📅</span>
          {captureDateLabel(draft?.scheduled, null, now, (k) => t(k))}
        </button>
        <label className={chip}>
          <span aria-hidden>⏰</span>
          <span className="sr-only">{t("todo.detail.reminder")}</span>
          <input
            type="time"
            data-testid="todo-sheet-time"
            aria-label={t("todo.detail.reminder")}
            className="bg-transparent outline-none"
            value={time}
            onChange={(e) => choose({ time: e.target.value })}
          />
        </label>
        <label className={chip}>
          <span aria-hidden style={draft?.priority ? { color: PRIORITY_COLOR[draft.priority] } : undefined}>
            ⚑
          </span>
          <select
            data-testid="todo-sheet-priority"
            aria-label={t("todo.capture.menu-priority")}
            className="bg-transparent outline-none"
            value={draft?.priority ?? ""}
            onChange={(e) => choose({ priority: (e.target.value || null) as Priority | null })}
          >
            <option value="">{t("todo.detail.priority-none")}</option>
            {PRIORITIES.map((p, i) => (
              <option key={p} value={p}>
                {["I", "II", "III", "IV"][i]} {t(`todo.quadrant.q${i + 1}`)}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className={chip} data-testid="todo-sheet-organize" onClick={organize}>
          {t("todo.composer.organize")}
        </button>
        <span className="flex-1" />
        <button
          type="button"
          data-testid="todo-sheet-send"
          disabled={!canSend}
          className="rounded-full bg-primary px-4 py-1.5 text-sm text-primary-foreground disabled:opacity-40"
          onClick={() => void send()}
        >
          {t("todo.composer.send")}
        </button>
      </div>
      <DatePickerDialog
        open={picking}
        onClose={() => setPicking(false)}
        taskText={draft?.title ?? ""}
        fields={["scheduled"]}
        values={{ scheduled: draft?.scheduled ?? null }}
        withTime={false}
        now={now}
        onConfirm={(c) => c.scheduled !== undefined && choose({ scheduled: c.scheduled ?? "" })}
      />
    </BottomSheet>
  );
}
