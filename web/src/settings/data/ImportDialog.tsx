// The import dialog: upload, precheck, then it follows the job on the server every 1.5 s until it ends.
// Closing it leaves the job running; every job it sees is handed to the section's status line.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../../frame/layout/Dialog";
import { useMediaQuery } from "../../frame/hooks";
import { Spinner } from "../../frame/Spinner";
import { cancelJob, getJob, latestJob, startJob, uploadArchive } from "./api";
import {
  errorKey,
  extensionBadge,
  FORMAT_RULES,
  fileNameError,
  isActive,
  NoteImportRequestError,
  pendingCards,
  progressPercent,
  shownFileName,
  sizeText,
  sourceById,
  stepAfterPoll,
  type ImportJob,
  type ImportSource,
  type Step,
} from "./rules";

export const POLL_MS = 1500;
const K = "setting.note-import.";

const primary = "rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50";
const plain = "rounded-md border border-border px-3 py-1.5 text-sm hover:bg-muted disabled:opacity-50";

function codeOf(e: unknown): string {
  return e instanceof NoteImportRequestError ? e.code : "import_failed";
}

function Figure({ label, value, testId }: { label: string; value: number; testId?: string }) {
  return (
    <div className="rounded-md border border-border px-3 py-2 text-center" data-testid={testId}>
      <div className="text-lg font-semibold">{value}</div>
      <div className="text-xs text-muted-foreground">{label}</div>
    </div>
  );
}

