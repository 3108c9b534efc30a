// List rules without a DOM: the list query, client order, timeline rows, masonry columns and row
// height estimates.

import type { Memo } from "@quorvale/proto";
import { State } from "@quorvale/proto";

export type SortField = "createTime" | "updateTime";

export interface ListOrder {
  sortField: SortField;
  ascending: boolean;
  pinnedFirst: boolean;
}

/** The server order: the sort field's column and direction, behind "pinned desc" when pinned come first. */
export function serverOrderBy(o: ListOrder): string {
  const column = o.sortField === "updateTime" ? "update_time" : "create_time";
  return `${o.pinnedFirst ? "pinned desc, " : ""}${column} ${o.ascending ? "asc" : "desc"}`;
}

const seconds = (ts: { seconds: bigint } | undefined) => (ts ? Number(ts.seconds) : 0);
export const timeOf = (m: Memo, field: SortField) => seconds(field === "updateTime" ? m.updateTime : m.createTime);

/** Keeps memos of the list's state, pinned first when asked, then by the sort field in whole seconds. */
export function clientOrder(memos: Memo[], o: ListOrder, state: State = State.NORMAL): Memo[] {
  return memos
    .filter((m) => m.state === state)
    .map((m, i) => ({ m, i }))
    .sort((a, b) => {
      if (o.pinnedFirst && a.m.pinned !== b.m.pinned) return a.m.pinned ? -1 : 1;
      const d = timeOf(a.m, o.sortField) - timeOf(b.m, o.sortField);
      if (d !== 0) return o.ascending ? d : -d;
      return a.i - b.i;
    })
    .map((x) => x.m);
}

export type ListRow = { kind: "header"; key: string; label: string; group: string } | { kind: "memo"; key: string; memo: Memo };

export interface TimelineLabels {
  pinned: string;
  today: string;
  yesterday: string;
  recent7: string;
  none: string;
  day: (d: Date) => string;
  month: (d: Date) => string;
  year: (d: Date) => string;
}

const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
const dayDiff = (a: Date, b: Date) => Math.round((startOfDay(a).getTime() - startOfDay(b).getTime()) / 86_400_000);

/** Rows with a header before the first memo of each group; a group seen again later gets no second header. */
export function timelineRows(memos: Memo[], o: ListOrder & { pane?: boolean }, labels: TimelineLabels, now: Date = new Date()): ListRow[] {
  const rows: ListRow[] = [];
  const seen = new Set<string>();
  for (const memo of memos) {
    let group: string;
    let label: string;
    const t = timeOf(memo, o.sortField);
    if (o.pinnedFirst && memo.pinned) {
      group = "pinned";
      label = labels.pinned;
    } else if (!t) {
      group = "none";
      label = labels.none;
    } else {
      const d = new Date(t * 1000);
      const diff = dayDiff(now, d);
      if (diff === 0) [group, label] = ["today", labels.today];
      else if (diff === 1) [group, label] = ["yesterday", labels.yesterday];
      else if (!o.pane) [group, label] = [`day:${startOfDay(d).getTime()}`, labels.day(d)];
      else if (diff >= 2 && diff <= 6) [group, label] = ["recent7", labels.recent7];
      else if (d.getFullYear() === now.getFullYear()) [group, label] = [`month:${d.getMonth()}`, labels.month(d)];
      else [group, label] = [`year:${d.getFullYear()}`, labels.year(d)];
    }
    if (!seen.has(group)) {
      seen.add(group);
      rows.push({ kind: "header", key: `header:${group}`, label, group });
    }
    rows.push({ kind: "memo", key: memo.name, memo });
  }
  return rows;
}

/** Columns of the masonry view: 1 in list mode, else width / column width, rounded up from a ratio of 1.2. */
export function masonryColumns(width: number, phone: boolean, masonry: boolean): number {
  if (!masonry) return 1;
  const ratio = width / (phone ? 280 : 512);
  return ratio >= 1.2 ? Math.ceil(ratio) : 1;
}

/** Height guess before a row is measured. */
export function estimateRowHeight(row: ListRow): number {
  if (row.kind === "header") return 32;
  const m = row.memo;
  if (m.attachments.length > 0) return 420;
  const n = m.content.length;
  if (n < 80) return 110;
  if (n < 300) return 180;
  if (n < 800) return 300;
  return 460;
}

/** Whether the list should ask for the next page: the last rendered row is within 5 of the end. */
export function shouldLoadMore(lastRenderedIndex: number, rowCount: number, hasNext: boolean, loading: boolean): boolean {
  return hasNext && !loading && rowCount > 0 && lastRenderedIndex >= rowCount - 1 - 5;
}

/** Pull-to-refresh indicator height and whether releasing there refreshes. */
export function pullIndicator(distance: number): { height: number; refresh: boolean } {
  const height = Math.min(0.4 * Math.max(0, distance), 84);
  return { height, refresh: height >= 70 };
}

/**
 * Tags for the search panel, most used first (then by name): every tag path and each of its prefixes,
 * counted with the memos carrying that tag or one below it.
 */
export function rankedTags(tagCount: Record<string, number>): Array<{ tag: string; count: number }> {
  const branch = new Map<string, number>();
  for (const [tag, n] of Object.entries(tagCount)) {
    if (!tag || !(n > 0)) continue;
    const parts = tag.split("/");
    for (let i = 1; i <= parts.length; i++) {
      const prefix = parts.slice(0, i).join("/");
      if (prefix) branch.set(prefix, (branch.get(prefix) ?? 0) + n);
    }
  }
  return [...branch].map(([tag, count]) => ({ tag, count })).sort((a, b) => b.count - a.count || (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0));
}

/** Tag counts of loaded memos, for when the user's statistics are not known. */
export function tagCountOf(memos: Memo[]): Record<string, number> {
  const out: Record<string, number> = {};
  for (const m of memos) for (const tag of new Set(m.tags)) out[tag] = (out[tag] ?? 0) + 1;
  return out;
}
