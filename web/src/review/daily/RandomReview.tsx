// The review page: today's session as a stack of cards, the done, exhausted and error views, the filter
// chip and the page menu.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate } from "react-router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { presentError } from "../../api/errors";
import { updateUserGeneralSetting, useAuth } from "../../api/session";
import { useMediaQuery } from "../../frame/hooks";
import { inShell } from "../../platform/bridge";
import { ownWindow } from "../../platform/windows";
import { Spinner } from "../../frame/Spinner";
import { toast } from "../../frame/toast";
import { normalizedText } from "../../format/titles";
import { memoUidOf } from "../../todo/items";
import { localDate } from "./cache";
import { randomReviewClient, type ReviewMemo } from "./client";
import { filterKey, filterSummary, isFilterActive, readReviewPrefs, type ReviewFilter } from "./prefs";
import { ReviewCard } from "./ReviewCard";
import { arrowAction, FLY_MS, stackDepth } from "./rules";
import { ReviewSession, shouldMarkStreak, type ReviewState } from "./session";
import "./review.css";

const storage = (): Storage | undefined => {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
};

export const STREAK_KEY = ["reviewStreak"] as const;

function useReviewSession(goal: number, user: string | null, filter: ReviewFilter) {
  const session = useMemo(
    () =>
      new ReviewSession({
        client: randomReviewClient,
        storage: storage(),
        now: () => new Date(),
        onActionError: (e) => presentError(e, (text) => toast.error(text), { context: "Review feedback", fallbackMessage: "review.action-failed" }),
      }),
    [],
  );
  const state = useSyncExternalStore(session.subscribe, session.snapshot, session.snapshot);
  const filterRef = useRef(filter);
  filterRef.current = filter;
  useEffect(() => {
    void session.configure(goal, user, filterRef.current);
  }, [session, goal, user]);
  const key = filterKey(filter);
  useEffect(() => {
    void session.setFilter(filterRef.current);
  }, [session, key]);
  useEffect(() => {
    const check = () => {
      if (document.visibilityState === "visible") void session.checkDate();
    };
    document.addEventListener("visibilitychange", check);
    window.addEventListener("pageshow", check);
    window.addEventListener("focus", check);
    return () => {
      document.removeEventListener("visibilitychange", check);
      window.removeEventListener("pageshow", check);
      window.removeEventListener("focus", check);
    };
  }, [session]);
  return { session, state };
}

/** Reads the streak once the page left "loading", and marks it once a day when the day's review is done. */
function useStreak(state: ReviewState, goal: number) {
  const client = useQueryClient();
  const [wanted, setWanted] = useState(false);
  useEffect(() => {
    if (state.phase !== "loading") setWanted(true);
  }, [state.phase]);
  const streak = useQuery({ queryKey: STREAK_KEY, queryFn: () => randomReviewClient.streak(), enabled: wanted, staleTime: Infinity, retry: false });
  const marked = useRef<string | null>(null);
  useEffect(() => {
    if (streak.isPending && streak.fetchStatus !== "idle") return;
    if (!wanted) return;
    const today = localDate(new Date());
    if (!shouldMarkStreak(state, goal, streak.data?.lastDate, today, marked.current)) return;
    marked.current = today;
    randomReviewClient.markStreak(today).then(
      (s) => client.setQueryData(STREAK_KEY, s),
      (e: unknown) => {
        console.warn("[review] streak mark failed", e);
        marked.current = null;
      },
    );
  }, [state, goal, streak.data, streak.isPending, streak.fetchStatus, wanted, client]);
  return streak.data;
}

