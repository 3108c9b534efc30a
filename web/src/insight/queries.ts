// The insight page's reads under the "weekly-insight" key family, each with its freshness.
import { useInfiniteQuery, useQuery } from "@tanstack/react-query";
import { aiClient } from "../ai/client";
import { parseSnapshot, pinsOf, statsOf, type InsightStat } from "./model";
import { weekKey, weekRange, type Week } from "./week";

export const insightKeys = {
  all: ["weekly-insight"] as const,
  latest: ["weekly-insight", "latest"] as const,
  stats: (kind: string) => ["weekly-insight", "stats", kind] as const,
  snapshot: (key: string) => ["weekly-insight", "snapshot", key] as const,
  rangeStats: (start: string, end: string) => ["weekly-insight", "range-stats", start, end] as const,
  saved: ["weekly-insight", "saved"] as const,
  pins: ["weekly-insight", "pins"] as const,
  qa: (statId: number | undefined, highlight: string) => ["weekly-insight", "qa", statId ?? null, highlight] as const,
  archiveSummary: (scope: string) => ["weekly-insight", "archive-summary", scope] as const,
};

const PAGE = 20;
const KIND = "weekly-insight";

export function useLatestStat() {
  return useQuery({
    queryKey: insightKeys.latest,
    queryFn: async () => statsOf(await aiClient.getWeeklyInsightStats({ limit: 1, offset: 0, kind: KIND }))[0] ?? null,
    staleTime: 5 * 60_000,
  });
}

export function useStatPages() {
  return useInfiniteQuery({
    queryKey: insightKeys.stats(KIND),
    queryFn: async ({ pageParam }: { pageParam: number }) => statsOf(await aiClient.getWeeklyInsightStats({ limit: PAGE, offset: pageParam, kind: KIND })),
    initialPageParam: 0,
    getNextPageParam: (last: InsightStat[], pages: InsightStat[][]) => (last.length === PAGE ? PAGE * pages.length : undefined),
  });
}

export function useSnapshot(week: Week) {
  return useQuery({
    queryKey: insightKeys.snapshot(weekKey(week.start)),
    queryFn: async () => parseSnapshot(await aiClient.getWeeklyInsightSnapshot(weekRange(week))),
    staleTime: 60_000,
    retry: false,
  });
}

export function rangeStatsQuery(week: Week) {
  const r = weekRange(week);
  return {
    queryKey: insightKeys.rangeStats(r.weekStart, r.weekEnd),
    queryFn: async () => {
      const o = await aiClient.getWeeklyInsightRangeStats(r);
      return { memoCount: Number(o.memoCount) || 0, themeCount: Number(o.themeCount) || 0 };
    },
    staleTime: 60_000,
  };
}

export function useRangeStats(week: Week | null, enabled = true) {
  const fallback = { start: new Date(0), end: new Date(0) };
  return useQuery({ ...rangeStatsQuery(week ?? fallback), enabled: enabled && week !== null });
}

export interface SavedWeek {
  statId: number;
  savedAt: number;
  headline: string;
  weekIndex: number;
  rangeStart: string;
  rangeEnd: string;
  memoCount: number;
  themeCount: number;
  highlightCount: number;
}

export function useSaved() {
  return useQuery({
    queryKey: insightKeys.saved,
    queryFn: async (): Promise<SavedWeek[]> => {
      const list = await aiClient.listSavedInsights();
      return (Array.isArray(list) ? list : []).map((x) => {
        const o = x as Record<string, unknown>;
        return {
          statId: Number(o.statId) || 0,
          savedAt: Number(o.savedAt) || 0,
          headline: typeof o.headline === "string" ? o.headline : "",
          weekIndex: Number(o.weekIndex) || 0,
          rangeStart: String(o.rangeStart ?? ""),
          rangeEnd: String(o.rangeEnd ?? ""),
          memoCount: Number(o.memoCount) || 0,
          themeCount: Number(o.themeCount) || 0,
          highlightCount: Number(o.highlightCount) || 0,
        };
      });
    },
    staleTime: 30_000,
  });
}

export function usePins() {
  return useQuery({ queryKey: insightKeys.pins, queryFn: async () => pinsOf(await aiClient.listWeeklyInsightPins()), staleTime: 60_000 });
}

export function useArchiveSummary(scope: string, enabled: boolean) {
  return useQuery({
    queryKey: insightKeys.archiveSummary(scope),
    queryFn: () => aiClient.getWeeklyInsightArchiveSummary({ scope }),
    staleTime: 5 * 60_000,
    enabled,
    retry: (count: number, e: Error) => count < 1 && e.name !== "FeatureDisabledError",
  });
}
