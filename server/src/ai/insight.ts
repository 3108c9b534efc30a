// The insight overview the statistics page reads, made from the user's own tags alone: per tag the uses
// of the last 14 days, of the 14 before, in all, and the last use; and the tags by use, most first.
import type { Db } from "../db.js";

export interface TagUse {
  tag: string;
  /** When the memo holding the tag was written (Unix seconds). */
  time: number;
}

export function insightOverview(uses: readonly TagUse[], nowSec: number) {
  const fortnight = 14 * 86_400;
  const trends = new Map<string, { tag: string; recent: number; previous: number; total: number; lastUsedTs: number }>();
  for (const u of uses) {
    const t = trends.get(u.tag) ?? { tag: u.tag, recent: 0, previous: 0, total: 0, lastUsedTs: 0 };
    t.total++;
    const age = nowSec - u.time;
    if (age >= 0 && age < fortnight) t.recent++;
    else if (age >= fortnight && age < 2 * fortnight) t.previous++;
    t.lastUsedTs = Math.max(t.lastUsedTs, u.time);
    trends.set(u.tag, t);
  }
  const tagTrends = [...trends.values()].sort((a, b) => b.total - a.total || (a.tag < b.tag ? -1 : 1));
  return { tagTrends, tagDistribution: tagTrends.map((t) => ({ tag: t.tag, count: t.total })) };
}

export function overviewOf(db: Db, userId: number, nowSec = Math.floor(Date.now() / 1000)) {
  const uses = db
    .prepare(
      `SELECT t.tag AS tag, m.display_time AS time FROM memo_tag t JOIN memo m ON m.id = t.memo_id
       WHERE m.creator_id = ? AND m.state = 'NORMAL' AND m.parent_uid IS NULL`,
    )
    .all(userId) as TagUse[];
  return insightOverview(uses, nowSec);
}
