// The cards reviewed in the last 7 days, grouped by local day; memos no longer in use are left out.
import { useQueries, useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import { State, type Memo } from "@quorvale/proto";
import { useAuth } from "../../api/session";
import { Spinner } from "../../frame/Spinner";
import { inShell } from "../../platform/bridge";
import { ownWindow } from "../../platform/windows";
import { cardUserOf, MemoView } from "../../memo/MemoView";
import { memoDetailQueryOptions } from "../../store";
import { dayStartTs } from "./cache";
import { randomReviewClient, type HistoryItem } from "./client";
import { dayHeading, groupByLocalDay } from "./rules";

export default function ReviewHistory() {
  const { t, i18n } = useTranslation();
  const { currentUser } = useAuth();
  const today = dayStartTs(new Date());
  const history = useQuery({
    queryKey: ["review-history", today],
    queryFn: () => randomReviewClient.history(today),
    refetchOnMount: "always",
    retry: false,
  });
  const items = history.data ?? [];
  const memos = useQueries({ queries: items.map((i) => memoDetailQueryOptions(i.name)) });
  const shown: (HistoryItem & { memo: Memo })[] = [];
  items.forEach((item, i) => {
    const memo = memos[i]?.data as Memo | undefined;
    if (memo && memo.state === State.NORMAL) shown.push({ ...item, memo });
  });
  const groups = groupByLocalDay(shown);
  const user = cardUserOf(currentUser);
  return (
    <div data-testid="review-history" className="mx-auto flex w-full max-w-2xl flex-col gap-4 px-4 py-4">
      <header
        data-window-drag-region
        className="relative z-20 -mt-4 flex h-[var(--desktop-topbar-height,52px)] shrink-0 items-center gap-2"
        onMouseDown={(e) => {
          if (e.button === 0 && e.target === e.currentTarget && inShell()) ownWindow.startDragging().catch(() => {});
        }}
      >
        <Link to="/random-review" className="text-sm text-muted-foreground hover:text-foreground">
          ←
        </Link>
        <h1 className="text-lg font-semibold">{t("review.history-menu")}</h1>
      </header>
      {history.isPending && <Spinner />}
      {history.isError && <p data-testid="review-history-error" className="text-sm text-destructive">{t("review.error")}</p>}
      {history.isSuccess && groups.length === 0 && !memos.some((m) => m.isPending) && <p className="text-sm text-muted-foreground">{t("review.history-empty")}</p>}
      {groups.map((g) => (
        <section key={g.dayStart} data-testid="review-history-group" className="flex flex-col gap-2">
          <h2 className="text-xs font-medium text-muted-foreground">{dayHeading(g.dayStart, g.items.length, new Date(), t, i18n.language)}</h2>
          {g.items.map((item) => (
            <MemoView key={item.name} memo={item.memo} currentUser={user} parentPage="/random-review/history" />
          ))}
        </section>
      ))}
      <p className="text-center text-xs text-muted-foreground">{t("review.history-window")}</p>
    </div>
  );
}
