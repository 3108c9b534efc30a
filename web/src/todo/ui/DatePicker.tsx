// The month grid and the date picker dialog for a task's start, planned and due dates.

import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../../frame/layout/Dialog";
import { formatLocalDate } from "../../tasks";
import {
  changedFields,
  clampTime,
  dayAllowed,
  fieldValue,
  monthCells,
  pickDay,
  proposedTime,
  timeLimits,
  type DateChangesOut,
  type FieldValue,
  type PickerField,
  type PickerValues,
} from "./datePicker";

export interface MonthCalendarProps {
  now: Date;
  value?: string | null;
  onPick: (date: string) => void;
  min?: string;
  max?: string;
  years?: boolean;
  isDisabled?: (date: string) => boolean;
}

export function MonthCalendar({ now, value, onPick, min, max, years, isDisabled }: MonthCalendarProps) {
  const { t, i18n } = useTranslation();
  const start = value || formatLocalDate(now);
  const [shown, setShown] = useState(() => ({ y: Number(start.slice(0, 4)), m: Number(start.slice(5, 7)) }));
  useEffect(() => {
    if (value) setShown({ y: Number(value.slice(0, 4)), m: Number(value.slice(5, 7)) });
  }, [value]);
  const move = (months: number) =>
    setShown((s) => {
      const i = s.y * 12 + (s.m - 1) + months;
      return { y: Math.floor(i / 12), m: (i % 12) + 1 };
    });
  const cells = useMemo(() => monthCells(shown.y, shown.m), [shown]);
  const today = formatLocalDate(now);
  const title = new Intl.DateTimeFormat(i18n.language, { year: "numeric", month: "long" }).format(new Date(shown.y, shown.m - 1, 1));
  const weekdays = useMemo(() => {
    const f = new Intl.DateTimeFormat(i18n.language, { weekday: "narrow" });
    return Array.from({ length: 7 }, (_, i) => f.format(new Date(2026, 1, 1 + i))); // 2026-02-01 is a Sunday
  }, [i18n.language]);
  const monthKey = `${shown.y}-${String(shown.m).padStart(2, "0")}`;
  return (
    <div className="select-none" data-testid="month-calendar">
      <div className="mb-2 flex items-center justify-between">
        <div className="flex gap-1">
          {years && (
            <button type="button" className="px-2" aria-label={t("todo.calendar-prev-year")} onClick={() => move(-12)}>
              «
            </button>
          )}
          <button type="button" className="px-2" aria-label={t("todo.calendar-prev-month")} onClick={() => move(-1)}>
            ‹
          </button>
        </div>
        <span className="text-sm font-medium" data-testid="month-title">
          {title}
        </span>
        <div className="flex gap-1">
          <button type="button" className="px-2" aria-label={t("todo.calendar-next-month")} onClick={() => move(1)}>
            ›
          </button>
          {years && (
            <button type="button" className="px-2" aria-label={t("todo.calendar-next-year")} onClick={() => move(12)}>
              »
            </button>
          )}
        </div>
      </div>
      <div className="grid grid-cols-7 gap-1 text-center text-xs text-muted-foreground">
        {weekdays.map((w, i) => (
          <span key={i}>{w}</span>
        ))}
      </div>
      <div className="mt-1 grid grid-cols-7 gap-1 text-center text-sm">
        {cells.map((d) => {
          const disabled = (!!min && d < min) || (!!max && d > max) || !!isDisabled?.(d);
          const selected = d === value;
          const isToday = !value && d === today;
          return (
            <button
              key={d}
              type="button"
              data-date={d}
              disabled={disabled}
              aria-pressed={selected}
              onClick={() => onPick(d)}
              className={`h-8 rounded-md ${d.slice(0, 7) === monthKey ? "" : "text-muted-foreground/60"} ${selected ? "bg-primary text-primary-foreground" : isToday ? "bg-primary/10" : "hover:bg-muted"} disabled:opacity-30`}
            >
              {Number(d.slice(8))}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export interface DatePickerDialogProps {
  open: boolean;
  onClose: () => void;
  taskText: string;
  fields: PickerField[];
  initialField?: PickerField;
  values: PickerValues;
  withTime?: boolean;
  now: Date;
  onConfirm: (changes: DateChangesOut) => void;
}

const emptyValues = (): Record<PickerField, FieldValue> => ({ start: fieldValue(null), scheduled: fieldValue(null), due: fieldValue(null) });

export function DatePickerDialog(props: DatePickerDialogProps) {
  const { t } = useTranslation();
  const { open, fields, values, withTime = true, now } = props;
  const [tab, setTab] = useState<PickerField>(props.initialField ?? fields[0]);
  const [draft, setDraft] = useState(emptyValues);
  const [timeOpen, setTimeOpen] = useState(false);
  // every opening starts again from the given values
  useEffect(() => {
    if (!open) return;
    setTab(props.initialField && fields.includes(props.initialField) ? props.initialField : fields[0]);
    setDraft({ start: fieldValue(values.start), scheduled: fieldValue(values.scheduled), due: fieldValue(values.due) });
    setTimeOpen(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const current = draft[tab];
  const limits = timeLimits(tab, draft);
  const setTime = (time: string) => setDraft((d) => ({ ...d, [tab]: { ...d[tab], time } }));

  return (
    <Dialog open={open} onClose={props.onClose} width={340} closeOnEscape testId="todo-date-picker">
      <div className="p-4">
        <h2 className="sr-only">{t("todo.date.title")}</h2>
        <p className="mb-3 truncate text-sm text-muted-foreground">{props.taskText}</p>
        {fields.length > 1 && (
          <div role="tablist" className="mb-3 flex gap-1">
            {fields.map((f) => (
              <button
                key={f}
                role="tab"
                type="button"
                aria-selected={tab === f}
                onClick={() => setTab(f)}
                className={`flex-1 rounded-md px-2 py-1 text-sm ${tab === f ? "bg-primary text-primary-foreground" : "bg-muted"}`}
              >
                {t(`todo.detail.${f}`)}
                {draft[f].date && <span className="ml-1 text-xs opacity-80">{draft[f].date.slice(5)}</span>}
              </button>
            ))}
          </div>
        )}
        <MonthCalendar now={now} value={current.date || null} onPick={(d) => setDraft((v) => pickDay(tab, d, v))} isDisabled={(d) => !dayAllowed(tab, d, draft)} />
        {withTime && (
          <div className="mt-3">
            <button
              type="button"
              className="flex w-full justify-between rounded-md bg-muted px-3 py-2 text-sm"
              onClick={() => {
                if (!current.time) setTime(clampTime(proposedTime(new Date()), limits.min, limits.max));
                setTimeOpen((o) => !o);
              }}
            >
              <span>{t("todo.detail.time")}</span>
              <span data-testid="picker-time">{current.time || t("todo.date.time-none")}</span>
            </button>
            {timeOpen && (
              <div className="mt-2 flex items-center gap-2 text-sm">
                <label className="flex items-center gap-1">
                  <input type="checkbox" checked={!current.time} onChange={(e) => setTime(e.target.checked ? "" : clampTime(proposedTime(new Date()), limits.min, limits.max))} />
                  {t("todo.date.all-day")}
                </label>
                <input
                  type="time"
                  aria-label={t("todo.date.hour")}
                  value={current.time}
                  min={limits.min || undefined}
                  max={limits.max || undefined}
                  onChange={(e) => setTime(clampTime(e.target.value, limits.min, limits.max))}
                  className="rounded border border-border bg-background px-2 py-1"
                />
              </div>
            )}
          </div>
        )}
        <div className="mt-4 flex justify-end gap-2">
          {current.date && (
            <button type="button" className="px-3 py-1.5 text-sm" onClick={() => setDraft((d) => ({ ...d, [tab]: { date: "", time: "" } }))}>
              {t("common.clear")}
            </button>
          )}
          <button
            type="button"
            className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground"
            onClick={() => {
              const changes = changedFields(fields, values, draft);
              props.onClose();
              if (Object.keys(changes).length > 0) props.onConfirm(changes);
            }}
          >
            {t("common.confirm")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
