// The smart-list editor: a name, an icon and the saved filter (keyword, lists, tags, priorities and
// statuses). A new smart list starts from the page's filter.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Code, ConnectError } from "@connectrpc/connect";
import type { TodoList, TodoSmartList } from "@quorvale/proto";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import { FILTER_PRIORITIES, FILTER_STATUSES, formatTodoFilter, parseTodoFilter, type TodoFilter } from "../filter";
import type { TodoItem } from "../items";
import { useTodoMutations } from "../services";
import { checkSmartList, itemTags, missingLists, NAME_MAX, toggled, withoutMissingLists } from "../smartListForm";
import { LIST_ICONS, listColor } from "./listStyle";

export const SMART_LIST_ICONS = ["funnel", "sparkles", ...LIST_ICONS];

export const smartIconLabel = (key: string) => (key === "funnel" || key === "sparkles" ? `todo.smart-list.icon.${key}` : `todo.list.icon.${key}`);

const PRIORITY_LABEL: Record<string, string> = {
  high: "todo.quadrant.q1",
  medium: "todo.quadrant.q2",
  low: "todo.quadrant.q3",
  lowest: "todo.quadrant.q4",
  none: "todo.detail.priority-none",
};

function Chip(props: { on: boolean; label: string; color?: string; onClick(): void }) {
  return (
    <button
      type="button"
      aria-pressed={props.on}
      onClick={props.onClick}
      className={`flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs ${props.on ? "border-primary bg-primary text-primary-foreground" : "border-border"}`}
    >
      {props.color && <span className="h-2 w-2 rounded-sm" style={{ background: props.color }} />}
      {props.label}
    </button>
  );
}

