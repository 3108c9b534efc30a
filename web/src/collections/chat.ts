// One question to a collection: the answer streams back as server-sent events ("delta", then "done" with the
// cited members, or "error"); 422 means the collection cannot be read (too big or empty).
import { API_BASE_URL, fetchWithAuth } from "../api";
import { AINetworkError, AIRequestError, CollectionChatBlockedError, aiCodeOf, readAIError } from "../ai/errors";
import { parseEventStream } from "../ai/eventStream";
import type { ChatState, ChatTurn } from "./model";

export interface ChatDone {
  text: string;
  citedUids: string[];
}

type Json = Record<string, unknown>;
const record = (v: unknown): Json => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Json) : {});

/** A stream's "error" code: an "ai_" code is kept (unknown ones are "ai_internal"), anything else is "ai_upstream". */
export function streamErrorCode(code: unknown): string {
  return aiCodeOf(code) ?? "ai_upstream";
}

export async function askCollection(
  collectionUid: string,
  body: { question: string; history: ChatTurn[] },
  signal: AbortSignal,
  onDelta: (text: string) => void,
): Promise<ChatDone> {
  let res: Response;
  try {
    res = await fetchWithAuth(`${API_BASE_URL}/api/v1/collections/${encodeURIComponent(collectionUid)}/chat`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      signal,
      // A long-lived answer: no idle time-out in the shell.
      stream: true,
    } as RequestInit);
  } catch (e) {
    if (signal.aborted) throw e;
    throw new AINetworkError(e instanceof Error ? e.message : String(e));
  }
  if (res.status === 422) {
    const o = record(await res.json().catch(() => null));
    throw new CollectionChatBlockedError(o.code === "collection_too_big" ? "collection_too_big" : "collection_empty");
  }
  if (!res.ok || !res.body) throw await readAIError(res);

  const reader = res.body.getReader();
  const decoder = new TextDecoder("utf-8");
  let buffer = "";
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (e) {
        if (signal.aborted) throw e;
        throw new AINetworkError(e instanceof Error ? e.message : String(e));
      }
      if (chunk.done) break;
      buffer += decoder.decode(chunk.value, { stream: true });
      const { events, rest } = parseEventStream(buffer);
      buffer = rest;
      for (const ev of events) {
        let data: Json;
        try {
          data = record(JSON.parse(ev.data));
        } catch {
          continue;
        }
        if (ev.event === "delta") {
          if (typeof data.text === "string") onDelta(data.text);
        } else if (ev.event === "done") {
          const cited = Array.isArray(data.citedUids) ? data.citedUids.filter((u): u is string => typeof u === "string") : [];
          return { text: typeof data.text === "string" ? data.text : "", citedUids: cited };
        } else if (ev.event === "error") {
          const code = streamErrorCode(data.code);
          throw new AIRequestError(code as AIRequestError["aiCode"], typeof data.message === "string" ? data.message : code, res.status);
        }
      }
    }
  } finally {
    reader.cancel().catch(() => {});
  }
  if (signal.aborted) throw new DOMException("aborted", "AbortError");
  throw new AIRequestError("ai_empty", "the answer ended without its last event", res.status);
}

export type QuestionOutcome = { ok: true } | { ok: false; aborted: boolean; error: unknown };

/**
 * One question from the view: the question joins the turns at once; the answer replaces the live text when
 * done; on any failure (an abort too) the turns go back to what they were before the question.
 */
export async function runChatQuestion(o: {
  state: ChatState;
  question: string;
  signal: AbortSignal;
  onState: (s: ChatState) => void;
  onDelta: (text: string) => void;
}): Promise<QuestionOutcome> {
  const before = o.state.turns;
  const asked: ChatTurn = { role: "user", text: o.question };
  o.onState({ ...o.state, turns: [...before, asked] });
  try {
    const done = await askCollection(o.state.uid, { question: o.question, history: before }, o.signal, o.onDelta);
    o.onState({ uid: o.state.uid, turns: [...before, asked, { role: "assistant", text: done.text }], cited: done.citedUids });
    return { ok: true };
  } catch (error) {
    o.onState({ ...o.state, turns: before });
    return { ok: false, aborted: o.signal.aborted, error };
  }
}
