// The settings section of templates: the default for new memos, the user's own templates (create, rename,
// reorder by dragging, delete) and the switches of the built-ins.

import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useQueryClient } from "@tanstack/react-query";
import { DndContext, KeyboardSensor, PointerSensor, TouchSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, arrayMove, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { presentError } from "../api/errors";
import { Dialog } from "../frame/layout/Dialog";
import { toast } from "../frame/toast";
import { Group, SwitchRow, ValueRow } from "../settings/ui";
import { isOfflineMode } from "../store";
import { BUILTIN_PREFIX, BUILTIN_TEMPLATES } from "./builtins";
import { runeCount, templateSlotCount } from "./expand";
import { TemplateIcon } from "./icons";
import {
  templateListKey,
  useDeleteTemplate,
  useSetDefaultTemplate,
  useTemplateConflictHandler,
  useTemplates,
  useTemplateUser,
  useUpdateHiddenBuiltins,
  useUpsertTemplate,
  type TemplateEntry,
  type TemplateList,
} from "./queries";
import { fixBlockGaps, lintSkeleton } from "./skeleton";
import { SkeletonChecks } from "./SkeletonChecks";

export const MAX_TITLE_RUNES = 50;

const field = "w-full rounded-md border border-border bg-background px-3 py-2 text-sm";
const primary = "rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50";
const danger = "rounded-md bg-destructive px-3 py-1.5 text-sm text-white disabled:opacity-50";
const plain = "hidden rounded-md px-3 py-1.5 text-sm hover:bg-muted disabled:opacity-50 sm:inline-block";

/** Positions that differ from the stored order after a move: the templates to save, in list order. */
export function reorderedSaves(list: TemplateEntry[], from: number, to: number): { moved: TemplateEntry[]; saves: TemplateEntry[] } {
  const moved = arrayMove(list, from, to);
  return { moved, saves: moved.map((t, i) => ({ ...t, order: i + 1 })).filter((t, i) => moved[i]!.order !== i + 1) };
}

/** One failure answer for every template call of the section. */
function useFailure() {
  const handle = useTemplateConflictHandler();
  return (error: unknown, retry: () => void, context: string, fallbackMessage: string) =>
    handle(error, retry, (e) => presentError(e, (text) => toast.error(text), { context, fallbackMessage }));
}

function cutTitle(value: string): string {
  return Array.from(value).slice(0, MAX_TITLE_RUNES).join("");
}

function Frame(props: { open: boolean; title: string; lead?: string; testId: string; locked?: boolean; onClose: () => void; children: ReactNode }) {
  return (
    <Dialog open={props.open} onClose={props.onClose} width={480} closeOnEscape={!props.locked} testId={props.testId} labelledBy={`${props.testId}-title`}>
      <div className="space-y-3 overflow-y-auto p-5">
        <h3 id={`${props.testId}-title`} className="text-base font-semibold">
          {props.title}
        </h3>
        {props.lead && <p className="text-sm text-muted-foreground">{props.lead}</p>}
        {props.children}
      </div>
    </Dialog>
  );
}

function SortableRow(props: { template: TemplateEntry; pending: boolean; onRename: () => void; onDelete: () => void }) {
  const { t } = useTranslation();
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: props.template.name });
  const style = {
    transform: transform ? `translate3d(${transform.x}px, ${transform.y}px, 0)` : undefined,
    transition,
    opacity: isDragging ? 0.6 : undefined,
    boxShadow: isDragging ? "var(--overlay-shadow-xl)" : undefined,
    position: "relative" as const,
    zIndex: isDragging ? 1 : undefined,
  };
  return (
    <div ref={setNodeRef} style={style} data-testid="template-row" data-name={props.template.name} className="flex items-center gap-2 bg-background px-3 py-2 text-sm">
      <button
        type="button"
        ref={setActivatorNodeRef}
        aria-label={t("template.manage.move")}
        data-testid="template-drag"
        className="cursor-grab touch-none text-muted-foreground"
        {...attributes}
        {...listeners}
      >
        <TemplateIcon id="grip" />
      </button>
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-2">
          <span className="truncate" data-testid="template-row-title">
            {props.template.title}
          </span>
          {props.pending && <span className="rounded bg-muted px-1 text-[10px] text-muted-foreground">{t("template.sync.pending")}</span>}
        </span>
        <span className="block text-xs text-muted-foreground">{t("template.picker.slot-count", { count: templateSlotCount(props.template.content) })}</span>
      </span>
      <button type="button" aria-label={t("template.manage.rename-action")} data-testid="template-rename" onClick={props.onRename} className="p-1 text-muted-foreground hover:text-foreground">
        <TemplateIcon id="pen" />
      </button>
      <button type="button" aria-label={t("template.manage.delete-action")} data-testid="template-delete" onClick={props.onDelete} className="p-1 text-muted-foreground hover:text-destructive">
        <TemplateIcon id="trash" />
      </button>
    </div>
  );
}

