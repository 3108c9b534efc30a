// The summary and mind map of a voice memo or a clipped article: the requests, the answers read into
// the cached forms, the texts of every failure, and the write-back of a result into the memo's text.

import { ConnectError, Code } from "@connectrpc/connect";
import { AINetworkError, AIRequestError, errorOfAnswer } from "../../ai/errors";
import { aiCacheFingerprint, readAiCache, writeAiCache, type MindMap, type VoiceSummary } from "../../format";

export type VoiceAiKind = "summary" | "mindmap";

/** At most this many non-white-space characters is too short to summarise. */
export const SUMMARY_MIN_CHARS = 200;
const MAX_POINTS = 5;
const MAX_BRANCHES = 5;
const MAX_CHILDREN = 3;

export function nonSpaceLength(text: string): number {
  let n = 0;
  for (const ch of text) if (!/\s/.test(ch)) n++;
  return n;
}

/** Whether a voice transcript may be sent: "empty", "too-short" or "ok". */
export function summaryInputState(body: string): "empty" | "too-short" | "ok" {
  const n = nonSpaceLength(body);
  if (n === 0) return "empty";
  return n <= SUMMARY_MIN_CHARS ? "too-short" : "ok";
}

const str = (v: unknown) => (typeof v === "string" ? v.trim() : "");
const strList = (v: unknown) => (Array.isArray(v) ? v.map(str).filter(Boolean) : []);

/** A summary answer ({headline, overview, points, keyFacts, note}) as the cached record; empty is "ai_empty". */
export function parseSummaryAnswer(answer: unknown): VoiceSummary {
  const a = (typeof answer === "object" && answer !== null ? answer : {}) as Record<string, unknown>;
  const gist = str(a.headline);
  const points = strList(a.points).slice(0, MAX_POINTS);
  if (!gist || points.length === 0) throw new AIRequestError("ai_empty", "empty summary", 200);
  const out: VoiceSummary = { gist, points };
  const overview = str(a.overview);
  if (overview) out.overview = overview;
  const facts = strList(a.keyFacts ?? a.key_facts);
  if (facts.length) out.keyFacts = facts;
  const note = str(a.note);
  if (note) out.note = note;
  return out;
}

/** A mind-map answer: unusable branches dropped; fewer than two usable ones is a parse failure. */
export function parseMindmapAnswer(answer: unknown): MindMap {
  const a = (typeof answer === "object" && answer !== null ? answer : {}) as Record<string, unknown>;
  const root = str(a.root);
  const branches = (Array.isArray(a.branches) ? a.branches : [])
    .map((b) => {
      const r = (typeof b === "object" && b !== null ? b : {}) as Record<string, unknown>;
      return { title: str(r.title), children: strList(r.children).slice(0, MAX_CHILDREN) };
    })
    .filter((b) => b.title !== "" && b.children.length > 0)
    .slice(0, MAX_BRANCHES);
  if (!root || branches.length < 2) throw new AIRequestError("ai_parse", "mind map with fewer than two branches", 200);
  return { root, branches };
}

export interface VoiceAiTransport {
  /** POST a JSON body under the AI path with the bearer; the response as is. */
  post(path: string, body: unknown, signal?: AbortSignal): Promise<Response>;
}

/** Sends a voice memo's transcript to "voice/summary" or "voice/mindmap". */
export async function requestVoiceAi(transport: VoiceAiTransport, kind: VoiceAiKind, text: string, signal?: AbortSignal): Promise<VoiceSummary | MindMap> {
  let res: Response;
  try {
    res = await transport.post(`/voice/${kind}`, { text }, signal);
  } catch (e) {
    if (e instanceof DOMException && e.name === "AbortError") throw e;
    throw new AINetworkError(e instanceof Error ? e.message : String(e));
  }
  if (!res.ok) {
    const body: unknown = await res.json().catch(() => null);
    const error = errorOfAnswer(res.status, body, res.statusText);
    // A bare 429 (a proxy's, say) is the rate limit too.
    if (res.status === 429 && !(error instanceof AIRequestError)) throw new AIRequestError("ai_rate_limited", error.message, 429);
    throw error;
  }
  const json: unknown = await res.json().catch(() => {
    throw new AIRequestError("ai_parse", "answer is not JSON", res.status);
  });
  return kind === "summary" ? parseSummaryAnswer(json) : parseMindmapAnswer(json);
}

/** The hash a clipped article's request carries: the text's, without the cache and white space. */
export const clipContentHash = (text: string) => aiCacheFingerprint(text);

/** The texts of a failure: title and description keys, shown joined by " · ". */
export function voiceAiErrorKeys(kind: VoiceAiKind, error: unknown): [string, string | null] {
  const code = codeOf(error);
  const failed = kind === "summary" ? "voice-ai.summary-failed" : "voice-ai.mindmap-failed";
  const pair = (k: string): [string, string] => [k, `${k}-desc`];
  if (error instanceof AINetworkError || code === "network") return pair("voice-ai.summary-network");
  switch (code) {
    case "text_too_long":
      return pair(kind === "summary" ? "voice-ai.summary-text-too-long" : "voice-ai.mindmap-text-too-long");
    case "output_too_long":
      return pair("voice-ai.summary-too-long");
    case "content_changed":
      return pair("voice-ai.summary-content-changed");
    case "ai_timeout":
      return ["voice-edit.timeout-title", null];
    case "ai_rate_limited":
      return pair("voice-ai.summary-rate-limited");
    case "ai_disabled":
    case "ai_not_configured":
      return ["voice-edit.ai-disabled-title", null];
    case "ai_parse":
    case "ai_empty":
      return kind === "summary" ? ["voice-ai.summary-empty", "voice-ai.summary-empty-desc"] : pair("voice-ai.mindmap-empty");
  }
  return pair(failed);
}

function codeOf(error: unknown): string | undefined {
  if (error instanceof AIRequestError) return error.aiCode;
  if (error instanceof ConnectError) {
    // The clip service names its failure in the message; an unreachable server is "unavailable".
    if (error.code === Code.Unavailable) return "network";
    if (error.code === Code.ResourceExhausted) return "ai_rate_limited";
    const m = /\b(content_changed|text_too_long|output_too_long|ai_[a-z_]+)\b/.exec(error.rawMessage);
    return m?.[1];
  }
  const c = (error as { code?: unknown } | null)?.code;
  return typeof c === "string" ? c : undefined;
}

/**
 * The text with a result written into its cache line, the other result kept. It is applied to the text
 * as it is when the result is written, never to the text the request was made from.
 */
export function applyVoiceAiResult(text: string, kind: VoiceAiKind, result: VoiceSummary | MindMap): string {
  const cache = readAiCache(text);
  const summary = kind === "summary" ? (result as VoiceSummary) : (cache?.summary ?? null);
  const mindmap = kind === "mindmap" ? (result as MindMap) : (cache?.mindmap ?? null);
  return writeAiCache(text, { summary, mindmap, fingerprint: aiCacheFingerprint(text) });
}
