// The todo page ("/todo"): navigation panel in the side column, the list column (top bar, capture bar,
// grouped rows, select mode) and the detail column. Windows narrower than 768 px get the narrow layout.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import type { TodoList, TodoSmartList } from "@quorvale/proto";
import { useTodoSidebarSlot } from "../../frame/layout/contexts";
import { useMediaQuery } from "../../frame/hooks";
import { ROUTES } from "../../frame/routes/constants";
import { inShell } from "../../platform/bridge";
import { ownWindow } from "../../platform/windows";
import { formatLocalDate, setTaskChecked } from "../../tasks";
import { emptyFilter, filterActive, filterMatches, onlyListFilter, openCountInList, parseTodoFilter, sameFilter, type TodoFilter } from "../filter";
import { taskKey, type TodoItem } from "../items";
import { searchMatches } from "../search";
import { SORT_MODES, quickDate, sortItems, todoView, type QuickFilter, type SortMode, type TodoGroup } from "../views";
import type { CaptureDraft } from "../phrases";
import { useTodoData } from "../useTodoData";
import { useTodoLists, useTodoMutations, useTodoSmartLists } from "../services";
import { DatePickerDialog } from "../ui/DatePicker";
import { useTodoActions } from "./useTodoActions";
import { CaptureBar } from "./CaptureBar";
import { NavPanel } from "./NavPanel";
import { TodoRow, type RowHandlers } from "./TodoRow";
import { TaskDetail } from "./TaskDetail";
import { ConfirmDialog } from "./ConfirmDialog";
import { SmartListEditor } from "./SmartListEditor";
import { ListEditor } from "./ListEditor";
import { todoPlugins } from "./timerSlot";
import { NarrowTodo } from "./NarrowTodo";
import { useTaskTimer } from "../timer/useTaskTimer";
import "../timer/install";
import "../reminders/install";
import { useUrlState } from "./useUrlState";
import { useCaptureTask } from "./useCaptureTask";
import { RowMenu } from "./RowMenu";
import { KeyMenu } from "./KeyMenu";
import { toast } from "../../frame/toast";

/** Local midnight of today, replaced when the window comes back and the date has changed. */
export function useToday(): Date {
  const midnight = () => {
    const d = new Date();
    return new Date(d.getFullYear(), d.getMonth(), d.getDate());
  };
  const [now, setNow] = useState(midnight);
  useEffect(() => {
    const check = () => setNow((prev) => (formatLocalDate(prev) === formatLocalDate(new Date()) ? prev : midnight()));
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", check);
    return () => {
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", check);
    };
  }, []);
  return now;
}

export function useTodoTier(): "wide" | "narrow" {
  const narrowWidth = useMediaQuery("(max-width: 767px)");
  const noHover = useMediaQuery("(hover: none)");
  const tablet = useMediaQuery("(min-width: 600px) and (min-height: 600px)");
  return narrowWidth || (noHover && !tablet) ? "narrow" : "wide";
}

interface PendingThought {
  item: TodoItem;
  written: string;
  value: string;
}

export default function TodoPage() {
  const tier = useTodoTier();
  const now = useToday();
  if (tier === "narrow") return <NarrowTodo now={now} />;
  return <WideTodo now={now} />;
}

