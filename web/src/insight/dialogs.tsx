// Around the week views: the week picker, the archive, and the ask, saved, week-memos and legacy dialogs.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { useQueries, type UseInfiniteQueryResult, type InfiniteData } from "@tanstack/react-query";
import { Dialog } from "../frame/layout/Dialog";
import { toast } from "../frame/toast";
import { useCurrentUser } from "../api/session";
import { ServerMarkdown } from "../render";
import { MemoView } from "../memo";
import { useInfiniteMemos } from "../memo/queries";
import { aiErrorMessage } from "../ai/errors";
import { archiveEntries, quarterOf, type ArchiveFilter } from "./archive";
import type { AskConversations, AskContext, AskMessage } from "./ask";
import { conversationKey } from "./ask";
import { answerMemoText, legacyText, parseResult, savedAgo, statOfWeek, statResult, weekMemoFilter, type InsightStat } from "./model";
import { rangeStatsQuery, useArchiveSummary, type SavedWeek } from "./queries";
import { btn, primaryBtn } from "./parts";
import { dotDate, heroRange, isoWeek, parseTimestamp, rangeText, shiftWeek, weekKey, weekKeyOf, type Week } from "./week";
import { errorText, useConversation, type PageOps } from "./ops";

const two = (n: number) => String(n).padStart(2, "0");

export function WeekPicker({ ops, selectedKey, snapshotCount }: { ops: PageOps; selectedKey: string; snapshotCount: number }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const down = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: globalThis.KeyboardEvent) => e.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", down);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", down);
      document.removeEventListener("keydown", key);
    };
  }, [open]);
  const weeks = useMemo(() => [0, 1, 2, 3, 4].map((n) => shiftWeek(ops.now, -n)), [ops.now]);
  const statOf = (w: Week) => statOfWeek(ops.stats, weekKey(w.start));
  const counts = useQueries({
    queries: weeks.map((w, i) => ({ ...rangeStatsQuery(w), enabled: open && i > 0 && !statOf(w) })),
  });
  const countOf = (i: number) => statOf(weeks[i]!)?.memoCount ?? counts[i]?.data?.memoCount ?? 0;
  const selected = weeks.find((w) => weekKey(w.start) === selectedKey);
  const totals = ops.stats.reduce(
    (acc, s) => ({ memos: acc.memos + s.memoCount, themes: acc.themes + (parseResult(s.resultJson)?.themes.length ?? 0) }),
    { memos: 0, themes: 0 },
  );
  const choose = (fn: () => void) => {
    setOpen(false);
    fn();
  };
  return (
    <div ref={box} className="relative" data-testid="weekly-insight-picker">
      <button type="button" className={btn} onClick={() => setOpen((o) => !o)} aria-expanded={open} data-testid="weekly-insight-picker-trigger">
        {selected ? rangeText(selected.start, selected.end) : t("weekly-insight.picker.range-fallback")} ▾
      </button>
      {open && (
        <div className="absolute right-0 z-30 mt-1 flex w-80 flex-col rounded-xl border border-border bg-popover p-1 shadow-lg" role="menu">
          {weeks.map((w, i) => {
            const key = weekKey(w.start);
            const stat = statOf(w);
            const range = rangeText(w.start, w.end);
            const label =
              i === 0
                ? stat
                  ? t("weekly-insight.picker.current-week")
                  : t("weekly-insight.picker.in-progress")
                : i === 1
                  ? t("weekly-insight.picker.last-week-complete")
                  : t("weekly-insight.picker.week-n", { week: isoWeek(w.start) });
            const sub =
              i === 0
                ? t("weekly-insight.picker.in-progress-sub", { range, count: snapshotCount })
                : i === 1
                  ? t("weekly-insight.picker.last-week-sub", { range, week: isoWeek(w.start), count: countOf(i) })
                  : t("weekly-insight.picker.week-sub", { range, count: countOf(i) });
            return (
              <button
                key={key}
                type="button"
                role="menuitem"
                className={`flex flex-col rounded-lg px-3 py-2 text-left text-sm hover:bg-muted ${key === selectedKey ? "bg-muted" : ""}`}
                aria-current={key === selectedKey || undefined}
                onClick={() => choose(() => (i === 0 ? (stat ? ops.openStat(stat) : ops.openInProgress()) : ops.openWeek(w)))}
                data-testid={`weekly-insight-picker-week-${i}`}
              >
                <span className="flex items-center gap-2">
                  {label}
                  {i > 0 && !stat && key !== selectedKey && <span className="rounded bg-muted px-1 text-xs text-muted-foreground">{t("weekly-insight.picker.pending-label")}</span>}
                </span>
                <span className="text-xs text-muted-foreground">{sub}</span>
              </button>
            );
          })}
          <hr className="my-1 border-border" />
          <button type="button" role="menuitem" className="flex flex-col rounded-lg px-3 py-2 text-left text-sm hover:bg-muted" onClick={() => choose(ops.openArchive)} data-testid="weekly-insight-picker-archive">
            {t("weekly-insight.picker.see-archive")}
            <span className="text-xs text-muted-foreground">{t("weekly-insight.picker.archive-summary", { weeks: ops.stats.length, memos: totals.memos, themes: totals.themes })}</span>
          </button>
        </div>
      )}
    </div>
  );
}