export default function RandomReview() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { currentUser, userGeneralSetting, refetchSettings } = useAuth();
  const prefs = useMemo(() => readReviewPrefs(userGeneralSetting), [userGeneralSetting]);
  const { session, state } = useReviewSession(prefs.dailyGoal, currentUser?.name ?? null, prefs.filter);
  const streak = useStreak(state, prefs.dailyGoal);
  const [dragProgress, setDragProgress] = useState(0);
  const [leaving, setLeaving] = useState<{ card: ReviewMemo; dir: -1 | 1; id: number } | null>(null);
  const narrow = useMediaQuery("(max-width: 767px)");
  const active = isFilterActive(prefs.filter);

  const fly = useCallback((card: ReviewMemo | null, dir: -1 | 1) => {
    if (!card) return;
    const id = Date.now();
    setLeaving({ card, dir, id });
    setTimeout(() => setLeaving((l) => (l?.id === id ? null : l)), FLY_MS);
  }, []);
  const submit = useCallback(() => {
    const before = session.snapshot().card;
    void session.submit().then(() => {
      if (session.snapshot().card !== before) fly(before, -1);
    });
  }, [session, fly]);
  const back = useCallback(() => {
    const before = session.snapshot().card;
    session.goBack();
    if (session.snapshot().card !== before) fly(before, 1);
  }, [session, fly]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (session.snapshot().phase !== "ready") return;
      const action = arrowAction(e, e.target);
      if (!action) return;
      e.preventDefault();
      if (action === "submit") submit();
      else back();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [session, submit, back]);

  const clearFilter = async () => {
    try {
      await updateUserGeneralSetting(currentUser?.name, { reviewScope: "", reviewTags: [], reviewRangeDays: 0 }, ["review_scope", "review_tags", "review_range_days"]);
      await refetchSettings();
      toast.success(t("review.filter-cleared"));
    } catch (e) {
      presentError(e, (text) => toast.error(text), { context: "Clear review filter" });
    }
  };
  const openSettings = () => {
    if (narrow) navigate("/setting?section=daily-review");
    else window.dispatchEvent(new CustomEvent("open-setting-panel-daily-review"));
  };

  const goalShown = Math.max(prefs.dailyGoal + state.extraGoal, state.completed);
  const depth = stackDepth(state.remaining, state.hasNextCard);
  const gone = useCallback((name: string) => void session.dropCard(name), [session]);

  return (
    <div data-testid="random-review" className="mx-auto flex h-full w-full max-w-2xl flex-col gap-3 px-4 py-4">
      {/* The header is the window's top bar here: above the frame's drag strip, and itself a drag region. */}
      <header
        data-window-drag-region
        className="relative z-20 -mt-4 flex h-[var(--desktop-topbar-height,52px)] shrink-0 items-center gap-3"
        onMouseDown={(e) => {
          if (e.button === 0 && e.target === e.currentTarget && inShell()) ownWindow.startDragging().catch(() => {});
        }}
      >
        <h1 className="text-lg font-semibold">{t("random-review.title")}</h1>
        <div className="flex items-center gap-2">
          <span data-testid="review-progress" className="text-sm tabular-nums text-muted-foreground">
            {state.completed} / {goalShown}
          </span>
          <PageMenu active={active} onSettings={openSettings} onHistory={() => navigate("/random-review/history")} />
        </div>
      </header>
      {active && (
        <div data-testid="review-filter-chip" className="flex w-fit items-center gap-2 rounded-full border border-border px-3 py-1 text-xs">
          <span>{t("review.filter-chip", { summary: filterSummary(prefs.filter, t) })}</span>
          <button type="button" aria-label={t("review.filter-clear")} data-testid="review-filter-clear" onClick={() => void clearFilter()} className="text-muted-foreground hover:text-foreground">
            ×
          </button>
        </div>
      )}
      <main className="relative flex min-h-0 flex-1 flex-col">
        {state.phase === "loading" && (
          <div data-testid="review-loading" className="flex flex-1 items-center justify-center">
            <Spinner />
          </div>
        )}
        {state.phase === "ready" && state.card && (
          <div className="relative flex min-h-0 flex-1 flex-col">
            <ReviewCard
              key={state.card.name}
              card={state.card}
              canGoBack={state.canGoBack}
              onSubmit={submit}
              onBack={back}
              onGone={() => gone(state.card!.name)}
              onDrag={setDragProgress}
              around={
                <>
                  {Array.from({ length: depth }, (_, i) => (
                    <div
                      key={i}
                      aria-hidden
                      data-testid="review-stack-card"
                      className="pointer-events-none absolute inset-0 overflow-hidden rounded-xl border border-border bg-card p-4 text-sm text-muted-foreground"
                      style={{ transform: `translateY(${(i + 1) * 8}px) scale(${1 - (i + 1) * 0.03})`, zIndex: 3 - i }}
                    >
                      {i === 0 && state.nextPreview && <span style={{ opacity: dragProgress }}>{normalizedText(state.nextPreview.snippet || state.nextPreview.content).slice(0, 200)}</span>}
                    </div>
                  ))}
                  {leaving && (
                    <div
                      aria-hidden
                      className="pointer-events-none absolute inset-0 z-20 overflow-hidden rounded-xl border border-border bg-card p-4 text-sm"
                      style={{ animation: `review-fly-${leaving.dir < 0 ? "left" : "right"} ${FLY_MS}ms ease-in forwards` }}
                    >
                      {normalizedText(leaving.card.snippet || leaving.card.content).slice(0, 200)}
                    </div>
                  )}
                </>
              }
            />
            {session.canWrapUp() && (
              <button type="button" data-testid="review-wrap-up" onClick={() => session.wrapUp()} className="mt-2 self-center rounded-md px-3 py-1 text-sm text-muted-foreground hover:bg-muted">
                {t("review.wrap-up")}
              </button>
            )}
          </div>
        )}
        {state.phase === "error" && (
          <div data-testid="review-error" className="flex flex-1 flex-col items-center justify-center gap-3 text-sm">
            <p>{t("review.error")}</p>
            <button type="button" data-testid="review-retry" onClick={() => void session.nextCard()} className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground">
              {t("review.retry")}
            </button>
          </div>
        )}
        {state.phase === "exhausted" && state.completed === 0 && (
          <div data-testid="review-exhausted-empty" className="flex flex-1 flex-col items-center justify-center gap-3 text-center text-sm">
            <p>{t("review.exhausted-empty")}</p>
            <button type="button" onClick={() => window.dispatchEvent(new CustomEvent("open-quick-memo"))} className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground">
              {t("review.go-write")}
            </button>
            <Link to="/weread" className="text-primary underline">
              {t("review.go-import")}
            </Link>
            <p className="text-xs text-muted-foreground">{t("review.go-import-desc")}</p>
          </div>
        )}
        {(state.phase === "done" || (state.phase === "exhausted" && state.completed > 0)) && (
          <DoneView
            state={state}
            goal={prefs.dailyGoal}
            exhausted={state.phase === "exhausted"}
            streak={streak?.streakCount ?? 0}
            canMore={state.phase === "done" && session.canExtend()}
            onMore={() => void session.more()}
          />
        )}
      </main>
    </div>
  );
}

