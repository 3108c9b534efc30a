// The writing statistics: pulse, a year of month calendars, tag themes and the folded block of all figures.
import { useQuery } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { useAuth, useInstance, useUserStats } from "../../api/session";
import { formatFilterParam } from "../../frame/filters/MemoFilterProvider";
import { dayCountsOf, dayKey, daysUsed, figures, heatLevel, monthCells, pulse, tagThemes, weekdayOrder, type DayCounts } from "./rules";
import { getInsightsOverview } from "./overview";
import { TrendChart } from "./TrendChart";

const HEAT = ["", "bg-primary/20", "bg-primary/40", "bg-primary/60", "bg-primary/80", "bg-primary"];
const WEEKDAYS_ZH = ["周日", "周一", "周二", "周三", "周四", "周五", "周六"];

function Sparkline({ values }: { values: number[] }) {
  if (values.length < 2) return null;
  const max = Math.max(1, ...values);
  const step = 300 / (values.length - 1);
  const d = values.map((v, i) => `${i === 0 ? "M" : "L"}${(i * step).toFixed(1)},${(34 - (v / max) * 32 - 1).toFixed(1)}`).join(" ");
  return (
    <svg viewBox="0 0 300 34" className="h-[34px] w-full" data-testid="pulse-spark">
      <path d={d} fill="none" stroke="var(--primary)" strokeWidth={1.5} />
    </svg>
  );
}

function monthTitle(year: number, month: number, language: string): string {
  const date = new Date(year, month, 1);
  if (language.startsWith("zh")) {
    const long = date.toLocaleDateString(language, { month: "long" });
    const en = date.toLocaleDateString("en", { month: "short" }).toUpperCase();
    return `${long} ${en}`;
  }
  return date.toLocaleDateString(language, { month: "short" });
}

function YearOfMonths({ counts, clickable, weekStart }: { counts: DayCounts; clickable: boolean; weekStart: number | undefined }) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const thisYear = new Date().getFullYear();
  const [year, setYear] = useState(thisYear);
  const todayKey = dayKey(new Date());
  const order = weekdayOrder(weekStart);
  const weekdayName = (d: number) => new Date(2026, 1, 1 + d).toLocaleDateString(i18n.language, { weekday: "narrow" });
  return (
    <section className="mb-6" data-testid="stats-year">
      <div className="mb-3 flex items-center gap-2">
        <span data-testid="stats-year-value" className="text-2xl font-semibold">
          {year}
        </span>
        <div className="flex-1" />
        <button type="button" data-testid="stats-year-prev" disabled={year <= 2000} onClick={() => setYear((y) => y - 1)} className="rounded-md px-2 py-1 text-sm hover:bg-muted disabled:opacity-40">
          ‹
        </button>
        <button type="button" disabled={year === thisYear} onClick={() => setYear(thisYear)} className="rounded-md px-2 py-1 text-sm hover:bg-muted disabled:opacity-40">
          {t("common.today")}
        </button>
        <button type="button" data-testid="stats-year-next" disabled={year >= thisYear + 1} onClick={() => setYear((y) => y + 1)} className="rounded-md px-2 py-1 text-sm hover:bg-muted disabled:opacity-40">
          ›
        </button>
      </div>
      <div className="grid grid-cols-1 gap-4 @container sm:grid-cols-2 md:grid-cols-3 xl:grid-cols-4">
        {Array.from({ length: 12 }, (_, month) => (
          <div key={month} data-testid={`stats-month-${month + 1}`}>
            <div className="mb-1 text-xs font-medium">{monthTitle(year, month, i18n.language)}</div>
            <div className="grid grid-cols-7 gap-0.5 text-center text-[10px] text-muted-foreground">
              {order.map((d) => (
                <span key={d}>{weekdayName(d)}</span>
              ))}
              {monthCells(year, month, weekStart).map(({ date, inMonth }) => {
                const key = dayKey(date);
                const count = inMonth ? (counts.get(key) ?? 0) : 0;
                const level = heatLevel(count);
                const cls = `flex aspect-square items-center justify-center rounded-sm ${inMonth ? "text-foreground" : "opacity-30"} ${HEAT[level]} ${key === todayKey && inMonth ? "ring-1 ring-primary" : ""}`;
                if (count === 0) {
                  return (
                    <span key={key + String(inMonth)} className={cls}>
                      {date.getDate()}
                    </span>
                  );
                }
                const title = t("memo.count-memos-in-date", { count, memos: t(count === 1 ? "common.memo" : "common.memos"), date: key }).toLowerCase();
                return clickable ? (
                  <button
                    key={key}
                    type="button"
                    title={title}
                    data-testid={`stats-day-${key}`}
                    data-heat={level}
                    onClick={() => navigate(`/?filter=${formatFilterParam([{ factor: "displayTime", value: key }])}`)}
                    className={cls}
                  >
                    {date.getDate()}
                  </button>
                ) : (
                  <span key={key} title={title} data-testid={`stats-day-${key}`} data-heat={level} className={cls}>
                    {date.getDate()}
                  </span>
                );
              })}
            </div>
          </div>
        ))}
      </div>
    </section>
  );
}

