// Reached while the account is in its deletion period; sits outside the guards so it works signed in.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { clearUnretainedLocalStorage, sessionBackend, useAuth } from "../../api/session";
import { reportError } from "../errors";
import { toast } from "../toast";

const DAY_MS = 86_400_000;

export function daysLeft(purgeAt: Date, now: number): number {
  return Math.max(1, Math.ceil((purgeAt.getTime() - now) / DAY_MS));
}

export default function AccountDeletionPending() {
  const { t, i18n } = useTranslation();
  const auth = useAuth();
  const navigate = useNavigate();
  const [request, setRequest] = useState<{ requestedAt?: Date; purgeAt?: Date } | null>(null);
  const [busy, setBusy] = useState(false);

  const signOut = async () => {
    await auth.logout();
    clearUnretainedLocalStorage();
    navigate("/auth", { replace: true });
  };

  useEffect(() => {
    let alive = true;
    sessionBackend()
      .getAccountDeletionRequest()
      .then((r) => {
        if (!alive) return;
        setRequest({
          requestedAt: r.requestedAt ? new Date(r.requestedAt) : undefined,
          purgeAt: r.purgeAt ? new Date(r.purgeAt) : undefined,
        });
      })
      .catch(() => {
        if (!alive) return;
        if (auth.currentUser?.state === "ARCHIVED") void signOut();
        else navigate("/", { replace: true });
      });
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const cancel = async () => {
    setBusy(true);
    try {
      await sessionBackend().cancelAccountDeletion();
      toast.success(t("account-deletion-pending.cancel-success"));
      await sessionBackend().forceRefreshAccessToken();
      await auth.initialize();
      navigate("/");
    } catch (e) {
      const msg = e instanceof Error && e.message ? e.message : "";
      if (msg) reportError("Cancel account deletion", e, "account-deletion-pending.cancel-failed");
      else toast.error(t("account-deletion-pending.cancel-failed"));
    } finally {
      setBusy(false);
    }
  };

  const dateText = request?.requestedAt
    ? new Intl.DateTimeFormat(i18n.language, { year: "numeric", month: "long", day: "numeric" }).format(request.requestedAt)
    : "";
  const left = request?.purgeAt ? daysLeft(request.purgeAt, Date.now()) : 0;

  return (
    <div className="flex min-h-screen w-full items-center justify-center bg-background p-6 text-foreground" data-testid="page-account-deletion-pending">
      <div className="w-full max-w-md rounded-xl border border-border bg-card p-6 text-center shadow-lg">
        <div className="text-4xl" aria-hidden>
          ⌛
        </div>
        <h1 className="mt-3 text-lg font-semibold">{t("account-deletion-pending.title")}</h1>
        {dateText && <p className="mt-2 text-sm">{t("account-deletion-pending.requested-at", { date: dateText })}</p>}
        <p className="mt-2 text-sm text-muted-foreground">{t("account-deletion-pending.desc")}</p>
        {request?.purgeAt && (
          <p className="mt-2 text-sm font-medium text-destructive">
            {t("account-deletion-pending.days-left", { days: left, count: left })}
          </p>
        )}
        <button
          type="button"
          disabled={busy}
          onClick={cancel}
          className="mt-5 w-full rounded-md bg-primary px-4 py-2 text-sm font-medium text-primary-foreground disabled:opacity-60"
        >
          {t("account-deletion-pending.cancel-action")}
        </button>
        <button type="button" onClick={() => void signOut()} className="mt-2 w-full rounded-md px-4 py-2 text-sm text-muted-foreground hover:bg-muted">
          {t("account-deletion-pending.sign-out")}
        </button>
      </div>
    </div>
  );
}
