// The insight page "/insight": the header with the week picker, and the view of Part-of-page state: zero, in
// progress, pending, result (three tiers, rail), archive, loading and feature-disabled.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { aiClient } from "../ai/client";
import { FeatureDisabledError } from "../ai/errors";
import { errorText, type PageOps } from "./ops";
import { toast } from "../frame/toast";
import { useCreateMemoOnServer } from "../memo/queries";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, Visibility } from "@quorvale/proto";
import { AskConversations, type AskContext } from "./ask";
import { generateWeek } from "./generate";
import { ArchiveView, AskDialog, LegacyDialog, SavedDialog, WeekMemosDialog, WeekPicker } from "./dialogs";
import { InProgressView, LoadingView, PendingView, ResultView, ZeroView } from "./views";
import { firstView, isConverted, resultWeek, statOfWeek, statResult, type InsightResult, type InsightStat, type View } from "./model";
import { insightKeys, useLatestStat, usePins, useRangeStats, useSaved, useSnapshot, useStatPages } from "./queries";
import { isoWeek, lastWeekOf, rangeText, weekKey, weekKeyOf, weekOf, weekRange, type Week } from "./week";
import { btn, primaryBtn } from "./parts";

export default function WeeklyInsightPage() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const navigate = useNavigate();
  const [now] = useState(() => new Date());
  const current = useMemo(() => weekOf(now), [now]);
  const latest = useLatestStat();
  const pages = useStatPages();
  const snapshot = useSnapshot(current);
  const thisWeekStats = useRangeStats(current);
  const pins = usePins();
  const saved = useSaved();
  const stats = useMemo(() => pages.data?.pages.flat() ?? [], [pages.data]);
  const [view, setView] = useState<View>({ kind: "loading" });
  const [disabled, setDisabled] = useState(false);
  const decided = useRef(false);
  const [ask, setAsk] = useState<AskContext | null>(null);
  const [savedOpen, setSavedOpen] = useState(false);
  const [weekMemos, setWeekMemos] = useState<{ week: Week; count: number } | null>(null);
  const [legacy, setLegacy] = useState<InsightStat | null>(null);
  const [converted, setConverted] = useState<Map<string, string>>(new Map());
  const [converting, setConverting] = useState(false);
  const [starring, setStarring] = useState(false);
  const [keptHighlights] = useState(() => new Set<string>());
  const createMemo = useCreateMemoOnServer();

  // A hash in the address is dropped.
  useEffect(() => {
    if (window.location.hash.includes("#", 1)) window.history.replaceState(window.history.state, "", window.location.href.replace(/(#[^#]*)#.*$/, "$1"));
  }, []);

  useEffect(() => {
    if (snapshot.error instanceof FeatureDisabledError) setDisabled(true);
  }, [snapshot.error]);

  useEffect(() => {
    if (decided.current) return;
    const latestDone = latest.isSuccess || latest.isError;
    const snapDone = snapshot.isSuccess || snapshot.isError;
    if (!latestDone || !snapDone) return;
    decided.current = true;
    setView(firstView(latest.data ?? null, snapshot.data ?? null, now));
  }, [latest.isSuccess, latest.isError, latest.data, snapshot.isSuccess, snapshot.isError, snapshot.data, now]);

  const conversations = useMemo(
    () =>
      new AskConversations({
        list: (o) => client.fetchQuery({ queryKey: insightKeys.qa(o.statId, o.highlightMemoUid), queryFn: () => aiClient.listWeeklyInsightQA(o), staleTime: 30_000 }),
        ask: async (req) => {
          const r = await aiClient.askWeeklyInsight(req);
          if (typeof req.highlightMemoUid === "string") void client.invalidateQueries({ queryKey: ["weekly-insight", "qa", req.statId ?? null, req.highlightMemoUid] });
          return r;
        },
        seedQuestion: (whole) => t(whole ? "weekly-insight.ask.seed-question-whole" : "weekly-insight.ask.seed-question"),
        now: () => Date.now(),
      }),
    // One set of conversations per page view.
    [],
  );

  const pick = (v: View) => {
    decided.current = true;
    setView(v);
  };

  const showResult = (result: InsightResult, generatedAt: number | null) => pick({ kind: "result", result, generatedAt });

  const currentKey = weekKey(current.start);
  const currentHasInsight = !!statOfWeek(stats, currentKey) || (latest.data ? weekKeyOf(latest.data.startDate) === currentKey : false);

  const ops: PageOps = {
    now,
    currentHasInsight,
    current,
    stats,
    generate: (week, o) => {
      const before = view;
      if (o.knownCount < 1) {
        toast(t("weekly-insight.toast.insufficient-memos"));
        return;
      }
      pick({ kind: "loading" });
      void generateWeek(
        {
          generate: (req) => aiClient.generateWeeklyInsight(req),
          loaded: () => stats,
          newest: (limit) => aiClient.getWeeklyInsightStats({ limit, offset: 0, kind: "weekly-insight" }),
        },
        weekRange(week),
        { ...o, nowMs: Date.now() },
      ).then((out) => {
        const refresh = () => {
          void client.invalidateQueries({ queryKey: insightKeys.latest });
          void client.invalidateQueries({ queryKey: ["weekly-insight", "stats"] });
        };
        switch (out.kind) {
          case "result":
            refresh();
            showResult(out.result, out.generatedAt);
            return;
          case "existing":
            refresh();
            showResult(out.result, out.generatedAt);
            toast(t("weekly-insight.toast.already-exists"));
            return;
          case "existing-failed":
            toast.error(t("weekly-insight.toast.load-existing-failed"));
            setView(before);
            return;
          case "disabled":
            setDisabled(true);
            return;
          case "insufficient":
            toast(t("weekly-insight.toast.insufficient-memos"));
            setView(before);
            return;
          case "failed":
            toast.error(errorText(t, out.error, "weekly-insight.toast.generate-failed"));
            setView(before);
        }
      });
    },
    openLastWeek: () => ops.openWeek(lastWeekOf(now)),
    openWeek: (week) => {
      const stat = statOfWeek(stats, weekKey(week.start));
      const result = stat ? statResult(stat) : null;
      if (stat && result) showResult(result, stat.createdTs || null);
      else if (weekKey(week.start) === weekKey(current.start)) pick(snapshot.data ? { kind: "inProgress" } : { kind: "zero" });
      else pick({ kind: "pending", week });
    },
    openStat: (stat) => {
      const result = statResult(stat);
      if (result) showResult(result, stat.createdTs || null);
      else setLegacy(stat);
    },
    openInProgress: () => pick(snapshot.data ? { kind: "inProgress" } : { kind: "zero" }),
    openArchive: () => pick({ kind: "archive" }),
    ask: (ctx) => {
      if (!ctx.highlight && ctx.statId === undefined) return;
      setAsk(ctx);
      void conversations.open(ctx);
    },
    weekMemos: (week, count) => setWeekMemos({ week, count }),
    openLegacy: setLegacy,
    openSaved: () => setSavedOpen(true),
  };


  const convertOne = async (result: InsightResult, index: number) => {
    const action = result.actions[index]!;
    if (result.statId === undefined || isConverted(action, result.statId, pins.data ?? [], converted)) return;
    setConverting(true);
    try {
      const r = await aiClient.pinWeeklyInsightActionAsGoal({ statId: result.statId, actionIndex: index, actionText: action });
      const memoId = String((r as { memoUid?: unknown }).memoUid ?? (r as { memoId?: unknown }).memoId ?? "");
      setConverted((m) => new Map(m).set(action, memoId));
      toast.success(`${t("weekly-insight.action.convert-toast")} #${memoId}`);
    } catch (e) {
      toast.error(errorText(t, e, "weekly-insight.action.convert-failed"));
    } finally {
      setConverting(false);
      void client.invalidateQueries({ queryKey: insightKeys.pins });
    }
  };

  const convertAll = async (result: InsightResult) => {
    if (result.statId === undefined) return;
    const open = result.actions.filter((a) => !isConverted(a, result.statId, pins.data ?? [], converted));
    if (open.length === 0) {
      toast(t("weekly-insight.action.convert-all-already"));
      return;
    }
    setConverting(true);
    try {
      const r = (await aiClient.convertWeeklyInsightActionsToTodoBundle({ statId: result.statId, actions: result.actions })) as { memoUid?: unknown; memoId?: unknown; count?: unknown };
      const memoId = String(r.memoUid ?? r.memoId ?? "");
      const count = Number(r.count) || 0;
      if (memoId && count > 0) {
        setConverted((m) => {
          const next = new Map(m);
          for (const a of open) next.set(a, memoId);
          return next;
        });
        toast.success(t("weekly-insight.action.convert-all-success", { count, memoId }));
      } else toast(t("weekly-insight.action.convert-all-already"));
    } catch (e) {
      toast.error(errorText(t, e, "weekly-insight.action.convert-failed"));
    } finally {
      setConverting(false);
      void client.invalidateQueries({ queryKey: insightKeys.pins });
    }
  };

  const toggleStar = async (statId: number) => {
    setStarring(true);
    try {
      await aiClient.toggleStarredInsight(statId);
    } catch (e) {
      toast.error(errorText(t, e, "weekly-insight.section.pin-failed"));
    } finally {
      setStarring(false);
      void client.invalidateQueries({ queryKey: insightKeys.saved });
      void client.invalidateQueries({ queryKey: ["weekly-insight", "stats"] });
    }
  };

  const saveMemo = async (content: string): Promise<string> => {
    const memo = await createMemo.mutateAsync(create(MemoSchema, { content, visibility: Visibility.PRIVATE }));
    return memo.name;
  };

  const starredIds = new Set((saved.data ?? []).map((s) => s.statId));
  const snapCount = snapshot.data?.memoCount ?? thisWeekStats.data?.memoCount ?? 0;

  return (
    <div className="mx-auto flex w-full max-w-[1180px] flex-col gap-4 px-6 pb-6 pt-[var(--desktop-topbar-height,48px)]" data-testid="weekly-insight-page" data-view={disabled ? "disabled" : view.kind}>
      <Header view={disabled ? { kind: "loading" } : view} ops={ops} snapshotCount={snapshot.data?.memoCount ?? null} suggestedTier={snapshot.data?.suggestedTier ?? "full"} hasSnapshot={!!snapshot.data} currentHasInsight={currentHasInsight} thisWeekCount={snapCount} />
      {disabled ? (
        <p className="rounded-xl border border-border p-6 text-center text-sm" data-testid="weekly-insight-disabled">
          {t("weekly-insight.maintenance.message")}
        </p>
      ) : view.kind === "loading" ? (
        <LoadingView />
      ) : view.kind === "zero" ? (
        <ZeroView ops={ops} lastWeekHasInsight={!!statOfWeek(stats, weekKey(lastWeekOf(now).start))} onImport={() => navigate("/weread")} />
      ) : view.kind === "inProgress" && snapshot.data ? (
        <InProgressView snapshot={snapshot.data} ops={ops} />
      ) : view.kind === "inProgress" ? (
        <ZeroView ops={ops} lastWeekHasInsight={!!statOfWeek(stats, weekKey(lastWeekOf(now).start))} onImport={() => navigate("/weread")} />
      ) : view.kind === "pending" ? (
        <PendingView week={view.week} ops={ops} />
      ) : view.kind === "result" ? (
        <ResultView
          result={view.result}
          generatedAt={view.generatedAt}
          ops={ops}
          pins={pins.data ?? []}
          converted={converted}
          converting={converting}
          starred={view.result.statId !== undefined && starredIds.has(view.result.statId)}
          starring={starring}
          savedCount={saved.data?.length ?? 0}
          onConvertOne={(i) => void convertOne(view.result, i)}
          onConvertAll={() => void convertAll(view.result)}
          onToggleStar={() => view.result.statId !== undefined && void toggleStar(view.result.statId)}
          saveMemo={saveMemo}
          keptHighlights={keptHighlights}
        />
      ) : (
        <ArchiveView ops={ops} pages={pages} starredIds={starredIds} savedCount={saved.data?.length ?? 0} />
      )}
      {ask && <AskDialog ctx={ask} conversations={conversations} onClose={() => setAsk(null)} saveMemo={saveMemo} />}
      {savedOpen && (
        <SavedDialog
          saved={saved.data ?? null}
          stats={stats}
          onClose={() => setSavedOpen(false)}
          onOpen={(statId) => {
            const stat = stats.find((s) => s.id === statId);
            if (stat) ops.openStat(stat);
            setSavedOpen(false);
          }}
          onUnsave={(statId) => void toggleStar(statId)}
        />
      )}
      {weekMemos && <WeekMemosDialog week={weekMemos.week} count={weekMemos.count} onClose={() => setWeekMemos(null)} />}
      {legacy && <LegacyDialog stat={legacy} onClose={() => setLegacy(null)} />}
    </div>
  );
}

function Header(props: {
  view: View;
  ops: PageOps;
  snapshotCount: number | null;
  suggestedTier: "full" | "spark" | "emerging";
  hasSnapshot: boolean;
  currentHasInsight: boolean;
  thisWeekCount: number;
}) {
  const { t } = useTranslation();
  const { view, ops } = props;
  const last = lastWeekOf(ops.now);
  let eyebrow = "weekly-insight.eyebrow.generic";
  let title = t("weekly-insight.page-title.generic");
  let tier: "full" | "spark" | "emerging" = "full";
  let subtitle: string | null = null;
  if (view.kind === "zero" || (view.kind === "inProgress" && props.hasSnapshot)) {
    eyebrow = "weekly-insight.eyebrow.in-progress";
    title = t("weekly-insight.page-title.pending-current-week");
    tier = props.suggestedTier;
  } else if (view.kind === "result") {
    eyebrow = "weekly-insight.eyebrow.generated";
    const key = weekKeyOf(view.result.rangeStart);
    title =
      key === weekKey(ops.current.start)
        ? t("weekly-insight.page-title.current-week")
        : key === weekKey(last.start)
          ? t("weekly-insight.page-title.last-week")
          : t("weekly-insight.page-title.week-n", { week: view.result.weekIndex });
    tier = view.result.tier;
  } else if (view.kind === "pending") {
    eyebrow = "weekly-insight.eyebrow.pending";
    const key = weekKey(view.week.start);
    title =
      key === weekKey(ops.current.start)
        ? t("weekly-insight.page-title.pending-current-week")
        : key === weekKey(last.start)
          ? t("weekly-insight.page-title.pending-last-week")
          : t("weekly-insight.page-title.pending-week-n", { week: isoWeek(view.week.start) });
  } else if (view.kind === "archive") {
    eyebrow = "weekly-insight.archive.eyebrow";
    title = t("weekly-insight.page-title.archive");
    subtitle = t("weekly-insight.archive.subtitle");
  }
  const count = props.snapshotCount ?? 0;
  const selectedKey = view.kind === "result" ? weekKeyOf(view.result.rangeStart) : view.kind === "pending" ? weekKey(view.week.start) : view.kind === "archive" ? "archive" : weekKey(ops.current.start);
  return (
    <header className="flex flex-col gap-2" data-testid="weekly-insight-header">
      <div className="flex items-start justify-between gap-4">
        <div className="flex flex-col gap-1">
          <span className="text-xs uppercase tracking-wide text-muted-foreground" data-testid="weekly-insight-eyebrow">
            {t(eyebrow)}
          </span>
          <h1 className="flex items-center gap-2 text-2xl font-semibold" data-testid="weekly-insight-title">
            {title}
            {tier !== "full" && (view.kind === "result" || view.kind === "inProgress") && (
              <span className="rounded-full bg-primary/10 px-2 py-0.5 text-xs text-primary" data-testid="weekly-insight-tier-badge">
                {t(`weekly-insight.tier.${tier}.badge`)}
              </span>
            )}
          </h1>
          {subtitle && <p className="text-sm text-muted-foreground">{subtitle}</p>}
        </div>
        <WeekPicker ops={ops} selectedKey={selectedKey} snapshotCount={count} />
      </div>
      {view.kind === "inProgress" && props.hasSnapshot && (
        <div className="flex flex-wrap items-center gap-3 text-sm text-muted-foreground">
          {tier === "full" ? (
            <>
              <span>{rangeText(ops.current.start, ops.current.end)}</span>
              <span>{t("weekly-insight.in-progress.header-count", { count })}</span>
            </>
          ) : (
            <>
              <span>{t(`weekly-insight.tier.${tier}.memo-count`, { count })}</span>
              <button type="button" className={primaryBtn} onClick={() => ops.generate(ops.current, { force: props.currentHasInsight, knownCount: count })} data-testid="weekly-insight-tier-generate">
                {props.currentHasInsight ? t("weekly-insight.in-progress.update-cta") : t(`weekly-insight.tier.${tier}.generate`)}
              </button>
            </>
          )}
          <button type="button" className={btn} onClick={ops.openLastWeek} data-testid="weekly-insight-open-last-week">
            {t("weekly-insight.in-progress.header-last-week")}
          </button>
        </div>
      )}
      {view.kind === "result" && (
        <ResultHeaderLine result={view.result} ops={ops} hasSnapshot={props.hasSnapshot} thisWeekCount={props.thisWeekCount} snapshotCount={props.snapshotCount} />
      )}
    </header>
  );
}

function ResultHeaderLine({ result, ops, hasSnapshot, thisWeekCount, snapshotCount }: { result: InsightResult; ops: PageOps; hasSnapshot: boolean; thisWeekCount: number; snapshotCount: number | null }) {
  const { t } = useTranslation();
  const week = resultWeek(result);
  const isCurrent = weekKeyOf(result.rangeStart) === weekKey(ops.current.start);
  const moreNow = isCurrent && snapshotCount !== null && snapshotCount > result.memoCount;
  return (
    <div className="flex flex-wrap items-center gap-3 text-sm text-muted-foreground">
      {result.tier === "full" && week && <span>{rangeText(week.start, week.end)}</span>}
      {result.tier === "full" && <span>{t("weekly-insight.result.status-generated")}</span>}
      <button type="button" className={btn} onClick={ops.openInProgress} data-testid="weekly-insight-go-in-progress">
        {t("weekly-insight.result.go-in-progress", { count: thisWeekCount })}
      </button>
      <button
        type="button"
        className={btn}
        data-testid="weekly-insight-regenerate"
        onClick={() => week && ops.generate(week, { force: true, knownCount: isCurrent ? (snapshotCount ?? result.memoCount) : result.memoCount })}
      >
        {moreNow ? t("weekly-insight.in-progress.update-cta") : t("weekly-insight.result.regenerate")}
      </button>
    </div>
  );
}