function WideTodo({ now }: { now: Date }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [url, setUrl] = useUrlState();
  const { filter, day } = url;
  const [quick, setQuick] = useState<QuickFilter | null>(null);
  const [sort, setSort] = useState<SortMode>("default");
  const [sortOpen, setSortOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [selectMode, setSelectMode] = useState(false);
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [selected, setSelected] = useState<{ key: string; snapshot: TodoItem } | null>(null);
  const [thought, setThought] = useState<PendingThought | null>(null);
  const [showDone, setShowDone] = useState(false);
  const [menu, setMenu] = useState<{ item: TodoItem; x: number; y: number } | null>(null);
  const [datesFor, setDatesFor] = useState<TodoItem | null>(null);
  const [editing, setEditing] = useState<{ list: TodoList | null } | null>(null);
  const [smartEditing, setSmartEditing] = useState<{ smart: TodoSmartList | null } | null>(null);
  const [confirming, setConfirming] = useState<{ list: TodoList } | { smart: TodoSmartList } | null>(null);
  const [live, setLive] = useState("");
  const captureInput = useRef<HTMLInputElement>(null);

  const data = useTodoData(now);
  const lists = useTodoLists();
  const smart = useTodoSmartLists();
  const mutations = useTodoMutations();
  const listName = useCallback((uid: string) => lists.data?.find((l) => l.uid === uid)?.name, [lists.data]);
  const actions = useTodoActions(listName, setLive, () => new Date());
  useTaskTimer(data.items, !data.loading && !data.isError);

  // the side column carries the navigation panel; the workspace gutter is closed while the page is shown
  const slot = useTodoSidebarSlot();
  useEffect(() => {
    slot.claim();
    document.documentElement.style.setProperty("--workspace-gutter", "0px");
    return () => {
      slot.release();
      document.documentElement.style.removeProperty("--workspace-gutter");
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // a change of quick filter, filter or day clears the selected task
  const filterText = JSON.stringify(filter);
  useEffect(() => setSelected(null), [quick, filterText, day]);

  // "/" opens search unless typing or in select mode
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "/" || e.ctrlKey || e.metaKey || e.altKey || selectMode) return;
      const el = e.target as HTMLElement | null;
      if (el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.isContentEditable)) return;
      e.preventDefault();
      setSearchOpen(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selectMode]);

  const shownItems = useMemo(() => {
    let items = data.items;
    if (filterActive(filter)) items = items.filter((i) => filterMatches(i, filter, now));
    if (searchOpen && query.trim()) items = items.filter((i) => searchMatches(i, query));
    return items;
  }, [data.items, filter, now, searchOpen, query]);

  const view = useMemo(
    () => todoView({ view: showDone ? "done" : day ? "day" : "all", items: shownItems, now, tier: "wide", day, quick }),
    [shownItems, now, day, quick, showDone],
  );
  const groups: TodoGroup[] = useMemo(() => {
    if (sort === "default" || view.groups.length < 2) return view.groups.map((g) => ({ ...g, items: sortItems(g.items, sort) }));
    const all = sortItems(view.groups.flatMap((g) => g.items), sort);
    return [{ key: "flat", items: all, doneItems: [], count: all.length, collapsible: false }];
  }, [view, sort]);

  // the selected task is found again by its key in every new item list
  const selectedItem = selected ? data.items.find((i) => taskKey(i) === selected.key) ?? null : null;

  const activeList = !quick && filter.lists[0] ? lists.data?.find((l) => l.uid === filter.lists[0]) : undefined;
  const smartActive = !quick && filterActive(filter) ? smart.data?.find((s) => sameFilter(s, filter)) : undefined;
  const title = day
    ? new Intl.DateTimeFormat(undefined, { month: "long", day: "numeric", weekday: "long" }).format(new Date(`${day}T00:00`))
    : quick
      ? t(quick === "today" ? "todo.date.today" : quick === "tomorrow" ? "todo.day-tomorrow" : "todo.quick.next7")
      : smartActive?.name ?? activeList?.name ?? (filter.tags.length === 1 && filterActive({ ...filter, tags: [] }) === false ? `#${filter.tags[0]}` : t("todo.views.all"));

  const complete = async (item: TodoItem) => {
    if (item.transientId) {
      setThought(null);
      await actions.complete(item);
      return;
    }
    if (thought) await submitThought(thought);
    const before = item.sourceContent;
    if (await actions.complete(item)) {
      setThought({ item, written: setTaskChecked(before, item.taskIndex, true, new Date()), value: "" });
    }
  };
  const submitThought = async (p: PendingThought) => {
    setThought(null);
    if (p.value.trim()) await actions.submitThought(p.item, p.value);
  };

  const handlers: RowHandlers = {
    onSelect: (item) => {
      if (selectMode) togglePick(item);
      else setSelected({ key: taskKey(item), snapshot: item });
    },
    onToggle: (item) => {
      if (selectMode) togglePick(item);
      else if (item.checked) void actions.uncheck(item);
      else void complete(item);
    },
    onSubtask: (item, i) => void actions.toggleSubtask(item, i),
    onMenu: (item, anchor) => {
      const r = anchor.getBoundingClientRect();
      setMenu({ item, x: r.right, y: r.bottom });
    },
  };
  const togglePick = (item: TodoItem) =>
    setPicked((p) => {
      const next = new Set(p);
      const k = taskKey(item);
      if (next.has(k)) next.delete(k);
      else next.add(k);
      return next;
    });

  // picks whose task went away meanwhile (its memo deleted or changed elsewhere) are neither counted nor acted on
  const pickedItems = useMemo(() => data.items.filter((i) => picked.has(taskKey(i))), [data.items, picked]);
  const runBulk = async (action: "today" | "complete" | "delete") => {
    const items = pickedItems;
    setSelectMode(false);
    setPicked(new Set());
    await actions.bulk(items, action);
  };

  const captureTask = useCaptureTask();
  const capture = (draft: CaptureDraft, menuList: string | undefined) => captureTask(draft, menuList !== undefined ? menuList : filter.lists[0] ?? "");

  const navTarget = slot.target;
  const count = showDone
    ? view.groups.reduce((s, g) => s + g.items.length, 0)
    : view.groups.reduce((s, g) => s + g.items.length + g.doneItems.length, 0) + (view.doneTail?.items.length ?? 0);
  const { Reminders } = todoPlugins();

  return (
    <div className="flex h-screen min-w-0" data-testid="todo-page">
      {navTarget &&
        createPortal(
          <NavPanel
            items={data.items}
            now={now}
            quick={quick}
            filter={filter}
            lists={lists.data}
            listsError={lists.isError}
            smartLists={smart.data}
            smartError={smart.isError}
            onQuick={(q) => {
              setQuick(q);
              setUrl({ filter: emptyFilter(), day: null });
            }}
            onList={(uid) => {
              setQuick(null);
              setUrl({ filter: uid ? { ...emptyFilter(), lists: [uid] } : emptyFilter(), day: null });
            }}
            onSmart={(s: TodoSmartList | null) => {
              setQuick(null);
              setUrl({ filter: s ? parseTodoFilter(s.filter) : emptyFilter(), day: null });
            }}
            onReorder={(uids) => void mutations.lists.reorder(uids).catch(() => toast.error(t("todo.write-failed")))}
            onNewList={() => setEditing({ list: null })}
            onEditList={(l) => setEditing({ list: l })}
            onDeleteList={(l) => setConfirming({ list: l })}
            onNewSmart={() => setSmartEditing({ smart: null })}
            onEditSmart={(s) => setSmartEditing({ smart: s })}
            onDeleteSmart={(s) => setConfirming({ smart: s })}
            onRetry={() => {
              void lists.refetch();
              void smart.refetch();
            }}
          />,
          navTarget,
        )}
      <section className="flex min-w-0 flex-1 flex-col" aria-label={title}>
        <header
          data-window-drag-region
          className="flex h-[var(--desktop-topbar-height,48px)] shrink-0 items-center gap-2 px-4"
          onMouseDown={(e) => {
            if (e.button === 0 && e.target === e.currentTarget && inShell()) ownWindow.startDragging().catch(() => {});
          }}
        >
          <h1 className="flex-1 truncate text-base font-semibold" data-testid="todo-title">
            {title}
          </h1>
          <button type="button" aria-label={t("todo.search.open")} onClick={() => setSearchOpen((o) => !o)} className="px-2 text-muted-foreground">
            ⌕
          </button>
          <div className="relative">
            <button type="button" aria-label={t("todo.toolbar.sort")} onClick={() => setSortOpen((o) => !o)} className="px-2 text-muted-foreground">
              ⇅
            </button>
            {sortOpen && (
              <KeyMenu label={t("todo.toolbar.sort")} className="absolute right-0 top-full z-30 w-36 rounded-md border border-border bg-popover p-1 text-sm shadow" onClose={() => setSortOpen(false)}>
                {SORT_MODES.map((m) => (
                  <button
                    key={m.key}
                    type="button"
                    role="menuitemradio"
                    aria-checked={sort === m.key}
                    className="block w-full px-3 py-1 text-left outline-none hover:bg-muted focus:bg-muted"
                    onClick={() => (setSort(m.key), setSortOpen(false))}
                  >
                    {sort === m.key ? "✓ " : ""}
                    {t(m.label)}
                  </button>
                ))}
              </KeyMenu>
            )}
          </div>
          <button
            type="button"
            data-testid="todo-select-mode"
            aria-pressed={selectMode}
            onClick={() => {
              setSelectMode((s) => !s);
              setPicked(new Set());
              setSearchOpen(false);
            }}
            className="px-2 text-sm text-muted-foreground"
          >
            {t("todo.bulk.enter")}
          </button>
          <button type="button" data-testid="todo-stats-open" onClick={() => navigate(ROUTES.TODO_STATS)} className="px-2 text-sm text-muted-foreground">
            {t("todo.prefs.stats")}
          </button>
        </header>
        {searchOpen && (
          <div className="mx-4 mb-2 flex items-center gap-2">
            <input
              autoFocus
              className="flex-1 rounded-md border border-border bg-background px-2 py-1 text-sm"
              placeholder={t("todo.search.placeholder")}
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key !== "Escape") return;
                if (query) setQuery("");
                else setSearchOpen(false);
              }}
            />
            <button type="button" onClick={() => setQuery("")} className="text-xs text-muted-foreground">
              {t("todo.search.clear")}
            </button>
            <span className="text-xs text-muted-foreground">{t("todo.search.count", { count })}</span>
          </div>
        )}
        {!showDone && (
          <CaptureBar
            now={now}
            inputRef={captureInput}
            defaultDate={day ?? (quick ? quickDate(quick, now) : null)}
            activeListName={activeList?.name}
            lists={(lists.data ?? []).map((l) => ({ uid: l.uid, name: l.name }))}
            onCapture={capture}
          />
        )}
        {Reminders && (
          <Reminders
            items={data.items}
            loading={data.loading}
            isError={data.isError}
            lists={lists.data}
            actions={actions}
            select={(key) => {
              const item = data.items.find((i) => taskKey(i) === key);
              if (item) setSelected({ key, snapshot: item });
            }}
          />
        )}
        <div role="list" className="min-h-0 flex-1 overflow-y-auto px-1 pb-24" data-testid="todo-list">
          {data.loading && data.items.length === 0 ? (
            Array.from({ length: 5 }, (_, i) => <div key={i} className="mx-3 my-2 h-8 animate-pulse rounded bg-muted" />)
          ) : data.isError ? (
            <div className="p-6 text-center text-sm">
              {t("todo.load-failed")}{" "}
              <button type="button" className="underline" onClick={data.retry}>
                {t("common.retry")}
              </button>
            </div>
          ) : (
            <>
              {data.truncated && <p className="px-4 py-1 text-xs text-muted-foreground">{t("todo.truncated")}</p>}
              {showDone && (
                <button type="button" className="mx-3 my-1 text-sm text-muted-foreground" onClick={() => setShowDone(false)}>
                  ← {t("todo.views.done")}
                </button>
              )}
              {groups.map((g) => (
                <section key={g.key} data-testid={`todo-group-${g.key}`} className="mb-3">
                  {g.key !== "flat" && (
                    <h2 className="flex items-center gap-2 px-3 py-1 text-xs font-medium text-muted-foreground">
                      <span>{g.titleKey ? t(g.titleKey) : g.titleDate}</span>
                      <span>{g.count}</span>
                    </h2>
                  )}
                  {g.items.length === 0 && g.doneItems.length === 0 && <p className="px-3 text-xs text-muted-foreground">{t("todo.group-empty")}</p>}
                  {[...g.items, ...g.doneItems].map((item) => (
                    <TodoRow
                      key={taskKey(item)}
                      item={item}
                      now={now}
                      selectMode={selectMode}
                      picked={picked.has(taskKey(item))}
                      active={selected?.key === taskKey(item)}
                      handlers={handlers}
                    />
                  ))}
                </section>
              ))}
              {searchOpen && query.trim() && groups.length === 0 ? (
                <div className="p-6 text-center text-sm text-muted-foreground">
                  <p>{t("todo.search.empty", { query })}</p>
                  <p className="text-xs">{t("todo.search.empty-hint")}</p>
                  <button type="button" className="underline" onClick={() => setQuery("")}>
                    {t("todo.search.clear")}
                  </button>
                </div>
              ) : (
                groups.length === 0 && (
                  <div className="p-6 text-center text-sm text-muted-foreground" data-testid="todo-empty">
                    {filterActive(filter) && !onlyListFilter(filter) ? (
                      <>
                        {t("todo.toolbar.no-matches")}{" "}
                        <button type="button" className="underline" onClick={() => setUrl({ filter: emptyFilter() })}>
                          {t("todo.toolbar.clear")}
                        </button>
                      </>
                    ) : quick ? (
                      t("todo.quick.empty")
                    ) : onlyListFilter(filter) ? (
                      <>
                        {t("todo.list.empty-filter", { name: activeList?.name ?? "" })}{" "}
                        <button type="button" className="underline" onClick={() => captureInput.current?.focus()}>
                          {t("todo.list.add-one")}
                        </button>
                      </>
                    ) : (
                      t("todo.empty-title")
                    )}
                  </div>
                )
              )}
              {!showDone && !day && view.doneTail && view.doneTail.total > 0 && (
                <section data-testid="todo-done-tail" className="mb-3">
                  <h2 className="px-3 py-1 text-xs font-medium text-muted-foreground">{t("todo.group.done")}</h2>
                  {view.doneTail.items.map((item) => (
                    <TodoRow key={taskKey(item)} item={item} now={now} selectMode={selectMode} picked={picked.has(taskKey(item))} active={selected?.key === taskKey(item)} handlers={handlers} />
                  ))}
                  {view.doneTail.hasMore && (
                    <button type="button" className="px-3 text-xs text-primary" onClick={() => setShowDone(true)}>
                      {t("todo.views.view-all-done", { count: view.doneTail.total })}
                    </button>
                  )}
                </section>
              )}
              {thought && (
                <ThoughtRow
                  thought={thought}
                  onChange={(value) => setThought({ ...thought, value })}
                  onUndo={() => {
                    setThought(null);
                    void actions.undoCompletion(thought.item, thought.written);
                  }}
                  onSubmit={() => void submitThought(thought)}
                  onDismiss={() => setThought(null)}
                />
              )}
            </>
          )}
        </div>
        {selectMode && (
          <div className="flex items-center gap-2 border-t border-border px-4 py-2 text-sm" data-testid="todo-bulk-bar">
            <span className="flex-1">{t("todo.bulk.selected", { count: pickedItems.length })}</span>
            <button type="button" disabled={pickedItems.length === 0} onClick={() => void runBulk("today")}>
              {t("todo.bulk.today")}
            </button>
            <button type="button" data-testid="todo-bulk-complete" disabled={pickedItems.length === 0} onClick={() => void runBulk("complete")}>
              {t("todo.bulk.complete")}
            </button>
            <button type="button" disabled={pickedItems.length === 0} className="text-destructive" onClick={() => void runBulk("delete")}>
              {t("todo.delete")}
            </button>
            <button type="button" onClick={() => (setSelectMode(false), setPicked(new Set()))}>
              {t("todo.bulk.exit")}
            </button>
          </div>
        )}
        <div aria-live="polite" className="sr-only" data-testid="todo-live">
          {live}
        </div>
      </section>
      <aside className="w-[380px] shrink-0 border-l border-border" data-testid="todo-detail-column">
        {selected ? (
          <TaskDetail
            key={selected.key}
            item={selectedItem ?? selected.snapshot}
            stale={!selectedItem}
            now={now}
            lists={lists.data ?? []}
            actions={actions}
            onOpenMenu={(item, x, y) => setMenu({ item, x, y })}
          />
        ) : (
          <p className="p-6 text-sm text-muted-foreground">{t("todo.detail.empty")}</p>
        )}
      </aside>
      {menu && (
        <RowMenu
          item={menu.item}
          x={menu.x}
          y={menu.y}
          lists={lists.data ?? []}
          onClose={() => setMenu(null)}
          onDates={() => setDatesFor(menu.item)}
          actions={actions}
          allItems={data.items}
          onSelect={(item) => setSelected({ key: taskKey(item), snapshot: item })}
          onNewList={() => setEditing({ list: null })}
        />
      )}
      {datesFor && (
        <DatePickerDialog
          open
          onClose={() => setDatesFor(null)}
          taskText={datesFor.text}
          now={now}
          fields={datesFor.start ? ["scheduled", "start", "due"] : ["scheduled", "due"]}
          initialField={initialDateField(datesFor)}
          values={{ start: datesFor.start, scheduled: datesFor.scheduled, due: datesFor.due }}
          onConfirm={(changes) => void actions.pickDates(datesFor, changes)}
        />
      )}
      {editing && (
        <ListEditor
          list={editing.list}
          lists={lists.data ?? []}
          onClose={() => setEditing(null)}
          onCreated={(l) => setUrl({ filter: { ...emptyFilter(), lists: [l.uid] }, day: null })}
        />
      )}
      {smartEditing && (
        <SmartListEditor
          smart={smartEditing.smart}
          smartLists={smart.data ?? []}
          lists={lists.data ?? []}
          items={data.items}
          start={filter}
          onClose={() => setSmartEditing(null)}
          onSaved={(saved, created) => {
            if (!created) return;
            setQuick(null);
            setUrl({ filter: saved, day: null });
          }}
          onGone={() => void smart.refetch()}
        />
      )}
      {confirming && "list" in confirming && (
        <ConfirmDialog
          testId="todo-list-delete"
          title={t("todo.list.delete-title")}
          body={(() => {
            const open = openCountInList(data.items, confirming.list.uid);
            return open === 0 ? t("todo.list.delete-body-empty") : t("todo.list.delete-body-nonempty", { count: open });
          })()}
          confirm={t("todo.list.delete")}
          onClose={() => setConfirming(null)}
          onConfirm={async () => {
            const l = confirming.list;
            try {
              await mutations.lists.remove(l.uid);
            } catch {
              toast.error(t("todo.write-failed"));
              return;
            }
            if (filter.lists.includes(l.uid)) setUrl({ filter: emptyFilter() });
            toast(t("todo.list.deleted", { name: l.name }));
          }}
        />
      )}
      {confirming && "smart" in confirming && (
        <ConfirmDialog
          testId="todo-smart-delete"
          title={t("todo.smart-list.delete-title")}
          body={t("todo.smart-list.delete-body")}
          confirm={t("todo.smart-list.delete")}
          onClose={() => setConfirming(null)}
          onConfirm={async () => {
            const s = confirming.smart;
            try {
              await mutations.lists.removeSmart(s.uid);
            } catch {
              toast.error(t("todo.smart-list.delete-failed"));
              return;
            }
            toast(t("todo.smart-list.deleted", { name: s.name }));
          }}
        />
      )}
    </div>
  );
}

