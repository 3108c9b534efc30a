// "Save as template": a selection or a whole memo cut to 500 characters, checked, named and stored, overwriting
// a template of the same name; Undo puts back what was there.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { presentError } from "../api/errors";
import { Dialog } from "../frame/layout/Dialog";
import { toast } from "../frame/toast";
import { isOfflineMode } from "../store";
import { runeCount } from "./expand";
import { useDeleteTemplate, useTemplateConflictHandler, useTemplates, useUpsertTemplate, type TemplateEntry } from "./queries";
import { defaultTemplateName, fixBlockGaps, lintSkeleton, MAX_SKELETON_RUNES, truncateSkeleton } from "./skeleton";
import { SkeletonChecks } from "./SkeletonChecks";

export interface SaveTemplateDialogProps {
  open: boolean;
  selection: string;
  source?: "selection" | "note";
  onOpenChange: (open: boolean) => void;
}

export function SaveTemplateDialog({ open, selection, source = "selection", onOpenChange }: SaveTemplateDialogProps) {
  const { t } = useTranslation();
  const list = useTemplates().data;
  const upsert = useUpsertTemplate();
  const remove = useDeleteTemplate();
  const handle = useTemplateConflictHandler();
  const [name, setName] = useState("");
  const [fixed, setFixed] = useState<{ text: string; added: number } | null>(null);
  const [opened, setOpened] = useState(false);
  if (open !== opened) {
    setOpened(open);
    if (open) {
      setFixed(null);
      setName(defaultTemplateName(selection));
    }
  }

  const base = truncateSkeleton(selection);
  const candidate = fixed?.text ?? base.text;
  const issues = lintSkeleton(candidate);
  const title = name.trim();
  const existing: TemplateEntry | undefined = title ? list?.templates.find((x) => x.title.trim() === title) : undefined;
  const saving = upsert.isPending;
  const canSave = title !== "" && issues.length === 0 && !saving;

  const fail = (e: unknown, retry: () => void, context: string) =>
    handle(e, retry, (err) => presentError(err, (text) => toast.error(text), { context, fallbackMessage: "template.save.failed" }));

  const undo = (previous: TemplateEntry | undefined, savedName: string) => {
    const run = () =>
      (previous
        ? upsert.mutateAsync({ name: previous.name, title: previous.title, content: previous.content, order: previous.order, aiSpec: previous.aiSpec })
        : remove.mutateAsync({ name: savedName })
      ).catch((e: unknown) => fail(e, run, "Undo save template"));
    void run();
  };

  const save = () => {
    if (!canSave) return;
    const previous = existing ? { ...existing } : undefined;
    const run = () =>
      upsert
        .mutateAsync({
          name: previous?.name ?? "",
          title,
          content: candidate,
          order: previous?.order ?? 0,
          ...(previous ? { aiSpec: previous.aiSpec } : {}),
        })
        .then((saved) => {
          const offline = isOfflineMode();
          const key = previous ? (offline ? "template.save.overwritten-offline" : "template.save.overwritten") : offline ? "template.save.saved-offline" : "template.save.saved";
          toast.success(t(key, { name: title }), { action: { label: t("common.undo"), onClick: () => undo(previous, saved.name) } });
          onOpenChange(false);
        })
        .catch((e: unknown) => fail(e, run, "Save template"));
    void run();
  };

  const gaps = issues.filter((i) => i.code === "block-gap");
  return (
    <Dialog open={open} onClose={() => !saving && onOpenChange(false)} width={520} closeOnEscape={!saving} testId="save-template-dialog" labelledBy="save-template-title">
      <div className="space-y-3 overflow-y-auto p-5 text-sm">
        <h3 id="save-template-title" className="text-base font-semibold">
          {t("template.save.title")}
        </h3>
        <label className="block space-y-1">
          <span>{t("template.save.name-label")}</span>
          <input
            autoFocus
            data-testid="save-template-name"
            className="w-full rounded-md border border-border bg-background px-3 py-2"
            value={name}
            placeholder={t("template.save.name-placeholder")}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") save();
            }}
          />
        </label>
        {base.truncated && (
          <p data-testid="save-template-truncated" className="text-xs text-muted-foreground">
            {t(source === "note" ? "template.save.truncated-note" : "template.save.truncated", {
              max: MAX_SKELETON_RUNES,
              lines: base.keptLines,
              kept: runeCount(candidate),
              dropped: base.droppedRunes,
            })}
          </p>
        )}
        {existing && (
          <p data-testid="save-template-duplicate" className="text-xs text-muted-foreground">
            {t("template.save.duplicate", { name: existing.title })}
          </p>
        )}
        <SkeletonChecks text={candidate} issues={issues} onFixGaps={gaps.length ? () => setFixed(fixBlockGaps(candidate)) : undefined} />
        {fixed && (
          <p data-testid="save-template-fixed" className="text-xs text-muted-foreground">
            {t("template.save.fixed-note", { count: fixed.added })}
          </p>
        )}
        {(fixed || base.truncated) && (
          <div>
            <p className="text-xs text-muted-foreground">{t("template.save.preview")}</p>
            <pre data-testid="save-template-preview" className="max-h-48 overflow-auto whitespace-pre-wrap rounded-md border border-border bg-muted/40 p-2 font-mono text-xs">
              {candidate}
            </pre>
          </div>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded-md px-3 py-1.5 hover:bg-muted disabled:opacity-50" disabled={saving} onClick={() => onOpenChange(false)}>
            {t("template.save.cancel")}
          </button>
          <button type="button" data-testid="save-template-submit" className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground disabled:opacity-50" disabled={!canSave} onClick={save}>
            {t("template.save.submit")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

export default SaveTemplateDialog;
