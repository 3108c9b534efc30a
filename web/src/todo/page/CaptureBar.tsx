// The capture bar of the wide layout: one line of text becomes a transient task.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { applyCaptureOverrides, captureDateLabel, parseDatePhrase, type CaptureDraft, type CaptureOverrides } from "../phrases";
import { DatePickerDialog } from "../ui/DatePicker";
import type { Priority } from "../../tasks";
import { PRIORITY_COLOR } from "./TodoRow";

export interface CaptureTarget {
  listUid?: string;
}

export function CaptureBar(props: {
  now: Date;
  defaultDate: string | null;
  activeListName?: string;
  lists: ReadonlyArray<{ uid: string; name: string }>;
  inputRef?: React.RefObject<HTMLInputElement | null>;
  onCapture(draft: CaptureDraft, listUid: string | undefined): Promise<boolean>;
}) {
  const { t } = useTranslation();
  const { now } = props;
  const [text, setText] = useState("");
  const [overrides, setOverrides] = useState<CaptureOverrides>({});
  const [menuOpen, setMenuOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const parsed = applyCaptureOverrides(text, overrides, now);
  const parsedDate = parsed?.scheduled ?? (overrides.scheduled === "" ? "" : null);
  const effectiveDate = overrides.scheduled !== undefined ? overrides.scheduled || null : parsedDate || props.defaultDate;
  const time = parsed?.reminder ? parsed.reminder.slice(11) : "";
  const priority = parsed?.priority ?? null;
  const presets = ["今天", "明天", "后天"].map((w) => parseDatePhrase(w, now)!);
  const presetLabels = ["todo.date.today", "todo.date.tomorrow", "todo.capture.day-after"];

  const submit = async () => {
    if (!parsed || !parsed.title) return;
    const draft: CaptureDraft = { ...parsed };
    if (!draft.scheduled && !draft.reminder && overrides.scheduled === undefined && props.defaultDate) draft.scheduled = props.defaultDate;
    if (await props.onCapture(draft, overrides.listUid)) {
      setText("");
      setOverrides({});
    }
  };

  return (
    <div className="relative mx-4 mb-2 flex items-center gap-2 rounded-lg border border-border bg-background px-3 py-2" data-testid="todo-capture">
      <input
        ref={props.inputRef}
        data-testid="todo-capture-input"
        className="min-w-0 flex-1 bg-transparent text-sm outline-none"
        placeholder={t("todo.capture.placeholder", { list: props.activeListName ?? t("todo.lists.all") })}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) {
            e.preventDefault();
            void submit();
          }
        }}
      />
      <button
        type="button"
        data-testid="todo-capture-chip"
        className="flex shrink-0 items-center gap-1 rounded-md bg-muted px-2 py-1 text-xs"
        onClick={() => setMenuOpen((o) => !o)}
      >
        {priority && <span style={{ color: PRIORITY_COLOR[priority] }}>⚑</span>}
        <span aria-hidden>📅</span>
        <span>{captureDateLabel(effectiveDate, time, now, (k) => t(k))}</span>
      </button>
      {menuOpen && (
        <div role="menu" className="absolute right-2 top-full z-30 mt-1 w-64 rounded-lg border border-border bg-popover p-2 text-sm shadow-lg">
          <div className="mb-1 text-xs text-muted-foreground">{t("todo.capture.menu-date")}</div>
          <div className="mb-2 flex gap-1">
            {presets.map((d, i) => (
              <button
                key={d}
                type="button"
                aria-pressed={effectiveDate === d}
                className={`flex-1 rounded px-2 py-1 ${effectiveDate === d ? "bg-primary text-primary-foreground" : "bg-muted"}`}
                onClick={() => setOverrides((o) => ({ ...o, scheduled: d }))}
              >
                {t(presetLabels[i])}
              </button>
            ))}
          </div>
          <button type="button" className="block w-full rounded px-2 py-1 text-left hover:bg-muted" onClick={() => setPickerOpen(true)}>
            {t("todo.capture.choose-date")}
          </button>
          {effectiveDate && (
            <button type="button" className="block w-full rounded px-2 py-1 text-left hover:bg-muted" onClick={() => setOverrides((o) => ({ ...o, scheduled: "" }))}>
              {t("todo.capture.clear-date")}
            </button>
          )}
          <div className="mb-1 mt-2 text-xs text-muted-foreground">{t("todo.capture.menu-priority")}</div>
          {(["high", "medium", "low", "lowest"] as Priority[]).map((p, i) => (
            <button key={p} type="button" className="flex w-full items-center gap-2 rounded px-2 py-1 text-left hover:bg-muted" onClick={() => setOverrides((o) => ({ ...o, priority: p }))}>
              <span className="h-2 w-2 rounded-full" style={{ background: PRIORITY_COLOR[p] }} />
              <span>{["I", "II", "III", "IV"][i]}</span>
              <span>{t(`todo.quadrant.q${i + 1}`)}</span>
            </button>
          ))}
          <button type="button" className="block w-full rounded px-2 py-1 text-left hover:bg-muted" onClick={() => setOverrides((o) => ({ ...o, priority: null }))}>
            {t("todo.detail.priority-none")}
          </button>
          <div className="mb-1 mt-2 text-xs text-muted-foreground">
            {t("todo.capture.menu-list")} · {props.lists.find((l) => l.uid === overrides.listUid)?.name ?? props.activeListName ?? t("todo.capture.list-none")}
          </div>
          <button type="button" className="block w-full rounded px-2 py-1 text-left hover:bg-muted" onClick={() => setOverrides((o) => ({ ...o, listUid: "" }))}>
            {t("todo.capture.list-none")}
          </button>
          {props.lists.map((l) => (
            <button key={l.uid} type="button" className="block w-full rounded px-2 py-1 text-left hover:bg-muted" onClick={() => setOverrides((o) => ({ ...o, listUid: l.uid }))}>
              {l.name}
            </button>
          ))}
          <p className="mt-2 text-xs text-muted-foreground">{t("todo.capture.hint")}</p>
        </div>
      )}
      <DatePickerDialog
        open={pickerOpen}
        onClose={() => setPickerOpen(false)}
        taskText={parsed?.title ?? ""}
        fields={["scheduled"]}
        values={{ scheduled: effectiveDate }}
        withTime={false}
        now={now}
        onConfirm={(c) => setOverrides((o) => ({ ...o, scheduled: c.scheduled ?? "" }))}
      />
    </div>
  );
}
