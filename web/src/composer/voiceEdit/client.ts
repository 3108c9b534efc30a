// The voice-edit service: the memo's text and the spoken instruction in, one edit operation out. A request
// that gets no answer within 30 s is given up as "timeout"; one that never reached the server is "network".
import { API_BASE_URL, fetchWithAuth } from "../../api";
import { opOf, type VoiceEditOp } from "./ops";

export const VOICE_EDIT_TIMEOUT_MS = 30_000;

export class VoiceEditError extends Error {
  constructor(readonly code: string) {
    super(code);
    this.name = "VoiceEditError";
  }
}

/** The operation the server reads from the instruction; an operation it names but this client does not know is `null`. */
export async function requestVoiceEdit(
  o: { content: string; instruction: string; signal?: AbortSignal },
  timeoutMs = VOICE_EDIT_TIMEOUT_MS,
): Promise<VoiceEditOp | null> {
  const local = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    local.abort();
  }, timeoutMs);
  const forward = () => local.abort();
  if (o.signal?.aborted) local.abort();
  o.signal?.addEventListener("abort", forward);
  const failed = (e: unknown): never => {
    if (timedOut) throw new VoiceEditError("timeout");
    if (o.signal?.aborted) throw e;
    throw new VoiceEditError("network");
  };
  try {
    // The request and its body both end when the signal fires, whether or not the transport honours it.
    const ended = new Promise<never>((_, reject) => {
      const fire = () => reject(new DOMException("The operation was aborted.", "AbortError"));
      if (local.signal.aborted) fire();
      else local.signal.addEventListener("abort", fire);
    });
    ended.catch(() => undefined);
    let res: Response;
    try {
      res = await Promise.race([
        fetchWithAuth(`${API_BASE_URL}/api/v1/ai/voice/edit`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ content: o.content, instruction: o.instruction }),
          signal: local.signal,
        }),
        ended,
      ]);
    } catch (e) {
      return failed(e);
    }
    let body: unknown;
    try {
      body = await Promise.race([res.json(), ended]);
    } catch (e) {
      if (timedOut || o.signal?.aborted) return failed(e);
      body = null;
    }
    if (!res.ok) {
      const code = typeof body === "object" && body !== null ? (body as Record<string, unknown>).code : undefined;
      throw new VoiceEditError(typeof code === "string" && code ? code : "ai_upstream");
    }
    if (typeof body !== "object" || body === null) throw new VoiceEditError("ai_parse");
    return opOf(body);
  } finally {
    clearTimeout(timer);
    o.signal?.removeEventListener("abort", forward);
  }
}
