// The archive's list: with no filter and no search, the eight weeks before the current one (each its stat or
// a pending week), then the other loaded stats; with a filter or a search, only the stats that pass.
import { parseResult, statWeekKey, type InsightStat } from "./model";
import { parseTimestamp, shiftWeek, weekKey, type Week } from "./week";

export type ArchiveFilter = "all" | "month" | "quarter" | "saved";

export type ArchiveEntry = { kind: "stat"; stat: InsightStat } | { kind: "pending"; week: Week };

function searchable(stat: InsightStat, text: string): boolean {
  const needle = text.toLowerCase();
  const r = parseResult(stat.resultJson);
  if (r) {
    if (r.headline.toLowerCase().includes(needle)) return true;
    if (r.themes.some((t) => t.name.toLowerCase().includes(needle) || t.tags.some((g) => g.toLowerCase().includes(needle)))) return true;
  }
  try {
    const c = (JSON.parse(stat.resultJson) as { content?: unknown }).content;
    return typeof c === "string" && c.toLowerCase().includes(needle);
  } catch {
    return false;
  }
}

function passes(stat: InsightStat, filter: ArchiveFilter, now: Date): boolean {
  if (filter === "all") return true;
  if (filter === "saved") return stat.starred;
  const start = parseTimestamp(stat.startDate);
  if (!start) return false;
  const from = filter === "month" ? new Date(now.getFullYear(), now.getMonth(), 1) : new Date(now.getFullYear(), Math.floor(now.getMonth() / 3) * 3, 1);
  return start.getTime() >= from.getTime();
}

export function archiveEntries(stats: readonly InsightStat[], filter: ArchiveFilter, search: string, now: Date): ArchiveEntry[] {
  const text = search.trim();
  if (filter !== "all" || text) {
    return stats.filter((s) => passes(s, filter, now) && (!text || searchable(s, text))).map((stat) => ({ kind: "stat", stat }));
  }
  const out: ArchiveEntry[] = [];
  const used = new Set<number>();
  for (let n = 1; n <= 8; n++) {
    const week = shiftWeek(now, -n);
    const key = weekKey(week.start);
    const stat = stats.find((s) => statWeekKey(s) === key);
    if (stat) {
      used.add(stat.id);
      out.push({ kind: "stat", stat });
    } else out.push({ kind: "pending", week });
  }
  for (const stat of stats) if (!used.has(stat.id)) out.push({ kind: "stat", stat });
  return out;
}

/** Quarter (1 to 4) and year of a date. */
export const quarterOf = (d: Date) => ({ quarter: Math.floor(d.getMonth() / 3) + 1, year: d.getFullYear() });
