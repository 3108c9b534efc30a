// The todo statistics page ("/todo/stats"): today's snapshot and the completions of 7, 30, 90 or 365 days.

import { useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router";
import { ROUTES } from "../../frame/routes/constants";
import { useMediaQuery } from "../../frame/hooks";
import { buildTodoStats, chartScaleMax, formatShare, formatStatNumber, readStatsRange, statsHistoryStart, STATS_RANGES, type StatsRange, type TodoStatsModel, type TrendBucket } from "../stats";
import { useTodoData } from "../useTodoData";
import { useTodoLists } from "../services";
import { parseLocalDate } from "../../tasks";
import { PRIORITY_COLOR } from "../page/TodoRow";

function useToday(): Date {
  return useState(() => {
    const d = new Date();
    return new Date(d.getFullYear(), d.getMonth(), d.getDate());
  })[0];
}

function useDates() {
  const { i18n } = useTranslation();
  return useMemo(() => {
    const lang = i18n.language;
    const short = new Intl.DateTimeFormat(lang, { month: "short", day: "numeric" });
    const full = new Intl.DateTimeFormat(lang, { year: "numeric", month: "long", day: "numeric", weekday: "short" });
    const month = new Intl.DateTimeFormat(lang, { month: "short" });
    const monthYear = new Intl.DateTimeFormat(lang, { year: "numeric", month: "long" });
    const at = (key: string) => parseLocalDate(key) ?? new Date();
    return {
      short: (k: string) => short.format(at(k)),
      full: (k: string) => full.format(at(k)),
      month: (k: string) => month.format(at(k)),
      monthYear: (k: string) => monthYear.format(at(k)),
    };
  }, [i18n.language]);
}

const WEEKDAYS = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"];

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

function Card(props: { title: string; sub?: string; children: React.ReactNode; testId?: string }) {
  return (
    <section className="mb-4 rounded-lg border border-border bg-card p-4" data-testid={props.testId}>
      <h2 className="text-sm font-semibold">{props.title}</h2>
      {props.sub && <p className="mb-2 text-xs text-muted-foreground">{props.sub}</p>}
      {props.children}
    </section>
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

type Dates = ReturnType<typeof useDates>;

/** Chart geometry of the trend: view width by breakpoint, heights and margins by range. */
function useChartBox(range: StatsRange) {
  const sm = useMediaQuery("(min-width: 640px)");
  const md = useMediaQuery("(min-width: 768px)");
  const lg = useMediaQuery("(min-width: 1024px)");
  const compact = !sm;
  const width = lg ? 800 : md ? 520 : sm ? 640 : 420;
  const height = range === 7 ? 248 : compact ? 212 : 236;
  const margin = { top: 18, right: compact ? 10 : 12, bottom: range === 7 ? 44 : 30, left: compact ? 30 : 34 };
  return { width, height, margin, compact };
}

function labelIndices(range: StatsRange, n: number, compact: boolean): Set<number> {
  const last = n - 1;
  const pick = (xs: number[]) => new Set([...xs.filter((x) => x <= last), last]);
  if (range === 7) return new Set(Array.from({ length: n }, (_, i) => i));
  if (range === 30) return pick(compact ? [0, 7, 14, 21] : [0, 5, 10, 15, 20, 25]);
  if (range === 90) return pick(Array.from({ length: n }, (_, i) => i).filter((i) => (compact ? i % 3 === 0 : i % 2 === 0)));
  return compact ? pick([0, 2, 4, 6, 8]) : new Set(Array.from({ length: n }, (_, i) => i));
}

function TrendCard({ model, dates }: { model: TodoStatsModel; dates: Dates }) {
  const { t } = useTranslation();
  const { width, height, margin, compact } = useChartBox(model.range);
  const [tip, setTip] = useState<{ bucket: TrendBucket; x: number; y: number } | null>(null);
  const buckets = model.trend.buckets;
  const max = chartScaleMax(Math.max(0, ...buckets.map((b) => b.count)));
  const plotW = width - margin.left - margin.right;
  const plotH = height - margin.top - margin.bottom;
  const slot = plotW / Math.max(1, buckets.length);
  const barW =
    model.range === 7 ? Math.min(46, slot * 0.55) : model.range === 30 ? Math.min(compact ? 13 : 17, slot * 0.62) : Math.min(compact ? 22 : 34, slot * 0.55);
  const avg = buckets.length ? model.trend.total / buckets.length : 0;
  const y = (v: number) => margin.top + plotH - (v / max) * plotH;
  const labels = labelIndices(model.range, buckets.length, compact);
  const unit = model.trend.granularity;
  const sub = t(`todo.stats.trend-sub-${unit}`);
  const delta = model.trend.delta;
  const deltaText =
    model.range === 365 || model.truncated
      ? ""
      : !delta || delta.pct === null
        ? t("todo.stats.delta-none")
        : delta.pct > 0
          ? t("todo.stats.delta-up", { pct: delta.pct, days: model.range })
          : delta.pct < 0
            ? t("todo.stats.delta-down", { pct: -delta.pct, days: model.range })
            : t("todo.stats.delta-flat", { days: model.range });
  const labelOf = (b: TrendBucket) => (b.kind === "month" ? dates.month(b.fromKey) : b.kind === "week" ? dates.short(b.toKey) : dates.short(b.fromKey));
  return (
    <Card title={t("todo.stats.trend")} sub={sub} testId="todo-stats-trend">
      <div className="mb-2 flex flex-wrap gap-4 text-xs text-muted-foreground">
        <span>{t("todo.stats.summary-done", { count: model.trend.total })}</span>
        <span>{t("todo.stats.summary-avg", { value: formatStatNumber(Math.round(model.trend.averagePerDay * 10) / 10) })}</span>
        {model.trend.busiest && (
          <span>
            {t("todo.stats.summary-busiest", {
              date: dates.short(model.trend.busiest.key),
              weekday: t(`todo.stats.weekday.${WEEKDAYS[(new Date(`${model.trend.busiest.key}T12:00`).getDay() + 6) % 7]}`),
              count: model.trend.busiest.count,
            })}
          </span>
        )}
        {deltaText && <span data-testid="todo-stats-delta">{deltaText}</span>}
      </div>
      {model.trend.total === 0 && <p className="text-xs text-muted-foreground">{t("todo.stats.range-empty")}</p>}
      <svg viewBox={`0 0 ${width} ${height}`} className="w-full" role="img" aria-label={t("todo.stats.trend")} onPointerLeave={() => setTip(null)}>
        {[max, max / 2].map((v) => (
          <g key={v}>
            <line x1={margin.left} x2={width - margin.right} y1={y(v)} y2={y(v)} stroke="var(--border)" strokeDasharray="2 3" />
            <text x={margin.left - 6} y={y(v) + 4} textAnchor="end" fontSize="10" fill="var(--muted-foreground)">
              {formatStatNumber(v)}
            </text>
          </g>
        ))}
        <line x1={margin.left} x2={width - margin.right} y1={y(0)} y2={y(0)} stroke="var(--border)" />
        {buckets.map((b, i) => {
          const cx = margin.left + slot * i + slot / 2;
          const h = b.count === 0 ? 0 : Math.max(2, (b.count / max) * plotH);
          const r = Math.min(3, h / 2, barW / 2);
          const x0 = cx - barW / 2;
          const top = y(0) - h;
          return (
            <g key={b.fromKey} data-testid="todo-stats-bar" onPointerEnter={(e) => setTip({ bucket: b, x: e.clientX, y: e.clientY })} onClick={(e) => setTip({ bucket: b, x: e.clientX, y: e.clientY })}>
              <rect x={cx - slot / 2} y={margin.top} width={slot} height={plotH} fill="transparent" />
              {h > 0 && (
                <path
                  d={`M${x0},${y(0)} V${top + r} Q${x0},${top} ${x0 + r},${top} H${x0 + barW - r} Q${x0 + barW},${top} ${x0 + barW},${top + r} V${y(0)} Z`}
                  fill={b.isCurrent ? "var(--primary)" : "var(--chart-2)"}
                  opacity={b.isCurrent ? 1 : 0.75}
                  style={{ animation: `qv-rise 420ms ease-out ${Math.min(12 * i, 260)}ms both`, transformOrigin: `${cx}px ${y(0)}px` }}
                />
              )}
              {labels.has(i) && (
                <text x={cx} y={height - margin.bottom + 14} textAnchor="middle" fontSize="10" fill="var(--muted-foreground)">
                  {model.range === 7 ? (
                    <>
                      <tspan x={cx} dy="0">
                        {t(`todo.stats.weekday.${WEEKDAYS[(new Date(`${b.fromKey}T12:00`).getDay() + 6) % 7]}`)}
                      </tspan>
                      <tspan x={cx} dy="13">
                        {dates.short(b.fromKey)}
                      </tspan>
                    </>
                  ) : (
                    labelOf(b)
                  )}
                </text>
              )}
            </g>
          );
        })}
        {model.trend.total > 0 && (
          <g>
            <line x1={margin.left} x2={width - margin.right} y1={y(avg)} y2={y(avg)} stroke="var(--primary)" strokeDasharray="4 4" opacity="0.6" />
            <text x={width - margin.right} y={y(avg) - 4} textAnchor="end" fontSize="10" fill="var(--primary)">
              {t(`todo.stats.avg-${unit}`, { value: formatStatNumber(Math.round(avg * 10) / 10) })}
            </text>
          </g>
        )}
      </svg>
      {tip && <BucketTip tip={tip} dates={dates} onClose={() => setTip(null)} />}
    </Card>
  );
}

function BucketTip({ tip, dates, onClose }: { tip: { bucket: TrendBucket; x: number; y: number }; dates: Dates; onClose(): void }) {
  const { t } = useTranslation();
  const b = tip.bucket;
  const title = b.kind === "day" ? dates.full(b.fromKey) : b.kind === "week" ? `${dates.short(b.fromKey)} – ${dates.short(b.toKey)}` : dates.monthYear(b.fromKey);
  const covered = b.topLists.reduce((s, r) => s + r.count, 0);
  const rows = 1 + (b.kind !== "day" ? 1 : 0) + b.topLists.length;
  const rest = b.count - covered;
  const h = 44 + 20 * rows + (rest > 0 ? 20 : 0);
  const left = Math.min(window.innerWidth - 250 - 8, tip.x + 14);
  const top = tip.y - 12 - h >= 8 ? tip.y - 12 - h : Math.min(window.innerHeight - h - 8, tip.y + 16);
  return (
    <div role="tooltip" className="fixed z-50 w-[250px] rounded-md border border-border bg-popover p-2 text-xs shadow" style={{ left, top }} onPointerDown={onClose}>
      <div className="mb-1 font-medium">{title}</div>
      <div>
        {t("todo.stats.chart-tip-done")} {b.count}
      </div>
      {b.kind !== "day" && (
        <div>
          {t("todo.stats.chart-tip-avg")} {formatStatNumber(Math.round((b.count / b.days) * 10) / 10)}
        </div>
      )}
      {b.topLists.map((r) => (
        <div key={r.key}>
          {r.key === "none" ? t("todo.stats.no-list") : r.name} {r.count}
        </div>
      ))}
      {rest > 0 && <div className="text-muted-foreground">{t("todo.stats.chart-tip-rest", { count: rest })}</div>}
    </div>
  );
}

function HeatCard({ model, dates }: { model: TodoStatsModel; dates: Dates }) {
  const { t } = useTranslation();
  const days = model.heat.days;
  const s = model.heat.streak;
  const cell = model.range === 90 ? 24 : model.range === 365 ? 11 : 32;
  // columns of weeks, Monday at the top
  const firstWeekday = days[0]?.weekday ?? 0;
  const padded = [...Array.from({ length: firstWeekday }, () => null), ...days];
  const columns: Array<Array<(typeof days)[number] | null>> = [];
  for (let i = 0; i < padded.length; i += 7) columns.push(padded.slice(i, i + 7));
  const monthly = model.range === 30;
  return (
    <Card title={t("todo.stats.heatmap")} sub={t("todo.stats.heatmap-sub")} testId="todo-stats-heat">
      <div className="flex flex-wrap gap-6">
        <div className="overflow-x-auto" ref={(el) => {
            if (el) el.scrollLeft = el.scrollWidth;
          }}>
          {monthly ? (
            <div className="grid max-w-[344px] grid-cols-7 gap-1">
              {padded.map((d, i) =>
                d ? (
                  <div
                    key={d.key}
                    aria-label={t("todo.stats.heat-cell-aria", { date: dates.full(d.key), count: d.count })}
                    className="flex h-9 items-center justify-center rounded text-xs"
                    style={{ background: `var(--todo-heat-${d.level})`, outline: d.key === model.todayKey ? "2px solid var(--primary)" : undefined, outlineOffset: -2 }}
                  >
                    {Number(d.key.slice(8))}
                  </div>
                ) : (
                  <div key={`pad${i}`} />
                ),
              )}
            </div>
          ) : (
            <div className="flex gap-[3px]">
              {columns.map((col, ci) => (
                <div key={ci} className="flex flex-col gap-[3px]">
                  {Array.from({ length: 7 }, (_, r) => col[r]).map((d, r) =>
                    d ? (
                      <div key={d.key} title={`${dates.short(d.key)} · ${d.count}`} style={{ width: cell, height: cell, background: `var(--todo-heat-${d.level})`, borderRadius: 2 }} />
                    ) : (
                      <div key={`b${r}`} style={{ width: cell, height: cell }} />
                    ),
                  )}
                </div>
              ))}
            </div>
          )}
          <div className="mt-2 flex items-center gap-1 text-xs text-muted-foreground">
            {t("todo.stats.heat-less")}
            {[0, 1, 2, 3, 4].map((l) => (
              <span key={l} className="inline-block h-3 w-3 rounded-sm" style={{ background: `var(--todo-heat-${l})` }} />
            ))}
            {t("todo.stats.heat-more")}
          </div>
        </div>
        <dl className="grid grid-cols-3 gap-4 text-sm" data-testid="todo-stats-streak">
          <div>
            <dt className="text-xs text-muted-foreground">{t("todo.stats.streak-current")}</dt>
            <dd className="text-xl font-semibold">{s.current}</dd>
          </div>
          <div>
            <dt className="text-xs text-muted-foreground">{t("todo.stats.streak-longest")}</dt>
            <dd className="text-xl font-semibold">{s.longest}</dd>
            <dd className="text-xs text-muted-foreground">
              {s.longestFrom && s.longestTo ? t("todo.stats.streak-span", { start: dates.short(s.longestFrom), end: dates.short(s.longestTo) }) : t("todo.stats.streak-none")}
            </dd>
          </div>
          <div>
            <dt className="text-xs text-muted-foreground">{t("todo.stats.streak-active")}</dt>
            <dd className="text-xl font-semibold">{t("todo.stats.days-of", { count: s.activeDays, total: model.range })}</dd>
          </div>
        </dl>
      </div>
    </Card>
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
          <div key={i} className="flex flex-1 flex-col items-center gap-1">
            <span className="w-full rounded-t" style={{ height: `${(a / max) * 80}px`, background: i === w.topIndex ? "var(--primary)" : "var(--chart-2)" }} />
            <span className="text-[10px] text-muted-foreground">{t(`todo.stats.weekday.${WEEKDAYS[i]}`)}</span>
          </div>
        ))}
      </div>
      <p className="mt-2 text-xs text-muted-foreground">
        {t("todo.stats.weekday-work")} {formatStatNumber(Math.round(w.workAvg * 10) / 10)} · {t("todo.stats.weekday-weekend")} {formatStatNumber(Math.round(w.weekendAvg * 10) / 10)}
      </p>
      <p className="mt-1 text-xs text-muted-foreground">{t("todo.stats.weekday-note")}</p>
    </Card>
  );
}
