// The usage dashboard: exclusion field (kept in local storage), totals, the user table 50 rows a page and
// the daily lines, folded.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { errorMessageOf } from "../../api/errors";
import { fetchOpsStats, type OpsStats } from "./api";
import { pageOf, parseExcludedIds } from "./rules";
import { btn, field } from "./styles";

const STORAGE_KEY = "ops-stats-excluded-user-ids";
const COLUMNS = ["user", "signup", "memos", "output-days", "last-output", "silent-days", "status", "last-active", "top-features"] as const;

function readStored(): string {
  try {
    return localStorage.getItem(STORAGE_KEY) ?? "";
  } catch {
    return "";
  }
}

const day = (sec: number | null) => (sec ? new Date(sec * 1000).toLocaleDateString() : "—");

function Bar({ value, max }: { value: number; max: number }) {
  return (
    <span className="inline-block h-2 w-16 rounded bg-muted align-middle">
      <span className="block h-2 rounded bg-primary" style={{ width: `${max > 0 ? (value / max) * 100 : 0}%` }} />
    </span>
  );
}

function Daily({ daily }: { daily: OpsStats["daily"] }) {
  const max = Math.max(1, ...daily.flatMap((d) => [d.active, d.writers, d.importersOnly, d.memos, d.importedMemos]));
  return (
    <ul className="space-y-1 text-xs">
      {daily.map((d) => (
        <li key={d.date} className="flex items-center gap-2">
          <span className="w-12">{d.date.slice(5)}</span>
          <Bar value={d.active} max={max} />
          <Bar value={d.writers} max={max} />
          <Bar value={d.importersOnly} max={max} />
          <Bar value={d.memos} max={max} />
          <Bar value={d.importedMemos} max={max} />
          <span className="text-muted-foreground">{`${d.active} / ${d.writers} / ${d.signups} · ${d.memos} (+${d.importedMemos})`}</span>
        </li>
      ))}
    </ul>
  );
}

export default function OpsStatsSection() {
  const { t } = useTranslation();
  const [text, setText] = useState(readStored);
  const [applied, setApplied] = useState(() => parseExcludedIds(readStored()));
  const [page, setPage] = useState(1);
  const stats = useQuery({ queryKey: ["ops-stats", applied], queryFn: () => fetchOpsStats(applied), staleTime: 60_000 });
  const apply = () => {
    try {
      localStorage.setItem(STORAGE_KEY, text);
    } catch {
      /* storage full or off: the filter still applies */
    }
    setApplied(parseExcludedIds(text));
    setPage(1);
  };
  const data = stats.data;
  const table = data ? pageOf(data.users, page) : null;
  return (
    <div data-testid="ops-stats-section" className="space-y-4 text-sm">
      <div className="flex gap-2">
        <input
          data-testid="ops-stats-exclude"
          className={field}
          value={text}
          onChange={(e) => setText(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") apply();
          }}
        />
        <button type="button" data-testid="ops-stats-apply" className={btn} onClick={apply}>
          {t("setting.ops-stats-section.exclude-apply")}
        </button>
        <button type="button" className={btn} aria-label="refresh" onClick={() => void stats.refetch()}>
          ↻
        </button>
      </div>
      {stats.isLoading && <p className="text-muted-foreground">{t("setting.ops-stats-section.loading")}</p>}
      {stats.isError && <p className="text-destructive">{errorMessageOf(stats.error, t("setting.ops-stats-section.load-failed"))}</p>}
      {data && table && (
        <>
          <div className="flex flex-wrap gap-3">
            <div className="rounded-lg border border-border p-3">
              <div className="text-xs text-muted-foreground" title={t("setting.ops-stats-section.memos-total-hint")}>
                {t("setting.ops-stats-section.memos-total")}
              </div>
              <div data-testid="ops-stats-memos-total" className="text-xl font-semibold">
                {data.memosTotal}
              </div>
            </div>
            {data.summary.map((s) => (
              <div key={s.key} className="rounded-lg border border-border p-3">
                <div className="text-xs text-muted-foreground">{s.key}</div>
                <div className="text-xl font-semibold">{s.value}</div>
              </div>
            ))}
          </div>
          <table className="w-full text-left text-xs">
            <thead className="text-muted-foreground">
              <tr>
                {COLUMNS.map((c) => (
                  <th key={c} className="py-1 font-medium">
                    {t(`setting.ops-stats-section.column-${c}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody className="divide-y divide-border">
              {table.rows.map((u) => (
                <tr key={u.id} data-testid="ops-stats-user">
                  <td className="py-1">{`${u.username} (#${u.id})`}</td>
                  <td>{day(u.signupTime)}</td>
                  <td>{u.memos}</td>
                  <td>{u.outputDays}</td>
                  <td>{day(u.lastOutputTime)}</td>
                  <td>{u.silentDays ?? "—"}</td>
                  <td>{t(`setting.ops-stats-section.status-${u.status}`)}</td>
                  <td>{day(u.lastActiveTime)}</td>
                  <td>{u.topFeatures.map((f) => `${f.module} ${f.count}`).join(" · ")}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className="flex items-center justify-end gap-2 text-xs">
            <button type="button" className={btn} disabled={table.page <= 1} onClick={() => setPage(table.page - 1)}>
              {t("setting.ops-stats-section.page-prev")}
            </button>
            <span>{t("setting.ops-stats-section.page-of", { page: table.page, pages: table.pages })}</span>
            <button type="button" className={btn} disabled={table.page >= table.pages} onClick={() => setPage(table.page + 1)}>
              {t("setting.ops-stats-section.page-next")}
            </button>
          </div>
          <details>
            <summary className="cursor-pointer text-xs text-muted-foreground">{t("setting.ops-stats-section.daily-collapsed")}</summary>
            <Daily daily={data.daily} />
          </details>
        </>
      )}
    </div>
  );
}
