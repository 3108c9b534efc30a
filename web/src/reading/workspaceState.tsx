// The reading page's cards before the shelf: connect (nothing linked) and not started (linked, no round
// yet, or the first round running).
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import type { ReadingSource } from "@quorvale/proto";
import { readingSyncServiceClient } from "../api/services/readingSync";
import { READING_SYNC_SETTINGS } from "../frame/routes/constants";
import { PROVIDER, readingKeys } from "./api";
import { LinkDialog } from "./LinkDialog";
import { BookIcon } from "./icons";
import { NS, syncingProgress } from "./rules";
import { startFirstRound } from "./syncNowToast";

export function ConnectCard() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <div data-testid="weread-connect" className="mx-auto mt-10 max-w-md space-y-3 rounded-xl border border-border p-6 text-center">
      <div className="flex justify-center"><BookIcon size={48} /></div>
      <h2 className="text-lg font-semibold">{t("weread-workspace.hero-title")}</h2>
      <p className="text-sm text-muted-foreground">{t("weread-workspace.hero-desc")}</p>
      <ul className="space-y-1 text-left text-sm">
        {[1, 2, 3, 4].map((i) => (
          <li key={i}>· {t(`weread-workspace.feature-${i}`)}</li>
        ))}
      </ul>
      <button type="button" data-testid="weread-connect-cta" onClick={() => setOpen(true)} className="rounded-md bg-primary px-4 py-2 text-sm text-white">
        {t("weread-workspace.connect-cta")}
      </button>
      <LinkDialog open={open} onClose={() => setOpen(false)} />
    </div>
  );
}

export function usePendingBooks(enabled: boolean) {
  return useQuery({
    queryKey: readingKeys.books("pending"),
    queryFn: async () => (await readingSyncServiceClient.listReadingBooks({ provider: PROVIDER, fillInfoLimit: 0 })).books,
    enabled,
    refetchOnWindowFocus: false,
  });
}

export function NotStartedCard({ source }: { source: ReadingSource }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const [running, setRunning] = useState(false);
  // A second press before the first one's render must not send a second selection and trigger.
  const inFlight = useRef(false);
  const pending = usePendingBooks(!source.syncing);
  const anySelected = (pending.data ?? []).some((b) => b.selected);
  const progress = syncingProgress(source);
  const start = async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setRunning(true);
    try {
      await startFirstRound(client, source, pending.data ?? []);
    } finally {
      inFlight.current = false;
      setRunning(false);
    }
  };
  return (
    <div data-testid="weread-not-started" className="mx-auto mt-10 max-w-md space-y-3 rounded-xl border border-border p-6 text-center">
      {source.syncing ? (
        <>
          <p data-testid="weread-syncing-text">{t(progress.key, progress.values)}</p>
          {source.roundBooksTotal > 0 && (
            <div className="h-1.5 w-full overflow-hidden rounded bg-muted">
              <div className="h-full bg-primary" style={{ width: `${(100 * source.roundBooksDone) / source.roundBooksTotal}%` }} />
            </div>
          )}
        </>
      ) : (
        <>
          <p>{t(`${NS}.status-not-started`)}</p>
          <button
            type="button"
            data-testid="weread-found-start"
            disabled={running || (source.needsBookSelection && !anySelected)}
            onClick={() => void start()}
            className="rounded-md bg-primary px-4 py-2 text-sm text-white disabled:opacity-50"
          >
            {t(`${NS}.found-start`)}
          </button>
        </>
      )}
      <div>
        <button type="button" className="text-sm text-primary underline" onClick={() => navigate(READING_SYNC_SETTINGS)}>
          {t("weread-workspace.manage-sync")}
        </button>
      </div>
    </div>
  );
}
