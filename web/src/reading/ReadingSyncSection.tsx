// The "reading-sync" settings section: the linked WeRead source (only its masked key is ever shown), the
// status line with its one action, auto sync, and the period, card mode, books and scope rows; unbinding.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQueryClient } from "@tanstack/react-query";
import type { ReadingSource } from "@quorvale/proto";
import { readingSyncServiceClient } from "../api/services/readingSync";
import { Dialog } from "../frame/layout/Dialog";
import { toast } from "../frame/toast";
import { formatLocalDate } from "../tasks";
import { MonthCalendar } from "../todo/ui/DatePicker";
import { ChoiceSheet, Group, SwitchRow, ValueRow } from "../settings/ui";
import { PROVIDER, readingKeys, refetchAfterStart, useReadingSources, useWereadSyncCompletion, wereadOf } from "./api";
import { LinkDialog } from "./LinkDialog";
import { ReadingBookPicker } from "./ReadingBookPicker";
import { BookIcon } from "./icons";
import { estimate, firstChoices, firstRoundPending, formatDay, NS, parseDay, periodStart, syncedAtText, syncingProgress, type Period } from "./rules";
import { showReadingError, startFirstRound, syncNow } from "./syncNowToast";
import { usePendingBooks } from "./workspaceState";

const MODES = ["highlight", "chapter", "book"] as const;
const PERIODS: Period[] = ["all", "1y", "3m", "today"];

function Placeholder() {
  return (
    <div data-testid="reading-sync-placeholder" className="flex items-center gap-3 rounded-lg border border-border p-4">
      <BookIcon />
      <span className="flex flex-1 flex-col gap-2">
        {[60, 85, 40].map((w) => (
          <span key={w} className="h-2 rounded bg-muted" style={{ width: `${w}%` }} />
        ))}
      </span>
    </div>
  );
}

