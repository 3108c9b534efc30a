// The views of one week: loading, zero, in progress, pending, and the result in its three tiers with the rail.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { AIGeneratedNotice } from "../ai/AIGeneratedNotice";
import { useCurrentUser } from "../api/session";
import { formatFilterParam } from "../frame/filters/MemoFilterProvider";
import { toast } from "../frame/toast";
import { ServerMarkdown } from "../render";
import { MemoView } from "../memo";
import { useMemos } from "../memo/queries";
import { useCollectionMembers, membersByUid } from "../collections/queries";
import {
  barPercent,
  deltaAgainst,
  highlightMemoText,
  intensityPercent,
  isConverted,
  resultWeek,
  rhythmHeight,
  saidVersusDone,
  weekMemoFilter,
  type InsightResult,
  type Pin,
  type Snapshot,
} from "./model";
import { useRangeStats } from "./queries";
import { Bar, Emphasised, Section, Spanned, btn, primaryBtn } from "./parts";
import { clock, dotDate, heroRange, isoWeek, parseTimestamp, rangeBack7, type Week } from "./week";
import { errorText, type PageOps } from "./ops";

const two = (n: number) => String(n).padStart(2, "0");

export function LoadingView() {
  const { t } = useTranslation();
  const [step, setStep] = useState(0);
  useEffect(() => {
    const id = window.setInterval(() => setStep((s) => (s + 1) % 4), 1200);
    return () => window.clearInterval(id);
  }, []);
  return (
    <div className="flex flex-col items-center gap-3 rounded-xl border border-border p-10" data-testid="weekly-insight-loading">
      <h2 className="text-lg font-semibold">{t("weekly-insight.loading.title")}</h2>
      <p className="text-sm text-muted-foreground">{t("weekly-insight.loading.subtitle")}</p>
      <ol className="flex flex-col gap-1 text-sm">
        {[1, 2, 3, 4].map((n) => (
          <li key={n} className={n - 1 === step ? "font-medium text-primary" : "text-muted-foreground"} data-active={n - 1 === step || undefined}>
            {t(`weekly-insight.loading.step-${n}`)}
          </li>
        ))}
      </ol>
    </div>
  );
}

export function ZeroView({ ops, lastWeekHasInsight, onImport }: { ops: PageOps; lastWeekHasInsight: boolean; onImport: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-3 rounded-xl border border-border p-8" data-testid="weekly-insight-zero">
      <span className="text-xs text-muted-foreground">{t("weekly-insight.zero.eyebrow")}</span>
      <h2 className="text-xl font-semibold">{t("weekly-insight.zero.title")}</h2>
      <p className="text-sm text-muted-foreground">
        <Emphasised text={t("weekly-insight.zero.sub")} />
      </p>
      <div className="flex flex-wrap gap-2">
        <button type="button" className={primaryBtn} onClick={() => window.dispatchEvent(new CustomEvent("open-quick-memo"))}>
          {t("weekly-insight.zero.cta-write")}
        </button>
        {lastWeekHasInsight && (
          <button type="button" className={btn} onClick={ops.openLastWeek}>
            {t("weekly-insight.zero.view-last-week")}
          </button>
        )}
      </div>
      <p className="text-xs text-muted-foreground">{t("weekly-insight.zero.or")}</p>
      <button type="button" className="self-start text-left text-sm text-primary hover:underline" onClick={onImport}>
        {t("weekly-insight.zero.import")} <span className="text-muted-foreground">{t("weekly-insight.zero.import-desc")}</span>
      </button>
    </div>
  );
}

export function PendingView({ week, ops }: { week: Week; ops: PageOps }) {
  const { t } = useTranslation();
  const stats = useRangeStats(week);
  const count = stats.data?.memoCount ?? 0;
  return (
    <div className="flex flex-col gap-3 rounded-xl border border-border p-8" data-testid="weekly-insight-pending">
      <span className="text-xs text-muted-foreground">{t("weekly-insight.pending.eyebrow", { week: isoWeek(week.start) })}</span>
      <h2 className="text-xl font-semibold">{t("weekly-insight.pending.title")}</h2>
      <p className="text-sm text-muted-foreground">
        <Emphasised text={t("weekly-insight.pending.sub")} />
      </p>
      <div className="flex gap-3 text-sm">
        <span>{t("weekly-insight.pending.meta-cards", { count })}</span>
        {(stats.data?.themeCount ?? 0) > 0 && <span>{t("weekly-insight.pending.meta-themes", { count: stats.data!.themeCount })}</span>}
      </div>
      {stats.data && count < 5 && <p className="text-xs text-muted-foreground" data-testid="weekly-insight-thin-note">{t("weekly-insight.pending.thin-note")}</p>}
      <div className="flex flex-wrap items-center gap-2">
        <button type="button" className={primaryBtn} data-testid="weekly-insight-pending-cta" onClick={() => ops.generate(week, { force: false, knownCount: count })}>
          {t("weekly-insight.pending.cta")}
        </button>
        <span className="text-xs text-muted-foreground">{t("weekly-insight.pending.eta")}</span>
        <button type="button" className={btn} onClick={() => ops.weekMemos(week, count)}>
          {t("weekly-insight.pending.view-memos")}
        </button>
      </div>
    </div>
  );
}

