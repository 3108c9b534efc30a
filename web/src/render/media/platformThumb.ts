// Thumbnails of platform videos, asked of our server (the platform's own images need a referrer
// policy and keys we do not hold). At most 200 are kept, the oldest dropped first; one request per key.

import { API_BASE_URL, fetchWithAuth } from "../../api";
import { shareAsk, urlAnswer } from "./sharedAsk";

const MAX = 200;
const held = new Map<string, string>();
const inFlight = new Map<string, Promise<string | null>>();

/** "bvid" or "av" + "aid" of a player address; null when it names neither. */
export function platformVideoId(embedUrl: string): string | null {
  try {
    const q = new URL(embedUrl).searchParams;
    const bvid = q.get("bvid");
    if (bvid) return bvid;
    const aid = q.get("aid");
    return aid ? `av${aid}` : null;
  } catch {
    return null;
  }
}

export function platformThumbnail(
  provider: string,
  id: string,
  get: (url: string) => Promise<Response> = (url) => fetchWithAuth(url),
  apiBase: string = API_BASE_URL,
): Promise<string | null> {
  const key = `${provider}:${id}`;
  const hit = held.get(key);
  if (hit) return Promise.resolve(hit);
  return shareAsk(inFlight, key, async () => {
    const body = await urlAnswer(await get(`${apiBase}/api/v1/video-thumbnail?${new URLSearchParams({ provider, id })}`));
    if (!body) return null;
    held.set(key, body.url);
    while (held.size > MAX) held.delete(held.keys().next().value as string);
    return body.url;
  });
}

/** The player address to load: "autoplay=true" added on the player host unless it is already set. */
export function autoplayAddress(embedUrl: string, playerHost: string): string {
  try {
    const url = new URL(embedUrl);
    if (url.hostname === playerHost && !url.searchParams.has("autoplay")) url.searchParams.set("autoplay", "true");
    return url.toString();
  } catch {
    return embedUrl;
  }
}
