// The trend chart: memos per day over 7, 30 or 90 days as an area under a line.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { TREND_PERIOD_KEY, trendPeriodOf, type TrendPeriod } from "./rules";

const W = 800;
const H = 160;
const X0 = 8;
const X1 = 792;
const Y0 = 12;
const Y1 = 136;

function readPeriod(): TrendPeriod {
  try {
    return trendPeriodOf(localStorage.getItem(TREND_PERIOD_KEY));
  } catch {
    return 30;
  }
}

/** Month labels under the first day of each month, dropped when too close to the previous one of the same month. */
export function monthLabels(days: readonly string[], xOf: (i: number) => number): { x: number; text: string }[] {
  if (days.length === 0) return [];
  const years = new Set(days.map((d) => d.slice(0, 4)));
  const out: { x: number; text: string; month: number }[] = [];
  days.forEach((d, i) => {
    if (i !== 0 && !d.endsWith("-01")) return;
    const month = Number(d.slice(5, 7));
    const x = xOf(i);
    const prev = out.findLast((l) => l.month === month);
    if (prev && x - prev.x < 48) return;
    out.push({ x, month, text: years.size > 1 ? `${d.slice(0, 4)}年${month}月` : `${month}月` });
  });
  return out.map(({ x, text }) => ({ x, text }));
}

export function TrendChart({ trend90 }: { trend90: { date: string; count: number }[] }) {
  const { t, i18n } = useTranslation();
  const [period, setPeriod] = useState<TrendPeriod>(readPeriod);
  const [selected, setSelected] = useState<number | null>(null);
  const days = trend90.slice(-period);
  const max = Math.max(1, ...days.map((d) => d.count));
  const xOf = (i: number) => (days.length <= 1 ? X0 : X0 + ((X1 - X0) * i) / (days.length - 1));
  const yOf = (c: number) => Y1 - ((Y1 - Y0) * c) / max;
  const line = days.map((d, i) => `${i === 0 ? "M" : "L"}${xOf(i).toFixed(1)},${yOf(d.count).toFixed(1)}`).join(" ");
  const area = days.length > 0 ? `${line} L${xOf(days.length - 1).toFixed(1)},${Y1} L${X0},${Y1} Z` : "";
  const active = days.filter((d) => d.count > 0).length;
  const total = days.reduce((s, d) => s + d.count, 0);
  const band = Math.max(32, (X1 - X0) / Math.max(1, days.length));
  const choose = (p: TrendPeriod) => {
    setPeriod(p);
    setSelected(null);
    try {
      localStorage.setItem(TREND_PERIOD_KEY, String(p));
    } catch {
      // kept for this page only
    }
  };
  const pick = selected !== null ? days[selected] : undefined;
  return (
    <div data-testid="trend-chart">
      <div className="mb-2 flex items-center gap-1">
        {([7, 30, 90] as const).map((p) => (
          <button key={p} type="button" aria-pressed={period === p} data-testid={`trend-period-${p}`} onClick={() => choose(p)} className={`rounded-md px-2 py-0.5 text-xs ${period === p ? "bg-accent font-medium" : "hover:bg-muted"}`}>
            {p} 天
          </button>
        ))}
      </div>
      <p className="mb-1 text-xs text-muted-foreground">
        {total === 0 ? t("insight.trend-empty") : t("insight.trend-summary", { max: Math.max(...days.map((d) => d.count)), avg: (total / days.length).toFixed(1), active, count: active })}
      </p>
      <svg viewBox={`0 0 ${W} ${H}`} className="w-full" role="img" onClick={() => setSelected(null)}>
        {[0.25, 0.5, 0.75].map((f) => (
          <line key={f} x1={X0} x2={X1} y1={Y1 - (Y1 - Y0) * f} y2={Y1 - (Y1 - Y0) * f} stroke="currentColor" strokeOpacity={0.15} strokeDasharray="4 4" />
        ))}
        <path d={area} fill="var(--primary)" fillOpacity={0.12} />
        <path d={line} fill="none" stroke="var(--primary)" strokeWidth={2} />
        {days.map((d, i) =>
          d.count > 0 ? <circle key={d.date} cx={xOf(i)} cy={yOf(d.count)} r={selected === i ? 5 : 3.5} fill="var(--primary)" /> : null,
        )}
        {days.map((d, i) => (
          <rect
            key={`band-${d.date}`}
            x={xOf(i) - band / 2}
            y={0}
            width={band}
            height={H}
            fill="transparent"
            onMouseEnter={() => setSelected(i)}
            onClick={(e) => {
              e.stopPropagation();
              setSelected(i);
            }}
          />
        ))}
        {monthLabels(
          days.map((d) => d.date),
          xOf,
        ).map((l) => (
          <text key={`${l.x}-${l.text}`} x={l.x} y={H - 6} fontSize={11} fill="currentColor" fillOpacity={0.6}>
            {l.text}
          </text>
        ))}
      </svg>
      {pick && (
        <p data-testid="trend-tip" className="mt-1 text-xs">
          {new Date(`${pick.date}T00:00:00`).toLocaleDateString(i18n.language, { year: "numeric", month: "long", day: "numeric" })}{" "}
          {pick.count === 0 ? t("insight.trend-no-records") : `${pick.count} ${t(pick.count === 1 ? "common.memo" : "common.memos")}`}
        </p>
      )}
    </div>
  );
}