const DAY_KEYS: Record<string, string> = { Mon: "mon", Tue: "tue", Wed: "wed", Thu: "thu", Fri: "fri", Sat: "sat", Sun: "sun" };
const WEEKDAY_NAMES = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"];

export function InProgressView({ snapshot, ops }: { snapshot: Snapshot; ops: PageOps }) {
  const { t } = useTranslation();
  const k = (key: string, o?: Record<string, unknown>) => t(`weekly-insight.in-progress.${key}`, o);
  if (snapshot.suggestedTier !== "full") return <LiveMemos snapshot={snapshot} />;
  const d = snapshot.daysElapsed;
  const largestTheme = Math.max(0, ...snapshot.themeDistribution.map((x) => x.count));
  const themeCount = snapshot.themeTotal !== null && snapshot.themeTotal > 0 ? snapshot.themeTotal : snapshot.themeDistribution.length;
  const largestDay = Math.max(0, ...snapshot.dailyRhythm.map((x) => x.count));
  const week = { weekStart: snapshot.rangeStart, weekEnd: snapshot.rangeEnd };
  return (
    <div className="flex flex-col gap-4" data-testid="weekly-insight-in-progress">
      <Section title={k("soft-observation-label")}>
        <p className="text-lg">
          <Spanned text={snapshot.softObservation} span={snapshot.highlightSpan} />
        </p>
        <Bar percent={Math.round((d / 7) * 100)} accent />
        <span className="text-xs text-muted-foreground">{k("progress-text", { elapsed: d, total: 7 })}</span>
      </Section>
      {snapshot.themeDistribution.length > 0 && (
        <Section title={k("theme-distribution-title")}>
          <span className="text-xs text-muted-foreground">
            {themeCount > snapshot.themeDistribution.length ? k("theme-distribution-count-capped", { count: themeCount, shown: snapshot.themeDistribution.length }) : k("theme-distribution-count", { count: themeCount })}
          </span>
          {snapshot.themeDistribution.map((theme) => (
            <div key={theme.name} className="grid grid-cols-[120px_1fr_auto] items-center gap-3 text-sm">
              <span className="truncate">{theme.name}</span>
              <Bar percent={barPercent(theme.count, largestTheme)} accent={theme.isAccent} />
              <span className="text-xs text-muted-foreground">{k("cards-n", { count: theme.count })}</span>
            </div>
          ))}
        </Section>
      )}
      <Section title={k("daily-rhythm-title")}>
        <span className="text-xs text-muted-foreground">{k("daily-rhythm-count", { count: snapshot.memoCount, elapsed: d, total: 7 })}</span>
        <div className="flex h-32 items-end gap-2" data-testid="weekly-insight-rhythm">
          {snapshot.dailyRhythm.map((day) => (
            <div key={day.weekday} className="flex h-full flex-1 flex-col items-center justify-end gap-1" data-today={day.isToday || undefined}>
              <div className={`w-full rounded ${day.isToday ? "bg-primary" : "bg-foreground/30"}`} style={{ height: `${rhythmHeight(day, largestDay)}%` }} data-height={rhythmHeight(day, largestDay)} />
              <span className={`text-xs ${day.isToday ? "font-semibold text-primary" : "text-muted-foreground"}`}>
                {t(`weekly-insight.in-progress.days.${DAY_KEYS[day.weekday] ?? "mon"}`)}
                {day.isToday && <span className="sr-only">{t("common.today")}</span>}
              </span>
              <span className="text-xs">{day.isFuture ? "·" : day.count}</span>
            </div>
          ))}
        </div>
        {snapshot.rhythmCompare && <p className="text-xs text-muted-foreground">{snapshot.rhythmCompare}</p>}
      </Section>
      <Section title={<>{k("emerging-section-title")} <span className="text-xs font-normal text-muted-foreground">{k("emerging-section-count", { count: snapshot.emergingThemes.length + snapshot.continuingThemes.length })}</span></>}>
        <div className="grid grid-cols-2 gap-4 text-sm">
          <div className="flex flex-col gap-1">
            <h3 className="text-xs font-medium text-muted-foreground">{k("emerging-title")}</h3>
            {snapshot.emergingThemes.length === 0 ? <span className="text-muted-foreground">{k("empty")}</span> : snapshot.emergingThemes.map((x) => <span key={x.name}>{x.name} · {k("cards-n", { count: x.memoCount })}{x.note ? ` · ${x.note}` : ""}</span>)}
          </div>
          <div className="flex flex-col gap-1">
            <h3 className="text-xs font-medium text-muted-foreground">{k("continuing-title")}</h3>
            {snapshot.continuingThemes.length === 0 ? <span className="text-muted-foreground">{k("empty")}</span> : snapshot.continuingThemes.map((x) => <span key={x.name}>{x.name} · {k("continuing-meta", { current: x.currentCount, previous: x.previousCount })}</span>)}
          </div>
        </div>
      </Section>
      {snapshot.candidates.length > 0 && (
        <Section title={<>{k("candidates-title")} <span className="text-xs font-normal text-muted-foreground">{k("candidates-count", { count: snapshot.candidates.length })}</span></>}>
          {snapshot.candidates.map((c, i) => {
            const at = parseTimestamp(c.createdAt);
            return (
              <div key={c.memoUid || i} className="flex flex-col gap-1 border-t border-border pt-2 text-sm" data-testid="weekly-insight-candidate">
                <div className="flex items-center gap-2 text-xs text-muted-foreground">
                  <span>{two(i + 1)}</span>
                  <span className="rounded bg-muted px-1">{k("candidate-tag")}</span>
                  <span>{at ? `${two(at.getMonth() + 1)}.${two(at.getDate())}` : ""}{c.primaryTheme ? ` · ${c.primaryTheme}` : ""}</span>
                </div>
                <ServerMarkdown text={hideTagLines(c.quote)} />
                <button type="button" className={`${btn} self-start`} onClick={() => ops.ask({ highlight: { memoUid: c.memoUid, quote: c.quote, aiTake: "" }, week })}>
                  {k("candidate-ask")}
                </button>
              </div>
            );
          })}
        </Section>
      )}
      <div className="flex flex-wrap items-center gap-2 rounded-xl bg-muted p-4 text-sm">
        <strong>{k("hint-bold")}</strong>
        <span>{k("hint-text")}</span>
        <button type="button" className={primaryBtn} data-testid="weekly-insight-generate" onClick={() => ops.generate(ops.current, { force: ops.currentHasInsight, knownCount: snapshot.memoCount })}>
          {k("hint-cta")}
        </button>
      </div>
    </div>
  );
}

