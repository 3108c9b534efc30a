// The lock screen: covers the window while the app lock is locked. The main window offers "forgot
// password"; note windows and the quick-memo window show the same cover without it, so their memos are
// not readable while locked either. While shown it is a blocking overlay: touch swipes underneath stop.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { clearUnretainedLocalStorage, useAuth, usesHashRouting } from "../api/session";
import { useBlockingOverlay } from "../frame/blockingOverlay";
import { useAppLock } from "./context";
import { PinInput } from "./PinInput";
import { cooldownSeconds, isValidPin } from "./record";

const COUNTDOWN_TICK_MS = 250;

type Notice = { key: string; seconds?: number } | null;

export function AppLockOverlay({ variant = "main" }: { variant?: "main" | "window" }) {
  const lock = useAppLock();
  const { t } = useTranslation();
  if (!lock.hydrated) return <div aria-hidden className="fixed inset-0 bg-background" style={{ zIndex: 200 }} data-testid="app-lock-hydrating" />;
  if (lock.phase !== "locked") return null;
  return <LockedScreen variant={variant} t={t} />;
}

function LockedScreen({ variant, t }: { variant: "main" | "window"; t: ReturnType<typeof useTranslation>["t"] }) {
  const lock = useAppLock();
  const auth = useAuth();
  const [pin, setPin] = useState("");
  const [notice, setNotice] = useState<Notice>(null);
  const [forgetting, setForgetting] = useState(false);
  const [remainingMs, setRemainingMs] = useState(() => lock.getCooldownRemainingMs());
  const input = useRef<HTMLInputElement>(null);
  const getRemaining = lock.getCooldownRemainingMs;
  useBlockingOverlay(true);

  useEffect(() => {
    setRemainingMs(getRemaining());
    const timer = setInterval(() => setRemainingMs(getRemaining()), COUNTDOWN_TICK_MS);
    return () => clearInterval(timer);
  }, [getRemaining, lock.cooldownUntilMs]);

  const coolingDown = remainingMs > 0;
  useEffect(() => {
    if (!coolingDown) input.current?.focus();
  }, [coolingDown]);

  const canSubmit = isValidPin(pin) && !coolingDown && !lock.verifying;
  const submit = async () => {
    if (!canSubmit) return;
    setNotice(null);
    const r = await lock.unlock(pin);
    if (r.ok) setPin("");
    else if (r.reason === "rate-limited") setNotice({ key: "app-lock.rate-limited", seconds: r.retryAfterSeconds });
    else if (r.reason === "network") setNotice({ key: "app-lock.network-failed" });
    else if (r.reason === "needs-online") setNotice({ key: "app-lock.online-required" });
    setRemainingMs(getRemaining());
  };

  const user = auth.currentUser;
  const name = user?.displayName?.trim() || user?.username || "";
  return (
    <div className="fixed inset-0 flex items-center justify-center bg-background" style={{ zIndex: 200 }} data-testid="app-lock-screen" data-variant={variant}>
      <div className="flex w-full max-w-[280px] flex-col items-center gap-3 px-4">
        {user?.avatarUrl ? (
          <img src={user.avatarUrl} alt="" className="size-16 rounded-xl object-cover" />
        ) : (
          <div aria-hidden className="flex size-16 items-center justify-center rounded-xl bg-muted text-2xl font-semibold text-muted-foreground">
            {(name || "?").slice(0, 1).toUpperCase()}
          </div>
        )}
        {name && <div className="text-base font-medium" data-testid="app-lock-name">{name}</div>}
        {coolingDown && (
          <div className="text-center text-sm text-destructive" role="status" data-testid="app-lock-cooldown">
            {t("app-lock.cooldown", { seconds: cooldownSeconds(remainingMs) })}
          </div>
        )}
        <PinInput
          ref={input}
          id="app-lock-pin-input"
          label={t("app-lock.pin-label")}
          hiddenLabel
          value={pin}
          onChange={setPin}
          autoComplete="one-time-code"
          disabled={coolingDown}
          onEnter={() => void submit()}
          autoFocus
        />
        <button
          type="button"
          data-testid="app-lock-unlock"
          disabled={!canSubmit}
          onClick={() => void submit()}
          className="h-10 w-full rounded-md bg-primary text-sm font-medium text-primary-foreground disabled:opacity-50"
        >
          {t("app-lock.unlock")}
        </button>
        {lock.verifying && !lock.hasCachedHash && <div className="text-xs text-muted-foreground">{t("app-lock.first-verify-tip")}</div>}
        {notice && (
          <div className="text-center text-sm text-destructive" role="alert" data-testid="app-lock-notice">
            {t(notice.key, notice.seconds === undefined ? {} : { seconds: notice.seconds })}
          </div>
        )}
        {variant === "main" && (
          <button type="button" className="text-xs text-muted-foreground underline-offset-2 hover:underline" data-testid="app-lock-forgot" onClick={() => setForgetting(true)}>
            {t("app-lock.forgot-password")}
          </button>
        )}
      </div>
      {forgetting && <ForgotDialog onCancel={() => setForgetting(false)} logout={auth.logout} clear={lock.clearCredentialAndStorage} />}
    </div>
  );
}

function ForgotDialog(props: { onCancel: () => void; logout: () => Promise<void>; clear: () => Promise<void> }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const confirm = async () => {
    setBusy(true);
    try {
      await props.clear();
      await props.logout();
      clearUnretainedLocalStorage();
      window.location.replace(usesHashRouting() ? "#/auth" : "/auth");
    } catch (e) {
      console.warn("[app-lock] forgot-password reset failed:", e);
      setBusy(false);
      props.onCancel();
    }
  };
  return (
    <div className="fixed inset-0 flex items-center justify-center p-4" style={{ zIndex: 201, background: "var(--overlay-backdrop)" }}>
      <div role="alertdialog" aria-modal="true" aria-labelledby="app-lock-forgot-title" className="w-full max-w-sm rounded-lg border border-border bg-popover p-5 shadow-lg">
        <h2 id="app-lock-forgot-title" className="text-base font-semibold">
          {t("app-lock.forgot-dialog-title")}
        </h2>
        <p className="mt-2 text-sm text-muted-foreground">{t("app-lock.forgot-dialog-description")}</p>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" disabled={busy} onClick={props.onCancel} className="h-9 rounded-md px-3 text-sm hover:bg-muted">
            {t("common.cancel")}
          </button>
          <button type="button" disabled={busy} data-testid="app-lock-forgot-confirm" onClick={() => void confirm()} className="h-9 rounded-md bg-destructive px-3 text-sm text-destructive-foreground disabled:opacity-50">
            {t("app-lock.forgot-confirm")}
          </button>
        </div>
      </div>
    </div>
  );
}
