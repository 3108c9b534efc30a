// The statistics page's trend chart and activity heatmap, and the card they sit in.

import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useMediaQuery } from "../../frame/hooks";
import { parseLocalDate } from "../../tasks";
import { chartScaleMax, formatStatNumber, monthColumnLabels, type StatsRange, type TodoStatsModel, type TrendBucket } from "../stats";

export const WEEKDAYS = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"];

export function useDates() {
  const { i18n } = useTranslation();
  return useMemo(() => {
    const lang = i18n.language;
    const short = new Intl.DateTimeFormat(lang, { month: "short", day: "numeric" });
    const full = new Intl.DateTimeFormat(lang, { year: "numeric", month: "long", day: "numeric", weekday: "short" });
    const month = new Intl.DateTimeFormat(lang, { month: "short" });
    const monthYear = new Intl.DateTimeFormat(lang, { year: "numeric", month: "long" });
    const narrow = new Intl.DateTimeFormat(lang, { weekday: "narrow" });
    const at = (key: string) => parseLocalDate(key) ?? new Date();
    return {
      short: (k: string) => short.format(at(k)),
      full: (k: string) => full.format(at(k)),
      month: (k: string) => month.format(at(k)),
      monthYear: (k: string) => monthYear.format(at(k)),
      // 2024-01-01 was a Monday
      narrowWeekdays: Array.from({ length: 7 }, (_, i) => narrow.format(new Date(2024, 0, 1 + i))),
    };
  }, [i18n.language]);
}

export type Dates = ReturnType<typeof useDates>;

export function Card(props: { title: string; sub?: React.ReactNode; children: React.ReactNode; testId?: string }) {
  return (
    <section className="mb-4 rounded-lg border border-border bg-card p-4" data-testid={props.testId}>
      <h2 className="text-sm font-semibold">{props.title}</h2>
      {props.sub && <p className="mb-2 text-xs text-muted-foreground">{props.sub}</p>}
      {props.children}
    </section>
  );
}

