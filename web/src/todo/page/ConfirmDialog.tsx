// A yes/no question of the todo page (deleting a list or a smart list).

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../../frame/layout/Dialog";

export function ConfirmDialog(props: { title: string; body: string; confirm: string; testId?: string; onConfirm(): Promise<void> | void; onClose(): void }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      await props.onConfirm();
    } finally {
      setBusy(false);
      props.onClose();
    }
  };
  return (
    <Dialog open onClose={props.onClose} width={360} closeOnEscape testId={props.testId}>
      <div className="p-4 text-sm">
        <h2 className="mb-2 font-semibold">{props.title}</h2>
        <p className="text-muted-foreground" data-testid="todo-confirm-body">
          {props.body}
        </p>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" data-testid="todo-confirm" disabled={busy} onClick={() => void run()} className="rounded bg-destructive px-3 py-1 text-destructive-foreground disabled:opacity-50">
            {props.confirm}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
