// The "data-export" section: one import button per source with the latest job's line, and the two
// export downloads (one at a time; the run flag "export" is on meanwhile).
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { useNavigate } from "react-router";
import { API_BASE_URL } from "../../api";
import { userKeys } from "../../api/session/authStore";
import { useMediaQuery } from "../../frame/hooks";
import { neighbours } from "../../frame/neighbours";
import { Spinner } from "../../frame/Spinner";
import { toast } from "../../frame/toast";
import { downloadFeedback, downloadWithAuth } from "../../memo/download";
import { memoKeys } from "../../store";
import { beginExport, endExport, isRunFlagSet, useExportRunning } from "../../sync";
import { PANEL_CLOSE_EVENT } from "../catalog";
import { latestJob } from "./api";
import { ImportDialog } from "./ImportDialog";
import { downloadFailureText, exportFileName, IMPORT_SOURCES, lastJobLine, type ImportJob, type ImportSource } from "./rules";

const K = "setting.note-import.";
const E = "setting.reading-sync-section.";

// The running download outlives the section: the shared "export" flag is its one owner, so a section
// drawn again while a download runs still refuses a second one.
let runningKind: "memos" | "full" | null = null;

async function runExport(kind: "memos" | "full", t: TFunction): Promise<void> {
  if (isRunFlagSet("export")) return;
  runningKind = kind;
  beginExport();
  try {
    const result = await downloadWithAuth(`${API_BASE_URL}/api/v1/export/${kind}`, exportFileName(kind, new Date()));
    downloadFeedback(result, t, (text) => toast.success(text));
  } catch (e) {
    toast.error(downloadFailureText(e, t));
  } finally {
    runningKind = null;
    endExport();
  }
}

function ExportButtons() {
  const { t } = useTranslation();
  const exporting = useExportRunning();
  const running = exporting ? runningKind : null;
  const run = (kind: "memos" | "full") => runExport(kind, t);
  const button = (kind: "memos" | "full", key: string) => (
    <button
      type="button"
      data-testid={`export-${kind}`}
      disabled={exporting}
      onClick={() => void run(kind)}
      className="flex w-full items-center justify-center gap-2 rounded-md border border-border px-3 py-2 text-sm hover:bg-muted disabled:opacity-50"
    >
      {running === kind && <Spinner size="sm" stepped />}
      {t(`${E}${key}`)}
    </button>
  );
  return (
    <section id="export-group" data-testid="export-group" className="mb-5">
      <h4 className="mb-2 text-xs font-medium text-muted-foreground">{t(`${K}export-group`)}</h4>
      <div className="space-y-2">
        {button("memos", "export-memos-button")}
        {button("full", "export-full-button")}
      </div>
      <p className="mt-2 text-xs text-muted-foreground">{t(`${E}export-full-desc`)}</p>
    </section>
  );
}

export function DataSection() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const wide = useMediaQuery("(min-width: 768px)");
  const [latest, setLatest] = useState<ImportJob | null>(null);
  const [dialog, setDialog] = useState<{ open: boolean; source: ImportSource }>({ open: false, source: IMPORT_SOURCES[0]! });
  const refreshed = useRef(new Set<string>());

  useEffect(() => {
    let live = true;
    latestJob().then(
      (job) => {
        if (live) setLatest(job);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  // After a job ends, once per job: a sync now, then the memo lists and the statistics read again.
  const onEnded = useCallback(
    (job: ImportJob) => {
      if (refreshed.current.has(job.id)) return;
      refreshed.current.add(job.id);
      try {
        neighbours.sync.requestSync(0);
        void Promise.all([client.invalidateQueries({ queryKey: memoKeys.lists() }), client.invalidateQueries({ queryKey: userKeys.stats })]).catch((e: unknown) =>
          console.error("[import] 导入后刷新失败", e),
        );
      } catch (e) {
        console.error("[import] 导入后刷新失败", e);
      }
    },
    [client],
  );

  const viewCards = (uid: string | undefined) => {
    setDialog((d) => ({ ...d, open: false }));
    window.dispatchEvent(new CustomEvent(PANEL_CLOSE_EVENT));
    if (!uid) navigate("/");
    else if (wide) navigate(`/?memo=${encodeURIComponent(uid)}`, { state: { locateMemo: `memos/${uid}` } });
    else navigate(`/memos/${encodeURIComponent(uid)}`);
  };

  const line = latest ? lastJobLine(latest, i18n.language) : null;
  return (
    <div data-testid="data-section">
      <section id="import-group" data-testid="import-group" className="mb-5 @container">
        <h4 className="mb-2 text-xs font-medium text-muted-foreground">{t(`${K}import-group`)}</h4>
        <div className="grid grid-cols-3 gap-2 @[26rem]:grid-cols-4">
          {IMPORT_SOURCES.map((s) => (
            <button
              key={s.id}
              type="button"
              data-testid={`import-source-${s.id}`}
              onClick={() => setDialog({ open: true, source: s })}
              className="flex flex-col items-center gap-1 rounded-lg border border-border p-2 text-xs hover:bg-muted"
            >
              <img src={s.icon} alt="" width={44} height={44} className="h-11 w-11" />
              <span>{s.name}</span>
            </button>
          ))}
        </div>
        {line &&
          (line.active ? (
            <button
              type="button"
              data-testid="import-last-line"
              className="mt-2 flex items-center gap-2 text-sm text-primary"
              onClick={() => setDialog((d) => ({ open: true, source: IMPORT_SOURCES.find((s) => s.id === latest?.source) ?? d.source }))}
            >
              {/* The open dialog covers this line and shows the job's progress itself. */}
              <Spinner size="sm" stepped paused={dialog.open} />
              {t(`${K}${line.key}`, line.values)}
            </button>
          ) : (
            <p data-testid="import-last-line" className="mt-2 text-sm text-muted-foreground">
              {t(`${K}${line.key}`, line.values)}
            </p>
          ))}
      </section>
      <ExportButtons />
      <ImportDialog
        open={dialog.open}
        source={dialog.source}
        onClose={() => setDialog((d) => ({ ...d, open: false }))}
        onJob={setLatest}
        onEnded={onEnded}
        onViewCards={viewCards}
      />
    </div>
  );
}

export default DataSection;
