// The sidebar's update card and the update dialog.
import { useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { ServerMarkdown } from "../render/ServerMarkdown";
import { formatReleaseDate, formatSize, percent } from "./rules";
import type { AppUpdateStore } from "./store";

const PRODUCT = "Quorvale";

function useUpdate(store: AppUpdateStore) {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

export function UpdateNoticeCard({ store }: { store: AppUpdateStore }) {
  const { t } = useTranslation();
  const s = useUpdate(store);
  const visible = (s.status === "available" || s.status === "downloading" || s.status === "ready") && s.manifest && !s.cardHidden;
  return (
    <>
      {visible && s.manifest && (
        <div data-testid="update-card" data-status={s.status} className="qv-update-card relative rounded-lg border border-border bg-card p-3 text-sm shadow-sm">
          <button type="button" className="block w-full text-left" onClick={store.openDialog}>
            <div className="font-medium">{t(`app-update.card.${s.status}`)}</div>
            <div className="mt-0.5 text-xs text-muted-foreground" data-testid="update-card-detail">
              {s.status === "downloading" && s.progress?.total
                ? `${formatSize(s.progress.downloaded)} / ${formatSize(s.progress.total)}`
                : `${PRODUCT} ${s.manifest.version} · ${t("app-update.card.click-to-view")}`}
            </div>
          </button>
          <button type="button" aria-label={t("app-update.card.dismiss")} data-testid="update-card-dismiss" onClick={store.postpone} className="absolute top-1.5 right-1.5 rounded p-0.5 text-muted-foreground hover:bg-muted">
            ×
          </button>
        </div>
      )}
      <UpdateDialog store={store} />
    </>
  );
}

export function UpdateDialog({ store }: { store: AppUpdateStore }) {
  const { t } = useTranslation();
  const s = useUpdate(store);
  const m = s.manifest;
  if (!s.dialogOpen || !m || (s.status !== "available" && s.status !== "downloading" && s.status !== "ready")) return null;
  const pct = s.progress ? percent(s.progress.downloaded, s.progress.total) : null;
  const button = "h-9 rounded-md px-3 text-sm";
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center p-4" style={{ background: "var(--overlay-backdrop)" }} onClick={store.closeDialog} onKeyDown={(e) => e.key === "Escape" && store.closeDialog()}>
      <div role="dialog" aria-modal="true" aria-labelledby="update-dialog-title" data-testid="update-dialog" data-status={s.status} className="w-full max-w-md rounded-xl border border-border bg-popover p-5 shadow-lg" onClick={(e) => e.stopPropagation()}>
        <div className="flex items-start justify-between">
          <h2 id="update-dialog-title" className="text-base font-semibold">
            {t(`app-update.dialog.${s.status}-title`, { version: m.version })}
          </h2>
          <button type="button" aria-label={t("common.close")} onClick={store.closeDialog} className="rounded-md p-1 text-muted-foreground hover:bg-muted">
            ×
          </button>
        </div>
        <p className="mt-1 text-sm text-muted-foreground">
          {s.status === "available" ? t("app-update.dialog.available-subtitle", { date: formatReleaseDate(m.pubDate) }) : t(`app-update.dialog.${s.status}-subtitle`)}
        </p>
        {s.status === "available" && (
          <div className="mt-3">
            {m.notes ? (
              <>
                <div className="text-xs font-medium text-muted-foreground">{t("app-update.dialog.notes-heading")}</div>
                <div className="mt-1 max-h-60 overflow-y-auto rounded-md border border-border p-2 text-sm">
                  <ServerMarkdown text={m.notes} />
                </div>
              </>
            ) : (
              <div className="text-sm text-muted-foreground">{t("app-update.dialog.no-notes")}</div>
            )}
          </div>
        )}
        {s.status === "downloading" && (
          <div className="mt-3" data-testid="update-progress">
            <div className="flex justify-between text-xs text-muted-foreground">
              <span data-testid="update-progress-sizes">{`${formatSize(s.progress?.downloaded ?? 0)}${s.progress?.total ? ` / ${formatSize(s.progress.total)}` : ""}`}</span>
              {pct !== null && <span data-testid="update-progress-percent">{pct}%</span>}
            </div>
            <div className="mt-1 h-1.5 overflow-hidden rounded bg-muted">
              <div className="h-full bg-primary" data-testid="update-progress-bar" style={{ width: `${pct ?? 30}%` }} />
            </div>
            <p className="mt-2 text-xs text-muted-foreground">{t("app-update.dialog.background-hint")}</p>
          </div>
        )}
        <div className="mt-4 flex justify-end gap-2">
          {s.status === "available" && (
            <>
              <button type="button" className={`${button} hover:bg-muted`} data-testid="update-postpone" onClick={store.postpone}>
                {t("app-update.dialog.postpone")}
              </button>
              <button type="button" className={`${button} bg-primary text-primary-foreground`} data-testid="update-now" onClick={() => void store.startDownload()}>
                {t("app-update.dialog.update-now")}
              </button>
            </>
          )}
          {s.status === "downloading" && (
            <>
              <button type="button" className={`${button} hover:bg-muted`} data-testid="update-cancel" onClick={store.cancelDownload}>
                {t("app-update.dialog.cancel")}
              </button>
              <button type="button" className={`${button} bg-primary text-primary-foreground`} onClick={store.closeDialog}>
                {t("app-update.dialog.background-continue")}
              </button>
            </>
          )}
          {s.status === "ready" && (
            <button type="button" className={`${button} bg-primary text-primary-foreground`} data-testid="update-restart" onClick={() => void store.applyUpdate()}>
              {t("app-update.dialog.restart")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
