// The "keyboard-shortcuts" section: every registry row with its effective keys; a key button records a new
// combination (Escape cancels, Backspace or Delete goes back to the default), conflicts within a scope are
// refused; "reset all" clears every override.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "../frame/toast";
import { comboLabel, isApplePlatform, useKeyboardShortcuts, useResetShortcuts, useUpdateShortcut, type ShortcutDefinition } from "../shortcuts";
import { recordingStep } from "../shortcuts/recording";
import { Group } from "./ui";

function KeyButton({ row, combo, effective }: { row: ShortcutDefinition; combo: string; effective: Record<string, string> }) {
  const { t } = useTranslation();
  const update = useUpdateShortcut();
  const [recording, setRecording] = useState(false);
  const [message, setMessage] = useState("");
  const stop = () => {
    setRecording(false);
    setMessage("");
  };
  const write = (keyCombo: string) => update.mutate({ id: row.id, keyCombo }, { onError: () => toast.error(t("message.error")) });
  return (
    <span className="flex flex-col items-end">
      <button
        type="button"
        data-shortcut={row.id}
        data-recording={recording ? "" : undefined}
        className={`rounded-md border px-2 py-0.5 font-mono text-xs ${recording ? "border-primary text-primary" : "border-border"}`}
        onClick={(e) => {
          setRecording(true);
          setMessage("");
          e.currentTarget.focus();
        }}
        onBlur={stop}
        onKeyDown={(e) => {
          if (!recording) return;
          e.preventDefault();
          e.stopPropagation();
          const step = recordingStep(row.id, e.nativeEvent, effective, isApplePlatform());
          if (step.kind === "cancel") stop();
          else if (step.kind === "write") {
            write(step.combo);
            stop();
          } else if (step.kind === "conflict") setMessage(t("shortcuts.conflict", { label: t(step.other.labelKey) }));
          else if (step.message) setMessage(t(step.message));
        }}
      >
        {recording ? t("shortcuts.press-new-keys") : comboLabel(combo).map((token, i) => <kbd key={i} className="mx-0.5">{token}</kbd>)}
      </button>
      {recording && (
        <span className="mt-1 text-xs text-muted-foreground" data-testid="shortcut-message" role="status">
          {message || t("shortcuts.esc-to-cancel")}
        </span>
      )}
    </span>
  );
}

export default function ShortcutsSection() {
  const { t } = useTranslation();
  const { effective, registry } = useKeyboardShortcuts();
  const reset = useResetShortcuts();
  const group = (scope: ShortcutDefinition["scope"], title: string) => (
    <Group title={t(title)} testId={`shortcuts-${scope}`}>
      {registry
        .filter((row) => row.scope === scope)
        .map((row) => (
          <div key={row.id} className="flex items-center justify-between gap-3 px-3 py-2 text-sm" data-row={row.id}>
            <span>{t(row.labelKey)}</span>
            <KeyButton row={row} combo={effective[row.id] ?? ""} effective={effective} />
          </div>
        ))}
    </Group>
  );
  return (
    <div data-testid="settings-keyboard-shortcuts">
      <p className="mb-3 text-sm text-muted-foreground">{t("shortcuts.section-subtitle")}</p>
      {group("editor", "shortcuts.group-editor")}
      {group("global", "shortcuts.group-global")}
      <p className="mb-2 text-xs text-muted-foreground">{t("shortcuts.reset-all-defaults-hint")}</p>
      <button
        type="button"
        data-testid="shortcuts-reset-all"
        disabled={reset.isPending}
        className="rounded-md border border-border px-3 py-1 text-sm disabled:opacity-50"
        onClick={() =>
          reset.mutate(undefined, {
            onSuccess: () => toast.success(t("shortcuts.reset-all-success")),
            onError: () => toast.error(t("message.error")),
          })
        }
      >
        {t("shortcuts.reset-all-defaults")}
      </button>
    </div>
  );
}
