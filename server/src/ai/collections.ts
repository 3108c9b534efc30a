// The fake collection chat: the collection's members are the distinct memo links of its text; the answer
// quotes the first line of each readable member and cites them, streamed in small deltas. Too many members
// or none are refused with 422 before any stream starts.
import type { App } from "../app.js";
import type { MemoRow } from "../memos.js";
import { firstLine } from "./compose.js";
import { AiError, type StreamEvent } from "./reply.js";
import type { AiAnswer, AiRequest } from "./index.js";

/** More members than this cannot be read in one answer. */
export const MAX_CHAT_MEMBERS = 40;
const DELTA_CHARS = 6;
const LINK = /\[\[memo:([A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)(?:#[^\]\n|]+)?(?:\|[^\]\n]*)?\]\]/g;

export function memberUids(content: string): string[] {
  return [...new Set([...content.matchAll(LINK)].map((m) => m[1]!))];
}

interface Turn {
  role: string;
  text: string;
}

function historyOf(body: unknown): Turn[] {
  const h = typeof body === "object" && body !== null ? (body as { history?: unknown }).history : undefined;
  if (!Array.isArray(h)) return [];
  return h.filter((t): t is Turn => typeof t === "object" && t !== null && typeof t.role === "string" && typeof t.text === "string");
}

function chat(app: App, r: AiRequest, uid: string): AiAnswer {
  const row = app.memos.row(uid);
  if (!row || row.creator_id !== r.caller.userId || row.state === "DELETED" || row.collection !== 1) {
    throw new AiError(404, "not_found", `collection not found: ${uid}`);
  }
  const question = typeof (r.body as { question?: unknown } | null)?.question === "string" ? (r.body as { question: string }).question.trim() : "";
  if (!question) throw new AiError(400, "invalid_argument", "question is required");
  const members = memberUids(row.content)
    .map((u) => app.memos.row(u))
    .filter((m): m is MemoRow => !!m && m.creator_id === r.caller.userId && m.state === "NORMAL");
  if (members.length > MAX_CHAT_MEMBERS) return { json: { code: "collection_too_big", message: "too many cards" }, status: 422 };
  if (members.length === 0) return { json: { code: "collection_empty", message: "no cards" }, status: 422 };
  const history = historyOf(r.body);
  const lines = members.map((m) => `[[memo:${m.uid}]] ${firstLine(m.content)}`);
  const text = [`${question} (${history.length} earlier turns)`, ...lines].join("\n");
  const events: StreamEvent[] = [];
  for (let i = 0; i < text.length; i += DELTA_CHARS) events.push({ event: "delta", data: { text: text.slice(i, i + DELTA_CHARS) } });
  events.push({ event: "done", data: { text, citedUids: members.map((m) => m.uid) } });
  return { events };
}

export const collectionPatternRoutes: [RegExp, (app: App, r: AiRequest, m: RegExpExecArray) => AiAnswer][] = [
  [/^POST \/api\/v1\/collections\/([^/]+)\/chat$/, (app, r, m) => chat(app, r, decodeURIComponent(m[1]!))],
];