/** The picker's first tab: the earlier of due and planned (due on a tie), else planned, due or start. */
export function initialDateField(item: TodoItem): "scheduled" | "start" | "due" {
  if (item.due && item.scheduled) return item.scheduled < item.due ? "scheduled" : "due";
  if (item.scheduled) return "scheduled";
  if (item.due) return "due";
  if (item.start) return "start";
  return "due";
}

function ThoughtRow(props: { thought: PendingThought; onChange(v: string): void; onUndo(): void; onSubmit(): void; onDismiss(): void }) {
  const { t } = useTranslation();
  const ask = localStorage.getItem("memos-ask-result-on-complete") !== "0";
  const fine = useMediaQuery("(pointer: fine)");
  const row = useRef<HTMLDivElement>(null);
  const empty = !props.thought.value.trim();
  useEffect(() => {
    if (ask) return;
    const id = window.setTimeout(props.onDismiss, 1200);
    return () => window.clearTimeout(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ask]);
  // a press outside the row dismisses it while nothing was typed
  useEffect(() => {
    if (!ask || !empty) return;
    const onDown = (e: PointerEvent) => {
      if (row.current && !row.current.contains(e.target as Node)) props.onDismiss();
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ask, empty]);
  return (
    <div ref={row} className="mx-3 my-2 flex items-center gap-2 rounded-md border border-border px-3 py-2 text-sm" data-testid="todo-thought">
      <button type="button" role="checkbox" aria-checked data-testid="todo-thought-box" aria-label={t("todo.uncheck")} onClick={props.onUndo} className="h-[18px] w-[18px] rounded-full bg-primary text-[11px] text-primary-foreground">
        ✓
      </button>
      <span className="text-muted-foreground line-through">{props.thought.item.text}</span>
      {ask && (
        <>
          <input
            autoFocus={fine}
            className="min-w-0 flex-1 bg-transparent outline-none"
            placeholder={t("todo.result-placeholder")}
            value={props.thought.value}
            onChange={(e) => props.onChange(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.nativeEvent.isComposing) props.onSubmit();
              if (e.key === "Escape") props.onDismiss();
            }}
          />
          <button type="button" aria-label={t("todo.result-dismiss")} onClick={props.onDismiss} className="text-muted-foreground">
            ✕
          </button>
        </>
      )}
    </div>
  );
}
