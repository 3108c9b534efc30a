// The fake AI's summary and mind map of a transcript or an article, built from its sentences: the first
// sentence heads, the sentences become points, those with figures key facts; paragraphs become branches.
// The clip service's two calls read the memo and refuse when its text is not the one the client hashed.

import { Code, ConnectError } from "@connectrpc/connect";
import { aiCacheFingerprint, removeAiCacheLines } from "../../../web/src/format/aiCache";
import { stripVoiceSummaryBlock } from "../../../web/src/format/voiceSummary";
import type { App } from "../app.js";
import type { Caller } from "../memos.js";
import type { AiAnswer, AiRequest } from "./index.js";
import { AiError } from "./reply.js";

const MAX_CHARS = 20_000;

function sentencesOf(paragraph: string): string[] {
  return (paragraph.match(/[^。！？!?.\n]+[。！？!?.]*/gu) ?? []).map((s) => s.trim()).filter((s) => /[\p{L}\p{N}]/u.test(s));
}

function paragraphsOf(text: string): string[][] {
  return text
    .split(/\n\s*\n/)
    .map((p) => sentencesOf(p.replace(/^[#>\-*\s]+/gm, "")))
    .filter((p) => p.length > 0);
}

const short = (s: string, n: number) => {
  const chars = Array.from(s.replace(/[。！？!?.]+$/u, ""));
  return chars.length > n ? chars.slice(0, n).join("") + "…" : chars.join("");
};

/** A short label: the first three words, or the first six characters of unspaced (CJK) text. */
function label(s: string): string {
  const t = s.replace(/[。！？!?.，,；;：:]+$/u, "");
  const words = t.split(/\s+/).filter(Boolean);
  return words.length > 1 ? words.slice(0, 3).join(" ") : Array.from(t).slice(0, 6).join("");
}

function readText(body: unknown): string {
  const text = typeof body === "object" && body !== null ? (body as { text?: unknown }).text : undefined;
  if (typeof text !== "string" || text.trim() === "") throw new AiError(400, "ai_empty", "no text");
  if (Array.from(text).length > MAX_CHARS) throw new AiError(400, "text_too_long", "the text is too long");
  return text;
}

export interface FakeSummary {
  headline: string;
  overview: string;
  points: string[];
  keyFacts: string[];
  note: string;
}

export function fakeSummary(text: string): FakeSummary {
  const all = paragraphsOf(text).flat();
  if (all.length === 0) throw new AiError(422, "ai_empty", "nothing to summarise");
  const points = all.slice(0, 5).map((s) => `${label(s)}: ${s}`);
  return {
    headline: short(all[0]!, 40),
    overview: all.length > 1 ? all.slice(0, 2).join(" ") : "",
    points,
    keyFacts: all.filter((s) => /\d/.test(s)).slice(0, 5),
    note: "",
  };
}

export interface FakeMindmap {
  root: string;
  branches: { title: string; children: string[] }[];
}

/** A branch per paragraph (its first sentence titles it, the next ones are children); lone sentences pair up. */
export function fakeMindmap(text: string): FakeMindmap {
  const paragraphs = paragraphsOf(text);
  const all = paragraphs.flat();
  if (all.length === 0) throw new AiError(422, "ai_empty", "nothing to map");
  const groups = paragraphs.every((p) => p.length > 1) ? paragraphs : chunk(all, 3);
  return {
    root: short(all[0]!, 40),
    branches: groups.slice(0, 5).map((g) => ({ title: label(g[0]!), children: g.slice(1, 4).map((s) => short(s, 40)) })),
  };
}

function chunk<T>(xs: T[], n: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < xs.length; i += n) out.push(xs.slice(i, i + n));
  return out;
}

export const voiceRoutes: [string, (app: App, r: AiRequest) => AiAnswer][] = [
  ["POST /api/v1/ai/voice/summary", (_app, r) => ({ json: fakeSummary(readText(r.body)) })],
  ["POST /api/v1/ai/voice/mindmap", (_app, r) => ({ json: fakeMindmap(readText(r.body)) })],
];

interface ClipAiRequest {
  memoName: string;
  expectedContentHash: string;
  requestId: string;
  regenerate: boolean;
}

/** The clip AI calls: the caller's own memo, the hash of its current text, and one answer per request id. */
export function clipAi(app: App) {
  const answers = new Map<string, unknown>();
  const articleText = (content: string) => stripVoiceSummaryBlock(removeAiCacheLines(content));
  function run<T>(caller: Caller, req: ClipAiRequest, kind: string, build: (text: string) => T): T & { cached: boolean } {
    const uid = req.memoName.replace(/^memos\//, "");
    const row = app.memos.row(uid);
    if (!row || row.creator_id !== caller.userId) throw new ConnectError("memo not found", Code.NotFound);
    if (aiCacheFingerprint(row.content) !== req.expectedContentHash) {
      throw new ConnectError("content_changed: the memo changed since it was read", Code.FailedPrecondition);
    }
    const key = `${caller.userId}|${kind}|${uid}|${req.expectedContentHash}|${req.requestId}`;
    if (!req.regenerate && answers.has(key)) return { ...(answers.get(key) as T), cached: true };
    let answer: T;
    try {
      answer = build(articleText(row.content));
    } catch (e) {
      if (e instanceof AiError) throw new ConnectError(`${e.code}: ${e.message}`, e.code === "text_too_long" ? Code.InvalidArgument : Code.FailedPrecondition);
      throw e;
    }
    answers.set(key, answer);
    return { ...answer, cached: false };
  }
  return {
    summary: (caller: Caller, req: ClipAiRequest) => run(caller, req, "summary", fakeSummary),
    mindmap: (caller: Caller, req: ClipAiRequest) => run(caller, req, "mindmap", fakeMindmap),
  };
}
