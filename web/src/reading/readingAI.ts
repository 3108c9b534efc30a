// The reading AI's client: results, generation as jobs, job status, suggestion swaps and relation actions,
// all under "/api/v1/reading-ai/" with the bearer token.
import { useEffect, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { API_BASE_URL, fetchWithAuth } from "../api";
import { readAIError } from "../ai/errors";
import { jobPollDelay } from "./cards";

const BASE = "/api/v1/reading-ai/";

export const AI_KINDS = {
  nextSteps: { path: "book-next-steps", kind: "book_next_steps", key: "book-next-steps" },
  insights: { path: "book-insights", kind: "book_insights", key: "book-insights" },
  relations: { path: "book-relations", kind: "book_relations", key: "book-relations" },
  changes: { path: "cognitive-changes", kind: "cognitive_changes", key: "cognitive-changes" },
} as const;
export type AiKindName = keyof typeof AI_KINDS;

export interface JobStatus {
  state: string;
  stage?: string;
  errorCode?: string;
}

export const resultKey = (k: AiKindName, bookId: string) => ["weread", AI_KINDS[k].key, bookId] as const;
export const jobKey = (k: AiKindName, bookId: string) => ["reading-ai", "job", AI_KINDS[k].kind, bookId] as const;

const url = (path: string) => `${API_BASE_URL}${BASE}${path}`;

export const readingAI = {
  async read<T>(k: AiKindName, bookId: string): Promise<T> {
    const path = AI_KINDS[k].path;
    const res = await fetchWithAuth(url(`${path}?bookId=${encodeURIComponent(bookId)}`));
    if (!res.ok) throw new Error(`reading-ai ${path}: ${res.status}`);
    return (await res.json()) as T;
  },
  /** 202: the job's status (queued); 200: the result. */
  async generate(k: AiKindName, bookId: string, force = false): Promise<{ queued: true; status: JobStatus } | { queued: false; result: unknown }> {
    const q = `bookId=${encodeURIComponent(bookId)}${force && k === "nextSteps" ? "&force=1" : ""}&async=1`;
    const res = await fetchWithAuth(url(`${AI_KINDS[k].path}/generate?${q}`), { method: "POST" });
    if (res.status === 202) return { queued: true, status: (await res.json()) as JobStatus };
    if (res.ok) return { queued: false, result: await res.json() };
    throw await readAIError(res);
  },
  async jobStatus(k: AiKindName, bookId: string): Promise<JobStatus> {
    const res = await fetchWithAuth(url(`job-status?kind=${AI_KINDS[k].kind}&subject=${encodeURIComponent(bookId)}`));
    if (!res.ok) throw new Error(`reading-ai job-status: ${res.status}`);
    return (await res.json()) as JobStatus;
  },
  async swapSuggestion(bookId: string, change: string): Promise<unknown> {
    const res = await fetchWithAuth(url(`cognitive-changes/suggestion?bookId=${encodeURIComponent(bookId)}&change=${encodeURIComponent(change)}`), { method: "POST" });
    if (!res.ok) throw await readAIError(res);
    return res.json();
  },
  async relationAction(action: "adopt" | "ignore" | "revoke" | "unignore", memo: string, related: string): Promise<void> {
    const res = await fetchWithAuth(url(`book-relations/${action}?memo=${encodeURIComponent(memo)}&related=${encodeURIComponent(related)}`), { method: "POST" });
    if (!res.ok) throw await readAIError(res);
  },
};

const KNOWN = new Set(["generating", "failed", "ready", "done", "none"]);

/** Polls a job while it generates (3 s for three answers, then 10 s); its end refreshes the result. */
export function useReadingAIJob(k: AiKindName, bookId: string) {
  const client = useQueryClient();
  const answers = useRef(0);
  const job = useQuery({
    queryKey: jobKey(k, bookId),
    queryFn: async () => {
      const s = await readingAI.jobStatus(k, bookId);
      answers.current++;
      return s;
    },
    enabled: false,
    staleTime: 0,
  });
  const refetch = job.refetch;
  // Polling runs only once a status is cached (a 202): `enabled` stays off so no status is asked for before.
  const state = job.data?.state;
  const [wasGenerating, setWas] = useState(false);
  useEffect(() => {
    if (state === "generating") {
      setWas(true);
      const delay = jobPollDelay(state, answers.current);
      if (delay === false) return;
      const timer = setTimeout(() => void refetch(), delay);
      return () => clearTimeout(timer);
    }
    if (wasGenerating && state && KNOWN.has(state)) {
      setWas(false);
      answers.current = 0;
      void client.invalidateQueries({ queryKey: resultKey(k, bookId) });
    }
    return undefined;
  }, [state, job.dataUpdatedAt, wasGenerating, client, k, bookId, refetch]);
  return job.data;
}
