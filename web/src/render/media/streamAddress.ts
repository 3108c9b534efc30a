// Short-lived stream addresses of videos: a <video> cannot send the bearer, so the server hands out an
// address that carries its own token. Entries are reused until a minute before they expire; concurrent
// asks for one key share one request.

import { API_BASE_URL, fetchWithAuth } from "../../api";
import { shareAsk, urlAnswer } from "./sharedAsk";

export interface StreamDeps {
  post: (url: string, init: RequestInit) => Promise<Response>;
  apiBase: string;
  nowSeconds: () => number;
}

const defaultDeps: StreamDeps = {
  post: (url, init) => fetchWithAuth(url, init),
  apiBase: API_BASE_URL,
  nowSeconds: () => Date.now() / 1000,
};

const entries = new Map<string, { url: string; expiresAt: number }>();
const inFlight = new Map<string, Promise<string | null>>();

/** Seconds since the epoch, or a time stamp text (as the server writes it); anything else is unknown. */
function expirySeconds(v: unknown): number | null {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v === "string" && v) {
    const ms = Date.parse(v);
    return Number.isFinite(ms) ? ms / 1000 : null;
  }
  return null;
}

const idOf = (name: string) => name.slice(name.lastIndexOf("/") + 1);

/** The attachment's stream address, or null when the server gives none (the caller falls through). */
export function streamAddress(name: string, filename: string, deps: StreamDeps = defaultDeps): Promise<string | null> {
  const id = idOf(name);
  const key = `${id}|${filename}`;
  const held = entries.get(key);
  if (held && held.expiresAt - 60 > deps.nowSeconds()) return Promise.resolve(held.url);
  return shareAsk(inFlight, key, async () => {
    const body = await urlAnswer<{ url?: unknown; expiresAt?: unknown }>(
      await deps.post(`${deps.apiBase}/file/attachments/${encodeURIComponent(id)}/stream-token`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: "{}",
      }),
    );
    if (!body) return null;
    const url = body.url.startsWith("/") ? deps.apiBase + body.url : body.url;
    entries.set(key, { url, expiresAt: expirySeconds(body.expiresAt) ?? deps.nowSeconds() + 300 });
    return url;
  });
}

/** Forgets every address (tests). */
export function resetStreamAddresses(): void {
  entries.clear();
  inFlight.clear();
}
