// The narrow layout: a month calendar over the list of the "all" (or "day") view, swipe rows and a capture
// field at the bottom.

import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { ROUTES } from "../../frame/routes/constants";
import { addDays, calendarDayLabel, datePart, formatLocalDate, lunarDatesVersion, subscribeLunarDates } from "../../tasks";
import { groupOf, isOverdue, taskKey, type TodoItem } from "../items";
import { todoView } from "../views";
import { parseCaptureLine } from "../phrases";
import { useTodoData } from "../useTodoData";
import { useTodoLists, useTodoSmartLists } from "../services";
import { emptyFilter, filterActive, filterMatches, openCountForFilter, openCountInList, parseTodoFilter, sameFilter } from "../filter";
import { monthCells } from "../ui/datePicker";
import { SwipeableRow } from "../ui/SwipeableRow";
import { useTodoActions } from "./useTodoActions";
import { TodoRow, type RowHandlers } from "./TodoRow";
import { todoPlugins } from "./timerSlot";
import { useTaskTimer } from "../timer/useTaskTimer";
import "../timer/install";
import "../reminders/install";
import { listColor } from "./listStyle";
import { BottomSheet, PrefsMenu, SyntaxHelp, type PrefsEntry } from "./NarrowMenus";
import { useUrlState } from "./useUrlState";
import { useCaptureTask } from "./useCaptureTask";
import { CaptureSheet, EMPTY_SHEET, type SheetState } from "./CaptureSheet";
import { TaskDetail } from "./TaskDetail";

export interface DayStats {
  count: number;
  done: number;
  overdue: boolean;
}

/** Per date: open and completed tasks falling on it, and whether an open one is overdue there. */
export function dayStats(items: readonly TodoItem[], today: string): Map<string, DayStats> {
  const out = new Map<string, DayStats>();
  for (const item of items) {
    if (item.checked && item.cancelled) continue;
    const dates = new Set([item.due, item.scheduled, item.start].filter((v): v is string => !!v).map(datePart));
    if (item.checked && item.done) dates.add(datePart(item.done));
    for (const d of dates) {
      const s = out.get(d) ?? { count: 0, done: 0, overdue: false };
      if (item.checked) s.done++;
      else {
        s.count++;
        if (item.due && datePart(item.due) === d && d < today) s.overdue = true;
      }
      out.set(d, s);
    }
  }
  return out;
}

const LUNAR_KEY = "memos-todo-lunar-enabled";

