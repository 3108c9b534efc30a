// Scrolling wheels: a list that snaps to its items with the chosen one in the middle, and the repeat end
// date picked on three of them.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../../frame/layout/Dialog";
import { daysInMonth, formatYmd, indexAtOffset, nearestEnabled, untilStart, untilYears, WHEEL_SIZES, withPart } from "./wheels";

export interface WheelPickerProps {
  items: readonly string[];
  value: string;
  onSelect(value: string): void;
  label: string;
  disabled?: boolean;
  itemDisabled?: (value: string) => boolean;
  variant?: "row" | "capsule";
  testId?: string;
}

const SETTLE_MS = 120;

export function WheelPicker(props: WheelPickerProps) {
  const { item, view } = WHEEL_SIZES[props.variant ?? "row"];
  const list = useRef<HTMLDivElement>(null);
  const settle = useRef<number | undefined>(undefined);
  const index = props.items.indexOf(props.value);
  const pad = (view - item) / 2;
  const off = (i: number) => !!props.itemDisabled?.(props.items[i]);

  // the chosen item is kept in the middle
  useEffect(() => {
    const el = list.current;
    if (el && index >= 0 && Math.abs(el.scrollTop - index * item) > 1) el.scrollTop = index * item;
  }, [index, item]);
  useEffect(() => () => window.clearTimeout(settle.current), []);

  const choose = (i: number) => {
    const target = nearestEnabled(i, props.items.length, off);
    if (target < 0) return;
    list.current?.scrollTo({ top: target * item });
    if (props.items[target] !== props.value) props.onSelect(props.items[target]);
  };

  return (
    <div
      ref={list}
      role="listbox"
      aria-label={props.label}
      aria-disabled={props.disabled || undefined}
      data-testid={props.testId}
      tabIndex={props.disabled ? -1 : 0}
      className={`relative overflow-y-auto overscroll-contain [scrollbar-width:none] ${props.disabled ? "pointer-events-none opacity-40" : ""}`}
      style={{ height: view, scrollSnapType: "y mandatory", paddingTop: pad, paddingBottom: pad }}
      onScroll={() => {
        window.clearTimeout(settle.current);
        settle.current = window.setTimeout(() => {
          if (list.current) choose(indexAtOffset(list.current.scrollTop, item, props.items.length));
        }, SETTLE_MS);
      }}
      onKeyDown={(e) => {
        if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
        e.preventDefault();
        const step = e.key === "ArrowDown" ? 1 : -1;
        for (let i = index + step; i >= 0 && i < props.items.length; i += step) {
          if (!off(i)) return choose(i);
        }
      }}
    >
      {props.items.map((v, i) => (
        <div
          key={v}
          role="option"
          aria-selected={i === index}
          aria-disabled={off(i) || undefined}
          data-value={v}
          onClick={() => !off(i) && choose(i)}
          className={`flex cursor-default items-center justify-center text-sm ${i === index ? "font-semibold text-foreground" : "text-muted-foreground"} ${off(i) ? "opacity-30" : ""}`}
          style={{ height: item, scrollSnapAlign: "center" }}
        >
          {v}
        </div>
      ))}
    </div>
  );
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The end date of a repeat on year, month and day wheels; a switch turns the end date off. */
export function RepeatUntilPicker(props: { open: boolean; value: string; defaultDate: string; now: Date; onSave(value: string): void; onClose(): void }) {
  const { t } = useTranslation();
  const [date, setDate] = useState(() => untilStart(props.value, props.defaultDate, props.now));
  const [on, setOn] = useState(true);
  // each open starts again from the task's values
  useEffect(() => {
    if (!props.open) return;
    setDate(untilStart(props.value, props.defaultDate, props.now));
    setOn(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.open]);
  const years = untilYears(props.now.getFullYear(), date.year).map(String);
  const months = Array.from({ length: 12 }, (_, i) => pad2(i + 1));
  const days = Array.from({ length: daysInMonth(date.year, date.month) }, (_, i) => pad2(i + 1));
  return (
    <Dialog open={props.open} onClose={props.onClose} width={320} closeOnEscape testId="todo-repeat-until">
      <div className="p-4 text-sm">
        <div className="mb-3 flex items-center justify-between">
          <h2 className="font-semibold">{t("todo.detail.repeat-until-title")}</h2>
          <button type="button" role="switch" aria-checked={on} aria-label={t("todo.detail.repeat-until")} data-testid="todo-repeat-until-switch" onClick={() => setOn((v) => !v)} className={`h-5 w-9 rounded-full p-0.5 ${on ? "bg-primary" : "bg-muted"}`}>
            <span className={`block h-4 w-4 rounded-full bg-background transition-transform ${on ? "translate-x-4" : ""}`} />
          </button>
        </div>
        <div className="grid grid-cols-3 gap-2">
          <WheelPicker variant="capsule" testId="todo-wheel-year" label={t("todo.narrow.year")} disabled={!on} items={years} value={String(date.year)} onSelect={(v) => setDate((d) => withPart(d, { year: Number(v) }))} />
          <WheelPicker variant="capsule" testId="todo-wheel-month" label={t("todo.narrow.month")} disabled={!on} items={months} value={pad2(date.month)} onSelect={(v) => setDate((d) => withPart(d, { month: Number(v) }))} />
          <WheelPicker variant="capsule" testId="todo-wheel-day" label={t("todo.narrow.day")} disabled={!on} items={days} value={pad2(date.day)} onSelect={(v) => setDate((d) => withPart(d, { day: Number(v) }))} />
        </div>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          <button
            type="button"
            data-testid="todo-repeat-until-save"
            className="rounded bg-primary px-3 py-1 text-primary-foreground"
            onClick={() => {
              props.onSave(on ? formatYmd(date) : "");
              props.onClose();
            }}
          >
            {t("common.confirm")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
