// The object pane's version history: the side panel listing the versions, and the comparison of one
// version with the current text (rendered blocks or source lines) with its restore confirmation.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQueryClient } from "@tanstack/react-query";
import type { Memo, MemoHistory } from "@quorvale/proto";
import { MemoContent } from "../../../render";
import { Dialog } from "../../layout/Dialog";
import { toast } from "../../toast";
import { blockDiff, type BlockRow } from "./blocks";
import { lineDiff, type LineRow } from "./diff";
import { characterCount, comparedWithNow, dayLabel, fullLabel, SOURCE_LABELS, timeLabel } from "./labels";
import { historyKeys, restoreDeps, restoreVersion, saveVersion, useMemoHistories, useMemoHistory } from "./queries";

export const HISTORY_PANEL_WIDTH = 316;

const timeOf = (v: MemoHistory) => new Date(Number(v.createTime?.seconds ?? 0n) * 1000);

function LoadFailed({ onRetry }: { onRetry: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="p-4 text-center text-sm" data-testid="history-load-failed">
      <p>{t("memo.history.load-failed")}</p>
      <button type="button" className="mt-2 underline" onClick={onRetry}>
        {t("common.retry")}
      </button>
    </div>
  );
}

export function HistoryPanel(props: { memo: Memo; viewing: string | null; onPick: (version: string | null) => void; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const list = useMemoHistories(props.memo.name);
  const [saving, setSaving] = useState(false);
  const content = props.memo.content;
  const current = characterCount(content);
  const now = new Date();
  const versions = list.data?.pages.flatMap((p) => p.histories) ?? [];

  const save = async () => {
    setSaving(true);
    try {
      await saveVersion(props.memo.name, content);
      await client.invalidateQueries({ queryKey: historyKeys.list(props.memo.name) });
      toast.success(t("memo.history.saved-toast"));
    } catch {
      toast.error(t("memo.history.save-failed"));
    } finally {
      setSaving(false);
    }
  };

  let lastDay = "";
  return (
    <aside className="history-panel flex h-full flex-col border-l" style={{ width: HISTORY_PANEL_WIDTH }} data-testid="history-panel">
      <header className="flex shrink-0 items-center gap-2 px-3 py-2">
        <h2 className="flex-1 text-sm font-medium">{t("memo.history.title")}</h2>
        <button type="button" className="rounded px-2 py-1 text-xs hover:bg-black/5 disabled:opacity-40" disabled={saving || content.trim() === ""} onClick={() => void save()} data-testid="history-save">
          {t("memo.history.save-version")}
        </button>
        <button type="button" aria-label={t("memo.history.close")} title={t("memo.history.close")} onClick={props.onClose} data-testid="history-close">
          ×
        </button>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto px-2">
        <button
          type="button"
          className={`mb-2 block w-full rounded px-2 py-1.5 text-left text-sm ${props.viewing === null ? "bg-black/5 font-medium" : ""}`}
          aria-current={props.viewing === null}
          data-testid="history-current"
          onClick={() => props.onPick(null)}
        >
          <div>{t("memo.history.current")}</div>
          <div className="text-xs opacity-60">{t("memo.history.current-meta", { count: current })}</div>
        </button>
        {list.isPending ? (
          <p className="p-2 text-sm opacity-60">{t("common.loading")}</p>
        ) : list.isError ? (
          <LoadFailed onRetry={() => void list.refetch()} />
        ) : versions.length === 0 ? (
          <p className="p-2 text-sm opacity-60" data-testid="history-empty">
            {t("memo.history.empty")}
          </p>
        ) : (
          <ol>
            {versions.map((v) => {
              const time = timeOf(v);
              const day = dayLabel(time, now, i18n.language, t);
              const heading = day !== lastDay ? day : null;
              lastDay = day;
              const source = SOURCE_LABELS[v.source];
              return (
                <li key={v.name}>
                  {heading && <h3 className="mt-2 px-2 text-xs font-medium opacity-60">{heading}</h3>}
                  <button
                    type="button"
                    className={`block w-full rounded px-2 py-1.5 text-left text-sm hover:bg-black/5 ${props.viewing === v.name ? "bg-black/5 font-medium" : ""}`}
                    aria-current={props.viewing === v.name}
                    data-history-version={v.name}
                    onClick={() => props.onPick(v.name)}
                  >
                    <div>
                      {timeLabel(time, now, t)} {source ? <span className="text-xs opacity-60">{t(source)}</span> : null}
                    </div>
                    <div className="text-xs opacity-60">
                      {t("memo.history.characters", { count: v.characterCount })} · {comparedWithNow(v.characterCount, current, t)}
                    </div>
                  </button>
                </li>
              );
            })}
          </ol>
        )}
        {list.hasNextPage && (
          <button type="button" className="my-2 w-full text-sm underline disabled:opacity-40" disabled={list.isFetchingNextPage} onClick={() => void list.fetchNextPage()}>
            {t("memo.history.load-more")}
          </button>
        )}
      </div>
      <footer className="shrink-0 px-3 py-2 text-xs opacity-60">{t("memo.history.retention")}</footer>
    </aside>
  );
}

function BlockRows({ rows }: { rows: BlockRow[] }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-1">
      {rows.map((row) =>
        row.kind === "gap" ? (
          <div key={row.key} className="history-diff-block py-1 text-xs opacity-60" data-kind="gap">
            … {t("memo.history.diff-unchanged-block", { count: row.count })}
          </div>
        ) : (
          <div key={row.key} className="history-diff-block rounded px-2" data-kind={row.kind}>
            <MemoContent content={row.kind === "mod" ? row.markedSource : row.source} frontmatterSource />
          </div>
        ),
      )}
    </div>
  );
}

