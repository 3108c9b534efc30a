// The daily random review: which memo comes next for a session and a filter, what was answered today, the
// streak by the user's local dates, and the last 7 days of answers.
import type { Db } from "./db.js";
import { randomId } from "./util.js";

export class ReviewError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly code: string,
  ) {
    super(message);
  }
}

const bad = (message: string) => new ReviewError(400, message, "invalid_argument");
const SCOPES = new Set(["all", "include", "exclude", "untagged"]);
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const MAX_TAGS = 50;
const SESSIONS_PER_USER = 20;

export interface NextAnswer {
  sessionId: string;
  memo: { name: string; content: string; snippet: string; createdTs: number } | null;
  exhausted: boolean;
  remainingEstimate: number;
  todayReviewCount: number;
}

function seconds(q: URLSearchParams, key: string): number | undefined {
  const v = q.get(key);
  if (v === null || v === "") return undefined;
  if (!/^-?\d{1,12}$/.test(v)) throw bad(`${key} must be whole seconds`);
  return Number(v);
}

/** The day number of a "YYYY-MM-DD" calendar date, or an error. */
function dayOf(date: unknown): number {
  const m = typeof date === "string" ? DATE.exec(date) : null;
  if (!m) throw bad("localDate must be YYYY-MM-DD");
  const ms = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  const d = new Date(ms);
  if (d.getUTCFullYear() !== Number(m[1]) || d.getUTCMonth() !== Number(m[2]) - 1 || d.getUTCDate() !== Number(m[3])) throw bad("localDate is not a date");
  return ms / 86_400_000;
}

export class RandomReview {
  /** Session id → the user and the memos already served in it; in memory, a few per user. */
  private sessions = new Map<string, { userId: number; served: Set<string> }>();
  /** Failures tests queued for a route ("GET /next", "POST /feedback", ...), answered before the route runs. */
  private failures = new Map<string, { status: number; message: string }[]>();

  failNext(route: string, status: number, message = "scripted failure"): void {
    const queue = this.failures.get(route) ?? [];
    queue.push({ status, message });
    this.failures.set(route, queue);
  }

  /** Forgets every answer, as if nothing was ever reviewed. */
  forgetAnswers(): void {
    this.db.prepare("DELETE FROM review_feedback").run();
  }

  /** Throws the next failure queued for the route, if any. */
  takeFailure(route: string): void {
    const f = this.failures.get(route)?.shift();
    if (f) throw new ReviewError(f.status, f.message, "unavailable");
  }

  constructor(
    private db: Db,
    private random: () => number = Math.random,
  ) {}

  /** Start of today as the client counts it, else of the current UTC day. */
  private today(q: URLSearchParams, nowSec: number): number {
    return seconds(q, "todayStartTs") ?? nowSec - (nowSec % 86_400);
  }

  private todayCount(userId: number, todayStart: number): number {
    const row = this.db
      .prepare("SELECT count(DISTINCT memo_uid) AS n FROM review_feedback WHERE user_id = ? AND review_ts >= ?")
      .get(userId, todayStart) as { n: number };
    return row.n;
  }

  private session(userId: number, id: string | null): { id: string; served: Set<string> } {
    const known = id ? this.sessions.get(id) : undefined;
    if (id && known && known.userId === userId) return { id, served: known.served };
    const fresh = { userId, served: new Set<string>() };
    const newId = randomId();
    this.sessions.set(newId, fresh);
    const mine = [...this.sessions].filter(([, s]) => s.userId === userId);
    if (mine.length > SESSIONS_PER_USER) this.sessions.delete(mine[0]![0]);
    return { id: newId, served: fresh.served };
  }

