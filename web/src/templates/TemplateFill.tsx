// The AI fill's surfaces: the button that offers the templates carrying AI instructions, the review dialog
// of the server's answer, and the strip that asks for one line under the first section left empty.

import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { aiErrorMessage } from "../ai/errors";
import { Dialog } from "../frame/layout/Dialog";
import { toast } from "../frame/toast";
import { expandTemplate, todayString } from "./expand";
import { mergeTemplateFill, type TemplateFillSlot } from "./fill";
import { templateFillClient } from "./fillClient";
import { useTemplateGroups, type PickerGroup, type PickerItem } from "./groups";
import { TemplateIcon } from "./icons";
import { TemplatePickerPopover } from "./TemplatePicker";

/** Only templates with AI instructions can be filled; groups left empty go. */
export function fillableGroups(groups: PickerGroup[]): PickerGroup[] {
  return groups.map((g) => ({ ...g, items: g.items.filter((i) => i.aiSpec.trim() !== "") })).filter((g) => g.items.length > 0);
}

export type ApplyFill = (text: string, missingHeadings: string[], missingLabel: string, filled: number) => boolean;

type FillState = { phase: "loading" } | { phase: "error"; error: unknown } | { phase: "ready"; slots: TemplateFillSlot[] };

const isMissing = (s: TemplateFillSlot) => s.missing || s.content.trim() === "";

