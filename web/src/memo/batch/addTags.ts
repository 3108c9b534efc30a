// The add-tags batch: the dialog's rows from the statistics and the search text, and one memo's new text.
import { insertTagsAtHead, normalizeTag } from "../../format";

export interface TagRow {
  tag: string;
  count: number;
  /** Offered as a new tag (no known tag matches the search). */
  create?: boolean;
}

/**
 * Every known tag with its count, the tags' branches counted too (a memo tagged "a/b" counts for "a");
 * a branch's count wins over its exact count. Filtered by the normalised search, most used first.
 */
export function tagRows(exactCounts: Record<string, number>, search: string, branchCounts?: Record<string, number>): TagRow[] {
  const branches = branchCounts ?? branchCountsOf(exactCounts);
  const counts = new Map<string, number>(Object.entries(exactCounts));
  for (const [tag, n] of Object.entries(branches)) counts.set(tag, n);
  const query = normalizeTag(search);
  const lower = query.toLowerCase();
  const rows = [...counts]
    .filter(([tag]) => tag.toLowerCase().includes(lower))
    .sort(([a, x], [b, y]) => y - x || (a < b ? -1 : a > b ? 1 : 0))
    .map(([tag, count]) => ({ tag, count }));
  const exact = [...counts.keys()].some((tag) => tag.toLowerCase() === lower);
  return query && !exact ? [{ tag: query, count: 0, create: true }, ...rows] : rows;
}

/** The count of each branch of the tags ("a" and "a/b" of "a/b/c"), summed over the tags under it. */
export function branchCountsOf(exactCounts: Record<string, number>): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [tag, n] of Object.entries(exactCounts)) {
    const parts = tag.split("/");
    for (let i = 1; i <= parts.length; i++) {
      const branch = parts.slice(0, i).join("/");
      out[branch] = (out[branch] ?? 0) + n;
    }
  }
  return out;
}

/** The memo's text with the tags at its head, or null when every tag is there already. */
export function textWithTags(content: string, tags: readonly string[]): string | null {
  const next = insertTagsAtHead(content, tags);
  return next === content ? null : next;
}
