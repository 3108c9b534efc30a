// The daily review's server calls, and the first card fetched ahead while the pointer nears the page.
import { API_BASE_URL, fetchWithAuth } from "../../api";
import { dayStartTs } from "./cache";
import { filterKey, type ReviewFilter } from "./prefs";

const BASE = "/api/v1/random-review";

export interface ReviewMemo {
  name: string;
  content: string;
  snippet: string;
  createdTs: number;
}

export interface NextAnswer {
  sessionId: string;
  memo: ReviewMemo | null;
  exhausted: boolean;
  remainingEstimate: number;
  todayReviewCount: number | undefined;
}

export interface Streak {
  streakCount: number;
  lastDate: string;
}

export interface HistoryItem {
  name: string;
  reviewTs: number;
}

export interface NextQuery {
  sessionId?: string;
  scope?: string;
  tags?: readonly string[];
  startTs?: number;
  endTs?: number;
  excludeSeen?: boolean;
  todayStartTs?: number;
}

export interface RandomReviewClient {
  next(q: NextQuery): Promise<NextAnswer>;
  feedback(memoName: string, feedback: "keep"): Promise<void>;
  stats(q: { sessionId?: string; todayStartTs?: number }): Promise<{ todayReviewCount: number | undefined }>;
  streak(): Promise<Streak>;
  markStreak(localDate: string): Promise<Streak>;
  history(todayStartTs: number): Promise<HistoryItem[]>;
}

async function call(path: string, init: RequestInit = {}): Promise<Record<string, unknown>> {
  const headers = new Headers(init.headers);
  headers.set("Content-Type", "application/json");
  const res = await fetchWithAuth(`${API_BASE_URL}${BASE}${path}`, { ...init, headers });
  const text = await res.text().catch(() => "");
  let json: unknown = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = null;
  }
  const obj = json && typeof json === "object" && !Array.isArray(json) ? (json as Record<string, unknown>) : {};
  if (!res.ok) throw new Error(typeof obj.message === "string" && obj.message !== "" ? obj.message : `HTTP ${res.status}`);
  return obj;
}

const str = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v)) ? Number(v) : undefined);

function memoOf(v: unknown): ReviewMemo | null {
  if (!v || typeof v !== "object") return null;
  const m = v as Record<string, unknown>;
  if (typeof m.name !== "string" || m.name === "") return null;
  return { name: m.name, content: str(m.content), snippet: str(m.snippet), createdTs: num(m.createdTs) ?? 0 };
}

export function nextAnswerOf(o: Record<string, unknown>): NextAnswer {
  return {
    sessionId: str(o.sessionId),
    memo: memoOf(o.memo),
    exhausted: o.exhausted === true,
    remainingEstimate: num(o.remainingEstimate) ?? 0,
    todayReviewCount: num(o.todayReviewCount),
  };
}

const streakOf = (o: Record<string, unknown>): Streak => ({ streakCount: num(o.streakCount) ?? 0, lastDate: str(o.lastDate) });

function query(entries: [string, string | number | boolean | undefined][]): string {
  const p = new URLSearchParams();
  for (const [k, v] of entries) if (v !== undefined && v !== "") p.append(k, String(v));
  const s = p.toString();
  return s ? `?${s}` : "";
}

export const randomReviewClient: RandomReviewClient = {
  async next(q) {
    const entries: [string, string | number | boolean | undefined][] = [
      ["sessionId", q.sessionId],
      ["scope", q.scope],
      ...(q.tags ?? []).map((t): [string, string] => ["tag", t]),
      ["startTs", q.startTs],
      ["endTs", q.endTs],
      ["excludeSeen", q.excludeSeen],
      ["todayStartTs", q.todayStartTs],
    ];
    return nextAnswerOf(await call(`/next${query(entries)}`));
  },
  async feedback(memoName, feedback) {
    await call("/feedback", { method: "POST", body: JSON.stringify({ memoName, feedback }) });
  },
  async stats(q) {
    const o = await call(`/stats${query([["sessionId", q.sessionId], ["todayStartTs", q.todayStartTs]])}`);
    return { todayReviewCount: num(o.todayReviewCount) };
  },
  async streak() {
    return streakOf(await call("/streak"));
  },
  async markStreak(localDate) {
    return streakOf(await call("/streak/mark", { method: "POST", body: JSON.stringify({ localDate }) }));
  },
  async history(todayStartTs) {
    const o = await call(`/history${query([["todayStartTs", todayStartTs]])}`);
    const items = Array.isArray(o.items) ? o.items : [];
    return items.flatMap((v): HistoryItem[] => {
      const i = v && typeof v === "object" ? (v as Record<string, unknown>) : {};
      return typeof i.name === "string" && i.name !== "" ? [{ name: i.name, reviewTs: num(i.reviewTs) ?? 0 }] : [];
    });
  },
};

/** The next request for a filter: scope always, tags only for a tag scope with tags, the range as a start. */
export function nextQueryFor(filter: ReviewFilter, now: Date, sessionId: string | undefined): NextQuery {
  const q: NextQuery = { scope: filter.scope, todayStartTs: dayStartTs(now) };
  if ((filter.scope === "include" || filter.scope === "exclude") && filter.tags.length > 0) q.tags = filter.tags;
  if (filter.rangeDays !== 0) q.startTs = Math.floor(now.getTime() / 1000) - filter.rangeDays * 86_400;
  if (sessionId) q.sessionId = sessionId;
  return q;
}

const PREFETCH_FRESH_MS = 15_000;
let prefetched: { key: string; at: number; answer: Promise<NextAnswer> } | null = null;

/** Starts the first card of a filter unless one for the same filter started less than 15 s ago. */
export function prefetchReviewCard(filter: ReviewFilter, client: RandomReviewClient = randomReviewClient, now = new Date()): void {
  const key = filterKey(filter);
  if (prefetched && prefetched.key === key && now.getTime() - prefetched.at < PREFETCH_FRESH_MS) return;
  const answer = client.next(nextQueryFor(filter, now, undefined));
  answer.catch(() => {});
  prefetched = { key, at: now.getTime(), answer };
}

/** Hands the prefetched first card over once, when it was asked for the same filter. */
export function takePrefetchedReviewCard(filter: ReviewFilter): Promise<NextAnswer> | null {
  if (!prefetched || prefetched.key !== filterKey(filter)) return null;
  const { answer } = prefetched;
  prefetched = null;
  return answer;
}