/** The done mark drawn by us: the machine may have no emoji font, and the mark must not become an empty box. */
export function DoneMark() {
  return (
    <svg data-testid="todo-stats-done-mark" role="img" aria-label="✅" viewBox="0 0 16 16" className="mx-0.5 inline-block h-[1.1em] w-[1.1em] align-[-0.2em]">
      <rect x="1" y="1" width="14" height="14" rx="3" fill="rgb(34 160 84)" />
      <path d="M4.5 8.3 L7 10.8 L11.6 5.6" fill="none" stroke="white" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

/** A message with every ✅ drawn as the done mark. */
export function withDoneMarks(text: string): React.ReactNode {
  const parts = text.split("✅");
  if (parts.length === 1) return text;
  return parts.flatMap((p, i) => (i === 0 ? [p] : [<DoneMark key={i} />, p]));
}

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

/** Height of the average label's box around its baseline (font size 10). */
const LABEL_ASCENT = 9;
const LABEL_DESCENT = 3;

/**
 * Baseline of the average line's label, which sits at the right end of the line: above the line, else below
 * it (inside the plot, clear of the axis labels), else above the tallest bar under it, whichever first
 * clears every bar under the label's span.
 */
export function avgLabelBaseline(
  lineY: number,
  label: { x0: number; x1: number },
  bars: ReadonlyArray<{ x0: number; x1: number; top: number; bottom: number }>,
  plotBottom: number,
): number {
  const under = bars.filter((b) => b.x1 > label.x0 && b.x0 < label.x1);
  const clear = (y: number) => y + LABEL_DESCENT <= plotBottom && under.every((b) => y + LABEL_DESCENT <= b.top || y - LABEL_ASCENT >= b.bottom);
  for (const y of [lineY - 4, lineY + 4 + LABEL_ASCENT]) if (clear(y)) return y;
  const tallest = Math.min(...under.map((b) => b.top));
  // the plot's top margin leaves room above the tallest possible bar
  return Math.max(LABEL_ASCENT + 1, tallest - LABEL_DESCENT - 1);
}

export function TrendCard({ model, dates }: { model: TodoStatsModel; dates: Dates }) {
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
  const bars = buckets.map((b, i) => {
    const cx = margin.left + slot * i + slot / 2;
    const h = b.count === 0 ? 0 : Math.max(2, (b.count / max) * plotH);
    return { cx, h, x0: cx - barW / 2, x1: cx + barW / 2, top: y(0) - h, bottom: y(0) };
  });
  const avgText = t(`todo.stats.avg-${unit}`, { value: formatStatNumber(avg) });
  // a label of font size 10 is at most about 7 px a character in the fonts we meet (10 for CJK)
  const avgTextW = [...avgText].reduce((w, ch) => w + (ch.charCodeAt(0) > 0x2e7f ? 10 : 7), 4);
  const avgRight = width - margin.right;
  const avgY = avgLabelBaseline(y(avg), { x0: avgRight - avgTextW, x1: avgRight }, bars.filter((b) => b.h > 0), y(0));
  return (
    <Card title={t("todo.stats.trend")} sub={withDoneMarks(sub)} testId="todo-stats-trend">
      <div className="mb-2 flex flex-wrap gap-4 text-xs text-muted-foreground">
        <span>{t("todo.stats.summary-done", { count: model.trend.total })}</span>
        <span data-testid="todo-stats-avg">{t("todo.stats.summary-avg", { value: formatStatNumber(model.trend.averagePerDay) })}</span>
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
      <svg data-testid="todo-stats-trend-chart" viewBox={`0 0 ${width} ${height}`} className="w-full" role="img" aria-label={t("todo.stats.trend")} onPointerLeave={() => setTip(null)}>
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
          const { cx, h, x0, top } = bars[i];
          const r = Math.min(3, h / 2, barW / 2);
          return (
            <g key={b.fromKey} data-testid="todo-stats-bar" onPointerEnter={(e) => setTip({ bucket: b, x: e.clientX, y: e.clientY })} onClick={(e) => setTip({ bucket: b, x: e.clientX, y: e.clientY })}>
              <rect x={cx - slot / 2} y={margin.top} width={slot} height={plotH} fill="transparent" />
              {h > 0 && (
                <path
                  data-testid="todo-stats-bar-shape"
                  d={`M${x0},${y(0)} V${top + r} Q${x0},${top} ${x0 + r},${top} H${x0 + barW - r} Q${x0 + barW},${top} ${x0 + barW},${top + r} V${y(0)} Z`}
                  fill={b.isCurrent ? "var(--primary)" : "var(--chart-2)"}
                  opacity={b.isCurrent ? 1 : 0.75}
                  style={{ animation: `qv-rise 420ms ease-out ${Math.min(12 * i, 260)}ms both`, transformOrigin: `${cx}px ${y(0)}px` }}
                />
              )}
              {labels.has(i) && (
                <text data-testid="todo-stats-x-label" x={cx} y={height - margin.bottom + 14} textAnchor="middle" fontSize="10" fill="var(--muted-foreground)">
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
          <g pointerEvents="none">
            <line x1={margin.left} x2={width - margin.right} y1={y(avg)} y2={y(avg)} stroke="var(--primary)" strokeDasharray="4 4" opacity="0.6" />
            <text
              data-testid="todo-stats-avg-label"
              x={avgRight}
              y={avgY}
              textAnchor="end"
              fontSize="10"
              fill="var(--primary)"
              stroke="var(--card)"
              strokeWidth="3"
              paintOrder="stroke"
            >
              {avgText}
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
          {t("todo.stats.chart-tip-avg")} {formatStatNumber(b.count / b.days)}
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

/** Row labels of the week columns: Monday, Wednesday, Friday and Sunday. */
const LABELLED_ROWS = new Set([0, 2, 4, 6]);

export function HeatCard({ model, dates }: { model: TodoStatsModel; dates: Dates }) {
  const { t } = useTranslation();
  const days = model.heat.days;
  const s = model.heat.streak;
  const cell = model.range === 90 ? 24 : 11;
  const gap = 3;
  // columns of weeks, Monday at the top, from the week holding the range's first day through today's
  const firstWeekday = days[0]?.weekday ?? 0;
  const padded = [...Array.from({ length: firstWeekday }, () => null), ...days];
  const columns: Array<Array<(typeof days)[number] | null>> = [];
  for (let i = 0; i < padded.length; i += 7) columns.push(padded.slice(i, i + 7));
  // a month label is about 28 px wide (three letters, or "12月")
  const months = monthColumnLabels(columns, Math.ceil(28 / (cell + gap)));
  const monthly = model.range === 30;
  const total = days.reduce((n, d) => n + d.count, 0);
  const cellAria = (d: (typeof days)[number]) => t("todo.stats.heat-cell-aria", { date: dates.full(d.key), count: d.count });
  const rowLabelW = 28;
  return (
    <Card title={t("todo.stats.heatmap")} sub={t("todo.stats.heatmap-sub")} testId="todo-stats-heat">
      <div className="flex flex-wrap gap-6">
        <div
          className="max-w-full overflow-x-auto"
          data-testid="todo-stats-heat-strip"
          ref={(el) => {
            if (el) el.scrollLeft = el.scrollWidth;
          }}
        >
          {monthly ? (
            <div className="grid w-[344px] max-w-full grid-cols-7 gap-1" role="grid" aria-label={t("todo.stats.heat-aria", { days: days.length, count: total })}>
              {dates.narrowWeekdays.map((w, i) => (
                <div key={`h${i}`} data-testid="todo-stats-heat-weekday" className="text-center text-[10px] text-muted-foreground">
                  {w}
                </div>
              ))}
              {padded.map((d, i) =>
                d ? (
                  <div
                    key={d.key}
                    role="gridcell"
                    data-day={d.key}
                    title={`${dates.full(d.key)} · ${d.count}`}
                    aria-label={cellAria(d)}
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
            <div role="grid" aria-label={t("todo.stats.heat-aria", { days: days.length, count: total })}>
              <div className="relative h-4 text-[10px] text-muted-foreground" style={{ marginLeft: rowLabelW, width: columns.length * (cell + gap) }}>
                {months.map((key, ci) =>
                  key ? (
                    <span key={ci} data-testid="todo-stats-heat-month" className="absolute top-0 whitespace-nowrap" style={{ left: ci * (cell + gap) }}>
                      {dates.month(key)}
                    </span>
                  ) : null,
                )}
              </div>
              <div className="flex" style={{ gap }}>
                <div className="flex flex-col text-[10px] text-muted-foreground" style={{ gap, width: rowLabelW - gap }}>
                  {WEEKDAYS.map((w, r) => (
                    <span key={w} data-testid={LABELLED_ROWS.has(r) ? "todo-stats-heat-weekday" : undefined} className="flex items-center overflow-hidden whitespace-nowrap" style={{ height: cell }}>
                      {LABELLED_ROWS.has(r) ? t(`todo.stats.weekday.${w}`) : ""}
                    </span>
                  ))}
                </div>
                {columns.map((col, ci) => (
                  <div key={ci} className="flex flex-col" style={{ gap }}>
                    {Array.from({ length: 7 }, (_, r) => col[r]).map((d, r) =>
                      d ? (
                        <div
                          key={d.key}
                          role="gridcell"
                          data-day={d.key}
                          title={`${dates.full(d.key)} · ${d.count}`}
                          aria-label={cellAria(d)}
                          style={{
                            width: cell,
                            height: cell,
                            background: `var(--todo-heat-${d.level})`,
                            borderRadius: 2,
                            outline: d.key === model.todayKey ? "2px solid var(--primary)" : undefined,
                            outlineOffset: -2,
                          }}
                        />
                      ) : (
                        <div key={`b${r}`} style={{ width: cell, height: cell }} />
                      ),
                    )}
                  </div>
                ))}
              </div>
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