export default function ReadingSyncSection() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const sources = useReadingSources();
  const source = wereadOf(sources.data);
  useWereadSyncCompletion(source);

  const needsFirst = !source || source.needsBookSelection;
  const remembered = firstChoices.get();
  const [draft, setDraft] = useState(() => ({ date: remembered?.date ?? "", scope: remembered?.scope ?? "all", cardMode: remembered?.cardMode ?? "highlight" }));
  useEffect(() => {
    if (source?.needsBookSelection) firstChoices.set(draft);
    else firstChoices.set(null);
  }, [source?.needsBookSelection, draft]);

  const periodDate = needsFirst ? draft.date : source && Number(source.timeFrom) > 0 ? formatLocalDate(Number(source.timeFrom) * 1000) : "";
  const scope = needsFirst ? draft.scope : source?.contentScope === "thoughts" ? "thoughts" : "all";
  const cardMode = needsFirst ? draft.cardMode : source?.cardMode === "chapter" || source?.cardMode === "book" ? source.cardMode : "highlight";
  const pendingFirst = firstRoundPending(source);
  const invalid = source?.status === "invalid";
  const pending = usePendingBooks(!!source && !invalid && (pendingFirst || periodDate !== ""));

  const [linkOpen, setLinkOpen] = useState(false);
  const [unbindOpen, setUnbindOpen] = useState(false);
  const [picker, setPicker] = useState<"bind" | "manage" | null>(null);
  const [sheet, setSheet] = useState<"period" | "mode" | "scope" | null>(null);
  const [busy, setBusy] = useState<"" | "start" | "period" | "mode" | "auto" | "resume">("");
  const inFlight = useRef(false);

  if (sources.isPending || sources.isError) return <Placeholder />;

  const reload = () => void client.invalidateQueries({ queryKey: readingKeys.sources });
  const patchSource = (patch: Partial<ReadingSource>) =>
    client.setQueryData<ReadingSource[]>(readingKeys.sources, (old) => old?.map((s) => (s.provider === PROVIDER ? ({ ...s, ...patch } as ReadingSource) : s)));

  const applyDateScope = async (date: string, nextScope: string) => {
    if (date === periodDate && nextScope === scope) return;
    if (needsFirst) {
      setDraft((d) => ({ ...d, date, scope: nextScope }));
      return;
    }
    const day = parseDay(date);
    const timeFrom = BigInt(day ? Math.floor(day.getTime() / 1000) : 0);
    setBusy("period");
    try {
      await readingSyncServiceClient.updateReadingSelection({ provider: PROVIDER, timeFrom, contentScope: nextScope, books: [] });
      patchSource({ timeFrom, contentScope: nextScope });
      reload();
      void client.invalidateQueries({ queryKey: readingKeys.allBooks });
      toast.success(t(`${NS}.keep-hint-generic`));
    } catch (e) {
      showReadingError(e, "save-failed");
    } finally {
      setBusy("");
    }
  };

  const applyMode = async (mode: string) => {
    if (mode === cardMode) return;
    if (needsFirst) {
      setDraft((d) => ({ ...d, cardMode: mode }));
      return;
    }
    setBusy("mode");
    try {
      await readingSyncServiceClient.updateReadingSelection({ provider: PROVIDER, timeFrom: source!.timeFrom, contentScope: scope, cardMode: mode, books: [] });
      patchSource({ cardMode: mode });
      reload();
    } catch (e) {
      showReadingError(e, "save-failed");
    } finally {
      setBusy("");
    }
  };

  const run = async (what: typeof busy, action: () => Promise<unknown>) => {
    if (inFlight.current) return;
    inFlight.current = true;
    setBusy(what);
    try {
      await action();
    } finally {
      inFlight.current = false;
      setBusy("");
    }
  };

  const est = estimate(pending.data ?? [], periodDate, scope, new Date());
  const mainText = (): string => {
    if (!source) return "";
    if (pendingFirst) {
      if (pending.isPending) return t(`${NS}.picker-loading`);
      if (pending.isError) return t(`${NS}.load-failed`);
      if (est.count === null) return t(`${NS}.found-today`);
      if (est.count === 0) return t(`${NS}.found-empty`);
      // The count is written with English thousands separators whatever the language.
      return String(t(`${NS}.pending-estimate-${cardMode}${est.exact ? "" : "-limited"}`, { formatted: est.count.toLocaleString("en-US"), books: est.books, count: est.books }));
    }
    if (source.syncing) {
      const p = syncingProgress(source);
      return t(p.key, p.values);
    }
    return t(`${NS}.imported-count`, { count: source.importedCount });
  };
  const secondText = (): string => {
    if (!source || pendingFirst || source.syncing) return "";
    if (source.status === "paused") return t(`${NS}.status-paused`);
    if (Number(source.lastSyncTime) > 0) return t(`${NS}.synced-at`, { time: syncedAtText(Number(source.lastSyncTime), new Date()) });
    return "";
  };
  const booksValue = () => {
    if (!source || source.totalBooksCount <= 0) return t(`${NS}.books-row-all`);
    if (pending.isSuccess && (pendingFirst || periodDate !== "")) return t(`${NS}.books-row-effective`, { total: source.totalBooksCount, will: est.books });
    return t(`${NS}.books-row-summary`, { total: source.totalBooksCount, selected: source.selectedBooksCount });
  };
  const modeDesc = (m: string) => (m === "highlight" ? t(`${NS}.mode-desc-highlight`) : `${t(`${NS}.mode-desc-${m}`)} · ${t(`${NS}.mode-only-future`)}`);
  const second = secondText();

  return (
    <div data-testid="reading-sync-section">
      <Group>
        <div className="flex items-center gap-3 px-4 py-3">
          <BookIcon />
          <span className="flex flex-1 flex-col">
            <span className="text-sm font-medium">{t(`${NS}.weread`)}</span>
            {invalid ? (
              <span data-testid="reading-status-invalid" className="text-xs text-destructive">
                {t(`${NS}.account-key-invalid`)}
              </span>
            ) : source ? (
              <span data-testid="reading-masked-credential" className="font-mono text-xs text-muted-foreground">
                {source.maskedCredential}
              </span>
            ) : (
              <span className="text-xs text-muted-foreground">{t(`${NS}.not-connected`)}</span>
            )}
          </span>
          {!source && (
            <button type="button" data-testid="reading-connect" onClick={() => setLinkOpen(true)} className="rounded-md bg-primary px-3 py-1.5 text-sm text-white">
              {t(`${NS}.connect-cta`)}
            </button>
          )}
          {invalid && (
            <button type="button" data-testid="reading-reconnect" onClick={() => setLinkOpen(true)} className="rounded-md border border-border px-3 py-1.5 text-sm">
              {t(`${NS}.reconnect`)}
            </button>
          )}
          {source && (
            <button type="button" data-testid="reading-unbind" onClick={() => setUnbindOpen(true)} className="rounded-md px-3 py-1.5 text-sm text-destructive hover:bg-muted">
              {t(`${NS}.unbind`)}
            </button>
          )}
        </div>
        {source && !invalid && (
          <div className="px-4 py-3">
            <div className="flex items-center gap-3">
              <span data-testid="reading-status-text" className="flex-1 text-sm">
                {mainText()}
                {second && ` · ${second}`}
              </span>
              {pendingFirst ? (
                <button
                  type="button"
                  data-testid="reading-found-start"
                  disabled={busy === "start" || !(pending.data ?? []).some((b) => b.selected)}
                  onClick={() => void run("start", () => startFirstRound(client, source, pending.data ?? []))}
                  className="rounded-md bg-primary px-3 py-1.5 text-sm text-white disabled:opacity-50"
                >
                  {busy === "start" ? "…" : t(`${NS}.found-start`)}
                </button>
              ) : source.status === "paused" ? (
                <button
                  type="button"
                  data-testid="reading-resume"
                  disabled={busy === "resume"}
                  onClick={() =>
                    void run("resume", async () => {
                      try {
                        await readingSyncServiceClient.setReadingSourceStatus({ provider: PROVIDER, status: "active" });
                        reload();
                      } catch (e) {
                        showReadingError(e, "status-update-failed");
                      }
                    })
                  }
                  className="rounded-md border border-border px-3 py-1.5 text-sm disabled:opacity-50"
                >
                  {t(`${NS}.resume-sync`)}
                </button>
              ) : (
                <button
                  type="button"
                  data-testid="reading-sync-now"
                  disabled={source.syncing || busy === "start"}
                  onClick={() =>
                    void run("start", async () => {
                      const before = source.importedCount;
                      await syncNow(client);
                      void refetchAfterStart(client, before);
                    })
                  }
                  className="rounded-md border border-border px-3 py-1.5 text-sm disabled:opacity-50"
                >
                  {source.syncing ? "…" : t(`${NS}.sync-now`)}
                </button>
              )}
            </div>
            {source.syncing && source.roundBooksTotal > 0 && (
              <div className="mt-2 h-1 overflow-hidden rounded bg-muted">
                <div className="h-full bg-primary" style={{ width: `${(100 * source.roundBooksDone) / source.roundBooksTotal}%` }} />
              </div>
            )}
          </div>
        )}
        {source && !invalid && (
          <SwitchRow
            label={t(`${NS}.auto-sync-title`)}
            sub={t(source.autoSync ? `${NS}.auto-sync-sub-on` : `${NS}.auto-sync-sub-off`)}
            checked={source.autoSync}
            disabled={busy === "auto"}
            testId="reading-auto-sync"
            onChange={(on) =>
              void run("auto", async () => {
                try {
                  const next = await readingSyncServiceClient.setReadingSourceAutoSync({ provider: PROVIDER, autoSync: on });
                  client.setQueryData<ReadingSource[]>(readingKeys.sources, (old) => old?.map((s) => (s.provider === PROVIDER ? next : s)));
                } catch (e) {
                  showReadingError(e, "auto-sync-update-failed");
                }
              })
            }
          />
        )}
      </Group>
      {!invalid && (
        <Group>
          <ValueRow
            label={t(`${NS}.time-row-title`)}
            value={periodDate ? t(`${NS}.time-row-from`, { date: periodDate }) : t(`${NS}.time-row-all`)}
            disabled={busy === "period"}
            testId="reading-period-row"
            onClick={() => setSheet("period")}
          />
          <ValueRow label={t(`${NS}.mode-row-title`)} sub={modeDesc(cardMode)} value={t(`${NS}.mode-${cardMode}`)} disabled={busy === "mode"} testId="reading-mode-row" onClick={() => setSheet("mode")} />
          <ValueRow
            label={t(`${NS}.books-row-title`)}
            sub={source ? t(`${NS}.new-books-auto`) : t(`${NS}.books-row-locked`)}
            value={booksValue()}
            disabled={busy === "period"}
            testId="reading-books-row"
            onClick={() => (source ? setPicker(source.needsBookSelection ? "bind" : "manage") : setLinkOpen(true))}
          />
          <ValueRow
            label={t(`${NS}.scope-row-title`)}
            sub={t(`${NS}.scope-row-sub`)}
            value={scope === "thoughts" ? t(`${NS}.scope-thoughts`) : t(`${NS}.scope-row-all`)}
            disabled={busy === "period"}
            testId="reading-scope-row"
            onClick={() => setSheet("scope")}
          />
        </Group>
      )}
      <PeriodSheet open={sheet === "period"} date={periodDate} onClose={() => setSheet(null)} onPick={(d) => void applyDateScope(d, scope)} />
      <ChoiceSheet
        open={sheet === "mode"}
        title={t(`${NS}.mode-row-title`)}
        value={cardMode}
        options={MODES.map((m) => ({ value: m, label: t(`${NS}.mode-${m}`), description: modeDesc(m) }))}
        onChoose={(m) => void applyMode(m)}
        onClose={() => setSheet(null)}
      />
      <ChoiceSheet
        open={sheet === "scope"}
        title={t(`${NS}.scope-row-title`)}
        value={scope}
        options={[
          { value: "all", label: t(`${NS}.scope-all`) },
          { value: "thoughts", label: t(`${NS}.scope-thoughts`) },
        ]}
        onChoose={(s) => void applyDateScope(periodDate, s)}
        onClose={() => setSheet(null)}
      />
      <LinkDialog open={linkOpen} onClose={() => setLinkOpen(false)} />
      <ReadingBookPicker open={picker !== null} mode={picker ?? "manage"} source={source} choices={draft} onClose={() => setPicker(null)} />
      {source && <UnbindDialog open={unbindOpen} count={source.importedCount} onClose={() => setUnbindOpen(false)} />}
    </div>
  );
}