  next(userId: number, q: URLSearchParams, nowSec: number): NextAnswer {
    const scope = (q.get("scope") ?? "all").trim().toLowerCase() || "all";
    if (!SCOPES.has(scope)) throw bad("unknown scope");
    const tags = q.getAll("tag").map((t) => t.trim()).filter((t) => t !== "");
    if (tags.length > MAX_TAGS) throw bad("too many tags");
    const startTs = seconds(q, "startTs");
    const endTs = seconds(q, "endTs");
    const excludeSeen = q.get("excludeSeen") === "true";
    const todayStart = this.today(q, nowSec);
    const session = this.session(userId, q.get("sessionId"));

    const where = ["m.creator_id = ?", "m.state = 'NORMAL'", "m.parent_uid IS NULL"];
    const args: unknown[] = [userId];
    if (startTs !== undefined) {
      where.push("m.create_time >= ?");
      args.push(startTs);
    }
    if (endTs !== undefined) {
      where.push("m.create_time < ?");
      args.push(endTs);
    }
    const marks = tags.map(() => "?").join(", ");
    if (scope === "include" && tags.length > 0) {
      where.push(`EXISTS (SELECT 1 FROM memo_tag t WHERE t.memo_id = m.id AND t.tag IN (${marks}))`);
      args.push(...tags);
    } else if (scope === "exclude" && tags.length > 0) {
      where.push(`NOT EXISTS (SELECT 1 FROM memo_tag t WHERE t.memo_id = m.id AND t.tag IN (${marks}))`);
      args.push(...tags);
    } else if (scope === "untagged") {
      where.push("NOT EXISTS (SELECT 1 FROM memo_tag t WHERE t.memo_id = m.id)");
    }
    // Nothing answered today comes back, nor (when asked) anything ever answered.
    where.push(`m.uid NOT IN (SELECT memo_uid FROM review_feedback WHERE user_id = ?${excludeSeen ? "" : " AND review_ts >= ?"})`);
    args.push(userId);
    if (!excludeSeen) args.push(todayStart);
    const rows = this.db
      .prepare(`SELECT m.uid, m.content, m.snippet, m.create_time FROM memo m WHERE ${where.join(" AND ")} ORDER BY m.id`)
      .all(...args) as { uid: string; content: string; snippet: string; create_time: number }[];
    const open = rows.filter((r) => !session.served.has(r.uid));
    const todayReviewCount = this.todayCount(userId, todayStart);
    if (open.length === 0) return { sessionId: session.id, memo: null, exhausted: true, remainingEstimate: 0, todayReviewCount };
    const pick = open[Math.floor(this.random() * open.length)]!;
    session.served.add(pick.uid);
    return {
      sessionId: session.id,
      memo: { name: `memos/${pick.uid}`, content: pick.content, snippet: pick.snippet, createdTs: pick.create_time },
      exhausted: false,
      remainingEstimate: open.length - 1,
      todayReviewCount,
    };
  }

  feedback(userId: number, body: unknown, nowSec: number): void {
    const { memoName, feedback } = (body ?? {}) as { memoName?: unknown; feedback?: unknown };
    if (typeof feedback !== "string" || !/^[a-z_]{1,32}$/.test(feedback)) throw bad("feedback must be a short word");
    const uid = typeof memoName === "string" && memoName.startsWith("memos/") ? memoName.slice("memos/".length) : "";
    const owned = uid ? this.db.prepare("SELECT 1 FROM memo WHERE uid = ? AND creator_id = ?").get(uid, userId) : undefined;
    if (!owned) throw new ReviewError(404, "memo not found", "not_found");
    this.db.prepare("INSERT INTO review_feedback (user_id, memo_uid, feedback, review_ts) VALUES (?, ?, ?, ?)").run(userId, uid, feedback, nowSec);
  }

  stats(userId: number, q: URLSearchParams, nowSec: number): { todayReviewCount: number } {
    return { todayReviewCount: this.todayCount(userId, this.today(q, nowSec)) };
  }

  streak(userId: number): { streakCount: number; lastDate: string } {
    const row = this.db.prepare("SELECT streak_count, last_date FROM review_streak WHERE user_id = ?").get(userId) as
      | { streak_count: number; last_date: string }
      | undefined;
    return row ? { streakCount: row.streak_count, lastDate: row.last_date } : { streakCount: 0, lastDate: "" };
  }

  /** Marks a local date: the same day again changes nothing, the next day adds one, a gap starts over. */
  mark(userId: number, body: unknown): { streakCount: number; lastDate: string } {
    const date = (body ?? {}) as { localDate?: unknown };
    const day = dayOf(date.localDate);
    const current = this.streak(userId);
    if (current.lastDate === date.localDate) return current;
    const last = current.lastDate ? dayOf(current.lastDate) : null;
    if (last !== null && day < last) return current;
    const count = last !== null && day - last === 1 ? current.streakCount + 1 : 1;
    this.db
      .prepare("INSERT INTO review_streak (user_id, streak_count, last_date) VALUES (?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET streak_count = excluded.streak_count, last_date = excluded.last_date")
      .run(userId, count, date.localDate);
    return { streakCount: count, lastDate: date.localDate as string };
  }

  /** Answers of the last 7 days (today included), newest first, each memo once at its latest answer. */
  history(userId: number, q: URLSearchParams, nowSec: number): { items: { name: string; reviewTs: number }[] } {
    const from = this.today(q, nowSec) - 6 * 86_400;
    const rows = this.db
      .prepare("SELECT memo_uid, max(review_ts) AS ts FROM review_feedback WHERE user_id = ? AND review_ts >= ? GROUP BY memo_uid ORDER BY ts DESC, memo_uid")
      .all(userId, from) as { memo_uid: string; ts: number }[];
    return { items: rows.map((r) => ({ name: `memos/${r.memo_uid}`, reviewTs: r.ts })) };
  }
}