const FILTERS = ["all", "month", "quarter", "saved", "long-form"] as const;
const SHOWN = 5;

export function ArchiveView({
  ops,
  pages,
  starredIds,
  savedCount,
}: {
  ops: PageOps;
  pages: UseInfiniteQueryResult<InfiniteData<InsightStat[], unknown>, Error>;
  starredIds: ReadonlySet<number>;
  savedCount: number;
}) {
  const { t } = useTranslation();
  const [filter, setFilter] = useState<ArchiveFilter>("all");
  const [search, setSearch] = useState("");
  const [expanded, setExpanded] = useState(false);
  const stats = useMemo(() => ops.stats.map((s) => ({ ...s, starred: s.starred || starredIds.has(s.id) })), [ops.stats, starredIds]);
  const entries = archiveEntries(stats, filter, search, ops.now);
  const filtered = filter !== "all" || search.trim() !== "";
  const listedStats = entries.flatMap((e) => (e.kind === "stat" ? [e.stat] : []));
  const parsed = listedStats.filter((s) => statResult(s));
  const memos = listedStats.reduce((n, s) => n + s.memoCount, 0);
  const themes = listedStats.reduce((n, s) => n + (parseResult(s.resultJson)?.themes.length ?? 0), 0);
  const earliest = listedStats.map((s) => parseTimestamp(s.startDate)).filter((d): d is Date => !!d).sort((a, b) => a.getTime() - b.getTime())[0];
  const summary = useArchiveSummary(filter, true);
  const visible = expanded || filtered ? entries : entries.slice(0, SHOWN);
  const lastKey = weekKey(shiftWeek(ops.now, -1).start);
  return (
    <div className="flex flex-col gap-4" data-testid="weekly-insight-archive">
      <div className="flex flex-wrap items-center gap-2">
        {FILTERS.map((f) => (
          <button
            key={f}
            type="button"
            className={`rounded-full border px-3 py-1 text-xs ${f === filter ? "border-primary bg-primary/10 text-primary" : "border-border"}`}
            aria-pressed={f === filter}
            onClick={() => (f === "long-form" ? toast(t("weekly-insight.archive.long-form-soon")) : setFilter(f))}
            data-testid={`weekly-insight-archive-filter-${f}`}
          >
            {t(`weekly-insight.archive.filter-${f}`)}
          </button>
        ))}
        <input
          className="ml-auto rounded-md border border-border bg-transparent px-2 py-1 text-sm"
          placeholder={t("weekly-insight.archive.search-placeholder")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          data-testid="weekly-insight-archive-search"
        />
      </div>
      <section className="flex flex-wrap items-start justify-between gap-4 rounded-xl border border-border p-4">
        <div className="flex flex-col gap-1">
          <span className="text-xs text-muted-foreground">
            {earliest ? `Q${quarterOf(earliest).quarter} ${quarterOf(earliest).year} · ` : ""}
            {t("weekly-insight.archive.to-date")}
          </span>
          <h2 className="text-lg font-semibold">{t("weekly-insight.archive.summary-rich", { weeks: parsed.length, memos, themes })}</h2>
          <p className="text-sm text-muted-foreground" data-testid="weekly-insight-archive-narrative">
            {summary.isLoading ? t("weekly-insight.archive.narrative-loading") : summary.isError ? aiErrorMessage(t, summary.error, "weekly-insight.archive.summary-failed") : (summary.data?.narrative ?? "")}
          </p>
        </div>
        <div className="flex gap-4 text-center text-sm">
          <div>
            <div className="text-lg font-semibold">{stats.filter((s) => statResult(s)).length}</div>
            <div className="text-xs text-muted-foreground">{t("weekly-insight.archive.stat-generated")}</div>
          </div>
          <div>
            <div className="text-lg font-semibold">{savedCount}</div>
            <div className="text-xs text-muted-foreground">{t("weekly-insight.archive.stat-saved")}</div>
          </div>
          <div title={t("weekly-insight.archive.long-form-soon")}>
            <div className="text-lg font-semibold">0</div>
            <div className="text-xs text-muted-foreground">{t("weekly-insight.archive.stat-long-form")}</div>
          </div>
        </div>
      </section>
      {filtered && entries.length === 0 && stats.length > 0 ? (
        <p className="text-sm text-muted-foreground" data-testid="weekly-insight-archive-empty">
          {t("weekly-insight.archive.search-empty")}
        </p>
      ) : (
        <ol className="flex flex-col gap-2" data-testid="weekly-insight-archive-list">
          {visible.map((e) =>
            e.kind === "pending" ? (
              <PendingEntry key={`p-${weekKey(e.week.start)}`} week={e.week} ops={ops} />
            ) : (
              <StatEntry key={`s-${e.stat.id}`} stat={e.stat} ops={ops} isLast={weekKeyOf(e.stat.startDate) === lastKey} />
            ),
          )}
        </ol>
      )}
      {!expanded && !filtered && entries.length > SHOWN && (
        <div className="flex items-center gap-3 text-sm">
          <span className="text-muted-foreground">{t("weekly-insight.archive.expand-older", { count: entries.length - SHOWN })}</span>
          <button
            type="button"
            className={btn}
            onClick={() => {
              setExpanded(true);
              if (pages.hasNextPage) void pages.fetchNextPage();
            }}
            data-testid="weekly-insight-archive-expand"
          >
            {t("weekly-insight.archive.expand-all")}
          </button>
        </div>
      )}
      {pages.hasNextPage && (expanded || filtered) && (
        <button type="button" className={btn} disabled={pages.isFetchingNextPage} onClick={() => void pages.fetchNextPage()}>
          {pages.isFetchingNextPage ? "…" : t("weekly-insight.archive.load-more")}
        </button>
      )}
    </div>
  );
}

function PendingEntry({ week, ops }: { week: Week; ops: PageOps }) {
  const { t } = useTranslation();
  const [stats, setStats] = useState<{ memoCount: number; themeCount: number } | null>(null);
  useEffect(() => {
    let live = true;
    const q = rangeStatsQuery(week);
    q.queryFn().then(
      (s) => live && setStats(s),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [week]);
  const n = isoWeek(week.start);
  return (
    <li className="flex items-start gap-3 rounded-xl border border-dashed border-border p-3 text-sm" data-testid="weekly-insight-archive-pending">
      <span className="w-10 text-xs font-semibold text-muted-foreground">W{n}</span>
      <div className="flex flex-1 flex-col gap-1">
        <span>
          W{n} · {rangeText(week.start, week.end)} <span className="rounded bg-muted px-1 text-xs">{t("weekly-insight.archive.pending-label")}</span>
        </span>
        <span className="text-xs text-muted-foreground">{t("weekly-insight.archive.pending-quote")}</span>
        <span className="text-xs text-muted-foreground">
          {t("weekly-insight.archive.memo-count", { count: stats?.memoCount ?? 0 })} · {t("weekly-insight.archive.theme-count", { count: stats?.themeCount ?? 0 })}
        </span>
      </div>
      <button type="button" className={btn} onClick={() => ops.generate(week, { force: false, knownCount: stats?.memoCount ?? 0 })}>
        {t("weekly-insight.in-progress.hint-cta")}
      </button>
    </li>
  );
}

function StatEntry({ stat, ops, isLast }: { stat: InsightStat; ops: PageOps; isLast: boolean }) {
  const { t } = useTranslation();
  const r = statResult(stat);
  const start = parseTimestamp(r?.rangeStart || stat.startDate);
  const end = parseTimestamp(r?.rangeEnd || stat.endDate);
  const n = r?.weekIndex || (start ? isoWeek(start) : 0);
  return (
    <li>
      <button type="button" className="flex w-full items-start gap-3 rounded-xl border border-border p-3 text-left text-sm hover:bg-muted" onClick={() => ops.openStat(stat)} data-testid="weekly-insight-archive-stat" data-stat={stat.id}>
        <span className="w-10 text-xs font-semibold text-muted-foreground">W{n}</span>
        <div className="flex flex-1 flex-col gap-1">
          <span className="text-xs text-muted-foreground">
            {start && end ? rangeText(start, end) : ""}
            {isLast && ` · ${t("weekly-insight.archive.last-week-suffix")}`}
            {!r && <span className="ml-2 rounded bg-muted px-1">v0</span>}
            {stat.starred && <span className="ml-2 rounded bg-primary/10 px-1 text-primary">{t("weekly-insight.archive.flag-saved")}</span>}
          </span>
          <strong>{r ? r.headline : t("weekly-insight.archive.legacy-placeholder")}</strong>
          {r && r.themes.length > 0 && <span className="text-xs">{r.themes.slice(0, 3).map((x) => x.name).join(" · ")}</span>}
          <span className="text-xs text-muted-foreground">
            {t("weekly-insight.archive.memo-count", { count: stat.memoCount })}
            {r && <> · {t("weekly-insight.archive.theme-count", { count: r.themes.length })}</>}
          </span>
        </div>
      </button>
    </li>
  );
}

function messageTime(t: (k: string) => string, lang: string, ms: number, nowMs = Date.now()): string {
  const d = new Date(ms);
  const now = new Date(nowMs);
  const clock = `${two(d.getHours())}:${two(d.getMinutes())}`;
  const sameDay = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
  if (sameDay(d, now)) return clock;
  if (sameDay(d, new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1))) return `${t("common.yesterday")} ${clock}`;
  const otherYear = d.getFullYear() !== now.getFullYear();
  if (lang.startsWith("zh")) return `${otherYear ? `${d.getFullYear()}年` : ""}${d.getMonth() + 1}月${d.getDate()}日 ${clock}`;
  return `${d.toLocaleDateString(lang, { month: "short", day: "numeric", ...(otherYear ? { year: "numeric" } : {}) })} ${clock}`;
}

export function AskDialog({ ctx, conversations, onClose, saveMemo }: { ctx: AskContext; conversations: AskConversations; onClose: () => void; saveMemo: (content: string) => Promise<string> }) {
  const { t, i18n } = useTranslation();
  const key = conversationKey(ctx);
  const conv = useConversation(conversations, key);
  const [input, setInput] = useState("");
  const whole = !ctx.highlight;
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => end.current?.scrollIntoView?.({ block: "end" }), [conv.messages.length]);
  const send = () => {
    const q = input.trim();
    if (!q || conv.running) return;
    setInput("");
    void conversations.follow(ctx, q);
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };
  const copy = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
      toast.success(t("weekly-insight.ask.copy-success"));
    } catch {
      toast.error(t("weekly-insight.ask.copy-failed"));
    }
  };
  const save = async (text: string, as: "memo" | "todo") => {
    try {
      await saveMemo(answerMemoText(text, as));
      toast.success(t(as === "memo" ? "weekly-insight.ask.save-memo-success" : "weekly-insight.ask.save-todo-success"));
    } catch (e) {
      toast.error(errorText(t, e, "weekly-insight.ask.save-failed"));
    }
  };
  return (
    <Dialog open onClose={onClose} width={640} height={620} closeOnEscape testId="weekly-insight-ask-dialog">
      <div className="flex items-start justify-between gap-3 border-b border-border p-4">
        <div className="flex flex-col gap-1">
          <h2 className="text-base font-semibold">{t(whole ? "weekly-insight.ask.title-whole" : "weekly-insight.ask.title")}</h2>
          <p className="text-xs text-muted-foreground">{t(whole ? "weekly-insight.ask.subtitle-whole" : "weekly-insight.ask.subtitle")}</p>
          <p className="text-xs">
            <span className="mr-2 rounded bg-muted px-1">{t(whole ? "weekly-insight.ask.context-tag-whole" : "weekly-insight.ask.context-tag")}</span>
            {whole ? t("weekly-insight.ask.context-quote-whole") : ctx.highlight!.quote}
          </p>
        </div>
        <button type="button" className={btn} onClick={onClose} aria-label={t("common.close")}>
          ×
        </button>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-4" data-testid="weekly-insight-ask-messages">
        {conv.messages.map((m: AskMessage, i: number) => {
          const prev = conv.messages[i - 1];
          const divider = !prev || m.time - prev.time >= 5 * 60_000;
          return (
            <div key={i} className="flex flex-col gap-1">
              {divider && <div className="text-center text-xs text-muted-foreground">{messageTime(t, i18n.language, m.time)}</div>}
              <div className={`flex flex-col gap-1 ${m.role === "user" ? "items-end" : "items-start"}`} data-role={m.role}>
                <span className="text-xs text-muted-foreground">
                  {t(m.role === "user" ? "weekly-insight.ask.you" : "weekly-insight.ask.ai")} · {messageTime(t, i18n.language, m.time)}
                </span>
                {m.role === "user" ? (
                  <div className="max-w-[85%] whitespace-pre-wrap rounded-lg bg-primary/10 px-3 py-2 text-sm">{m.text}</div>
                ) : m.failed ? (
                  <div className="text-sm text-destructive">{aiErrorMessage(t, m.error, "weekly-insight.ask.failed")}</div>
                ) : (
                  <div className="max-w-[85%] rounded-lg bg-muted px-3 py-2 text-sm" data-testid="weekly-insight-ask-answer">
                    <ServerMarkdown text={m.text} />
                  </div>
                )}
                {m.role === "ai" && m.qaId !== undefined && (
                  <div className="flex gap-2 text-xs">
                    <button type="button" className="hover:underline" onClick={() => void copy(m.text)}>
                      {t("weekly-insight.ask.bubble.copy")}
                    </button>
                    <button type="button" className="hover:underline" onClick={() => void save(m.text, "memo")}>
                      {t("weekly-insight.ask.bubble.save-memo")}
                    </button>
                    <button type="button" className="hover:underline" onClick={() => void save(m.text, "todo")}>
                      {t("weekly-insight.ask.bubble.save-todo")}
                    </button>
                  </div>
                )}
              </div>
            </div>
          );
        })}
        {conv.running && (
          <div className="text-sm text-muted-foreground" data-testid="weekly-insight-ask-typing">
            …
          </div>
        )}
        <div ref={end} />
      </div>
      <div className="flex flex-col gap-1 border-t border-border p-3">
        <div className="flex items-end gap-2">
          <textarea
            className="min-h-[40px] flex-1 resize-none rounded border border-border bg-transparent px-2 py-1 text-sm"
            rows={2}
            value={input}
            placeholder={t("weekly-insight.ask.placeholder")}
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={onKey}
            data-testid="weekly-insight-ask-input"
          />
          <button type="button" className={primaryBtn} disabled={!input.trim() || conv.running} onClick={send} data-testid="weekly-insight-ask-send">
            ↑
          </button>
        </div>
        <span className="text-xs text-muted-foreground">{t("weekly-insight.ask.kbd-hint")}</span>
      </div>
    </Dialog>
  );
}

