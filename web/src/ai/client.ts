// The AI service's client: plain JSON calls under "/api/v1/ai" with the bearer token, the rate-limit
// information of the last answer, and the error model of ./errors for every failure.
import { API_BASE_URL, fetchWithAuth } from "../api";
import { AINetworkError, AIRequestError, errorOfAnswer } from "./errors";

const AI_BASE = "/api/v1/ai";

export interface RateLimitInfo {
  limit: number;
  remaining: number;
  /** Seconds since the epoch. */
  reset: number;
  /** Seconds. */
  retryAfter?: number;
}

let rateLimit: RateLimitInfo | null = null;

function intHeader(headers: Headers, name: string): number | null {
  const v = headers.get(name);
  if (v === null || !/^\s*-?\d+\s*$/.test(v)) return null;
  return Number.parseInt(v, 10);
}

/** The rate-limit information of an answer; none unless limit, remaining and reset are all there. */
export function rateLimitOf(headers: Headers): RateLimitInfo | null {
  const limit = intHeader(headers, "X-RateLimit-Limit");
  const remaining = intHeader(headers, "X-RateLimit-Remaining");
  const reset = intHeader(headers, "X-RateLimit-Reset");
  if (limit === null || remaining === null || reset === null) return null;
  const retryAfter = intHeader(headers, "Retry-After");
  return retryAfter === null ? { limit, remaining, reset } : { limit, remaining, reset, retryAfter };
}

async function send(path: string, init: RequestInit = {}): Promise<Response> {
  const headers = new Headers(init.headers);
  if (!(init.body instanceof FormData)) headers.set("Content-Type", "application/json");
  let res: Response;
  try {
    res = await fetchWithAuth(`${API_BASE_URL}${AI_BASE}${path}`, { ...init, headers });
  } catch (e) {
    if (e instanceof DOMException && e.name === "AbortError") throw e;
    throw new AINetworkError(e instanceof Error ? e.message : String(e));
  }
  rateLimit = rateLimitOf(res.headers);
  return res;
}

/** The JSON of a 2xx answer; anything else raised as the error it stands for. */
async function jsonOf<T>(res: Response): Promise<T> {
  if (!res.ok) {
    const body: unknown = await res.json().catch(() => null);
    throw errorOfAnswer(res.status, body, res.statusText);
  }
  return (await res.json()) as T;
}

function request<T>(method: string, path: string, body?: unknown): Promise<T> {
  return send(path, { method, body: body === undefined ? undefined : JSON.stringify(body) }).then((r) => jsonOf<T>(r));
}

function query(params: Record<string, string | number | undefined>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v !== undefined) q.set(k, String(v));
  const s = q.toString();
  return s ? `?${s}` : "";
}

/** A read that answers 204 while there is nothing yet. */
async function optional<T>(path: string): Promise<T | null> {
  const res = await send(path, { method: "GET" });
  if (res.status === 204) return null;
  return jsonOf<T>(res);
}

export interface TagRecommendation {
  tags: string[];
  existingTags: string[];
  newTags: string[];
  [k: string]: unknown;
}

export interface WeekRange {
  weekStart: string;
  weekEnd: string;
}

type Json = Record<string, unknown>;

const list = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

