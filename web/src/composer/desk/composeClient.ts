// The compose service ("/api/v1/compose"): the paper's outline, its materials, a new paper from a card, the
// streamed draft and the streamed selection assists. Streams go through the shell's fetch as long-lived
// streams; aborting the signal ends the native request.
import { API_BASE_URL, fetchWithAuth } from "../../api";
import { AINetworkError, AIRequestError, aiCodeOf, errorOfAnswer } from "../../ai/errors";
import { readEventStream } from "../../ai/eventStream";
import type { DeskMaterial, DeskSource } from "./deskStore";

const COMPOSE_BASE = "/api/v1/compose";

/** 422 from the outline: not enough material to write from. */
export class ComposeInsufficientError extends Error {
  constructor(
    readonly have: number,
    readonly need: number,
    readonly gaps: unknown[],
    readonly directions: unknown[],
  ) {
    super("not enough material");
    this.name = "ComposeInsufficientError";
  }
}

/** 422 from an assist: no material picked. */
export class ComposeAssistNoMaterialsError extends Error {
  constructor() {
    super("no materials picked");
    this.name = "ComposeAssistNoMaterialsError";
  }
}

type Json = Record<string, unknown>;
const record = (v: unknown): Json => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Json) : {});
const array = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

async function send(path: string, init: RequestInit & { stream?: boolean }): Promise<Response> {
  const headers = new Headers(init.headers);
  if (init.body !== undefined) headers.set("Content-Type", "application/json");
  try {
    return await fetchWithAuth(`${API_BASE_URL}${COMPOSE_BASE}${path}`, { ...init, headers } as RequestInit);
  } catch (e) {
    if (init.signal?.aborted) throw e;
    throw new AINetworkError(e instanceof Error ? e.message : String(e));
  }
}

async function failure(res: Response): Promise<Error> {
  const body: unknown = await res.json().catch(() => null);
  return errorOfAnswer(res.status, body, res.statusText);
}

async function json(res: Response): Promise<Json> {
  if (!res.ok) throw await failure(res);
  return record(await res.json());
}

/** The code of a stream's "error" event as an AI error ("ai_upstream" for anything not an AI code). */
function streamError(data: Json, rename: Record<string, string> = {}): AIRequestError {
  const raw = typeof data.code === "string" && data.code ? data.code : "ai_upstream";
  const code = rename[raw] ?? raw;
  const message = typeof data.message === "string" ? data.message : code;
  return new AIRequestError(aiCodeOf(code) ?? "ai_upstream", message, 200);
}

/**
 * Reads a streamed answer: "delta" texts go to `onDelta`, "done" settles with its data, "error" fails with its
 * code; a stream that ends without "done" fails with "ai_empty".
 */
async function stream(res: Response, signal: AbortSignal | undefined, onDelta: (text: string) => void, rename?: Record<string, string>): Promise<Json> {
  if (!res.ok || !res.body) throw await failure(res);
  let done: Json | null = null;
  let error: Error | null = null;
  const reading = readEventStream(res.body, (e) => {
    let data: Json;
    try {
      data = record(JSON.parse(e.data));
    } catch {
      return false;
    }
    if (e.event === "delta") {
      if (typeof data.text === "string") onDelta(data.text);
      return false;
    }
    if (e.event === "done") done = data;
    else if (e.event === "error") error = streamError(data, rename);
    else return false;
    return true;
  });
  try {
    await reading;
  } catch (e) {
    // A connection cut in the middle is a network failure, unless the caller aborted.
    if (signal?.aborted) throw e;
    throw new AINetworkError(e instanceof Error ? e.message : String(e));
  }
  if (error) throw error;
  if (!done) throw new AIRequestError("ai_empty", "the stream ended without an answer", 200);
  return done;
}

export interface DraftDone {
  content: string;
  uncitedParagraphs: unknown[];
  downgradedQuotes: number;
  [k: string]: unknown;
}

export interface AssistDone {
  text: string;
  citedUids: string[];
  empty: boolean;
}

export type AssistAction = "expand" | "rephrase" | "counter" | "cite";

export interface PaperMaterials extends DeskSource {
  [k: string]: unknown;
}

function material(v: unknown): DeskMaterial | null {
  const o = record(v);
  if (typeof o.uid !== "string" || !o.uid) return null;
  return { uid: o.uid, via: typeof o.via === "string" ? o.via : "", label: typeof o.label === "string" ? o.label : "" };
}

export const composeClient = {
  async outline(memoUid: string, style: string, signal?: AbortSignal): Promise<Json & { sections: unknown[]; materials: Json[] }> {
    const res = await send("/outline", { method: "POST", body: JSON.stringify({ memoUid, style }), signal });
    if (res.status === 422) {
      const o = record(await res.json().catch(() => null));
      throw new ComposeInsufficientError(Number(o.have) || 0, Number(o.need) || 0, array(o.gaps), array(o.directions));
    }
    const o = await json(res);
    return { ...o, sections: array(o.sections), materials: array(o.materials).map((m) => ({ ...record(m), images: array(record(m).images) })) };
  },
  async draft(request: unknown, signal: AbortSignal | undefined, onDelta: (text: string) => void): Promise<DraftDone> {
    const res = await send("/draft", { method: "POST", body: JSON.stringify(request), signal, stream: true });
    const d = await stream(res, signal, onDelta, { article_too_long: "ai_article_too_long" });
    return {
      ...d,
      content: typeof d.content === "string" ? d.content : "",
      uncitedParagraphs: array(d.uncitedParagraphs),
      downgradedQuotes: Number(d.downgradedQuotes) || 0,
    };
  },
  async openDraft(sourceUid: string): Promise<Json & { name: string }> {
    const o = await json(await send("/drafts", { method: "POST", body: JSON.stringify({ sourceUid }) }));
    return { ...o, name: typeof o.name === "string" ? o.name : "" };
  },
  async paperMaterials(memoUid: string, signal?: AbortSignal): Promise<PaperMaterials> {
    const o = await json(await send(`/materials?memoUid=${encodeURIComponent(memoUid)}`, { method: "GET", signal }));
    return {
      ...o,
      sourceUid: typeof o.sourceUid === "string" ? o.sourceUid : "",
      sourceTitle: typeof o.sourceTitle === "string" ? o.sourceTitle : "",
      sourceIsCollection: o.sourceIsCollection === true,
      materials: array(o.materials)
        .map(material)
        .filter((m): m is DeskMaterial => m !== null),
    };
  },
  commit: async (memoUid: string, style: string, title: string, content: string) =>
    json(await send("/commit", { method: "POST", body: JSON.stringify({ memoUid, style, title, content }) })),
  async assist(
    request: { action: AssistAction; selection: string; context: string; materialUids: string[] },
    signal: AbortSignal | undefined,
    onDelta: (text: string) => void,
  ): Promise<AssistDone> {
    const res = await send("/assist", { method: "POST", body: JSON.stringify(request), signal, stream: true });
    if (res.status === 422) throw new ComposeAssistNoMaterialsError();
    const d = await stream(res, signal, onDelta);
    return {
      text: typeof d.text === "string" ? d.text : "",
      citedUids: array(d.citedUids).filter((u): u is string => typeof u === "string"),
      empty: d.empty === true,
    };
  },
};