export function SmartListEditor(props: {
  smart: TodoSmartList | null;
  smartLists: readonly TodoSmartList[];
  lists: readonly TodoList[];
  items: readonly TodoItem[];
  /** The page's filter: where a new smart list starts. */
  start: TodoFilter;
  onClose(): void;
  onSaved(filter: TodoFilter, created: boolean): void;
  onGone(): void;
}) {
  const { t } = useTranslation();
  const { lists: mutations } = useTodoMutations();
  const [name, setName] = useState(props.smart?.name ?? "");
  const [icon, setIcon] = useState(props.smart?.icon || "funnel");
  const [filter, setFilter] = useState<TodoFilter>(() => (props.smart ? parseTodoFilter(props.smart.filter) : { ...props.start }));
  const [busy, setBusy] = useState(false);
  const check = checkSmartList(name, filter, props.smartLists, props.smart?.uid);
  const missing = missingLists(filter, props.lists);
  const tags = itemTags(props.items);
  const edit = (change: Partial<TodoFilter>) => setFilter((f) => ({ ...f, ...change }));

  const save = async () => {
    if (check !== "ok" || busy) return;
    setBusy(true);
    const text = formatTodoFilter(filter);
    try {
      if (props.smart) {
        await mutations.updateSmart(props.smart.uid, name.trim(), text, icon);
        toast(t("todo.smart-list.saved"));
      } else {
        await mutations.createSmart(name.trim(), text, icon);
        toast(t("todo.smart-list.created"));
      }
      props.onSaved(filter, !props.smart);
      props.onClose();
    } catch (e) {
      if (ConnectError.from(e).code === Code.NotFound) {
        toast.error(t("todo.smart-list.gone"));
        props.onGone();
        props.onClose();
      } else toast.error(t("todo.smart-list.save-failed"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open onClose={props.onClose} width={420} closeOnEscape testId="todo-smart-editor">
      <div className="overflow-y-auto p-4 text-sm">
        <h2 className="mb-3 font-semibold">{t(props.smart ? "todo.smart-list.edit" : "todo.smart-list.new")}</h2>
        <label className="mb-1 block text-xs text-muted-foreground" htmlFor="todo-smart-name">
          {t("todo.smart-list.name")}
        </label>
        <input
          id="todo-smart-name"
          autoFocus
          data-testid="todo-smart-name"
          className="w-full rounded border border-border bg-transparent px-2 py-1 outline-none"
          maxLength={NAME_MAX}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && !e.nativeEvent.isComposing && void save()}
        />
        {check === "duplicate" && <p className="mt-1 text-xs text-destructive">{t("todo.smart-list.duplicate")}</p>}
        {check === "condition-required" && (
          <p className="mt-1 text-xs text-destructive" data-testid="todo-smart-condition-required">
            {t("todo.smart-list.condition-required")}
          </p>
        )}

        <div className="mb-1 mt-3 text-xs text-muted-foreground">{t("todo.smart-list.icon-title")}</div>
        <div className="grid grid-cols-6 gap-1">
          {SMART_LIST_ICONS.map((k) => (
            <button key={k} type="button" aria-pressed={icon === k} aria-label={t(smartIconLabel(k))} onClick={() => setIcon(k)} className={`rounded px-1 py-1 text-xs ${icon === k ? "bg-primary text-primary-foreground" : "bg-muted"}`}>
              {k.slice(0, 3)}
            </button>
          ))}
        </div>

        <label className="mb-1 mt-3 block text-xs text-muted-foreground" htmlFor="todo-smart-keyword">
          {t("todo.smart-list.keyword")}
        </label>
        <input
          id="todo-smart-keyword"
          data-testid="todo-smart-keyword"
          className="w-full rounded border border-border bg-transparent px-2 py-1 outline-none"
          placeholder={t("todo.smart-list.keyword-placeholder")}
          value={filter.q}
          onChange={(e) => edit({ q: e.target.value })}
        />

        {props.lists.length > 0 && (
          <>
            <div className="mb-1 mt-3 text-xs text-muted-foreground">{t("todo.smart-list.lists")}</div>
            <div className="flex flex-wrap gap-1">
              {props.lists.map((l) => (
                <Chip key={l.uid} on={filter.lists.includes(l.uid)} label={l.name} color={listColor(l.color)} onClick={() => edit({ lists: toggled(filter.lists, l.uid) })} />
              ))}
            </div>
          </>
        )}
        {missing.length > 0 && (
          <p className="mt-1 text-xs text-muted-foreground" data-testid="todo-smart-missing">
            {t("todo.smart-list.deleted-lists", { count: missing.length })}{" "}
            <button type="button" className="underline" onClick={() => setFilter((f) => withoutMissingLists(f, props.lists))}>
              {t("todo.smart-list.remove-missing")}
            </button>
          </p>
        )}

        {tags.length > 0 && (
          <>
            <div className="mb-1 mt-3 text-xs text-muted-foreground">{t("todo.smart-list.tags")}</div>
            <div className="flex flex-wrap gap-1">
              {tags.map((tag) => (
                <Chip key={tag} on={filter.tags.includes(tag)} label={`#${tag}`} onClick={() => edit({ tags: toggled(filter.tags, tag) })} />
              ))}
            </div>
          </>
        )}

        <div className="mb-1 mt-3 text-xs text-muted-foreground">{t("todo.smart-list.priorities")}</div>
        <div className="flex flex-wrap gap-1">
          {FILTER_PRIORITIES.map((p) => (
            <Chip key={p} on={filter.priorities.includes(p)} label={t(PRIORITY_LABEL[p])} onClick={() => edit({ priorities: toggled(filter.priorities, p) })} />
          ))}
        </div>

        <div className="mb-1 mt-3 text-xs text-muted-foreground">{t("todo.smart-list.statuses")}</div>
        <div className="flex flex-wrap gap-1">
          {FILTER_STATUSES.filter((s) => s !== "done").map((s) => (
            <Chip key={s} on={filter.statuses.includes(s)} label={t(`todo.group.${s}`)} onClick={() => edit({ statuses: toggled(filter.statuses, s) })} />
          ))}
        </div>

        <div className="mt-4 flex justify-end gap-2">
          <button type="button" onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          <button
            type="button"
            data-testid="todo-smart-save"
            disabled={check !== "ok" || busy}
            onClick={() => void save()}
            className="rounded bg-primary px-3 py-1 text-primary-foreground disabled:opacity-50"
          >
            {t("todo.smart-list.save")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