export function NarrowTodo({ now }: { now: Date }) {
  const { t } = useTranslation();
  const today = formatLocalDate(now);
  const [selected, setSelected] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [composer, setComposer] = useState<SheetState>(EMPTY_SHEET);
  const [composerOpen, setComposerOpen] = useState(false);
  const [detail, setDetail] = useState<{ key: string; snapshot: TodoItem } | null>(null);
  const [lunar, setLunarState] = useState(() => localStorage.getItem(LUNAR_KEY) !== "0");
  // Lunar labels of years outside the built-in table appear once the lunar library has loaded.
  useSyncExternalStore(subscribeLunarDates, lunarDatesVersion);
  const setLunar = (on: boolean) => {
    localStorage.setItem(LUNAR_KEY, on ? "1" : "0");
    setLunarState(on);
  };
  const [sheet, setSheet] = useState<Exclude<PrefsEntry, "stats"> | null>(null);
  const navigate = useNavigate();
  const [url, setUrl] = useUrlState();
  const filter = url.filter;
  const smart = useTodoSmartLists();
  const anchor = selected ?? today;
  const data = useTodoData(now, new Date(`${anchor.slice(0, 7)}-01T00:00`));
  const lists = useTodoLists();
  const captureTask = useCaptureTask();
  const [live, setLive] = useState("");
  const actions = useTodoActions((uid) => lists.data?.find((l) => l.uid === uid)?.name, setLive, () => new Date());
  const stats = useMemo(() => dayStats(data.items, today), [data.items, today]);
  const shown = useMemo(() => (filterActive(filter) ? data.items.filter((i) => filterMatches(i, filter, now)) : data.items), [data.items, filter, now]);
  const view = useMemo(() => todoView({ view: selected ? "day" : "all", day: selected, items: shown, now, tier: "narrow" }), [shown, now, selected]);
  const [y, m] = anchor.split("-").map(Number);
  const cells = expanded ? monthCells(y, m) : weekAround(anchor);
  const { startTimer, RunBar, RunBadge, Reminders } = todoPlugins();
  const timer = useTaskTimer(data.items, !data.loading && !data.isError);
  // the swipe's start: open tasks of today that are not already timed
  const canStart = (item: TodoItem) =>
    !item.checked && timer.session?.taskKey !== taskKey(item) && (selected === today || (!selected && groupOf(item, now) === "today" && !isOverdue(item.due, now)));

  const handlers: RowHandlers = {
    onSelect: (item) => setDetail({ key: taskKey(item), snapshot: item }),
    onToggle: (item) => void (item.checked ? actions.uncheck(item) : actions.complete(item)),
    onSubtask: (item, i) => void actions.toggleSubtask(item, i),
    onMenu: () => undefined,
  };

  // the page event opens the sheet; an undated draft then goes on the selected day
  const openState = useRef({ selected, composer, now });
  openState.current = { selected, composer, now };
  useEffect(() => {
    const open = () => {
      const { selected: day, composer: c, now: n } = openState.current;
      if (day && c.choices.scheduled === undefined && !parseCaptureLine(c.title, n)?.scheduled) setComposer({ ...c, choices: { ...c.choices, scheduled: day } });
      setComposerOpen(true);
    };
    window.addEventListener("open-todo-composer", open);
    return () => window.removeEventListener("open-todo-composer", open);
  }, []);

  // the task of the detail sheet, found again in every new item list
  const detailItem = detail ? data.items.find((i) => taskKey(i) === detail.key) ?? null : null;

  const row = (item: TodoItem) => (
    <SwipeableRow
      key={taskKey(item)}
      onComplete={item.checked ? undefined : () => void actions.complete(item)}
      onDelete={() => void actions.deleteTask(item)}
      onCreateNote={item.transientId ? () => void actions.createNoteFromTask(item) : undefined}
      onStart={startTimer && canStart(item) ? () => startTimer(item, item.listUid ? lists.data?.find((l) => l.uid === item.listUid)?.name : undefined) : undefined}
    >
      <TodoRow item={item} now={now} selectMode={false} picked={false} active={false} handlers={handlers} />
      {RunBadge && <RunBadge item={item} />}
    </SwipeableRow>
  );

  return (
    <div className="flex h-screen flex-col" data-testid="todo-page-narrow">
      <header className="flex items-center gap-2 px-4 py-2">
        <span className="flex-1 font-semibold">{anchor.slice(0, 7).replace("-", ".")}</span>
        {selected && (
          <button type="button" className="text-sm text-primary" onClick={() => setSelected(null)}>
            {t("todo.group.today")}
          </button>
        )}
        <PrefsMenu
          monthView={expanded}
          lunar={lunar}
          onMonthView={setExpanded}
          onLunar={setLunar}
          onEntry={(entry) => (entry === "stats" ? navigate(ROUTES.TODO_STATS) : setSheet(entry))}
        />
      </header>
      <div className="grid grid-cols-7 gap-y-2 px-2 text-center" data-testid="todo-month">
        {cells.map((d) => {
          const s = stats.get(d);
          const label = lunar ? calendarDayLabel(d)?.text : undefined;
          const isSel = d === selected;
          const isToday = d === today && !selected;
          const aria = [d, label, s?.overdue && t("todo.calendar-day-overdue"), s?.count && t("todo.calendar-day-count", { count: s.count }), s?.done && t("todo.calendar-day-done", { count: s.done })]
            .filter(Boolean)
            .join(" · ");
          return (
            <button
              key={d}
              type="button"
              aria-label={aria}
              data-date={d}
              onClick={() => setSelected(isSel || d === today ? null : d)}
              className={`mx-auto flex w-10 flex-col items-center rounded-lg ${lunar ? "h-12" : "h-9"} ${isSel || isToday ? "bg-primary text-primary-foreground" : ""}`}
            >
              <span className="text-sm">{Number(d.slice(8))}</span>
              {label && <span className="text-[10px] opacity-70">{label}</span>}
              <span
                className="mt-0.5 h-1 w-1 rounded-full"
                style={s ? (s.overdue ? { background: "var(--todo-overdue)" } : s.count ? { background: "var(--primary)" } : { border: "1px solid var(--primary)" }) : undefined}
              />
            </button>
          );
        })}
      </div>
      <button type="button" className="mx-auto my-1 h-1.5 w-10 rounded-full bg-muted" aria-label={t(expanded ? "todo.calendar-collapse" : "todo.calendar-expand")} onClick={() => setExpanded((e) => !e)} />
      <div className="min-h-0 flex-1 overflow-y-auto" onScroll={() => expanded && setExpanded(false)} data-testid="todo-list">
        {view.groups.map((g) => (
          <section key={g.key} data-testid={`todo-group-${g.key}`}>
            <h2 className="px-4 py-1 text-xs text-muted-foreground">
              {g.titleKey ? t(g.titleKey) : g.titleDate} {g.count}
            </h2>
            {g.items.map(row)}
            {g.doneItems.map(row)}
          </section>
        ))}
        {view.doneTail && view.doneTail.total > 0 && (
          <section>
            <h2 className="px-4 py-1 text-xs text-muted-foreground">{t("todo.group.done")}</h2>
            {view.doneTail.items.map(row)}
          </section>
        )}
      </div>
      {RunBar && <RunBar items={data.items} complete={(item) => void actions.complete(item)} />}
      {Reminders && <Reminders items={data.items} loading={data.loading} isError={data.isError} lists={lists.data} actions={actions} select={() => undefined} />}
      <button
        type="button"
        data-testid="todo-open-composer"
        className="flex items-center gap-2 border-t border-border px-4 py-3 text-left text-sm text-muted-foreground"
        onClick={() => window.dispatchEvent(new Event("open-todo-composer"))}
      >
        <span aria-hidden className="text-primary">
          +
        </span>
        {composer.title || t("todo.composer.placeholder")}
      </button>
      {detail && (
        <BottomSheet label={detail.snapshot.text} testId="todo-detail-sheet" onClose={() => setDetail(null)}>
          <TaskDetail
            key={detail.key}
            variant="sheet"
            item={detailItem ?? detail.snapshot}
            stale={!detailItem}
            now={now}
            lists={lists.data ?? []}
            actions={actions}
            onDone={() => setDetail(null)}
          />
        </BottomSheet>
      )}
      {composerOpen && (
        <CaptureSheet
          now={now}
          selectedDay={selected}
          state={composer}
          onState={setComposer}
          onSend={(draft) => captureTask(draft, filter.lists[0] ?? "")}
          onClose={() => setComposerOpen(false)}
        />
      )}
      <div aria-live="polite" className="sr-only">
        {live}
      </div>
      {sheet === "syntax" && <SyntaxHelp onClose={() => setSheet(null)} />}
      {sheet === "lists" && (
        <BottomSheet title={t("todo.lists.title")} testId="todo-lists-sheet" onClose={() => setSheet(null)}>
          <ul className="text-sm">
            <SheetRow label={t("todo.lists.all")} count={openCountInList(data.items, null)} active={!filterActive(filter)} onChoose={() => (setUrl({ filter: emptyFilter() }), setSheet(null))} />
            {(lists.data ?? []).map((l) => (
              <SheetRow
                key={l.uid}
                label={l.name}
                color={listColor(l.color)}
                count={openCountInList(data.items, l.uid)}
                active={filter.lists[0] === l.uid}
                onChoose={() => (setUrl({ filter: { ...emptyFilter(), lists: [l.uid] } }), setSheet(null))}
              />
            ))}
          </ul>
          {lists.data?.length === 0 && <p className="py-2 text-sm text-muted-foreground">{t("todo.lists.empty")}</p>}
        </BottomSheet>
      )}
      {sheet === "smart-lists" && (
        <BottomSheet title={t("todo.smart-list.title")} testId="todo-smart-sheet" onClose={() => setSheet(null)}>
          <ul className="text-sm">
            {(smart.data ?? []).map((s) => {
              const active = sameFilter(s, filter);
              return (
                <SheetRow
                  key={s.uid}
                  label={s.name}
                  count={openCountForFilter(data.items, parseTodoFilter(s.filter), now)}
                  active={active}
                  onChoose={() => (setUrl({ filter: active ? emptyFilter() : parseTodoFilter(s.filter) }), setSheet(null))}
                />
              );
            })}
          </ul>
        </BottomSheet>
      )}
    </div>
  );
}

function SheetRow(props: { label: string; count: number; active: boolean; color?: string; onChoose(): void }) {
  return (
    <li>
      <button type="button" aria-current={props.active || undefined} onClick={props.onChoose} className={`flex w-full items-center gap-2 rounded-md px-2 py-2 text-left ${props.active ? "bg-muted font-medium" : ""}`}>
        {props.color && <span className="h-2.5 w-2.5 rounded-sm" style={{ background: props.color }} />}
        <span className="flex-1 truncate">{props.label}</span>
        <span className="text-xs text-muted-foreground">{props.count}</span>
      </button>
    </li>
  );
}

/** Sunday to Saturday of the week holding the day. */
function weekAround(day: string): string[] {
  const dow = new Date(`${day}T12:00`).getDay();
  return Array.from({ length: 7 }, (_, i) => addDays(day, i - dow));
}