export function SavedDialog({ saved, stats, onClose, onOpen, onUnsave }: { saved: SavedWeek[] | null; stats: InsightStat[]; onClose: () => void; onOpen: (statId: number) => void; onUnsave: (statId: number) => void }) {
  const { t } = useTranslation();
  const rows = useMemo(() => {
    return (saved ?? []).map((s) => {
      const stat = stats.find((x) => x.id === s.statId);
      const r = stat ? statResult(stat) : null;
      const headline = (r?.headline.trim() || r?.headlineFootnote.trim() || s.headline.trim()) ?? "";
      return {
        ...s,
        weekIndex: r?.weekIndex || s.weekIndex,
        rangeStart: r?.rangeStart || s.rangeStart,
        rangeEnd: r?.rangeEnd || s.rangeEnd,
        memoCount: r ? r.memoCount : s.memoCount,
        themeCount: r ? r.themes.length : s.themeCount,
        highlightCount: r ? r.highlights.length : s.highlightCount,
        headline,
      };
    });
  }, [saved, stats]);
  const md = (text: string) => {
    const d = parseTimestamp(text);
    return d ? `${two(d.getMonth() + 1)}.${two(d.getDate())}` : "";
  };
  return (
    <Dialog open onClose={onClose} width={520} closeOnEscape testId="weekly-insight-saved-dialog">
      <div className="flex flex-col gap-1 border-b border-border p-4">
        <h2 className="text-base font-semibold">{t("weekly-insight.saved-dialog.title")}</h2>
        <p className="text-xs text-muted-foreground">{t("weekly-insight.saved-dialog.subtitle")}</p>
      </div>
      <div className="flex flex-col gap-2 overflow-y-auto p-4">
        {saved === null ? (
          <span>…</span>
        ) : rows.length === 0 ? (
          <span className="text-sm text-muted-foreground">{t("weekly-insight.saved-dialog.empty")}</span>
        ) : (
          rows.map((s) => {
            const ago = savedAgo(s.savedAt, Date.now());
            return (
              <div key={s.statId} className="flex flex-col gap-1 rounded-lg border border-border p-3 text-sm" data-testid="weekly-insight-saved-item">
                <span className="text-xs text-muted-foreground">
                  {t("weekly-insight.saved-dialog.week-source", { week: s.weekIndex })} · {md(s.rangeStart)}–{md(s.rangeEnd)}
                </span>
                <span className="text-xs text-muted-foreground">{t("weekly-insight.saved-dialog.saved-at", { when: t(ago.key, { count: ago.count }) })}</span>
                {s.headline && <strong>{s.headline}</strong>}
                <span className="text-xs">{t("weekly-insight.saved-dialog.meta", { memos: s.memoCount, themes: s.themeCount, highlights: s.highlightCount })}</span>
                <div className="flex gap-2">
                  <button type="button" className={btn} onClick={() => onOpen(s.statId)}>
                    {t("weekly-insight.saved-dialog.open")}
                  </button>
                  <button type="button" className={btn} onClick={() => onUnsave(s.statId)}>
                    {t("weekly-insight.saved-dialog.unsave")}
                  </button>
                </div>
              </div>
            );
          })
        )}
      </div>
      <div className="border-t border-border p-3 text-right">
        <button type="button" className={btn} onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </Dialog>
  );
}