function PageMenu(props: { active: boolean; onSettings: () => void; onHistory: () => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <div className="relative">
      <button type="button" aria-label={t("review.page-menu")} data-testid="review-page-menu" onClick={() => setOpen((o) => !o)} className="relative rounded-md px-2 py-1 hover:bg-muted">
        ⋯{props.active && <span data-testid="review-settings-dot" className="absolute right-1 top-1 h-1.5 w-1.5 rounded-full bg-primary" />}
      </button>
      {open && (
        <div role="menu" className="absolute left-0 z-30 mt-1 w-44 rounded-md border border-border bg-popover py-1 text-sm shadow-lg" onMouseLeave={() => setOpen(false)}>
          <button type="button" role="menuitem" data-testid="review-history-menu" className="block w-full px-3 py-1.5 text-left hover:bg-muted" onClick={() => (setOpen(false), props.onHistory())}>
            {t("review.history-menu")}
          </button>
          <button type="button" role="menuitem" data-testid="review-settings-menu" className="flex w-full items-center justify-between px-3 py-1.5 text-left hover:bg-muted" onClick={() => (setOpen(false), props.onSettings())}>
            {t("review.settings")}
            {props.active && <span className="h-1.5 w-1.5 rounded-full bg-primary" />}
          </button>
        </div>
      )}
    </div>
  );
}

function DoneView(props: { state: ReviewState; goal: number; exhausted: boolean; streak: number; canMore: boolean; onMore: () => void }) {
  const { t } = useTranslation();
  const { state } = props;
  const subtitle = !state.wrapped && props.streak > 0 ? `${t("review.done-subtitle")} · ${t("review.streak-days", { count: props.streak })}` : t("review.done-subtitle");
  return (
    <div data-testid="review-done" className="flex flex-1 flex-col items-center justify-center gap-3 text-center">
      {props.exhausted && <p className="text-sm text-muted-foreground">{t("review.exhausted-done")}</p>}
      <h2 data-testid="review-done-title" className="text-xl font-semibold">
        {state.wrapped ? t("review.wrapped-title", { count: state.completed }) : t("review.done-title", { count: Math.max(props.goal, state.completed) })}
      </h2>
      {state.kept && (
        <Link to={`/memos/${memoUidOf(state.kept.name)}`} data-testid="review-kept" className="w-full max-w-md rounded-lg border border-border px-3 py-2 text-left text-sm hover:bg-muted">
          <span className="block text-xs text-muted-foreground">{t("review.kept-anchor-label")}</span>
          <span className="line-clamp-2">{state.kept.snippet}</span>
        </Link>
      )}
      <p data-testid="review-done-subtitle" className="text-sm text-muted-foreground">
        {subtitle}
      </p>
      <Link to="/insight" className="text-sm text-primary underline">
        {t("review.to-insight")}
      </Link>
      {props.canMore && (
        <button type="button" data-testid="review-more" onClick={props.onMore} className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground">
          {t("review.more")}
        </button>
      )}
    </div>
  );
}
