// The list editor dialog: a name of 1 to 20 characters, unique among the lists, an icon and a colour.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { TodoList } from "@quorvale/proto";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import { useTodoMutations } from "../services";
import { NAME_MAX, validName } from "../smartListForm";
import { LIST_COLORS, LIST_ICONS, defaultListColor, listColor } from "./listStyle";

export function ListEditor(props: { list: TodoList | null; lists: readonly TodoList[]; onClose(): void; onCreated(list: TodoList): void }) {
  const { t } = useTranslation();
  const { lists: mutations } = useTodoMutations();
  const [name, setName] = useState(props.list?.name ?? "");
  const [icon, setIcon] = useState(props.list?.icon || "folder");
  const [color, setColor] = useState(props.list?.color || defaultListColor(document.documentElement.dataset.theme));
  const valid = validName(name, props.lists, props.list?.uid);
  const save = async () => {
    if (!valid.ok) return;
    try {
      if (props.list) {
        await mutations.update(props.list.uid, name.trim(), icon, color);
        toast(t("todo.list.saved"));
      } else {
        const made = await mutations.create(name.trim(), icon, color);
        toast(t("todo.list.created", { name: made.name }));
        props.onCreated(made);
      }
      props.onClose();
    } catch {
      toast.error(t("todo.write-failed"));
    }
  };
  return (
    <Dialog open onClose={props.onClose} width={360} closeOnEscape testId="todo-list-editor">
      <div className="p-4 text-sm">
        <h2 className="mb-3 font-semibold">{t(props.list ? "todo.list.edit" : "todo.list.new")}</h2>
        <label className="mb-1 block text-xs text-muted-foreground">{t("todo.list.name")}</label>
        <div className="flex items-center gap-2 rounded border border-border px-2 py-1">
          <span className="h-3 w-3 rounded-sm" style={{ background: listColor(color) }} />
          <input
            autoFocus
            data-testid="todo-list-name"
            className="flex-1 bg-transparent outline-none"
            maxLength={NAME_MAX}
            placeholder={t("todo.list.name-placeholder")}
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && !e.nativeEvent.isComposing && void save()}
          />
        </div>
        {valid.duplicate && <p className="mt-1 text-xs text-destructive">{t("todo.list.duplicate")}</p>}
        <div className="mb-1 mt-3 text-xs text-muted-foreground">{t("todo.list.icon-title")}</div>
        <div className="grid grid-cols-6 gap-1">
          {LIST_ICONS.map((k) => (
            <button key={k} type="button" aria-pressed={icon === k} aria-label={t(`todo.list.icon.${k}`)} onClick={() => setIcon(k)} className={`rounded px-1 py-1 text-xs ${icon === k ? "bg-primary text-primary-foreground" : "bg-muted"}`}>
              {k.slice(0, 3)}
            </button>
          ))}
        </div>
        <div className="mb-1 mt-3 text-xs text-muted-foreground">{t("todo.list.color-title")}</div>
        <div className="grid grid-cols-6 gap-2">
          {LIST_COLORS.map((k) => (
            <button key={k} type="button" aria-pressed={color === k} aria-label={t(`todo.list.color.${k}`)} onClick={() => setColor(k)} className={`h-6 rounded-full ${color === k ? "ring-2 ring-ring ring-offset-2" : ""}`} style={{ background: listColor(k) }} />
          ))}
        </div>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" data-testid="todo-list-save" disabled={!valid.ok} onClick={() => void save()} className="rounded bg-primary px-3 py-1 text-primary-foreground disabled:opacity-50">
            {t("todo.list.save")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