export function WeekMemosDialog({ week, count, onClose }: { week: Week; count: number; onClose: () => void }) {
  const { t } = useTranslation();
  const user = useCurrentUser();
  const userId = Number(user?.name?.split("/")[1]);
  const ok = Number.isFinite(userId) && userId > 0;
  const list = useInfiniteMemos({ filter: ok ? weekMemoFilter(userId, week, false) : "", orderBy: "display_time desc", pageSize: 20 }, { enabled: ok });
  const memos = list.data?.pages.flatMap((p) => p.memos) ?? [];
  return (
    <Dialog open onClose={onClose} width={640} height={640} closeOnEscape testId="weekly-insight-week-memos">
      <div className="flex flex-col gap-1 border-b border-border p-4">
        <h2 className="text-base font-semibold">{t("weekly-insight.week-memos.title")}</h2>
        <p className="text-xs text-muted-foreground">
          {t("weekly-insight.week-memos.count", { count })} · {heroRange(week.start, week.end)}
        </p>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-4">
        {list.isLoading ? (
          <span>{t("common.loading")}</span>
        ) : memos.length === 0 ? (
          <span className="text-sm text-muted-foreground">{t("weekly-insight.week-memos.empty")}</span>
        ) : (
          memos.map((m) => <MemoView key={m.name} memo={m} compact editable={false} />)
        )}
        {list.hasNextPage && (
          <button type="button" className={btn} onClick={() => void list.fetchNextPage()}>
            {t("weekly-insight.week-memos.load-more")}
          </button>
        )}
      </div>
      <div className="border-t border-border p-3 text-right">
        <button type="button" className={btn} onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </Dialog>
  );
}

export function LegacyDialog({ stat, onClose }: { stat: InsightStat; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <Dialog open onClose={onClose} width={640} height={560} closeOnEscape testId="weekly-insight-legacy">
      <div className="flex items-center gap-2 border-b border-border p-4">
        <span className="rounded bg-muted px-2 py-0.5 text-xs">{t("weekly-insight.legacy.badge")}</span>
        <span className="text-xs text-muted-foreground">{dotDate(parseTimestamp(stat.startDate) ?? new Date(0))}</span>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-4">
        <ServerMarkdown text={legacyText(stat)} />
      </div>
      <div className="border-t border-border p-3 text-right">
        <button type="button" className={btn} onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </Dialog>
  );
}

