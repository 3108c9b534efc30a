// Setting, changing and removing the app-lock PIN, and the account section's app-lock group that opens
// it. The settings of the account section use both as they stand.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "../frame/toast";
import { useOnline } from "../frame/hooks";
import { useAppLock } from "./context";
import { PinInput } from "./PinInput";
import { PIN_LENGTH, isValidPin } from "./record";

export type PinDialogMode = "set" | "change" | "remove";


export function AppLockPinDialog(props: { open: boolean; mode: PinDialogMode; onClose: () => void }) {
  const { t } = useTranslation();
  const lock = useAppLock();
  const online = useOnline();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const { open, mode, onClose } = props;

  useEffect(() => {
    setCurrent("");
    setNext("");
    setConfirm("");
    setError(null);
  }, [open, mode]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !busy) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, busy, onClose]);

  if (!open) return null;
  const needsCurrent = mode !== "set";
  const needsNew = mode !== "remove";
  const filled = (!needsCurrent || current.length === PIN_LENGTH) && (!needsNew || (next.length === PIN_LENGTH && confirm.length === PIN_LENGTH));
  const offlineBlocked = mode === "remove" && !online;
  const canSubmit = !busy && filled && !offlineBlocked;

  const submit = async () => {
    if (busy) return;
    setError(null);
    if (needsCurrent) {
      if (!isValidPin(current)) return setError(t("setting.app-lock-dialog.error-invalid"));
      const check = await lock.verifyOnDevice(current);
      if (check === "no-credential") {
        toast.error(t("setting.app-lock-dialog.error-no-credential"));
        onClose();
        return;
      }
      if (check !== "ok") return setError(t(check === "invalid" ? "setting.app-lock-dialog.error-invalid" : "setting.app-lock-dialog.error-wrong-pin"));
    }
    if (mode === "remove") {
      setBusy(true);
      try {
        await lock.clearCredentialAndStorage();
        toast.success(t("setting.app-lock-dialog.success-remove"));
        onClose();
      } catch (e) {
        console.warn("app-lock clear failed", e);
        setError(t("app-lock.network-failed"));
      } finally {
        setBusy(false);
      }
      return;
    }
    if (!isValidPin(next) || !isValidPin(confirm)) return setError(t("setting.app-lock-dialog.error-invalid"));
    if (next.trim() !== confirm.trim()) return setError(t("setting.app-lock-dialog.error-mismatch"));
    setBusy(true);
    try {
      const r = await lock.configurePin(next);
      if (r.ok) {
        toast.success(t(mode === "change" ? "setting.app-lock-dialog.success-change" : "setting.app-lock-dialog.success-set"));
        onClose();
        return;
      }
      console.warn("app-lock configure failed", r.reason);
      // A throttled save says how long the server asks to wait.
      if (r.reason === "rate-limited") setError(t("app-lock.rate-limited", { seconds: r.retryAfterSeconds }));
      else setError(t(r.reason === "network" ? "app-lock.network-failed" : "setting.app-lock-dialog.error-save"));
    } finally {
      setBusy(false);
    }
  };

  const title = t(`setting.app-lock-dialog.title-${mode}`);
  return (
    <div className="fixed inset-0 z-[60] flex items-end justify-center md:items-center md:p-4" style={{ background: "var(--overlay-backdrop)" }}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="app-lock-pin-dialog-title"
        data-testid="app-lock-pin-dialog"
        data-mode={mode}
        className="w-full max-w-[480px] rounded-t-xl border border-border bg-popover p-5 shadow-lg md:max-w-sm md:rounded-xl"
      >
        <div className="flex items-start justify-between gap-3">
          <h2 id="app-lock-pin-dialog-title" className="text-base font-semibold">
            {title}
          </h2>
          <button type="button" aria-label={t("common.close")} disabled={busy} onClick={onClose} className="rounded-md p-1 text-muted-foreground hover:bg-muted">
            ×
          </button>
        </div>
        <p className="mt-1 text-sm text-muted-foreground">
          {t(mode === "remove" ? "setting.app-lock-dialog.description-remove" : "setting.app-lock-dialog.description")}
        </p>
        <form
          className="mt-4 flex flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            if (canSubmit) void submit();
          }}
        >
          {needsCurrent && (
            <PinInput id="app-lock-pin-old" label={t("setting.app-lock-dialog.field-current-pin")} value={current} onChange={setCurrent} autoComplete="one-time-code" reveal={false} autoFocus />
          )}
          {needsNew && (
            <>
              <PinInput id="app-lock-pin-new" label={t("setting.app-lock-dialog.field-new-pin")} value={next} onChange={setNext} autoComplete="new-password" reveal={false} autoFocus={!needsCurrent} />
              <PinInput id="app-lock-pin-confirm" label={t("setting.app-lock-dialog.field-confirm-pin")} value={confirm} onChange={setConfirm} autoComplete="new-password" reveal={false} />
            </>
          )}
          <p className="text-xs text-muted-foreground">{t("app-lock.dialog.sync-tip")}</p>
          {error && (
            <p role="alert" className="text-sm text-destructive" data-testid="app-lock-pin-error">
              {error}
            </p>
          )}
          <button
            type="submit"
            data-testid="app-lock-pin-submit"
            disabled={!canSubmit}
            title={offlineBlocked ? t("setting.app-lock-section.disable-online") : undefined}
            className={`h-10 rounded-md text-sm font-medium disabled:opacity-50 ${mode === "remove" ? "bg-destructive text-destructive-foreground" : "bg-primary text-primary-foreground"}`}
          >
            {t(mode === "remove" ? "setting.app-lock-dialog.submit-remove" : "setting.app-lock-dialog.submit-save")}
          </button>
        </form>
      </div>
    </div>
  );
}

/** The app-lock group of the account settings: the PIN row, and the remove row once a PIN is set. */
export function AppLockSettingsGroup({ scrollIntoView }: { scrollIntoView?: boolean }) {
  const { t } = useTranslation();
  const lock = useAppLock();
  const [dialog, setDialog] = useState<PinDialogMode | null>(null);
  const group = useRef<HTMLElement>(null);
  useEffect(() => {
    if (scrollIntoView) group.current?.scrollIntoView({ behavior: "smooth", block: "start" });
  }, [scrollIntoView]);
  const isSet = lock.hydrated && lock.phase !== "unconfigured";
  return (
    <section ref={group} data-testid="app-lock-settings" className="rounded-lg border border-border">
      <h4 className="border-b border-border px-4 py-2 text-sm font-semibold">{t("setting.app-lock-section.title")}</h4>
      <button type="button" data-testid="app-lock-row" onClick={() => setDialog(isSet ? "change" : "set")} className="flex w-full items-center justify-between px-4 py-3 text-left text-sm hover:bg-muted">
        <span>{t("setting.app-lock-section.row-title")}</span>
        <span className={isSet ? "text-muted-foreground" : "text-amber-600"} data-testid="app-lock-row-status">
          {t(isSet ? "setting.app-lock-section.status-set" : "setting.app-lock-section.status-unset")}
        </span>
      </button>
      {isSet && (
        <button type="button" data-testid="app-lock-remove-row" onClick={() => setDialog("remove")} className="flex w-full flex-col border-t border-border px-4 py-3 text-left text-sm text-destructive hover:bg-muted">
          <span>{t("setting.app-lock-section.action-remove")}</span>
          <span className="text-xs text-muted-foreground">{t("setting.app-lock-section.remove-hint")}</span>
        </button>
      )}
      <AppLockPinDialog open={dialog !== null} mode={dialog ?? "set"} onClose={() => setDialog(null)} />
    </section>
  );
}