/** Lines that hold only tags are hidden from quotes. */
export const hideTagLines = (text: string) =>
  text
    .split("\n")
    .filter((l) => !/^\s*(#[^\s#]+\s*)+$/.test(l))
    .join("\n");

function LiveMemos({ snapshot }: { snapshot: Snapshot }) {
  const { t } = useTranslation();
  const uids = snapshot.memos.map((m) => m.uid).filter(Boolean);
  const members = useCollectionMembers(uids, Math.max(1, uids.length));
  const byUid = membersByUid(members.data?.memos);
  return (
    <div className="flex flex-col gap-3" data-testid="weekly-insight-in-progress">
      {snapshot.memos.map((m) => {
        const memo = byUid.get(m.uid);
        if (memo) return <MemoView key={m.uid} memo={memo} editable={false} compact />;
        const at = new Date(m.createdTs * 1000);
        return (
          <div key={m.uid} className="rounded-xl border border-border p-3 text-sm">
            <div className="font-medium">{m.title}</div>
            <div className="text-xs text-muted-foreground">
              {t(`weekly-insight.tier.weekday.${WEEKDAY_NAMES[at.getDay()]}`)} · {clock(at)}
            </div>
            <p>{m.quote}</p>
          </div>
        );
      })}
    </div>
  );
}

export interface ResultProps {
  result: InsightResult;
  generatedAt: number | null;
  ops: PageOps;
  pins: Pin[];
  converted: ReadonlyMap<string, string>;
  converting: boolean;
  starred: boolean;
  starring: boolean;
  savedCount: number;
  onConvertOne(index: number): void;
  onConvertAll(): void;
  onToggleStar(): void;
  saveMemo(content: string): Promise<string>;
  /** Highlights already kept as memos in this page view. */
  keptHighlights: Set<string>;
}

export function ResultView(p: ResultProps) {
  if (p.result.tier === "spark") return <SparkView {...p} />;
  if (p.result.tier === "emerging") return <EmergingView {...p} />;
  return <FullView {...p} />;
}

function TemplateChips({ result }: { result: InsightResult }) {
  const { t } = useTranslation();
  if (result.templateCounts.length === 0) return null;
  return (
    <div className="flex flex-wrap items-center gap-2 text-xs">
      <span className="text-muted-foreground">{t("weekly-insight.template-chapter.title")}</span>
      {result.templateCounts.map((c) => (
        <span key={c.name} className="rounded-full bg-muted px-2 py-0.5">
          {t("weekly-insight.template-chapter.chip", { name: c.name, count: c.count })}
        </span>
      ))}
    </div>
  );
}

const scrollTo = (id: string) => document.getElementById(id)?.scrollIntoView({ behavior: "smooth", block: "start" });

function FullView(p: ResultProps) {
  const { t } = useTranslation();
  const r = p.result;
  const week = resultWeek(r);
  const largest = Math.max(0, ...r.themes.map((x) => x.memoCount));
  return (
    <div className="grid gap-6 lg:grid-cols-[1fr_280px]" data-testid="weekly-insight-result" data-tier="full">
      <div className="flex min-w-0 flex-col gap-4">
        <section className="flex flex-col gap-2 rounded-xl border border-border p-5" data-testid="weekly-insight-hero">
          <span className="text-xs text-muted-foreground">
            {week ? heroRange(week.start, week.end) : ""} · {t("weekly-insight.hero.eyebrow-core")}
          </span>
          <h2 className="text-2xl font-semibold" data-testid="weekly-insight-headline">
            <Emphasised text={r.headline} />
          </h2>
          {r.headlineFootnote && <p className="text-sm text-muted-foreground">{r.headlineFootnote}</p>}
          <div className="flex flex-wrap gap-3 text-sm">
            <button type="button" className="hover:underline" onClick={() => week && p.ops.weekMemos(week, r.memoCount)}>
              · {t("weekly-insight.hero.chip-cards", { count: r.memoCount })}
            </button>
            <button type="button" className="hover:underline" onClick={() => scrollTo("wi-themes")}>
              · {t("weekly-insight.hero.chip-themes", { count: r.themes.length })}
            </button>
            <button type="button" className="hover:underline" onClick={() => scrollTo("wi-highlights")}>
              · {t("weekly-insight.hero.chip-highlights", { count: r.highlights.length })}
            </button>
            {r.recurringQuestion && (
              <button type="button" className="hover:underline" onClick={() => scrollTo("wi-recurring")}>
                · {t("weekly-insight.hero.chip-recurring")}
              </button>
            )}
          </div>
          <AIGeneratedNotice />
        </section>
        <TemplateChips result={r} />
        <Section id="wi-themes" title={`${t("weekly-insight.section.themes-title")} ${r.themes.length}`}>
          <div className="grid gap-3 md:grid-cols-2">
            {r.themes.map((theme, i) => (
              <div key={theme.id || i} className="flex flex-col gap-1 rounded-lg bg-muted/50 p-3 text-sm">
                <div className="flex justify-between text-xs text-muted-foreground">
                  <span>{two(i + 1)}</span>
                  <span>{t("weekly-insight.section.theme-card-count", { count: theme.memoCount })}</span>
                </div>
                <strong>{theme.name}</strong>
                <Bar percent={barPercent(theme.memoCount, largest)} accent />
                <p>{theme.summary}</p>
                <div className="flex flex-wrap gap-1 text-xs text-primary">{theme.tags.map((g) => <span key={g}>#{g}</span>)}</div>
              </div>
            ))}
          </div>
        </Section>
        <Section id="wi-highlights" title={`${t("weekly-insight.section.highlights-title")} ${r.highlights.length}`}>
          <div className="grid gap-3 md:grid-cols-2">
            {r.highlights.map((h, i) => (
              <HighlightCard key={`${h.memoUid}-${i}`} index={i} result={r} highlight={h} ops={p.ops} saveMemo={p.saveMemo} kept={p.keptHighlights} />
            ))}
          </div>
        </Section>
        {r.recurringQuestion && (
          <Section id="wi-recurring" title={t("weekly-insight.section.recurring-question-frequency", { count: r.recurringQuestion.frequency })}>
            <p className="text-lg">
              <Emphasised text={r.recurringQuestion.question} />
            </p>
            {r.recurringQuestion.analysis && (
              <div className="text-sm">
                <span className="text-xs text-muted-foreground">{t("weekly-insight.section.ai-analysis")}</span>
                <ServerMarkdown text={r.recurringQuestion.analysis} />
              </div>
            )}
          </Section>
        )}
        {r.blindspot && (
          <Section title={t("weekly-insight.section.blindspot-title")}>
            <p className="text-sm">{r.blindspot.summary}</p>
            {r.blindspot.validations.length > 0 && (
              <>
                <span className="text-xs text-muted-foreground">{t("weekly-insight.section.blindspot-validations-title")}</span>
                <ul className="list-disc pl-5 text-sm">{r.blindspot.validations.map((v, i) => <li key={i}>{v}</li>)}</ul>
              </>
            )}
          </Section>
        )}
        {week && <SaidVersusDoneSection week={week} />}
        <ActionsSection {...p} />
        <div className="lg:hidden">
          <Toolbar {...p} />
        </div>
      </div>
      <Rail {...p} />
    </div>
  );
}

function HighlightCard({
  result,
  highlight,
  ops,
  saveMemo,
  index,
  kept,
}: {
  result: InsightResult;
  highlight: InsightResult["highlights"][number];
  ops: PageOps;
  saveMemo: (c: string) => Promise<string>;
  index: number;
  kept: Set<string>;
}) {
  const { t } = useTranslation();
  const key = `${result.statId ?? result.rangeStart}:${index}:${highlight.memoUid}`;
  const [state, setState] = useState<"idle" | "saving" | "done">(() => (kept.has(key) ? "done" : "idle"));
  const make = async () => {
    if (state !== "idle" || kept.has(key)) return;
    kept.add(key);
    setState("saving");
    const provenance = result.weekIndex > 0 ? t("weekly-insight.highlight.provenance-week", { week: result.weekIndex }) : t("weekly-insight.highlight.provenance");
    try {
      await saveMemo(highlightMemoText(highlight, result.weekIndex, provenance));
      setState("done");
      toast.success(t("weekly-insight.highlight.create-memo-toast"));
    } catch (e) {
      kept.delete(key);
      setState("idle");
      toast.error(errorText(t, e, "weekly-insight.highlight.create-memo-failed"));
    }
  };
  return (
    <div className={`flex flex-col gap-2 rounded-lg bg-muted/50 p-3 text-sm ${index === 2 ? "md:col-span-2" : ""}`} data-testid="weekly-insight-highlight">
      <ServerMarkdown text={highlight.quote} />
      <div>
        <span className="text-xs text-muted-foreground">{t("weekly-insight.highlight.ai-take-label")}</span>
        <p>{highlight.aiTake}</p>
      </div>
      <div>
        <span className="text-xs text-muted-foreground">{t("weekly-insight.highlight.why-label")}</span>
        <p>{highlight.reason}</p>
      </div>
      <div className="flex gap-2">
        <button type="button" className={btn} disabled={state !== "idle"} onClick={() => void make()} data-testid="weekly-insight-highlight-memo">
          {state === "done" ? t("weekly-insight.highlight.create-memo-done") : t("weekly-insight.highlight.create-memo")}
        </button>
        <button
          type="button"
          className={btn}
          disabled={result.statId === undefined}
          onClick={() => ops.ask({ statId: result.statId, highlight: { memoUid: highlight.memoUid, quote: highlight.quote, aiTake: highlight.aiTake } })}
          data-testid="weekly-insight-highlight-ask"
        >
          {t("weekly-insight.highlight.ask-ai")}
        </button>
      </div>
    </div>
  );
}

function SaidVersusDoneSection({ week }: { week: Week }) {
  const { t } = useTranslation();
  const user = useCurrentUser();
  const userId = Number(user?.name?.split("/")[1]);
  const ok = Number.isFinite(userId) && userId > 0;
  const memos = useMemos({ filter: ok ? weekMemoFilter(userId, week, true) : "", pageSize: 200 }, { enabled: ok });
  const summary = useMemo(() => (memos.data ? saidVersusDone(memos.data.memos) : null), [memos.data]);
  const navigate = useNavigate();
  if (!summary || summary.total === 0) return null;
  const k = (key: string, o?: Record<string, unknown>) => t(`weekly-insight.said-vs-done.${key}`, o);
  return (
    <Section title={k("title")} testId="weekly-insight-said-vs-done">
      <p className="text-sm">
        {k("tally", { total: summary.total, completed: summary.completed, count: summary.total })}
        {summary.cancelled > 0 && <> · {k("cancelled", { count: summary.cancelled })}</>}
      </p>
      {summary.open.length === 0 ? (
        <p className="text-sm">{k("all-done")}</p>
      ) : (
        <>
          {summary.dominantTag && <p className="text-sm">{k("dominant-tag", { count: summary.dominantTag.count, tag: summary.dominantTag.tag })}</p>}
          <ul className="flex flex-col gap-1 text-sm">
            {summary.open.slice(0, 5).map((o, i) => (
              <li key={i}>
                <button type="button" className="text-left hover:underline" onClick={() => navigate(`/m/${o.memoName.slice("memos/".length)}`)}>
                  ☐ {o.text}
                </button>
              </li>
            ))}
          </ul>
          {summary.open.length > 5 && <span className="text-xs text-muted-foreground">{k("more", { count: summary.open.length - 5 })}</span>}
        </>
      )}
    </Section>
  );
}

function ActionsSection(p: ResultProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const r = p.result;
  const week = r.weekIndex;
  const converted = (a: string) => isConverted(a, r.statId, p.pins, p.converted);
  const someLeft = r.statId !== undefined && r.actions.length > 0 && !r.actions.every(converted);
  const seeAll = () => {
    const tags = week > 0 ? ["todo", `w${week}-goal`] : ["todo"];
    navigate(`/?${new URLSearchParams({ filter: formatFilterParam(tags.map((value) => ({ factor: "tagSearch", value }))) })}`);
  };
  return (
    <Section title={t("weekly-insight.section.actions-title")} testId="weekly-insight-actions">
      <div className="flex items-center gap-1 text-xs text-muted-foreground">
        <span>{t("weekly-insight.action.section-meta", { count: r.actions.length })}</span>
        <span> · </span>
        <button type="button" className="text-primary hover:underline" onClick={seeAll}>
          {week > 0 ? t("weekly-insight.action.see-all-todo-week", { week }) : t("weekly-insight.action.see-all-todo")}
        </button>
      </div>
      <ol className="flex flex-col gap-2">
        {r.actions.map((a, i) => {
          const done = converted(a);
          const here = p.converted.get(a);
          return (
            <li key={i} className="flex items-center gap-3 text-sm" data-testid="weekly-insight-action">
              <span className="text-muted-foreground">{i + 1}</span>
              <span className="flex-1">{a}</span>
              <span className="text-xs text-muted-foreground">{week > 0 ? t("weekly-insight.action.meta-with-week", { week }) : t("weekly-insight.action.meta-no-week")}</span>
              {someLeft && (
                <button
                  type="button"
                  className={btn}
                  disabled={done || p.converting}
                  title={done ? (here ? t("weekly-insight.action.converted-title-with-id", { memoId: here }) : t("weekly-insight.action.converted-title")) : undefined}
                  onClick={() => p.onConvertOne(i)}
                >
                  {done ? t("weekly-insight.action.converted") : t("weekly-insight.action.convert-todo")}
                </button>
              )}
            </li>
          );
        })}
      </ol>
    </Section>
  );
}

function Rail(p: ResultProps) {
  const { t } = useTranslation();
  const r = p.result;
  const week = resultWeek(r);
  const before = useRangeStats(week ? rangeBack7(week.start, week.end) : null);
  const delta = deltaAgainst(r.memoCount, before.data ? before.data.memoCount : null);
  const allConverted = r.actions.length > 0 && r.actions.every((a) => isConverted(a, r.statId, p.pins, p.converted));
  const canConvert = r.statId !== undefined && r.actions.length > 0;
  const gen = p.generatedAt ? new Date(p.generatedAt * 1000) : null;
  const pct = intensityPercent(r.memoCount);
  return (
    <aside className="hidden w-[280px] flex-col gap-4 lg:flex" data-testid="weekly-insight-rail">
      <section className="grid grid-cols-2 gap-2 rounded-xl border border-border p-4 text-sm">
        <Stat label={t("weekly-insight.rail.stat-memos")} value={String(r.memoCount)} />
        <Stat label={t("weekly-insight.rail.stat-themes")} value={String(r.themes.length)} />
        <Stat label={t("weekly-insight.rail.stat-highlights")} value={String(r.highlights.length)} />
        <Stat label={t("weekly-insight.rail.stat-vs-prev")} value={delta.kind === "none" ? "—" : delta.kind === "new" ? t("weekly-insight.rail.delta-new") : delta.text} testId="weekly-insight-vs-prev" />
        <div className="col-span-2 flex flex-col gap-1">
          <span className="text-xs text-muted-foreground">
            {t("weekly-insight.rail.intensity-label")} {pct}%
          </span>
          <Bar percent={pct} accent testId="weekly-insight-intensity" />
        </div>
      </section>
      <section className="flex flex-col gap-1 rounded-xl border border-border p-4 text-sm">
        <h3 className="font-medium">{t("weekly-insight.rail-saved.title")}</h3>
        <span className="text-xs text-muted-foreground">{p.savedCount > 0 ? t("weekly-insight.rail-saved.summary", { count: p.savedCount }) : t("weekly-insight.rail-saved.summary-empty")}</span>
        <button type="button" className="self-start text-primary hover:underline" onClick={p.ops.openSaved} data-testid="weekly-insight-saved-open">
          {t("weekly-insight.rail-saved.view-all")}
        </button>
      </section>
      <section className="flex flex-col gap-2 rounded-xl border border-border p-4 text-sm">
        <h3 className="font-medium">{t("weekly-insight.rail.actions-title")}</h3>
        <button type="button" className={btn} disabled={r.statId === undefined} onClick={() => p.ops.ask({ statId: r.statId })} data-testid="weekly-insight-ask-week">
          {t("weekly-insight.toolbar.ask-ai")}
        </button>
        <button type="button" className={btn} disabled={r.statId === undefined || p.starring} aria-pressed={p.starred} onClick={p.onToggleStar} data-testid="weekly-insight-star" data-starred={p.starred || undefined}>
          {p.starred ? "★ " : "☆ "}
          {t("weekly-insight.rail.save-insight")}
        </button>
        <button type="button" className={btn} disabled>
          {t("weekly-insight.toolbar.share-image")} · {t("weekly-insight.toolbar.soon")}
        </button>
        <button type="button" className={btn} disabled>
          {t("weekly-insight.toolbar.long-form")} · {t("weekly-insight.toolbar.soon")}
        </button>
        <button type="button" className={btn} disabled={!canConvert || p.converting} onClick={p.onConvertAll} data-testid="weekly-insight-convert-all">
          {allConverted ? t("weekly-insight.action.converted-all") : t("weekly-insight.toolbar.convert-all-todo")}
        </button>
      </section>
      {gen && (
        <section className="flex flex-col gap-1 rounded-xl border border-border p-4 text-sm">
          <h3 className="font-medium">{t("weekly-insight.rail.last-generated-title")}</h3>
          <span>
            {dotDate(gen)} {clock(gen)}
          </span>
          <span className="text-xs text-muted-foreground">{t("weekly-insight.rail.last-generated-sub", { count: r.memoCount, duration: (r.metadata.durationMs / 1000).toFixed(1) })}</span>
        </section>
      )}
    </aside>
  );
}

function Stat({ label, value, testId }: { label: string; value: string; testId?: string }) {
  return (
    <div className="flex flex-col">
      <span className="text-lg font-semibold" data-testid={testId}>
        {value}
      </span>
      <span className="text-xs text-muted-foreground">{label}</span>
    </div>
  );
}

function SparkView(p: ResultProps) {
  const { t } = useTranslation();
  const r = p.result;
  const [shown, setShown] = useState<Set<number>>(new Set());
  const toggle = (i: number) => setShown((s) => { const n = new Set(s); if (n.has(i)) n.delete(i); else n.add(i); return n; });
  return (
    <div className="flex flex-col gap-4" data-testid="weekly-insight-result" data-tier="spark">
      <TemplateChips result={r} />
      {(r.spark?.reflections ?? []).map((x, i) => (
        <div key={i} className="flex flex-col gap-2 rounded-xl border border-border p-4 text-sm">
          <span className="text-xs text-muted-foreground">{x.time}</span>
          <div>
            <span className="text-xs text-muted-foreground">{t("weekly-insight.tier.spark.reflection-label")}</span>
            <p>{x.reflection}</p>
          </div>
          <p>
            <span className="text-muted-foreground">{t("weekly-insight.tier.spark.followup-prefix")}</span> {x.followUp}
          </p>
          <div className="flex gap-2">
            <button type="button" className={btn} disabled={r.statId === undefined} onClick={() => p.ops.ask({ statId: r.statId, highlight: { memoUid: x.memoUid, quote: x.quote || x.followUp, aiTake: x.reflection } })}>
              {t("weekly-insight.tier.spark.continue-ask")}
            </button>
            <button type="button" className={btn} onClick={() => window.dispatchEvent(new CustomEvent("open-quick-memo", { detail: `${x.followUp}\n` }))}>
              {t("weekly-insight.tier.spark.write-note")}
            </button>
            {(x.title || x.quote) && (
              <button type="button" className={btn} onClick={() => toggle(i)}>
                {shown.has(i) ? t("weekly-insight.tier.spark.source-hide") : t("weekly-insight.tier.spark.source-show")}
              </button>
            )}
          </div>
          {shown.has(i) && <ServerMarkdown text={hideTagLines([x.title, x.quote].filter(Boolean).join("\n\n"))} />}
        </div>
      ))}
      {r.spark?.perspective && (
        <p className="text-sm">
          <span className="text-muted-foreground">{t("weekly-insight.tier.spark.perspective-label")}</span> {r.spark.perspective}
        </p>
      )}
      <Toolbar {...p} />
    </div>
  );
}

function EmergingView(p: ResultProps) {
  const { t } = useTranslation();
  const r = p.result;
  const [shown, setShown] = useState<Set<number>>(new Set());
  const toggle = (i: number) => setShown((s) => { const n = new Set(s); if (n.has(i)) n.delete(i); else n.add(i); return n; });
  return (
    <div className="flex flex-col gap-4" data-testid="weekly-insight-result" data-tier="emerging">
      <TemplateChips result={r} />
      {(r.emerging?.themes ?? []).map((x, i) => (
        <div key={i} className="flex flex-col gap-2 rounded-xl border border-border p-4 text-sm">
          <strong>{x.theme}</strong>
          <span className="text-xs text-muted-foreground">
            {t("weekly-insight.tier.emerging.theme-memo-count", { count: x.memoUids.length })}
            {x.days !== null && <> · {x.days}</>}
          </span>
          <p>{x.reflection}</p>
          <div className="flex gap-2">
            <button type="button" className={btn} disabled={r.statId === undefined} onClick={() => p.ops.ask({ statId: r.statId, highlight: { memoUid: x.memos[0]?.uid || x.memoUids[0] || "", quote: x.theme, aiTake: x.reflection } })}>
              {t("weekly-insight.tier.emerging.continue-ask")}
            </button>
            <button type="button" className={btn} onClick={() => toggle(i)}>
              {shown.has(i) ? t("weekly-insight.tier.emerging.source-hide") : t("weekly-insight.tier.emerging.source-show")}
            </button>
          </div>
          {shown.has(i) && (
            <ul className="flex flex-col gap-1">
              {x.memos.map((m) => (
                <li key={m.uid}>
                  <strong>{m.title}</strong> <span className="text-muted-foreground">{m.quote}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      ))}
      {r.emerging && (
        <div className="flex flex-col gap-2 rounded-xl bg-muted p-4 text-sm">
          <span className="text-xs text-muted-foreground">{t("weekly-insight.tier.emerging.cross-question-label")}</span>
          <p>{r.emerging.crossThemeQuestion}</p>
          <div className="flex gap-2">
            <button type="button" className={btn} onClick={() => window.dispatchEvent(new CustomEvent("open-quick-memo", { detail: `${r.emerging!.crossThemeQuestion}\n` }))}>
              {t("weekly-insight.tier.emerging.write-note")}
            </button>
            <button type="button" className={btn} disabled={r.statId === undefined} onClick={() => p.ops.ask({ statId: r.statId })}>
              {t("weekly-insight.tier.emerging.continue-ask")}
            </button>
          </div>
        </div>
      )}
      <Toolbar {...p} />
    </div>
  );
}

/** The rail's actions as a tool bar under the content. */
function Toolbar(p: ResultProps) {
  const { t } = useTranslation();
  const r = p.result;
  const allConverted = r.actions.length > 0 && r.actions.every((a) => isConverted(a, r.statId, p.pins, p.converted));
  return (
    <div className="flex flex-wrap gap-2" data-testid="weekly-insight-toolbar">
      <button type="button" className={btn} disabled={r.statId === undefined} onClick={() => p.ops.ask({ statId: r.statId })}>
        {t("weekly-insight.toolbar.ask-ai")}
      </button>
      <button type="button" className={btn} disabled={r.statId === undefined || p.starring} aria-pressed={p.starred} onClick={p.onToggleStar}>
        {t("weekly-insight.rail.save-insight")}
      </button>
      <button type="button" className={btn} disabled={r.statId === undefined || r.actions.length === 0 || p.converting} onClick={p.onConvertAll}>
        {allConverted ? t("weekly-insight.action.converted-all") : t("weekly-insight.toolbar.convert-all-todo")}
      </button>
    </div>
  );
}