export const aiClient = {
  /** The text the server reads in a picture (base64 of its bytes). */
  async recognizeImage(image: string, mimeType: string): Promise<{ text: string }> {
    const r = await request<Json>("POST", "/ocr", { image, mimeType });
    return { ...r, text: typeof r.text === "string" ? r.text : "" };
  },
  async recommendTags(content: string): Promise<TagRecommendation> {
    const r = await request<Json>("POST", "/tags/recommend", { content });
    return { ...r, tags: list(r.tags), existingTags: list(r.existingTags), newTags: list(r.newTags) };
  },
  /** The text tidied by the model; an empty answer counts as "ai_empty". */
  async polishText(text: string, signal?: AbortSignal): Promise<string> {
    const r = await jsonOf<Json>(await send("/text/polish", { method: "POST", body: JSON.stringify({ text }), signal }));
    const out = typeof r.text === "string" ? r.text : "";
    if (out.trim() === "") throw new AIRequestError("ai_empty", "empty polish", 200);
    return out;
  },
  /** A question about one of the user's memos, asked on its review card. */
  async reviewReflection(memoUid: string): Promise<string> {
    const r = await request<Json>("POST", "/review-reflection", { memoUid });
    const question = typeof r.question === "string" ? r.question.trim() : "";
    if (question === "") throw new AIRequestError("ai_empty", "empty question", 200);
    return question;
  },
  testConnection: (settings: unknown) => request<Json>("POST", "/test-connection", settings),
  getSettings: () => request<Json>("GET", "/settings"),
  saveSettings: (settings: unknown) => request<Json>("PATCH", "/settings", settings),
  getInsightsOverview: () => request<Json>("GET", "/insight/overview"),
  getWeeklyInsightSnapshot: (r: WeekRange) => optional<Json>(`/weekly-insight/snapshot${query({ weekStart: r.weekStart, weekEnd: r.weekEnd })}`),
  getWeeklyInsightRangeStats: (r: WeekRange) => request<Json>("GET", `/weekly-insight/range-stats${query({ weekStart: r.weekStart, weekEnd: r.weekEnd })}`),
  generateWeeklyInsight: (req: unknown) => request<Json>("POST", "/weekly-insight/generate", req),
  async getWeeklyInsightArchiveSummary(o: { scope: string; force?: boolean }): Promise<{ narrative: string; cached: unknown; generatedAt: unknown } | null> {
    const r = await optional<Json>(`/weekly-insight/archive-summary${query({ scope: o.scope, force: o.force ? "true" : undefined })}`);
    if (!r || r.narrative === undefined || r.narrative === null) return null;
    return { narrative: String(r.narrative), cached: r.cached, generatedAt: r.generatedAt };
  },
  getWeeklyInsightStats: (o: { limit?: number; offset?: number; kind?: string } = {}) =>
    request<Json>("GET", `/weekly-insight/stats${query({ limit: o.limit ?? 20, offset: o.offset ?? 0, kind: o.kind === "all" ? undefined : o.kind })}`),
  listWeeklyInsightPins: () => request<unknown>("GET", "/weekly-insight/pins"),
  pinWeeklyInsightActionAsGoal: (req: unknown) => request<Json>("POST", "/weekly-insight/actions/pin-as-goal", req),
  // One endpoint for both: the server tells a bundle by its body.
  convertWeeklyInsightActionsToTodoBundle: (o: { statId: number; actions: string[] }) =>
    request<Json>("POST", "/weekly-insight/actions/pin-as-goal", { statId: o.statId, actions: o.actions }),
  askWeeklyInsight({ isSeed, ...rest }: { isSeed?: boolean } & Json) {
    return request<Json>("POST", isSeed ? "/weekly-insight/qa/seed" : "/weekly-insight/qa", rest);
  },
  listWeeklyInsightQA: (o: { statId?: number; highlightMemoUid?: string }) =>
    request<unknown>("GET", `/weekly-insight/qa${query({ statId: o.statId, highlightMemoUid: o.highlightMemoUid })}`),
  toggleStarredInsight: (id: number | string) => request<Json>("POST", `/weekly-insight/stats/${encodeURIComponent(String(id))}/toggle-saved`),
  listSavedInsights: () => request<unknown>("GET", "/weekly-insight/saved"),
  async transcribeAudio(
    file: Blob,
    o: { mode?: string; session?: string; seq?: number; context?: string; timeoutMs?: number } = {},
  ): Promise<{ text: string }> {
    const form = new FormData();
    form.append("file", file);
    for (const key of ["mode", "session", "seq", "context"] as const) if (o[key] !== undefined) form.append(key, String(o[key]));
    const signal = o.timeoutMs !== undefined ? AbortSignal.timeout(o.timeoutMs) : undefined;
    const r = await jsonOf<Json>(await send("/transcribe", { method: "POST", body: form, signal }));
    return { text: typeof r.text === "string" ? r.text : "" };
  },
  /** The rate-limit information of the last answer, if it carried any. */
  rateLimit: (): RateLimitInfo | null => rateLimit,
  isRateLimited: (): boolean => rateLimit !== null && rateLimit.remaining === 0,
  /** Milliseconds until the limit resets; 0 without information. */
  getTimeUntilReset(now = Date.now()): number {
    if (!rateLimit) return 0;
    return Math.max(0, (rateLimit.reset - Math.floor(now / 1000)) * 1000);
  },
};