export function UsageStatsContent({ className, dayClicks = true }: { className?: string; dayClicks?: boolean }) {
  const { t } = useTranslation();
  const { currentUser } = useAuth();
  const instance = useInstance();
  const stats = useUserStats(currentUser?.name);
  const overview = useQuery({ queryKey: ["insight", "overview"], queryFn: getInsightsOverview, staleTime: 5 * 60_000, enabled: !!currentUser });
  const data = stats.data;
  const counts = useMemo(() => dayCountsOf(data?.memoDisplayDayCounts, (data as { memoDisplayTimestamps?: string[] } | undefined)?.memoDisplayTimestamps), [data]);
  const now = new Date();
  const f = useMemo(() => figures(counts, new Date()), [counts]);
  if (!currentUser) return null;
  if (stats.isLoading) {
    return <div data-testid="stats-loading" className="mx-auto my-8 h-6 w-6 animate-spin rounded-full border-2 border-primary border-t-transparent" />;
  }
  const total = data?.totalMemoCount ?? 0;
  const created = (currentUser as { createTime?: string }).createTime;
  const used = daysUsed(created ? new Date(created) : undefined, now);
  const empty = total === 0 && counts.size === 0;
  const p = pulse(total, f, used);
  const themes = tagThemes(overview.data?.tagTrends ?? [], Date.now());
  const distribution = overview.data?.tagDistribution ?? [];
  const anyTheme = themes.rising.length + themes.falling.length + themes.idle.length > 0;
  const topTag = Math.max(1, ...distribution.slice(0, 15).map((d) => d.count));
  const weekStart = instance.generalSetting.weekStartDayOffset;

  return (
    <div className={className} data-testid="usage-stats">
      {empty ? (
        <p data-testid="stats-empty" className="mb-6 text-sm text-muted-foreground">
          {t("me.stats.empty")}
        </p>
      ) : (
        <section data-testid="stats-pulse" data-kind={p.kind} className="mb-6 rounded-xl border border-border p-4">
          <p className="mb-3 text-base">{t(`me.stats.pulse.${p.kind}`, { ...p.values, count: p.kind === "gap" ? p.values.streak : p.values.memos })}</p>
          <div className="grid grid-cols-3 gap-3 text-sm">
            <div>
              <div className="flex items-baseline gap-1">
                <span data-testid="pulse-recent" className="text-2xl font-semibold">
                  {f.recent7}
                </span>
                {p.kind !== "cold" && f.delta !== 0 && (
                  <span data-testid="pulse-delta" className={`text-xs ${f.delta > 0 ? "text-primary" : "text-amber-600"}`}>
                    {f.delta > 0 ? `+${f.delta}` : f.delta}
                  </span>
                )}
              </div>
              <div className="text-xs text-muted-foreground">{t("me.stats.pulse.recent-7d")}</div>
            </div>
            <div>
              <span data-testid="pulse-streak" className="text-2xl font-semibold">
                {f.streakDays}
              </span>
              <span className="ml-1 text-xs">天</span>
              <div className="text-xs text-muted-foreground">{t("me.stats.pulse.streak-label")}</div>
            </div>
            <div>
              <span className="text-2xl font-semibold">{f.activeDays30}</span>
              <span className="ml-1 text-xs">/ 30</span>
              <div className="text-xs text-muted-foreground">{t("me.stats.pulse.active-label")}</div>
            </div>
          </div>
          <hr className="my-3 border-border" />
          <Sparkline values={f.spark30} />
          <p className="mt-1 text-xs text-muted-foreground">{t("me.stats.pulse.spark-caption")}</p>
        </section>
      )}

      <YearOfMonths counts={counts} clickable={dayClicks} weekStart={weekStart} />

      <section className="mb-6" data-testid="stats-themes">
        <h3 className="mb-2 text-sm font-semibold">{t("me.stats.themes.title")}</h3>
        {overview.isLoading ? (
          <div className="space-y-2">
            {[0, 1, 2].map((i) => (
              <div key={i} className="h-4 animate-pulse rounded bg-muted" />
            ))}
          </div>
        ) : anyTheme ? (
          (
            [
              ["up", themes.rising],
              ["down", themes.falling],
              ["idle", themes.idle],
            ] as const
          ).map(([kind, list]) =>
            list.length === 0 ? null : (
              <div key={kind} className="mb-2" data-testid={`themes-${kind}`}>
                <div className="text-xs text-muted-foreground">{t(`me.stats.themes.${kind}`)}</div>
                {list.map((tag) => (
                  <div key={tag.tag} className="flex justify-between text-sm">
                    <span>#{tag.tag}</span>
                    <span className="text-muted-foreground">{"days" in tag ? t("me.stats.themes.days-unused", { days: tag.days, count: tag.days }) : `${tag.previous} → ${tag.recent}`}</span>
                  </div>
                ))}
              </div>
            ),
          )
        ) : distribution.length > 0 ? (
          <div data-testid="themes-most-used">
            <div className="text-xs text-muted-foreground">{t("me.stats.themes.most-used")}</div>
            {distribution.slice(0, 5).map((d) => (
              <div key={d.tag} className="flex justify-between text-sm">
                <span>#{d.tag}</span>
                <span className="text-muted-foreground">{t("me.stats.themes.memo-count", { count: d.count })}</span>
              </div>
            ))}
          </div>
        ) : (
          <p data-testid="themes-empty" className="text-sm text-muted-foreground">
            {t("me.stats.themes.empty")}
          </p>
        )}
      </section>

      <details className="rounded-xl border border-border p-4" data-testid="stats-all-data">
        <summary className="cursor-pointer text-sm font-semibold">{t("me.stats.all-data")}</summary>
        <dl className="my-3 grid grid-cols-2 gap-2 text-sm sm:grid-cols-4">
          <div>
            <dt className="text-xs text-muted-foreground">{t("me.stats.total")}</dt>
            <dd>{total.toLocaleString()}</dd>
          </div>
          <div>
            <dt className="text-xs text-muted-foreground">{t("me.stats.days-used")}</dt>
            <dd>{used}</dd>
          </div>
          <div>
            <dt className="text-xs text-muted-foreground">{t("me.stats.avg-per-day")}</dt>
            <dd>{f.avgPerDay}</dd>
          </div>
          <div>
            <dt className="text-xs text-muted-foreground">{t("me.stats.most-active-weekday")}</dt>
            <dd>{f.mostActiveWeekday === undefined ? "—" : WEEKDAYS_ZH[f.mostActiveWeekday]}</dd>
          </div>
        </dl>
        <div className="mb-3 space-y-1">
          {distribution.slice(0, 15).map((d) => (
            <div key={d.tag} className="flex items-center gap-2 text-xs">
              <span className="w-24 truncate">#{d.tag}</span>
              <span className="h-2 rounded bg-primary/60" style={{ width: `${(d.count / topTag) * 60}%` }} />
              <span className="text-muted-foreground">{d.count}</span>
            </div>
          ))}
        </div>
        <TrendChart trend90={f.trend90} />
      </details>
    </div>
  );
}
