// The building blocks of settings sections: groups, value and switch rows with the saved mark, and the
// choice sheet.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../frame/layout/Dialog";
import { useSavedKey } from "./writer";

export function Group(props: { title?: string; id?: string; testId?: string; children: ReactNode }) {
  return (
    <section id={props.id} data-testid={props.testId} className="mb-5">
      {props.title && <h4 className="mb-2 text-xs font-medium text-muted-foreground">{props.title}</h4>}
      <div className="divide-y divide-border rounded-lg border border-border">{props.children}</div>
    </section>
  );
}

function SavedMarkView({ saveKey }: { saveKey: string }) {
  const { t } = useTranslation();
  const saved = useSavedKey();
  if (saved !== saveKey) return null;
  return (
    <span data-testid="saved-mark" className="text-xs text-emerald-600">
      {t("setting.saved")}
    </span>
  );
}

function RowLabel(props: { label: string; sub?: string }) {
  return (
    <span className="flex flex-col">
      <span>{props.label}</span>
      {props.sub && <span className="text-xs text-muted-foreground">{props.sub}</span>}
    </span>
  );
}

export function ValueRow(props: {
  label: string;
  sub?: string;
  value: ReactNode;
  saveKey?: string;
  testId?: string;
  disabled?: boolean;
  destructive?: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      data-testid={props.testId}
      disabled={props.disabled}
      onClick={props.onClick}
      className="flex w-full items-center justify-between gap-3 px-4 py-3 text-left text-sm hover:bg-muted disabled:opacity-50 disabled:hover:bg-transparent"
    >
      <RowLabel label={props.label} sub={props.sub} />
      <span className="flex items-center gap-2">
        {props.saveKey && <SavedMarkView saveKey={props.saveKey} />}
        <span data-testid={props.testId && `${props.testId}-value`} className={props.destructive ? "text-destructive" : "text-muted-foreground"}>
          {props.value}
        </span>
      </span>
    </button>
  );
}

export function SwitchRow(props: { label: string; sub?: string; checked: boolean; saveKey?: string; testId?: string; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="flex w-full items-center justify-between gap-3 px-4 py-3 text-sm">
      <RowLabel label={props.label} sub={props.sub} />
      <span className="flex items-center gap-2">
        {props.saveKey && <SavedMarkView saveKey={props.saveKey} />}
        <input
          type="checkbox"
          role="switch"
          data-testid={props.testId}
          checked={props.checked}
          disabled={props.disabled}
          onChange={(e) => props.onChange(e.target.checked)}
          className="h-4 w-8 cursor-pointer accent-primary"
        />
      </span>
    </label>
  );
}

export interface ChoiceOption {
  value: string;
  label: string;
  description?: string;
  previewSize?: number;
}

/** A list of radio options; choosing one closes the sheet and hands the choice on. */
export function ChoiceSheet(props: {
  open: boolean;
  title: string;
  description?: string;
  options: readonly ChoiceOption[];
  value: string;
  testId?: string;
  footer?: ReactNode;
  onChoose: (value: string) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Dialog open={props.open} onClose={props.onClose} width={420} closeOnEscape labelledBy="choice-sheet-title" testId={props.testId ?? "choice-sheet"}>
      <div className="flex items-center justify-between border-b border-border px-4 py-3">
        <h3 id="choice-sheet-title" className="text-sm font-semibold">
          {props.title}
        </h3>
        <button type="button" onClick={props.onClose} className="text-sm text-muted-foreground hover:text-foreground">
          {t("common.close")}
        </button>
      </div>
      {props.description && <p className="px-4 pt-3 text-xs text-muted-foreground">{props.description}</p>}
      <div role="radiogroup" aria-label={props.title} className="max-h-[60vh] overflow-y-auto p-2">
        {props.options.map((o) => (
          <label key={o.value} className="flex cursor-pointer items-start gap-3 rounded-md px-3 py-2 hover:bg-muted">
            <input
              type="radio"
              name={props.title}
              value={o.value}
              data-testid={`choice-${o.value}`}
              checked={o.value === props.value}
              onChange={() => {
                props.onClose();
                props.onChoose(o.value);
              }}
              className="mt-1"
            />
            <span className="flex flex-col">
              <span style={o.previewSize ? { fontSize: o.previewSize } : undefined}>{o.label}</span>
              {o.description && <span className="text-xs text-muted-foreground">{o.description}</span>}
            </span>
          </label>
        ))}
      </div>
      {props.footer}
    </Dialog>
  );
}

/** Asks before a destructive choice. */
export function ConfirmDialog(props: {
  open: boolean;
  title: string;
  description: string;
  confirm: string;
  destructive?: boolean;
  testId?: string;
  onConfirm: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Dialog open={props.open} onClose={props.onClose} width={400} closeOnEscape testId={props.testId ?? "confirm-dialog"}>
      <div className="space-y-3 p-5">
        <h3 className="text-base font-semibold">{props.title}</h3>
        <p className="text-sm text-muted-foreground">{props.description}</p>
        <div className="flex justify-end gap-2">
          <button type="button" onClick={props.onClose} className="rounded-md px-3 py-1.5 text-sm hover:bg-muted">
            {t("common.cancel")}
          </button>
          <button
            type="button"
            data-testid="confirm-action"
            onClick={() => {
              props.onClose();
              props.onConfirm();
            }}
            className={`rounded-md px-3 py-1.5 text-sm text-white ${props.destructive ? "bg-destructive" : "bg-primary"}`}
          >
            {props.confirm}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