function SourceRows({ rows }: { rows: LineRow[] }) {
  const { t } = useTranslation();
  return (
    <div className="font-mono" style={{ fontSize: 13 }}>
      {rows.map((row, i) =>
        row.kind === "gap" ? (
          <div key={`gap:${i}`} className="history-diff-line py-1 opacity-60" data-kind="gap">
            … {t("memo.history.diff-unchanged", { count: row.count })}
          </div>
        ) : (
          <div key={`${row.kind}:${i}`} className="history-diff-line flex whitespace-pre-wrap" data-kind={row.kind}>
            <span className="w-5 shrink-0 select-none opacity-60">{row.kind === "add" ? "+" : row.kind === "del" ? "\u2212" : ""}</span>
            <span className={row.kind === "del" ? "line-through" : ""}>{row.text === "" ? "\u00a0" : row.text}</span>
          </div>
        ),
      )}
    </div>
  );
}

export interface ComparisonProps {
  memo: Memo;
  versionName: string;
  confirming: boolean;
  onConfirming: (open: boolean) => void;
  onBack: () => void;
  onRestored: () => void;
}

export function HistoryComparison(props: ComparisonProps) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const version = useMemoHistory(props.versionName);
  const [view, setView] = useState<"rendered" | "source">("rendered");
  const [restoring, setRestoring] = useState(false);
  const oldText = version.data?.content;
  const current = props.memo.content;
  // recomputed only when one of the two texts changes
  const blocks = useMemo(() => (oldText === undefined || view !== "rendered" ? null : blockDiff(oldText, current)), [oldText, current, view]);
  const lines = useMemo(() => (oldText === undefined || view !== "source" ? null : lineDiff(oldText, current)), [oldText, current, view]);

  if (version.isPending) return <p className="p-6 text-sm opacity-60">{t("common.loading")}</p>;
  if (!version.data) return <LoadFailed onRetry={() => void version.refetch()} />;
  const v = version.data;
  const now = new Date();
  const from = fullLabel(timeOf(v), now, i18n.language, t);
  const to = fullLabel(now, now, i18n.language, t);
  const rows = blocks?.rows ?? lines?.rows ?? [];
  const source = SOURCE_LABELS[v.source];

  const restore = async () => {
    setRestoring(true);
    try {
      await restoreVersion(v.name, props.memo.name, restoreDeps(client));
      props.onConfirming(false);
      props.onRestored();
      toast.success(t("memo.history.restored-toast"));
    } catch {
      toast.error(t("memo.history.restore-failed"));
    } finally {
      setRestoring(false);
    }
  };

  return (
    <section className="history-comparison px-6 pb-16" data-testid="history-comparison">
      <header className="sticky top-0 z-10 flex flex-wrap items-center gap-2 bg-background py-2">
        <h2 className="flex-1 text-sm font-medium">{t("memo.history.diff-title", { from, to })}</h2>
        <button type="button" className="rounded px-2 py-1 text-sm hover:bg-black/5" onClick={props.onBack} data-testid="history-back">
          {t("memo.history.back-to-current")}
        </button>
        <button type="button" className="rounded bg-[var(--primary,#6366f1)] px-2 py-1 text-sm text-white" onClick={() => props.onConfirming(true)} data-testid="history-restore">
          {t("memo.history.restore")}
        </button>
      </header>
      <div className="mb-3 flex items-center gap-3 text-xs">
        <span className="flex-1 opacity-70" data-testid="history-summary">
          {blocks
            ? t("memo.history.diff-summary-block", { from, added: blocks.added, removed: blocks.removed, modified: blocks.modified })
            : t("memo.history.diff-summary", { from, added: lines?.added ?? 0, removed: lines?.removed ?? 0, count: lines?.added ?? 0 })}
        </span>
        <span role="group" aria-label={t("memo.history.view-toggle")} className="flex gap-1">
          {(["rendered", "source"] as const).map((mode) => (
            <button key={mode} type="button" aria-pressed={view === mode} className={`rounded px-2 py-0.5 ${view === mode ? "bg-black/10" : ""}`} onClick={() => setView(mode)} data-testid={`history-view-${mode}`}>
              {t(mode === "rendered" ? "memo.history.view-rendered" : "memo.history.view-source")}
            </button>
          ))}
        </span>
      </div>
      {rows.length === 0 ? (
        <p className="py-6 text-center text-sm opacity-60" data-testid="history-diff-empty">
          {t("memo.history.diff-empty")}
        </p>
      ) : blocks ? (
        <BlockRows rows={blocks.rows} />
      ) : (
        <SourceRows rows={lines!.rows} />
      )}
      <p className="mt-6 text-center text-xs opacity-50">{t("memo.history.diff-readonly")}</p>
      <Dialog open={props.confirming} onClose={() => !restoring && props.onConfirming(false)} width={420} testId="history-restore-confirm">
        <div className="space-y-3 p-5">
          <h3 className="text-base font-semibold">{t("memo.history.restore-title", { time: from })}</h3>
          <p className="text-sm opacity-70">{t("memo.history.restore-body")}</p>
          <div className="rounded-md border p-3 text-sm">
            <div>
              {from} {source ? <span className="text-xs opacity-60">{t(source)}</span> : null}
            </div>
            <div className="text-xs opacity-60">
              {t("memo.history.characters", { count: v.characterCount })} · {comparedWithNow(v.characterCount, characterCount(current), t)}
            </div>
          </div>
          <div className="flex justify-end gap-2">
            <button type="button" disabled={restoring} onClick={() => props.onConfirming(false)} className="rounded-md px-3 py-1.5 text-sm hover:bg-black/5 disabled:opacity-40">
              {t("memo.history.restore-cancel")}
            </button>
            <button type="button" disabled={restoring} onClick={() => void restore()} className="rounded-md bg-[var(--primary,#6366f1)] px-3 py-1.5 text-sm text-white disabled:opacity-40" data-testid="history-restore-confirm-action">
              {t("memo.history.restore")}
            </button>
          </div>
        </div>
      </Dialog>
    </section>
  );
}
