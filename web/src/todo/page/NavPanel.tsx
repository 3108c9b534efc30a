// The wide layout's navigation panel: quick filters, lists (reordered by dragging) and smart lists.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, arrayMove, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import type { TodoList, TodoSmartList } from "@quorvale/proto";
import { QUICK_FILTERS, quickCount, type QuickFilter } from "../views";
import { openCountForFilter, openCountInList, parseTodoFilter, sameFilter, type TodoFilter } from "../filter";
import type { TodoItem } from "../items";
import { listColor } from "./listStyle";
import { KeyMenu } from "./KeyMenu";


function ListRow(props: { list: TodoList; count: number; active: boolean; onChoose(): void; onEdit(): void; onDelete(): void }) {
  const { t } = useTranslation();
  const sortable = useSortable({ id: props.list.uid });
  const style = { transform: sortable.transform ? `translate3d(0, ${sortable.transform.y}px, 0)` : undefined, transition: sortable.transition };
  return (
    <li ref={sortable.setNodeRef} style={style} {...sortable.attributes} {...sortable.listeners} className="relative" data-testid="todo-nav-list" data-uid={props.list.uid}>
      <button
        type="button"
        aria-current={props.active || undefined}
        onClick={props.onChoose}
        className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm ${props.active ? "bg-sidebar-accent font-medium" : "hover:bg-sidebar-accent/60"}`}
      >
        <span className="h-2.5 w-2.5 rounded-sm" style={{ background: listColor(props.list.color) }} />
        <span className="flex-1 truncate">{props.list.name}</span>
        <span className="text-xs text-muted-foreground">{props.count}</span>
      </button>
      <RowMenu edit={t("todo.list.edit")} remove={t("todo.list.delete")} onEdit={props.onEdit} onDelete={props.onDelete} />
    </li>
  );
}

/** The "⋯" menu of a list or smart-list row. */
function RowMenu(props: { edit: string; remove: string; onEdit(): void; onDelete(): void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" aria-label={t("common.more")} aria-haspopup="menu" data-testid="todo-nav-menu" className="absolute right-7 top-1 px-1 text-xs text-muted-foreground" onClick={() => setOpen((m) => !m)}>
        ⋯
      </button>
      {open && (
        <KeyMenu label={t("common.more")} className="absolute right-0 top-full z-30 rounded-md border border-border bg-popover p-1 text-sm shadow" onClose={() => setOpen(false)}>
          <button type="button" role="menuitem" className="block w-full px-3 py-1 text-left outline-none hover:bg-muted focus:bg-muted" onClick={() => (setOpen(false), props.onEdit())}>
            {props.edit}
          </button>
          <button type="button" role="menuitem" data-testid="todo-nav-delete" className="block w-full px-3 py-1 text-left text-destructive outline-none hover:bg-muted focus:bg-muted" onClick={() => (setOpen(false), props.onDelete())}>
            {props.remove}
          </button>
        </KeyMenu>
      )}
    </>
  );
}

export function NavPanel(props: {
  items: readonly TodoItem[];
  now: Date;
  quick: QuickFilter | null;
  filter: TodoFilter;
  lists: readonly TodoList[] | undefined;
  listsError: boolean;
  smartLists: readonly TodoSmartList[] | undefined;
  smartError: boolean;
  onQuick(q: QuickFilter): void;
  onList(uid: string | null): void;
  onSmart(s: TodoSmartList | null): void;
  onReorder(uids: string[]): void;
  onNewList(): void;
  onEditList(l: TodoList): void;
  onDeleteList(l: TodoList): void;
  onNewSmart(): void;
  onEditSmart(s: TodoSmartList): void;
  onDeleteSmart(s: TodoSmartList): void;
  onRetry(): void;
}) {
  const { t } = useTranslation();
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));
  const activeList = !props.quick ? props.filter.lists[0] : undefined;
  const onDragEnd = (e: DragEndEvent) => {
    const lists = props.lists ?? [];
    if (!e.over || e.active.id === e.over.id) return;
    const from = lists.findIndex((l) => l.uid === e.active.id);
    const to = lists.findIndex((l) => l.uid === e.over!.id);
    if (from < 0 || to < 0) return;
    props.onReorder(arrayMove([...lists], from, to).map((l) => l.uid));
  };
  return (
    <nav className="flex flex-col gap-4 px-2 py-3 text-sm" data-testid="todo-nav">
      <section>
        <h3 className="px-2 pb-1 text-xs text-muted-foreground">{t("todo.quick.title")}</h3>
        <ul>
          {QUICK_FILTERS.map((q) => (
            <li key={q.key}>
              <button
                type="button"
                data-testid={`todo-quick-${q.key}`}
                aria-current={props.quick === q.key || undefined}
                onClick={() => props.onQuick(q.key)}
                className={`flex w-full items-center rounded-md px-2 py-1.5 text-left ${props.quick === q.key ? "bg-sidebar-accent font-medium" : "hover:bg-sidebar-accent/60"}`}
              >
                <span className="flex-1">{t(q.label)}</span>
                <span className="text-xs text-muted-foreground">{quickCount(props.items, q.key, props.now)}</span>
              </button>
            </li>
          ))}
        </ul>
      </section>
      <section>
        <div className="flex items-center px-2 pb-1">
          <h3 className="flex-1 text-xs text-muted-foreground">{t("todo.lists.title")}</h3>
          <button type="button" aria-label={t("todo.list.new")} data-testid="todo-list-new" onClick={props.onNewList} className="px-1 text-muted-foreground">
            +
          </button>
        </div>
        {props.listsError ? (
          <p className="px-2 text-xs text-muted-foreground">
            {t("todo.list.load-failed")} ·{" "}
            <button type="button" className="underline" onClick={props.onRetry}>
              {t("todo.list.retry")}
            </button>
          </p>
        ) : (
          <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
            <SortableContext items={(props.lists ?? []).map((l) => l.uid)} strategy={verticalListSortingStrategy}>
              <ul>
                {(props.lists ?? []).map((l) => (
                  <ListRow
                    key={l.uid}
                    list={l}
                    count={openCountInList(props.items, l.uid)}
                    active={activeList === l.uid}
                    onChoose={() => props.onList(activeList === l.uid ? null : l.uid)}
                    onEdit={() => props.onEditList(l)}
                    onDelete={() => props.onDeleteList(l)}
                  />
                ))}
              </ul>
            </SortableContext>
          </DndContext>
        )}
      </section>
      <section>
        <div className="flex items-center px-2 pb-1">
          <h3 className="flex-1 text-xs text-muted-foreground">{t("todo.smart-list.title")}</h3>
          <button type="button" aria-label={t("todo.smart-list.new")} data-testid="todo-smart-new" onClick={props.onNewSmart} className="px-1 text-muted-foreground">
            +
          </button>
        </div>
        {props.smartError ? (
          <p className="px-2 text-xs text-muted-foreground">
            {t("todo.smart-list.load-failed")} ·{" "}
            <button type="button" className="underline" onClick={props.onRetry}>
              {t("todo.smart-list.retry")}
            </button>
          </p>
        ) : (
          <ul>
            {(props.smartLists ?? []).map((s) => {
              const active = !props.quick && sameFilter(s, props.filter);
              return (
                <li key={s.uid} className="relative" data-testid="todo-nav-smart" data-uid={s.uid}>
                  <button
                    type="button"
                    aria-current={active || undefined}
                    onClick={() => props.onSmart(active ? null : s)}
                    className={`flex w-full items-center rounded-md px-2 py-1.5 text-left ${active ? "bg-sidebar-accent font-medium" : "hover:bg-sidebar-accent/60"}`}
                  >
                    <span className="flex-1 truncate">{s.name}</span>
                    <span className="text-xs text-muted-foreground">{openCountForFilter(props.items, parseTodoFilter(s.filter), props.now)}</span>
                  </button>
                  <RowMenu edit={t("todo.smart-list.edit")} remove={t("todo.smart-list.delete")} onEdit={() => props.onEditSmart(s)} onDelete={() => props.onDeleteSmart(s)} />
                </li>
              );
            })}
          </ul>
        )}
      </section>
    </nav>
  );
}
