// The todo statistics page ("/todo/stats"): today's snapshot and the completions of 7, 30, 90 or 365 days.

import { useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router";
import { ROUTES } from "../../frame/routes/constants";
import { buildTodoStats, formatShare, formatStatNumber, readStatsRange, statsHistoryStart, STATS_RANGES, type StatsRange, type TodoStatsModel } from "../stats";
import { useTodoData } from "../useTodoData";
import { useTodoLists } from "../services";
import { parseLocalDate } from "../../tasks";
import { PRIORITY_COLOR } from "../page/TodoRow";
import { Card, HeatCard, TrendCard, useDates, WEEKDAYS } from "./charts";

function useToday(): Date {
  return useState(() => {
    const d = new Date();
    return new Date(d.getFullYear(), d.getMonth(), d.getDate());
  })[0];
}

export default function TodoStatsPage() {
  const { t } = useTranslation();
  const location = useLocation();
  const navigate = useNavigate();
  const now = useToday();
  const range = readStatsRange(new URLSearchParams(location.search).get("range"));
  const historyStart = useMemo(() => {
    const start = statsHistoryStart(`${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`, range);
    return parseLocalDate(start);
  }, [now, range]);
  const data = useTodoData(now, historyStart);
  const lists = useTodoLists();
  const truncated = data.truncated || data.historyTruncated;
  const model = useMemo(
    () => buildTodoStats(data.items, (lists.data ?? []).map((l) => ({ uid: l.uid, name: l.name })), now, range, truncated),
    [data.items, lists.data, now, range, truncated],
  );
  const dates = useDates();
  const setRange = (r: StatsRange) => {
    const params = new URLSearchParams(location.search);
    params.set("range", String(r));
    navigate({ pathname: location.pathname, search: "?" + params.toString() }, { replace: true });
  };
  const groupRef = useRef<HTMLDivElement>(null);

  if (data.isError) {
    return (
      <div className="p-8 text-center text-sm" data-testid="todo-stats">
        <p>{t("todo.stats.load-failed")}</p>
        <button type="button" className="underline" onClick={data.retry}>
          {t("todo.stats.retry")}
        </button>
      </div>
    );
  }

  return (
    <div className="mx-auto max-w-5xl px-4 pb-16" data-testid="todo-stats">
      <header data-window-drag-region className="flex h-12 items-center gap-2">
        <button type="button" onClick={() => navigate(ROUTES.TODO)} className="text-sm text-muted-foreground">
          ← {t("common.back")}
        </button>
        <h1 className="flex-1 text-base font-semibold">{t("todo.stats.title")}</h1>
      </header>
      {truncated && <p className="mb-2 rounded bg-muted px-3 py-2 text-xs">{t("todo.stats.truncated")}</p>}
      <Snapshot model={model} historyError={data.historyError} fullDate={dates.full} />
      <div
        ref={groupRef}
        role="group"
        aria-label={t("todo.stats.range-group")}
        className="my-4 flex gap-1"
        onKeyDown={(e) => {
          const i = STATS_RANGES.indexOf(range);
          const next = e.key === "ArrowRight" ? STATS_RANGES[i + 1] : e.key === "ArrowLeft" ? STATS_RANGES[i - 1] : undefined;
          if (!next) return;
          e.preventDefault();
          setRange(next);
          requestAnimationFrame(() => groupRef.current?.querySelector<HTMLButtonElement>(`[data-range="${next}"]`)?.focus());
        }}
      >
        {STATS_RANGES.map((r) => (
          <button
            key={r}
            type="button"
            data-range={r}
            aria-pressed={r === range}
            onClick={() => setRange(r)}
            className={`rounded-md px-3 py-1 text-sm ${r === range ? "bg-primary text-primary-foreground" : "bg-muted"}`}
          >
            {t(`todo.stats.range-${r}`)}
          </button>
        ))}
        <span className="ml-3 self-center text-xs text-muted-foreground">
          {t("todo.stats.range-caption", {
            start: range === 365 ? dates.full(model.rangeStartKey) : dates.short(model.rangeStartKey),
            end: range === 365 ? dates.full(model.todayKey) : dates.short(model.todayKey),
            days: range,
          })}
        </span>
      </div>
      {data.historyLoading ? (
        <div className="h-60 animate-pulse rounded-lg bg-muted" />
      ) : data.historyError ? (
        <p className="rounded bg-muted p-4 text-sm">
          {t("todo.stats.load-failed")}{" "}
          <button type="button" className="underline" onClick={data.retry}>
            {t("todo.stats.retry")}
          </button>
        </p>
      ) : model.trend.total === 0 && model.snapshot.open === 0 ? (
        <p className="p-6 text-center text-sm text-muted-foreground">{t("todo.stats.empty")}</p>
      ) : (
        <>
          <TrendCard model={model} dates={dates} />
          {range !== 7 && <HeatCard model={model} dates={dates} />}
          <div className="grid gap-4 md:grid-cols-2">
            <DueCard model={model} />
            <AgingCard model={model} />
            <DistributionCard model={model} />
            <WeekdayCard model={model} />
          </div>
          <p className="mt-6 text-xs text-muted-foreground">{t("todo.stats.basis")}</p>
        </>
      )}
    </div>
  );
}

function Snapshot({ model, historyError, fullDate }: { model: TodoStatsModel; historyError: boolean; fullDate: (k: string) => string }) {
  const { t } = useTranslation();
  const s = model.snapshot;
  const d = s.doneToday - s.yesterdayDone;
  const doneHint = historyError
    ? t("todo.stats.hint-transient")
    : d > 0
      ? t("todo.stats.hint-yesterday-up", { count: d })
      : d < 0
        ? t("todo.stats.hint-yesterday-down", { count: -d })
        : t("todo.stats.hint-yesterday-flat");
  const tiles = [
    { label: t("todo.stats.open"), value: s.open, hint: s.highOpen > 0 ? t("todo.stats.hint-important", { count: s.highOpen }) : "" },
    { label: t("todo.stats.overdue"), value: s.overdue, hint: s.oldestOverdue !== null ? t("todo.stats.hint-oldest-overdue", { days: s.oldestOverdue, count: s.oldestOverdue }) : "" },
    { label: t("todo.stats.due-today"), value: s.dueToday, hint: s.dueTodayDone > 0 ? t("todo.stats.hint-due-today-done", { count: s.dueTodayDone }) : "" },
    { label: t("todo.stats.done-today"), value: s.doneToday, hint: doneHint },
  ];
  return (
    <section data-testid="todo-stats-snapshot">
      <div className="mb-2 flex items-baseline gap-2">
        <h2 className="text-sm font-semibold">{t("todo.stats.current")}</h2>
        <span className="text-xs text-muted-foreground">{t("todo.stats.as-of", { date: fullDate(model.todayKey) })}</span>
      </div>
      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        {tiles.map((tile) => (
          <div key={tile.label} className="rounded-lg border border-border bg-card p-3">
            <div className="text-xs text-muted-foreground">{tile.label}</div>
            <div className="text-2xl font-semibold tabular-nums">{tile.value}</div>
            <div className="text-xs text-muted-foreground">{tile.hint}</div>
          </div>
        ))}
      </div>
    </section>
  );
}

function DueCard({ model }: { model: TodoStatsModel }) {
  const { t } = useTranslation();
  const d = model.due;
  const r = 42;
  const c = 2 * Math.PI * r;
  const parts = [
    { key: "due-on-time", value: d.onTime, color: "var(--chart-3)" },
    { key: "due-late", value: d.late, color: "var(--chart-4)" },
    { key: "due-overdue-open", value: d.overdueOpen, color: "var(--todo-overdue)" },
  ];
  let offset = 0;
  return (
    <Card title={t("todo.stats.due-quality")} sub={t("todo.stats.due-quality-sub")} testId="todo-stats-due">
      <div className="flex items-center gap-4">
        <svg viewBox="0 0 100 100" className="h-28 w-28" role="img" aria-label={t("todo.stats.due-rate")}>
          <circle cx="50" cy="50" r={r} fill="none" stroke="var(--muted)" strokeWidth="10" />
          {d.total > 0 &&
            parts.map((p) => {
              const len = (p.value / d.total) * c;
              const el = <circle key={p.key} cx="50" cy="50" r={r} fill="none" stroke={p.color} strokeWidth="10" strokeDasharray={`${len} ${c - len}`} strokeDashoffset={-offset} transform="rotate(-90 50 50)" />;
              offset += len;
              return el;
            })}
          <text x="50" y="54" textAnchor="middle" fontSize="16" fill="var(--foreground)">
            {d.rate === null ? "—" : formatShare(d.onTime, d.total)}
          </text>
        </svg>
        <ul className="text-xs">
          {parts.map((p) => (
            <li key={p.key} className="flex items-center gap-2">
              <span className="h-2 w-2 rounded-full" style={{ background: p.color }} />
              {t(`todo.stats.${p.key}`)} {p.value}
            </li>
          ))}
        </ul>
      </div>
      <p className="mt-2 text-xs text-muted-foreground">{d.rate === null ? t("todo.stats.due-rate-none") : t("todo.stats.due-quality-note")}</p>
    </Card>
  );
}

function AgingCard({ model }: { model: TodoStatsModel }) {
  const { t } = useTranslation();
  const a = model.aging;
  const max = Math.max(1, ...a.buckets.map((b) => b.count));
  const keys: Record<string, string> = { "1-3": "aging-1-3", "4-7": "aging-4-7", "8-30": "aging-8-30", "31+": "aging-31-plus" };
  return (
    <Card title={t("todo.stats.aging")} sub={t("todo.stats.aging-sub")} testId="todo-stats-aging">
      {a.buckets.map((b) => (
        <div key={b.key} className="mb-1 flex items-center gap-2 text-xs">
          <span className="w-16 text-muted-foreground">{t(`todo.stats.${keys[b.key]}`)}</span>
          <span className="h-3 rounded-sm" style={{ width: `${(b.count / max) * 70}%`, minWidth: b.count ? 4 : 0, background: "var(--todo-overdue)" }} />
          <span>{b.count}</span>
        </div>
      ))}
      <p className="mt-2 text-xs text-muted-foreground">
        {t("todo.stats.aging-total", { count: a.total })}
        {a.oldestDays !== null && ` · ${t("todo.stats.aging-oldest", { days: a.oldestDays, count: a.oldestDays })}`}
      </p>
    </Card>
  );
}

function DistributionCard({ model }: { model: TodoStatsModel }) {
  const { t } = useTranslation();
  const total = model.trend.total;
  const listName = (key: string, name: string) => (key === "none" ? t("todo.stats.no-list") : key === "__other__" ? t("todo.stats.other") : name);
  const palette = ["var(--chart-1)", "var(--chart-2)", "var(--chart-3)", "var(--chart-4)", "var(--chart-5)", "var(--muted-foreground)", "var(--border)"];
  const bar = (rows: Array<{ key: string; label: string; count: number; color: string }>) => (
    <>
      <div className="flex h-3 overflow-hidden rounded-full bg-muted">
        {rows.map((r) => (
          <span key={r.key} title={`${r.label} ${formatShare(r.count, total)}`} style={{ width: `${total ? (r.count / total) * 100 : 0}%`, background: r.color }} />
        ))}
      </div>
      <ul className="mt-2 grid grid-cols-2 gap-1 text-xs">
        {rows.map((r) => (
          <li key={r.key} className="flex items-center gap-1">
            <span className="h-2 w-2 rounded-full" style={{ background: r.color }} />
            <span className="flex-1 truncate">{r.label}</span>
            <span>{r.count}</span>
            <span className="text-muted-foreground">{formatShare(r.count, total)}</span>
          </li>
        ))}
      </ul>
    </>
  );
  const prioLabel = (p: string) => (p === "none" ? t("todo.detail.priority-none") : t(`todo.quadrant.q${["high", "medium", "low", "lowest"].indexOf(p) + 1}`));
  return (
    <Card title={t("todo.stats.by-list")} sub={t("todo.stats.distribution-sub")} testId="todo-stats-distribution">
      {bar(model.lists.map((r, i) => ({ key: r.key, label: listName(r.key, r.name), count: r.count, color: r.key === "none" ? "var(--border)" : palette[i % palette.length] })))}
      <p className="mb-3 mt-1 text-xs text-muted-foreground">{t("todo.stats.list-note")}</p>
      <h3 className="text-sm font-semibold">{t("todo.stats.by-priority")}</h3>
      {bar(model.priorities.map((p) => ({ key: p.priority, label: prioLabel(p.priority), count: p.count, color: p.priority === "none" ? "var(--border)" : PRIORITY_COLOR[p.priority] })))}
    </Card>
  );
}

function WeekdayCard({ model }: { model: TodoStatsModel }) {
  const { t } = useTranslation();
  const w = model.weekday;
  const max = Math.max(0.0001, ...w.averages);
  return (
    <Card title={t("todo.stats.weekday-card")} sub={t("todo.stats.weekday-card-sub")} testId="todo-stats-weekday">
      <div className="flex h-28 items-end gap-2">
        {w.averages.map((a, i) => (
          <div key={i} className="flex h-full flex-1 flex-col items-center justify-end gap-1">
            <span className="text-[10px] tabular-nums">{formatStatNumber(a)}</span>
            {a > 0 && <span className="w-full rounded-t" style={{ height: `${Math.max(3, (a / max) * 100) * 0.8}px`, background: i === w.topIndex ? "var(--primary)" : "var(--chart-2)" }} />}
            <span className="text-[10px] text-muted-foreground">{t(`todo.stats.weekday.${WEEKDAYS[i]}`)}</span>
          </div>
        ))}
      </div>
      <p className="mt-2 text-xs text-muted-foreground">
        {t("todo.stats.weekday-work")} {formatStatNumber(w.workAvg)} · {t("todo.stats.weekday-weekend")} {formatStatNumber(w.weekendAvg)}
      </p>
      <p className="mt-1 text-xs text-muted-foreground">{t("todo.stats.weekday-note")}</p>
    </Card>
  );
}