function UnsupportedFact({ job }: { job: ImportJob }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  if (job.unsupported.length === 0) return null;
  return (
    <div className="text-sm" data-testid="import-unsupported">
      <span>{t(`${K}fact-unsupported-title`, { count: job.unsupported.length })}</span>{" "}
      <button type="button" className="text-primary underline" onClick={() => setOpen((o) => !o)}>
        {t(`${K}view-list`)}
      </button>
      {open && (
        <ul className="mt-1 max-h-32 overflow-auto text-xs text-muted-foreground" data-testid="import-unsupported-list">
          {job.unsupported.map((name) => (
            <li key={name}>{name}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function ImportDialog(props: {
  open: boolean;
  source: ImportSource;
  onClose: () => void;
  /** Every job the dialog sees. */
  onJob: (job: ImportJob) => void;
  /** Once per job that ends while the dialog follows it. */
  onEnded: (job: ImportJob) => void;
  /** "view-cards": close everything and show the memo (or the home page without one). */
  onViewCards: (memoUid: string | undefined) => void;
}) {
  const { t } = useTranslation();
  const wide = useMediaQuery("(min-width: 768px)");
  const [step, setStep] = useState<Step>("upload");
  const [source, setSource] = useState<ImportSource>(props.source);
  const [job, setJob] = useState<ImportJob | null>(null);
  const [keepTime, setKeepTime] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failures, setFailures] = useState(0);
  const [confirmStop, setConfirmStop] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const { onJob, onEnded } = props;
  const onJobRef = useRef(onJob);
  onJobRef.current = onJob;
  const onEndedRef = useRef(onEnded);
  onEndedRef.current = onEnded;

  const see = (next: ImportJob) => {
    setJob(next);
    onJobRef.current(next);
  };

  // Opening resets the dialog, then shows a running job wherever it came from.
  useEffect(() => {
    if (!props.open) return;
    setStep("upload");
    setSource(props.source);
    setJob(null);
    setKeepTime(true);
    setError(null);
    setFailures(0);
    setConfirmStop(false);
    let live = true;
    latestJob().then(
      (latest) => {
        if (!live || !latest || !isActive(latest)) return;
        setJob(latest);
        onJobRef.current(latest);
        setSource(sourceById(latest.source) ?? props.source);
        setStep("importing");
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [props.open, props.source]);

  // Polling while the importing step shows.
  const jobId = job?.id;
  useEffect(() => {
    if (!props.open || step !== "importing" || !jobId) return;
    let live = true;
    const timer = setInterval(() => {
      getJob(jobId).then(
        (next) => {
          if (!live) return;
          setFailures(0);
          setJob(next);
          onJobRef.current(next);
          const after = stepAfterPoll(next);
          if (after !== "importing") {
            setStep(after);
            onEndedRef.current(next);
          }
        },
        () => {
          if (live) setFailures((n) => n + 1);
        },
      );
    }, POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [props.open, step, jobId]);

  const format = source.format;
  const chooseFile = async (file: File | undefined) => {
    if (!file || uploading) return;
    const nameError = fileNameError(file.name, format);
    if (nameError) {
      setError(nameError);
      return;
    }
    setError(null);
    setUploading(true);
    try {
      const next = await uploadArchive(source.id, file);
      see(next);
      setKeepTime(true);
      setStep("precheck");
    } catch (e) {
      if (codeOf(e) === "unrecognized_archive") setStep("invalid");
      else setError(errorKey(codeOf(e)));
    } finally {
      setUploading(false);
    }
  };

  const start = async () => {
    if (!job || busy) return;
    setBusy(true);
    setError(null);
    try {
      see(await startJob(job.id, keepTime));
      setFailures(0);
      setStep("importing");
    } catch (e) {
      const key = errorKey(codeOf(e));
      if (codeOf(e) === "archive_expired") setStep("upload");
      setError(key);
    } finally {
      setBusy(false);
    }
  };

  const stop = async () => {
    if (!job || busy) return;
    setBusy(true);
    try {
      const next = await cancelJob(job.id);
      see(next);
      if (next.status === "CANCELED") {
        setStep("stopped");
        onEndedRef.current(next);
      }
    } catch {
      // the confirmation closes; the job goes on being followed
    } finally {
      setBusy(false);
      setConfirmStop(false);
    }
  };

  const backToUpload = () => {
    setError(null);
    setStep("upload");
  };

  const errorLine = error && (
    <p role="alert" data-testid="import-error" className="text-sm text-destructive">
      {t(`${K}${error}`)}
    </p>
  );
  const titleKey: Record<Step, string> = {
    upload: "title-upload",
    precheck: "title-precheck",
    importing: "title-importing",
    done: "title-done",
    invalid: "title-invalid",
    stopped: "title-stopped",
    interrupted: "title-interrupted",
  };

  let body: ReactNode = null;
  if (step === "upload") {
    body = (
      <div className="space-y-3" data-testid="import-step-upload">
        <p className="text-xs text-muted-foreground">{t(`${K}step-kicker`, { name: source.name })}</p>
        <h4 className="font-medium">{t(`${K}upload-question`, { name: source.name })}</h4>
        <p className="text-sm text-muted-foreground">{t(`${K}upload-desc`)}</p>
        <button
          type="button"
          data-testid="import-drop"
          disabled={uploading}
          onClick={() => fileInput.current?.click()}
          onDragOver={(e) => e.preventDefault()}
          onDrop={(e) => {
            e.preventDefault();
            void chooseFile(e.dataTransfer.files[0]);
          }}
          className="flex w-full flex-col items-center gap-2 rounded-lg border-2 border-dashed border-border px-4 py-6 text-sm hover:bg-muted"
        >
          {uploading ? (
            <>
              <Spinner stepped />
              <span>{t(`${K}upload-reading`)}</span>
            </>
          ) : (
            <span>{t(`${K}upload-pick`)}</span>
          )}
          <span className="text-xs text-muted-foreground">{t(`${K}upload-limit`)}</span>
        </button>
        <input
          ref={fileInput}
          type="file"
          hidden
          data-testid="import-file"
          accept={FORMAT_RULES[format].accept}
          onChange={(e) => {
            const file = e.currentTarget.files?.[0];
            e.currentTarget.value = "";
            void chooseFile(file);
          }}
        />
        <p className="text-xs text-muted-foreground">{t(`${K}hint-${format}`)}</p>
        {errorLine}
        <p className="text-xs text-muted-foreground">{t(`${K}privacy`)}</p>
        <details className="text-sm">
          <summary className="cursor-pointer">{t(`${K}how-summary`, { name: source.name })}</summary>
          <p className="mt-1 text-muted-foreground">{t(`${K}how-${source.id}`)}</p>
        </details>
      </div>
    );
  } else if (step === "precheck" && job) {
    body = (
      <div className="space-y-3" data-testid="import-step-precheck">
        <div className="flex items-center gap-3">
          <span className="rounded bg-muted px-2 py-1 font-mono text-xs">{extensionBadge(job.filename)}</span>
          <div className="min-w-0 flex-1">
            <div className="truncate text-sm font-medium">{shownFileName(job.filename, format)}</div>
            <div className="text-xs text-muted-foreground">
              {sizeText(job.archiveSize)} · {t(`${K}precheck-ready`)}
            </div>
          </div>
          <button type="button" className="text-sm text-primary" onClick={backToUpload}>
            {t(`${K}change-file`)}
          </button>
        </div>
        <div className="grid grid-cols-4 gap-2">
          <Figure testId="stat-notes" label={t(`${K}stat-notes`)} value={job.totalNotes} />
          <Figure testId="stat-cards" label={t(`${K}stat-cards`)} value={job.totalCards} />
          <Figure testId="stat-tags" label={t(`${K}stat-tags`)} value={job.totalTags} />
          <Figure testId="stat-images" label={t(`${K}stat-images`)} value={job.totalImages} />
        </div>
        <ul className="space-y-1 text-sm">
          <li>{job.existingCards > 0 ? t(`${K}fact-duplicates-title`, { count: job.existingCards }) : t(`${K}fact-no-duplicates-title`)}</li>
          {job.totalCards > job.totalNotes && <li>{t(`${K}fact-split-title`, { notes: job.totalNotes, cards: job.totalCards, count: job.totalCards })}</li>}
          {job.totalImages > 0 && <li>{t(`${K}fact-images-desc`, { size: sizeText(job.totalAttachmentBytes) })}</li>}
        </ul>
        <UnsupportedFact job={job} />
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" data-testid="import-keep-time" checked={keepTime} onChange={(e) => setKeepTime(e.currentTarget.checked)} />
          {t(`${K}option-keep-time`)}
        </label>
        {errorLine}
        <div className="flex justify-end">
          <button type="button" data-testid="import-start" className={primary} disabled={busy} onClick={() => void start()}>
            {t(`${K}start`, { count: job.totalCards })}
          </button>
        </div>
      </div>
    );
  } else if (step === "importing" && job) {
    const percent = progressPercent(job);
    body = (
      <div className="space-y-3" data-testid="import-step-importing">
        <span className="rounded bg-muted px-2 py-0.5 text-xs">
          {t(`${K}${job.status === "PENDING" ? "importing-phase-queued" : "importing-phase-writing"}`)}
        </span>
        <div className="flex items-baseline justify-between text-sm">
          <span data-testid="import-progress-count">
            {job.processedCards + job.skippedCards} / {job.totalCards}
          </span>
          <span data-testid="import-progress-percent">{percent}%</span>
        </div>
        <div className="h-2 overflow-hidden rounded bg-muted">
          <div className="h-full bg-primary transition-all" style={{ width: `${percent}%` }} />
        </div>
        <p className="text-sm">{t(`${K}importing-notes`, { done: job.processedNotes, total: job.totalNotes, count: job.totalNotes })}</p>
        {failures > 1 && (
          <p className="text-sm text-amber-600" data-testid="import-reconnecting">
            {t(`${K}importing-reconnecting`)}
          </p>
        )}
        <p className="text-xs text-muted-foreground">{t(`${K}importing-background`)}</p>
        {confirmStop ? (
          <div className="space-y-2 rounded-md border border-border p-3" data-testid="import-stop-confirm">
            <p className="text-sm">{t(`${K}stop-confirm`, { count: job.processedCards })}</p>
            <div className="flex justify-end gap-2">
              <button type="button" className={plain} onClick={() => setConfirmStop(false)}>
                {t(`${K}continue-import`)}
              </button>
              <button type="button" data-testid="import-stop" className={primary} disabled={busy} onClick={() => void stop()}>
                {t(`${K}stop`)}
              </button>
            </div>
          </div>
        ) : (
          <div className="flex justify-end gap-2">
            <button type="button" data-testid="import-stop-ask" className={plain} onClick={() => setConfirmStop(true)}>
              {t(`${K}stop-import`)}
            </button>
            <button type="button" data-testid="import-keep-background" className={primary} onClick={props.onClose}>
              {t(`${K}keep-background`)}
            </button>
          </div>
        )}
      </div>
    );
  } else if (step === "done" && job) {
    body = (
      <div className="space-y-3" data-testid="import-step-done">
        <h4 className="font-medium">{t(`${K}done-heading`)}</h4>
        <p className="text-sm">{t(`${K}done-desc`, { count: job.processedCards })}</p>
        <div className="grid grid-cols-3 gap-2">
          <Figure label={t(`${K}stat-tags`)} value={job.totalTags} />
          <Figure label={t(`${K}result-attachments`)} value={job.totalImages} />
          <Figure label={t(`${K}result-skipped`)} value={job.skippedCards} />
        </div>
        <UnsupportedFact job={job} />
        <div className="flex justify-end gap-2">
          <button type="button" className={plain} onClick={props.onClose}>
            {t(`${K}import-another`)}
          </button>
          <button type="button" data-testid="import-view-cards" className={primary} onClick={() => props.onViewCards(job.firstMemoUid)}>
            {t(`${K}view-cards`)}
          </button>
        </div>
      </div>
    );
  } else if (step === "invalid") {
    const md = format === "markdown";
    body = (
      <div className="space-y-3" data-testid="import-step-invalid">
        <h4 className="font-medium">{t(`${K}${md ? "invalid-heading-markdown" : "invalid-heading"}`)}</h4>
        <p className="text-sm">{t(`${K}${md ? "invalid-desc-markdown" : "invalid-desc"}`)}</p>
        <p className="text-sm font-medium">{md ? t(`${K}invalid-retry-markdown`) : t(`${K}reexport`, { name: source.name })}</p>
        <p className="text-sm text-muted-foreground">{t(`${K}how-${source.id}`)}</p>
        <div className="flex justify-end">
          <button type="button" className={primary} onClick={backToUpload}>
            {t(`${K}reselect`)}
          </button>
        </div>
      </div>
    );
  } else if ((step === "stopped" || step === "interrupted") && job) {
    const stopped = step === "stopped";
    body = (
      <div className="space-y-3" data-testid={`import-step-${step}`}>
        <h4 className="font-medium">{t(`${K}${stopped ? "stopped-heading" : "failed-heading"}`)}</h4>
        <p className="text-sm">{t(`${K}${stopped ? "stopped-desc" : "failed-desc"}`, { count: job.processedCards })}</p>
        {stopped ? (
          <div className="text-sm">
            <div className="font-medium">{t(`${K}stopped-resume-title`)}</div>
            <div className="text-muted-foreground">{t(`${K}stopped-resume-desc`)}</div>
          </div>
        ) : (
          <>
            <div className="grid grid-cols-3 gap-2">
              <Figure label={t(`${K}result-written`)} value={job.processedCards} />
              <Figure label={t(`${K}result-pending`)} value={pendingCards(job)} />
              <Figure label={t(`${K}result-skipped`)} value={job.skippedCards} />
            </div>
            <p className="text-sm text-muted-foreground">{t(`${K}failed-resume-desc`)}</p>
          </>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" data-testid="import-later" className={plain} onClick={props.onClose}>
            {t(`${K}later`)}
          </button>
          <button type="button" className={primary} onClick={backToUpload}>
            {t(`${K}resume`)}
          </button>
        </div>
      </div>
    );
  }

  return (
    <Dialog open={props.open} onClose={props.onClose} width={wide ? 520 : 360} testId="import-dialog">
      <div className="space-y-4 p-5">
        <h3 className="text-base font-semibold">{t(`${K}${titleKey[step]}`)}</h3>
        {body}
      </div>
    </Dialog>
  );
}
