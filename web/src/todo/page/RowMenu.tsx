// The row menu of a task: dates, defer, the series entries, the note, the list and delete. It takes the
// focus when it opens; the arrow keys move through it and Escape gives the focus back.

import { useTranslation } from "react-i18next";
import type { TodoList } from "@quorvale/proto";
import type { TodoActions } from "../actions";
import type { TodoItem } from "../items";
import { KeyMenu } from "./KeyMenu";

export function RowMenu(props: {
  item: TodoItem;
  x: number;
  y: number;
  lists: readonly TodoList[];
  allItems: readonly TodoItem[];
  actions: Pick<TodoActions, "defer" | "skip" | "stopRepeat" | "createNoteFromTask" | "openNote" | "setList" | "deleteTask">;
  onClose(): void;
  onDates(): void;
  onSelect(item: TodoItem): void;
  onNewList(): void;
}) {
  const { t } = useTranslation();
  const { item, actions } = props;
  const run = (f: () => void) => () => {
    props.onClose();
    f();
  };
  const entry = "block w-full px-3 py-1 text-left outline-none hover:bg-muted focus:bg-muted";
  return (
    <>
      <div className="fixed inset-0 z-40" onClick={props.onClose} />
      <KeyMenu
        label={item.text}
        testId="todo-row-menu"
        className="fixed z-50 w-52 rounded-md border border-border bg-popover p-1 text-sm shadow-lg"
        style={{ left: Math.max(8, props.x - 208), top: props.y }}
        onClose={props.onClose}
      >
        <button type="button" role="menuitem" className={entry} onClick={run(props.onDates)}>
          {t("todo.menu.change-date")}
        </button>
        <button type="button" role="menuitem" className={entry} onClick={run(() => void actions.defer(item))}>
          {t("todo.stale.defer")}
        </button>
        {item.repeat && (
          <>
            <button type="button" role="menuitem" className={entry} onClick={run(() => void actions.skip(item))}>
              {t("todo.series.skip")}
            </button>
            <button type="button" role="menuitem" className={entry} onClick={run(() => void actions.stopRepeat(item))}>
              {t("todo.series.stop")}
            </button>
          </>
        )}
        {item.transientId ? (
          <button type="button" role="menuitem" className={entry} onClick={run(() => void actions.createNoteFromTask(item))}>
            {t("todo.menu.create-note")}
          </button>
        ) : (
          <button type="button" role="menuitem" className={entry} data-testid="todo-open-note" onClick={run(() => actions.openNote(item, props.onSelect))}>
            {t("todo.menu.open-note")}
          </button>
        )}
        <div role="presentation" className="px-3 pt-1 text-xs text-muted-foreground">
          {t("todo.list.move")}
        </div>
        <button type="button" role="menuitem" className={entry} onClick={run(() => void actions.setList(item, "", props.allItems))}>
          {t("todo.capture.list-none")}
        </button>
        {props.lists.map((l) => (
          <button key={l.uid} type="button" role="menuitem" data-testid="todo-move-to-list" className={entry} onClick={run(() => void actions.setList(item, l.uid, props.allItems))}>
            {l.name}
          </button>
        ))}
        <button type="button" role="menuitem" className={entry} onClick={run(props.onNewList)}>
          {t("todo.capture.new-list")}
        </button>
        <button type="button" role="menuitem" className={`${entry} text-destructive`} onClick={run(() => void actions.deleteTask(item))}>
          {t("todo.delete")}
        </button>
      </KeyMenu>
    </>
  );
}
