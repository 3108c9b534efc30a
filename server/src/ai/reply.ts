// How the fake AI answers: JSON or an event stream, with rate-limit headers, unless a test scripted the
// next answer of the path (an error, a refusal, a cut or unfinished stream).
import type { ServerResponse } from "node:http";

export interface AiOptions {
  /** The recognizer command (default "tesseract"). */
  tesseract?: string;
}

/** A failure answered as {code, message}; AI failures carry an "ai_" code. */
export class AiError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

export interface StreamEvent {
  event: string;
  data: unknown;
}

/** The next answer of one path, as a test wants it. */
export type ScriptedReply =
  /** This status and JSON body (a text `raw` is sent as it stands); a 429 says no requests remain. */
  | { status: number; body?: unknown; raw?: string; rateLimitHeaders?: boolean }
  /** The path's own event stream, the connection cut after `after` events. */
  | { cutAfter: number }
  /** The path's own event stream without its "done" event. */
  | { withoutDone: true }
  /** The path's own event stream cut inside event `within`: inside its first multi-byte character, else halfway. */
  | { cutWithin: number }
  /** These events instead of the path's own answer. */
  | { events: StreamEvent[] };

export const RATE_LIMIT = 100;
const WINDOW_MS = 60_000;

export class ReplyScripts {
  private queues = new Map<string, ScriptedReply[]>();
  private used = new Map<number, { window: number; count: number }>();

  next(path: string, reply: ScriptedReply): void {
    const q = this.queues.get(path) ?? [];
    q.push(reply);
    this.queues.set(path, q);
  }

  take(path: string): ScriptedReply | undefined {
    const q = this.queues.get(path);
    const r = q?.shift();
    if (q && q.length === 0) this.queues.delete(path);
    return r;
  }

  clear(): void {
    this.queues.clear();
  }

  /** The headers of one more request of the user in the current minute (never down to 0 by itself). */
  rateHeaders(userId: number, exhausted = false): Record<string, string> {
    const now = Date.now();
    const window = Math.floor(now / WINDOW_MS);
    const u = this.used.get(userId);
    const count = u && u.window === window ? u.count + 1 : 1;
    this.used.set(userId, { window, count });
    const reset = Math.ceil(((window + 1) * WINDOW_MS) / 1000);
    const remaining = exhausted ? 0 : Math.max(1, RATE_LIMIT - count);
    const h: Record<string, string> = {
      "X-RateLimit-Limit": String(RATE_LIMIT),
      "X-RateLimit-Remaining": String(remaining),
      "X-RateLimit-Reset": String(reset),
    };
    if (exhausted) h["Retry-After"] = String(Math.max(1, reset - Math.floor(now / 1000)));
    return h;
  }
}

export function sendAiJson(res: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}, raw?: string): void {
  if (status === 204) {
    res.writeHead(204, headers);
    res.end();
    return;
  }
  const text = raw ?? JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    "Content-Type": raw === undefined ? "application/json; charset=utf-8" : "text/plain; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
  });
  res.end(text);
}

const STREAM_GAP_MS = 5;

/** Writes the events one by one, a little apart, as a model's answer arrives. */
export async function sendEventStream(
  res: ServerResponse,
  events: StreamEvent[],
  headers: Record<string, string>,
  script?: ScriptedReply,
): Promise<void> {
  res.writeHead(200, { ...headers, "Content-Type": "text/event-stream; charset=utf-8", "Cache-Control": "no-cache" });
  let list = events;
  if (script && "withoutDone" in script) list = events.filter((e) => e.event !== "done");
  const cut = script && "cutAfter" in script ? script.cutAfter : -1;
  const within = script && "cutWithin" in script ? script.cutWithin : -1;
  for (let i = 0; i < list.length; i++) {
    if (i === cut) {
      res.destroy();
      return;
    }
    if (res.destroyed) return;
    const bytes = Buffer.from(`event: ${list[i]!.event}\ndata: ${JSON.stringify(list[i]!.data)}\n\n`);
    if (i === within) {
      const wide = bytes.findIndex((b) => b >= 0xc0);
      res.write(bytes.subarray(0, wide >= 0 ? wide + 1 : bytes.length >> 1));
      await new Promise((r) => setTimeout(r, STREAM_GAP_MS));
      res.destroy();
      return;
    }
    res.write(bytes);
    await new Promise((r) => setTimeout(r, STREAM_GAP_MS));
  }
  if (cut >= 0 && cut >= list.length) {
    res.destroy();
    return;
  }
  res.end();
}