export function TemplateFillDialog(props: {
  entry: PickerItem;
  source: string;
  onClose: () => void;
  onApplied: (text: string, missingHeadings: string[], missingLabel: string, filled: number) => void;
}) {
  const { t } = useTranslation();
  const { entry, source, onClose, onApplied } = props;
  const [state, setState] = useState<FillState>({ phase: "loading" });
  const latest = useRef(0);

  const run = useCallback(() => {
    const id = ++latest.current;
    setState({ phase: "loading" });
    templateFillClient
      .fill({ templateTitle: entry.name, templateContent: entry.skeleton, aiSpec: entry.aiSpec, source })
      .then(
        (answer) => id === latest.current && setState({ phase: "ready", slots: answer.slots }),
        (error: unknown) => id === latest.current && setState({ phase: "error", error }),
      );
  }, [entry, source]);
  useEffect(() => {
    run();
    // A late answer after the dialog closed is ignored.
    return () => void latest.current++;
  }, [run]);

  const filled = state.phase === "ready" ? state.slots.filter((s) => !s.missing).length : 0;
  const write = () => {
    if (state.phase !== "ready") return;
    const { text } = expandTemplate(entry.skeleton, { date: todayString() });
    const missingLabel = t("template.fill.missing");
    const merged = mergeTemplateFill(text, state.slots, missingLabel);
    if (merged.issues.length > 0) {
      toast.error(t("template.fill.blocked"));
      return;
    }
    onApplied(merged.text, merged.missingHeadings, missingLabel, filled);
  };
  const errorText = (error: unknown) => aiErrorMessage(t, error, "template.fill.failed");

  return (
    <Dialog open onClose={onClose} width={520} closeOnEscape testId="template-fill-dialog" labelledBy="template-fill-title">
      <div className="space-y-3 overflow-y-auto p-5 text-sm">
        <h3 id="template-fill-title" className="text-base font-semibold">
          {t("template.fill.title", { name: entry.name })}
        </h3>
        <p data-testid="template-fill-lead" className="text-muted-foreground">
          {state.phase === "ready" ? t("template.fill.lead-count", { filled, total: state.slots.length }) : t("template.fill.lead")}
        </p>
        {state.phase === "loading" && (
          <p data-testid="template-fill-running" className="flex items-center gap-2 text-muted-foreground">
            <span className="inline-block h-3 w-3 animate-spin rounded-full border-2 border-current border-t-transparent" />
            {t("template.fill.running")}
          </p>
        )}
        {state.phase === "error" && (
          <div className="flex items-center gap-2">
            <p data-testid="template-fill-error" className="text-destructive">
              {errorText(state.error)}
            </p>
            <button type="button" data-testid="template-fill-retry" onClick={run} className="rounded border border-border px-2 py-0.5 hover:bg-muted">
              {t("template.fill.retry")}
            </button>
          </div>
        )}
        {state.phase === "ready" && (
          <ul className="space-y-2">
            {state.slots.map((slot, i) => (
              <li key={i} data-testid="template-fill-slot" className="rounded-md border border-border p-2">
                <div className="flex items-center gap-2">
                  <span className="font-medium">{slot.heading}</span>
                  <span data-testid="template-fill-badge" className="rounded bg-muted px-1 text-[10px] text-muted-foreground">
                    {isMissing(slot) ? t("template.fill.missing") : t("template.fill.filled")}
                  </span>
                </div>
                {/* The AI's text is shown as text, never as markup. */}
                <p data-testid="template-fill-content" className="mt-1 line-clamp-3 whitespace-pre-line text-xs text-muted-foreground">
                  {isMissing(slot) ? t("template.fill.missing-note") : slot.content}
                </p>
              </li>
            ))}
          </ul>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" onClick={onClose} className="hidden rounded-md px-3 py-1.5 hover:bg-muted sm:inline-block">
            {t("template.fill.cancel")}
          </button>
          <button
            type="button"
            data-testid="template-fill-write"
            disabled={state.phase !== "ready"}
            onClick={write}
            className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground disabled:opacity-50"
          >
            {t("template.fill.write")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

export function TemplateFillButton(props: { source: string; onApply: ApplyFill; compact?: boolean }) {
  const { t } = useTranslation();
  const { groups: all } = useTemplateGroups();
  const groups = fillableGroups(all);
  const [open, setOpen] = useState(false);
  const [entry, setEntry] = useState<PickerItem | null>(null);
  const label = t("template.fill.voice-entry");
  return (
    <>
      <TemplatePickerPopover
        open={open}
        onOpenChange={setOpen}
        side="top"
        align="end"
        sideOffset={8}
        preventCloseAutoFocus
        groups={groups}
        mode="fill"
        dense={props.compact}
        hint={groups.length ? t("template.fill.picker-hint") : t("template.fill.no-templates")}
        onBack={() => setOpen(false)}
        onPick={(item) => {
          setOpen(false);
          setEntry(item);
        }}
        anchor={
          <button type="button" data-testid="template-fill-button" title={label} aria-label={label} onClick={() => setOpen((o) => !o)} className="inline-flex items-center gap-1 rounded-md px-2 py-1 text-xs hover:bg-muted">
            <TemplateIcon id="sparkle" />
            <span className="hidden sm:inline">{label}</span>
          </button>
        }
      />
      {entry && (
        <TemplateFillDialog
          entry={entry}
          source={props.source}
          onClose={() => setEntry(null)}
          onApplied={(text, missing, missingLabel, filled) => {
            const ok = props.onApply(text, missing, missingLabel, filled);
            setEntry(null);
            if (ok) toast.success(t("template.fill.done", { filled, name: entry.name, count: filled }));
            else toast.error(t("template.fill.stale"));
          }}
        />
      )}
    </>
  );
}

export function TemplateAskStrip(props: { heading: string; onSubmit: (answer: string) => boolean; onDismiss: () => void }) {
  const { t } = useTranslation();
  const [value, setValue] = useState("");
  const submit = () => {
    const answer = value.trim();
    if (!answer) return;
    if (!props.onSubmit(answer)) toast.error(t("template.fill.stale"));
    setValue("");
  };
  const label = t("template.fill.ask-placeholder");
  return (
    <div data-testid="template-ask" className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-2 text-sm">
      <span className="text-muted-foreground">{t("template.fill.ask", { heading: props.heading })}</span>
      <input
        data-testid="template-ask-input"
        aria-label={label}
        placeholder={label}
        value={value}
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") submit();
          else if (e.key === "Escape") props.onDismiss();
        }}
        className="min-w-[12rem] flex-1 rounded-md border border-border bg-background px-2 py-1"
      />
      <button type="button" data-testid="template-ask-save" disabled={value.trim() === ""} onClick={submit} className="rounded-md bg-primary px-2 py-1 text-primary-foreground disabled:opacity-50">
        {t("template.fill.ask-save")}
      </button>
      <button type="button" data-testid="template-ask-ignore" onClick={props.onDismiss} className="rounded-md px-2 py-1 hover:bg-muted">
        {t("template.fill.ask-ignore")}
      </button>
    </div>
  );
}
