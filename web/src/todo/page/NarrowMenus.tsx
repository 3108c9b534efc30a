// The narrow layout's preferences menu, its bottom sheets and the syntax help card.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { KeyMenu } from "./KeyMenu";

/** Samples of the task syntax and the keys of their explanations, in the card's order. */
export const SYNTAX_SAMPLES: ReadonlyArray<[string, string]> = [
  ["- [ ] 事情", "todo.syntax.task"],
  ["@明天", "todo.syntax.at-date"],
  ["📅 2026-09-05", "todo.syntax.due"],
  ["@开始明天", "todo.syntax.start"],
  ["@计划周五", "todo.syntax.scheduled"],
  ["⏰ 2026-09-05 15:00", "todo.syntax.reminder"],
  ["🔁 every week", "todo.syntax.repeat"],
  ["⏫ 🔼 🔽 ⏬", "todo.syntax.priority"],
  ["✅ 2026-08-31", "todo.syntax.done"],
  ["- [x] … ❌ 日期", "todo.syntax.cancelled"],
];

/** A sheet rising from the bottom of the window over a dimmed page; a press on the dimmed part closes it. */
/** A sheet without a title names itself to assistive technology by its label. */
export function BottomSheet(props: { title?: string; label?: string; testId?: string; onClose(): void; children: ReactNode }) {
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(props.onClose);
  close.current = props.onClose;
  const onClose = () => close.current();
  useEffect(() => {
    panel.current?.focus();
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close.current();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return createPortal(
    <div className="fixed inset-0 z-50 flex flex-col justify-end" style={{ background: "var(--overlay-backdrop)" }} onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={props.title ?? props.label}
        tabIndex={-1}
        data-testid={props.testId}
        className="max-h-[80vh] overflow-y-auto rounded-t-2xl bg-popover px-4 pb-6 pt-2 text-popover-foreground outline-none"
      >
        <div className="mx-auto mb-2 h-1.5 w-10 rounded-full bg-muted" />
        {props.title && <h2 className="mb-2 text-sm font-semibold">{props.title}</h2>}
        {props.children}
      </div>
    </div>,
    document.body,
  );
}

export function SyntaxHelp(props: { onClose(): void }) {
  const { t } = useTranslation();
  return (
    <BottomSheet title={t("todo.syntax.title")} testId="todo-syntax" onClose={props.onClose}>
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-2 text-sm">
        {SYNTAX_SAMPLES.map(([sample, key]) => (
          <div key={key} className="contents">
            <dt>
              <code className="whitespace-nowrap rounded bg-muted px-1">{sample}</code>
            </dt>
            <dd className="text-muted-foreground">{t(key)}</dd>
          </div>
        ))}
      </dl>
      <p className="mt-3 text-xs text-muted-foreground">{t("todo.syntax.footer")}</p>
    </BottomSheet>
  );
}

export type PrefsEntry = "lists" | "smart-lists" | "stats" | "syntax";

/** The narrow top bar's menu: two switches and the entries to the sheets and the statistics. */
export function PrefsMenu(props: { monthView: boolean; lunar: boolean; onMonthView(on: boolean): void; onLunar(on: boolean): void; onEntry(entry: PrefsEntry): void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => menu.current && !menu.current.contains(e.target as Node) && setOpen(false);
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [open]);
  const item = "flex w-full items-center justify-between gap-4 px-3 py-2 text-left text-sm outline-none hover:bg-muted focus:bg-muted";
  const entry = (key: PrefsEntry, label: string) => (
    <button type="button" role="menuitem" className={item} data-testid={`todo-prefs-${key}`} onClick={() => (setOpen(false), props.onEntry(key))}>
      {label}
    </button>
  );
  const toggle = (on: boolean, label: string, testId: string, change: (on: boolean) => void) => (
    <button type="button" role="menuitemcheckbox" aria-checked={on} className={item} data-testid={testId} onClick={() => change(!on)}>
      <span>{label}</span>
      <span className={`h-4 w-7 rounded-full p-0.5 ${on ? "bg-primary" : "bg-muted"}`}>
        <span className={`block h-3 w-3 rounded-full bg-background transition-transform ${on ? "translate-x-3" : ""}`} />
      </span>
    </button>
  );
  return (
    <div ref={menu} className="relative">
      <button type="button" aria-label={t("todo.prefs.title")} aria-haspopup="menu" aria-expanded={open} data-testid="todo-prefs" onClick={() => setOpen((o) => !o)} className="px-2 text-lg">
        ⋯
      </button>
      {open && (
        <KeyMenu label={t("todo.prefs.title")} className="absolute right-0 top-full z-40 min-w-[200px] rounded-md border border-border bg-popover py-1 shadow" onClose={() => setOpen(false)}>
          {toggle(props.monthView, t("todo.prefs.month-view"), "todo-prefs-month-view", props.onMonthView)}
          {toggle(props.lunar, t("todo.prefs.lunar"), "todo-prefs-lunar", props.onLunar)}
          <div className="my-1 border-t border-border" />
          {entry("lists", t("todo.prefs.lists"))}
          {entry("smart-lists", t("todo.prefs.smart-lists"))}
          {entry("stats", t("todo.prefs.stats"))}
          {entry("syntax", t("todo.prefs.syntax"))}
        </KeyMenu>
      )}
    </div>
  );
}
