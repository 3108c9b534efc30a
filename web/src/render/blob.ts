// Authorised image addresses: files on the API origin need the bearer token, which an <img> cannot send,
// so they are fetched with it and shown through object addresses. Other addresses pass through untouched
// and never see the token.

import { useEffect, useState } from "react";
import { fetchWithAuth, isApiOrigin, toFileUrl } from "../api";

const cache = new Map<string, Promise<string>>();
const MAX_ENTRIES = 200;

export function needsAuthorisedFetch(address: string): boolean {
  if (!address || address.startsWith("blob:") || address.startsWith("data:")) return false;
  try {
    return isApiOrigin(toFileUrl(address));
  } catch {
    return false;
  }
}

export function loadAuthorisedBlobUrl(address: string): Promise<string> {
  if (!needsAuthorisedFetch(address)) return Promise.resolve(address);
  let hit = cache.get(address);
  if (hit) {
    cache.delete(address);
    cache.set(address, hit);
    return hit;
  }
  hit = fetchWithAuth(toFileUrl(address)).then(async (res) => {
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    return URL.createObjectURL(await res.blob());
  });
  hit.catch(() => cache.delete(address));
  cache.set(address, hit);
  if (cache.size > MAX_ENTRIES) {
    const oldest = cache.keys().next().value as string;
    const p = cache.get(oldest);
    cache.delete(oldest);
    void p?.then((u) => URL.revokeObjectURL(u), () => undefined);
  }
  return hit;
}

/** The address to show for `address`: itself, or an object address once the authorised fetch is done. */
export function useAuthorisedUrl(address: string | undefined): { url?: string; failed: boolean } {
  const direct = address && !needsAuthorisedFetch(address) ? address : undefined;
  const [state, setState] = useState<{ url?: string; failed: boolean; for?: string }>({ failed: false });
  useEffect(() => {
    if (!address || direct) return;
    let live = true;
    loadAuthorisedBlobUrl(address).then(
      (url) => live && setState({ url, failed: false, for: address }),
      () => live && setState({ failed: true, for: address }),
    );
    return () => {
      live = false;
    };
  }, [address, direct]);
  if (direct) return { url: direct, failed: false };
  return state.for === address ? { url: state.url, failed: state.failed } : { failed: false };
}