function DefaultMenu(props: { open: boolean; list: TemplateList | undefined; current: string; onChoose: (id: string) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const item = (id: string, label: string, icon?: string) => (
    <button
      key={id || "none"}
      type="button"
      role="menuitemradio"
      aria-checked={props.current === id}
      data-testid={`default-choice-${id || "none"}`}
      onClick={() => {
        props.onClose();
        props.onChoose(id);
      }}
      className="flex w-full items-center gap-2 rounded-md px-3 py-2 text-left text-sm hover:bg-muted"
    >
      <span className="w-4">{props.current === id && <TemplateIcon id="check" />}</span>
      {icon && <TemplateIcon id={icon} />}
      <span className="truncate">{label}</span>
    </button>
  );
  const own = props.list?.templates ?? [];
  return (
    <Dialog open={props.open} onClose={props.onClose} width={360} closeOnEscape testId="default-template-menu">
      <div role="menu" className="max-h-[60vh] overflow-y-auto p-2">
        {item("", t("template.default.none"))}
        {BUILTIN_TEMPLATES.map((b) => item(BUILTIN_PREFIX + b.id, t(b.nameKey), b.id))}
        {own.length > 0 && (
          <>
            <div role="separator" className="my-1 h-px bg-border" />
            <div className="px-3 py-1 text-xs font-medium text-muted-foreground">{t("template.picker.group.mine")}</div>
            {own.map((o) => item(o.name, o.title))}
          </>
        )}
      </div>
    </Dialog>
  );
}

function CreateDialog(props: { open: boolean; list: TemplateList | undefined; onClose: () => void }) {
  const { t } = useTranslation();
  const upsert = useUpsertTemplate();
  const remove = useDeleteTemplate();
  const fail = useFailure();
  const [name, setName] = useState("");
  const [content, setContent] = useState("");
  const [opened, setOpened] = useState(false);
  if (props.open !== opened) {
    setOpened(props.open);
    if (props.open) {
      setName("");
      setContent("");
    }
  }
  const issues = lintSkeleton(content);
  const title = name.trim();
  const duplicate = title !== "" && (props.list?.templates ?? []).some((x) => x.title.trim() === title);
  const canSubmit = title !== "" && content.trim() !== "" && !duplicate && issues.length === 0 && !upsert.isPending;
  const undo = (created: string) => {
    const run = () =>
      remove.mutateAsync({ name: created }).catch((e: unknown) => fail(e, run, "Undo create template", "template.manage.create-failed"));
    run();
  };
  const submit = () => {
    if (!canSubmit) return;
    const run = () =>
      upsert
        .mutateAsync({ title, content })
        .then((saved) => {
          props.onClose();
          toast.success(t(isOfflineMode() ? "template.save.saved-offline" : "template.save.saved", { name: title }), {
            action: { label: t("common.undo"), onClick: () => undo(saved.name) },
          });
        })
        .catch((e: unknown) => fail(e, run, "Create template", "template.manage.create-failed"));
    void run();
  };
  return (
    <Frame open={props.open} title={t("template.manage.create-title")} lead={t("template.manage.create-lead")} testId="template-create-dialog" locked={upsert.isPending} onClose={() => !upsert.isPending && props.onClose()}>
      <label className="block space-y-1 text-sm">
        <span>{t("template.save.name-label")}</span>
        <input autoFocus className={field} data-testid="template-create-name" value={name} placeholder={t("template.save.name-placeholder")} onChange={(e) => setName(cutTitle(e.target.value))} />
      </label>
      <label className="block space-y-1 text-sm">
        <span>{t("template.manage.create-content")}</span>
        <textarea
          rows={7}
          className={`${field} font-mono`}
          data-testid="template-create-content"
          value={content}
          placeholder={t("template.manage.create-placeholder")}
          onChange={(e) => setContent(e.target.value)}
        />
        <span className="text-xs text-muted-foreground">{t("template.manage.create-content-hint", { date: "{{date}}" })}</span>
      </label>
      {content.trim() !== "" && <SkeletonChecks text={content} issues={issues} onFixGaps={() => setContent(fixBlockGaps(content).text)} />}
      {duplicate && (
        <p data-testid="template-create-duplicate" className="text-xs text-destructive">
          {t("template.manage.create-duplicate", { name: title })}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <button type="button" className={plain} disabled={upsert.isPending} onClick={props.onClose}>
          {t("template.save.cancel")}
        </button>
        <button type="button" className={primary} data-testid="template-create-submit" disabled={!canSubmit} onClick={submit}>
          {t("template.manage.create-submit")}
        </button>
      </div>
    </Frame>
  );
}

function RenameDialog(props: { template: TemplateEntry | null; onClose: () => void }) {
  const { t } = useTranslation();
  const upsert = useUpsertTemplate();
  const fail = useFailure();
  const [value, setValue] = useState("");
  const [for_, setFor] = useState<string | null>(null);
  const target = props.template;
  if ((target?.name ?? null) !== for_) {
    setFor(target?.name ?? null);
    setValue(target?.title ?? "");
  }
  const title = value.trim();
  const can = title !== "" && runeCount(title) <= MAX_TITLE_RUNES && !upsert.isPending;
  const submit = () => {
    if (!target || !can) return;
    const run = () =>
      upsert
        .mutateAsync({ name: target.name, title, content: target.content, order: target.order, aiSpec: target.aiSpec })
        .then(() => props.onClose())
        .catch((e: unknown) => fail(e, run, "Rename template", "template.manage.rename-failed"));
    void run();
  };
  return (
    <Frame open={!!target} title={t("template.manage.rename-title")} lead={t("template.manage.rename-lead")} testId="template-rename-dialog" onClose={props.onClose}>
      <label className="block space-y-1 text-sm">
        <span>{t("template.save.name-label")}</span>
        <input
          autoFocus
          className={field}
          data-testid="template-rename-input"
          value={value}
          placeholder={t("template.save.name-placeholder")}
          onChange={(e) => setValue(cutTitle(e.target.value))}
          onKeyDown={(e) => {
            if (e.key === "Enter") submit();
          }}
        />
      </label>
      <div className="flex justify-end gap-2">
        <button type="button" className={plain} onClick={props.onClose}>
          {t("template.save.cancel")}
        </button>
        <button type="button" className={primary} data-testid="template-rename-submit" disabled={!can} onClick={submit}>
          {t("template.save.submit")}
        </button>
      </div>
    </Frame>
  );
}

function DeleteDialog(props: { template: TemplateEntry | null; onClose: () => void }) {
  const { t } = useTranslation();
  const remove = useDeleteTemplate();
  const fail = useFailure();
  const target = props.template;
  const confirm = () => {
    if (!target) return;
    const run = () =>
      remove
        .mutateAsync({ name: target.name })
        .then(() => props.onClose())
        .catch((e: unknown) => fail(e, run, "Delete template", "template.manage.delete-failed"));
    void run();
  };
  return (
    <Frame open={!!target} title={t("template.manage.delete-title")} lead={t("template.manage.delete-lead", { name: target?.title ?? "" })} testId="template-delete-dialog" onClose={props.onClose}>
      <div className="flex justify-end gap-2">
        <button type="button" className="rounded-md px-3 py-1.5 text-sm hover:bg-muted disabled:opacity-50" disabled={remove.isPending} onClick={props.onClose}>
          {t("template.save.cancel")}
        </button>
        <button type="button" className={danger} data-testid="template-delete-confirm" disabled={remove.isPending} onClick={confirm}>
          {t("template.manage.delete-action")}
        </button>
      </div>
    </Frame>
  );
}

export function TemplatesSection() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const user = useTemplateUser();
  const list = useTemplates().data;
  const upsert = useUpsertTemplate();
  const setDefault = useSetDefaultTemplate();
  const setHidden = useUpdateHiddenBuiltins();
  const fail = useFailure();
  const [menu, setMenu] = useState(false);
  const [creating, setCreating] = useState(false);
  const [renaming, setRenaming] = useState<TemplateEntry | null>(null);
  const [deleting, setDeleting] = useState<TemplateEntry | null>(null);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 200, tolerance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const own = list?.templates ?? [];
  const pending = new Set(list?.pendingTemplateNames ?? []);
  const current = list?.defaultTemplates.find((d) => d.scenario === "new")?.templateId ?? "";
  const currentName = current.startsWith(BUILTIN_PREFIX)
    ? BUILTIN_TEMPLATES.find((b) => BUILTIN_PREFIX + b.id === current) && t(`template.builtin.${current.slice(BUILTIN_PREFIX.length)}.name`)
    : own.find((o) => o.name === current)?.title;
  const settingsBusy = setDefault.isPending || setHidden.isPending;

  const chooseDefault = (id: string) => {
    const run = () => setDefault.mutateAsync(id).catch((e: unknown) => fail(e, run, "Set default template", "template.default.failed"));
    void run();
  };
  const toggleBuiltin = (id: string, on: boolean) => {
    const hidden = new Set(list?.hiddenBuiltinIds ?? []);
    if (on) hidden.delete(id);
    else hidden.add(id);
    const ids = BUILTIN_TEMPLATES.filter((b) => hidden.has(b.id)).map((b) => b.id);
    const run = () => setHidden.mutateAsync(ids).catch((e: unknown) => fail(e, run, "Update template settings", "template.manage.settings-failed"));
    void run();
  };
  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    const from = own.findIndex((x) => x.name === e.active.id);
    const to = own.findIndex((x) => x.name === e.over!.id);
    if (from < 0 || to < 0) return;
    const { moved, saves } = reorderedSaves(own, from, to);
    const key = templateListKey(user);
    client.setQueryData<TemplateList>(key, (old) => (old ? { ...old, templates: moved } : old));
    const run = async () => {
      try {
        for (const s of saves) await upsert.mutateAsync({ name: s.name, title: s.title, content: s.content, order: s.order, aiSpec: s.aiSpec });
      } catch (err) {
        fail(err, () => void run(), "Reorder templates", "template.manage.reorder-failed");
      }
    };
    void run();
  };

  return (
    <div data-testid="templates-section">
      <Group title={t("template.default.group")}>
        <ValueRow
          label={t("template.default.title")}
          sub={t("template.default.hint")}
          testId="template-default"
          disabled={setDefault.isPending}
          value={currentName ? currentName : <span className="italic opacity-70">{t("template.default.value-none")}</span>}
          onClick={() => setMenu(true)}
        />
      </Group>
      <Group title={t("template.picker.group.mine")} testId="template-own">
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <SortableContext items={own.map((o) => o.name)} strategy={verticalListSortingStrategy}>
            {own.map((o) => (
              <SortableRow key={o.name} template={o} pending={pending.has(o.name)} onRename={() => setRenaming(o)} onDelete={() => setDeleting(o)} />
            ))}
          </SortableContext>
        </DndContext>
        <button type="button" data-testid="template-create" onClick={() => setCreating(true)} className="w-full px-4 py-3 text-left text-sm text-primary hover:bg-muted">
          {t("template.manage.create")}
        </button>
      </Group>
      <Group title={t("template.picker.group.builtin")}>
        {BUILTIN_TEMPLATES.map((b) => (
          <SwitchRow
            key={b.id}
            label={t(b.nameKey)}
            sub={t(b.descKey)}
            testId={`builtin-switch-${b.id}`}
            checked={!(list?.hiddenBuiltinIds ?? []).includes(b.id)}
            disabled={settingsBusy}
            onChange={(on) => toggleBuiltin(b.id, on)}
          />
        ))}
      </Group>
      <DefaultMenu open={menu} list={list} current={current} onChoose={chooseDefault} onClose={() => setMenu(false)} />
      <CreateDialog open={creating} list={list} onClose={() => setCreating(false)} />
      <RenameDialog template={renaming} onClose={() => setRenaming(null)} />
      <DeleteDialog template={deleting} onClose={() => setDeleting(null)} />
    </div>
  );
}

export default TemplatesSection;
