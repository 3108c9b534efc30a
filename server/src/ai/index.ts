// The stand-in's fake AI service: deterministic answers built from the input, under "/api/v1/ai", the
// compose service, the Luhmann split and the semantic index. A server started without AI answers
// "ai_not_configured"; every answer carries rate-limit headers; tests script the next answer of a path.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { App } from "../app.js";
import type { Caller } from "../memos.js";
import { collectionPatternRoutes } from "./collections.js";
import { composeRoutes } from "./compose.js";
import { overviewOf } from "./insight.js";
import { luhmannRoutes } from "./luhmann.js";
import { recognizeText } from "./ocr.js";
import { AiError, ReplyScripts, sendAiJson, sendEventStream, type ScriptedReply, type StreamEvent } from "./reply.js";
import { fillTemplate } from "./templateFill.js";
import { reviewReflection } from "./reflection.js";
import { transcribeRoutes } from "./transcribe.js";
import { weeklyInsightPatternRoutes, weeklyInsightRoutes } from "./weeklyInsight.js";
import { polishText, recommendTags } from "./text.js";
import { voiceEditRoutes } from "./voiceEdit.js";

export { AiError, ReplyScripts, type AiOptions, type ScriptedReply } from "./reply.js";

const PREFIXES = ["/api/v1/ai/", "/api/v1/compose/", "/api/v1/luhmann-split/", "/api/v1/collections/"];
const EXACT = ["/api/v1/semantic-index"];

export function isAiPath(path: string): boolean {
  return EXACT.includes(path) || PREFIXES.some((p) => path.startsWith(p));
}

/** What a route hands back: JSON, or the events of a streamed answer. */
export type AiAnswer = { json: unknown; status?: number } | { events: StreamEvent[] };

export interface AiRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  userId: number;
  caller: Caller;
  /** The JSON body (null when none, unreadable, or a multipart form, which `readRaw` gives). */
  body: unknown;
  contentType: string | undefined;
  readRaw: () => Promise<Buffer>;
}

type Route = (app: App, r: AiRequest) => AiAnswer | Promise<AiAnswer>;
type PatternRoute = (app: App, r: AiRequest, m: RegExpExecArray) => AiAnswer | Promise<AiAnswer>;

const routes = new Map<string, Route>([
  ["POST /api/v1/ai/ocr", async (app, r) => ({ json: await recognizeText(app.opts.ai, r.body) })],
  ["POST /api/v1/ai/tags/recommend", (app, r) => ({ json: recommendTags(app.db, r.userId, r.body) })],
  ["POST /api/v1/ai/text/polish", (_app, r) => ({ json: polishText(r.body) })],
  ["GET /api/v1/ai/insight/overview", (app, r) => ({ json: overviewOf(app.db, r.userId) })],
  ["POST /api/v1/ai/template/fill", (_app, r) => ({ json: fillTemplate(r.body) })],
  ["POST /api/v1/ai/review-reflection", (app, r) => ({ json: reviewReflection(app, r.userId, r.body) })],
  ...composeRoutes,
  ...luhmannRoutes,
  ...transcribeRoutes,
  ...voiceEditRoutes,
  ...weeklyInsightRoutes,
]);

// Routes with an id inside the path.
const patternRoutes: [RegExp, PatternRoute][] = [...collectionPatternRoutes, ...weeklyInsightPatternRoutes];

function routeOf(key: string): Route | undefined {
  const exact = routes.get(key);
  if (exact) return exact;
  for (const [re, route] of patternRoutes) {
    const m = re.exec(key);
    if (m) return (app, r) => route(app, r, m);
  }
  return undefined;
}

/**
 * Answers one AI request; `readJson` reads the body, `callerOf` the caller (throwing the auth failure).
 * Failures of the route are answered as {code, message}.
 */
export async function handleAi(
  app: App,
  scripts: ReplyScripts,
  req: IncomingMessage,
  res: ServerResponse,
  url: URL,
  callerOf: () => Caller,
  readJson: () => Promise<unknown>,
  readRaw: () => Promise<Buffer>,
): Promise<void> {
  const path = url.pathname;
  const caller = callerOf();
  const userId = caller.userId;
  const script: ScriptedReply | undefined = scripts.take(path);
  if (script && "status" in script) {
    const headers = script.rateLimitHeaders === false ? {} : scripts.rateHeaders(userId, script.status === 429);
    sendAiJson(res, script.status, script.body ?? {}, headers, script.raw);
    return;
  }
  const headers = scripts.rateHeaders(userId);
  if (script && "events" in script) {
    await sendEventStream(res, script.events, headers);
    return;
  }
  try {
    if (!app.opts.ai) throw new AiError(503, "ai_not_configured", "the AI service is not configured");
    const route = routeOf(`${req.method} ${path}`);
    if (!route) throw new AiError(404, "not_found", `no AI route ${req.method} ${path}`);
    const contentType = req.headers["content-type"];
    const multipart = /^multipart\/form-data/i.test(contentType ?? "");
    const body = req.method === "GET" || multipart ? null : await readJson();
    const answer = await route(app, { method: req.method ?? "GET", path, query: url.searchParams, userId, caller, body, contentType, readRaw });
    if ("events" in answer) await sendEventStream(res, answer.events, headers, script);
    else sendAiJson(res, answer.status ?? 200, answer.json, headers);
  } catch (e) {
    if (!(e instanceof AiError)) throw e;
    sendAiJson(res, e.status, { code: e.code, message: e.message }, headers);
  }
}
