// Asks of the server that several views may make at once: one request per key, shared by all who ask
// while it runs; any failure answers null, so the caller falls through to its next source.

export function shareAsk<T>(inFlight: Map<string, Promise<T | null>>, key: string, run: () => Promise<T | null>): Promise<T | null> {
  const running = inFlight.get(key);
  if (running) return running;
  const ask = run()
    .catch(() => null)
    .finally(() => inFlight.delete(key));
  inFlight.set(key, ask);
  return ask;
}

/** The JSON answer's non-empty `url`, with the rest of its body; null for a refusal or no address. */
export async function urlAnswer<B extends { url?: unknown }>(res: Response): Promise<(B & { url: string }) | null> {
  if (!res.ok) return null;
  const body = (await res.json()) as B;
  return typeof body.url === "string" && body.url ? (body as B & { url: string }) : null;
}