function PeriodSheet(props: { open: boolean; date: string; onPick: (date: string) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const now = new Date();
  const startOf = (p: Period) => {
    const d = periodStart(p, now);
    return d ? formatDay(d) : "";
  };
  const matches = PERIODS.some((p) => startOf(p) === props.date);
  const [custom, setCustom] = useState(false);
  useEffect(() => {
    if (props.open) setCustom(props.date !== "" && !matches);
  }, [props.open]); // eslint-disable-line react-hooks/exhaustive-deps
  const pick = (d: string) => {
    props.onClose();
    props.onPick(d);
  };
  return (
    <Dialog open={props.open} onClose={props.onClose} width={420} closeOnEscape testId="reading-period-sheet">
      <div className="space-y-1 p-3">
        <h3 className="px-2 py-1 text-sm font-semibold">{t(`${NS}.time-row-title`)}</h3>
        {PERIODS.map((p) => {
          const d = startOf(p);
          return (
            <button key={p} type="button" data-testid={`period-${p}`} onClick={() => pick(d)} className="flex w-full flex-col rounded px-2 py-2 text-left hover:bg-muted">
              <span className="text-sm">
                {d === props.date ? "✓ " : ""}
                {t(`${NS}.time-${p}`)}
              </span>
              <span className="text-xs text-muted-foreground">
                {p === "all" ? t(`${NS}.time-hint-all`) : p === "today" ? t(`${NS}.time-hint-today`) : t(`${NS}.time-hint-from`, { date: d })}
              </span>
            </button>
          );
        })}
        {custom ? (
          <MonthCalendar now={now} value={props.date || null} years max={formatLocalDate(now)} onPick={(d) => pick(d)} />
        ) : (
          <button type="button" data-testid="period-custom" onClick={() => setCustom(true)} className="w-full rounded px-2 py-2 text-left text-sm hover:bg-muted">
            {t(`${NS}.time-custom`)}
          </button>
        )}
      </div>
    </Dialog>
  );
}

function UnbindDialog(props: { open: boolean; count: number; onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [withMemos, setWithMemos] = useState(false);
  const [running, setRunning] = useState(false);
  useEffect(() => {
    if (props.open) setWithMemos(false);
  }, [props.open]);
  const unbind = async () => {
    setRunning(true);
    try {
      await readingSyncServiceClient.unbindReadingSource({ provider: PROVIDER, deleteMemos: withMemos });
      toast.success(t(`${NS}.unbind-success`));
      void client.invalidateQueries({ queryKey: readingKeys.sources });
      if (withMemos) void client.invalidateQueries({ queryKey: ["memos"] });
      props.onClose();
    } catch (e) {
      showReadingError(e, "unbind-failed");
    } finally {
      setRunning(false);
    }
  };
  return (
    <Dialog open={props.open} onClose={() => undefined} width={400} testId="reading-unbind-dialog">
      <div className="space-y-3 p-5">
        <h3 className="text-base font-semibold">{t(`${NS}.unbind-confirm-title`)}</h3>
        <p className="text-sm text-muted-foreground">{t(`${NS}.unbind-confirm-description`)}</p>
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" className="unbind-delete-memos" data-testid="unbind-delete-memos" checked={withMemos} onChange={(e) => setWithMemos(e.target.checked)} />
          {t(`${NS}.unbind-delete-memos`, { count: props.count })}
        </label>
        <div className="flex justify-end gap-2">
          <button type="button" onClick={props.onClose} className="rounded-md px-3 py-1.5 text-sm hover:bg-muted">
            {t("common.cancel")}
          </button>
          <button type="button" data-testid="reading-unbind-confirm" disabled={running} onClick={() => void unbind()} className="rounded-md bg-destructive px-3 py-1.5 text-sm text-white disabled:opacity-50">
            {t(`${NS}.unbind`)}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
