// The insight overview the statistics read: tag trends and the tag distribution.
import { API_BASE_URL, fetchWithAuth } from "../../api";
import type { TagTrend } from "./rules";

export interface InsightOverview {
  tagTrends: TagTrend[];
  tagDistribution: { tag: string; count: number }[];
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export async function getInsightsOverview(): Promise<InsightOverview> {
  const res = await fetchWithAuth(`${API_BASE_URL}/api/v1/ai/insight/overview`, { method: "GET" });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const body = (await res.json()) as { tagTrends?: unknown[]; tagDistribution?: unknown[] };
  const rows = (v: unknown[] | undefined) => (Array.isArray(v) ? v.filter((x): x is Record<string, unknown> => typeof x === "object" && x !== null && typeof (x as { tag?: unknown }).tag === "string") : []);
  return {
    tagTrends: rows(body.tagTrends).map((t) => ({ tag: String(t.tag), recent: num(t.recent), previous: num(t.previous), total: num(t.total), lastUsedTs: num(t.lastUsedTs) })),
    tagDistribution: rows(body.tagDistribution).map((t) => ({ tag: String(t.tag), count: num(t.count) })),
  };
}
