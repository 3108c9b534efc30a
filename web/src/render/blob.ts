// Image addresses in memo content. Files on the API origin need the bearer token, which an <img> cannot
// send, so they are fetched with it and shown through object addresses. Memo text is written by others
// too, so only the file routes get the token, judged on the normalised address; any other address on the
// API origin is not loaded at all (it could be an action such as sign-out, and the web view may hold the
// API's cookies). Other addresses pass to the web view untouched and never see the token.

import { useEffect, useState } from "react";
import { fetchWithAuth, isApiOrigin, toFileUrl } from "../api";

const cache = new Map<string, Promise<string>>();
// the object address of each entry once it has loaded (what a view may show at once)
const ready = new Map<string, string>();
const MAX_ENTRIES = 200;

/** An attachment's file route, after the address is normalised: one id segment and one file name. */
const FILE_ROUTE = /^\/file\/attachments\/[A-Za-z0-9_-]+\/[^/]+$/;

export type ImageRoute = "authorised" | "direct" | "blocked";

/** How the content loads an image address: with the token, by the web view, or not at all. */
export function imageRoute(address: string): ImageRoute {
  if (!address) return "blocked";
  if (address.startsWith("blob:") || address.startsWith("data:")) return "direct";
  let onApi: boolean;
  let url: URL;
  try {
    const full = toFileUrl(address);
    onApi = isApiOrigin(full);
    url = new URL(full, "http://invalid.invalid/");
  } catch {
    return "blocked";
  }
  if (!onApi) return "direct";
  return FILE_ROUTE.test(url.pathname) && !url.username && !url.password ? "authorised" : "blocked";
}

export function needsAuthorisedFetch(address: string): boolean {
  return imageRoute(address) === "authorised";
}

export function loadAuthorisedBlobUrl(address: string): Promise<string> {
  const route = imageRoute(address);
  if (route === "blocked") return Promise.reject(new Error("address not loaded"));
  if (route === "direct") return Promise.resolve(address);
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
  remember(address, hit);
  return hit;
}

function remember(address: string, hit: Promise<string>) {
  hit.then(
    (url) => cache.get(address) === hit && ready.set(address, url),
    () => cache.delete(address),
  );
  cache.set(address, hit);
  if (cache.size > MAX_ENTRIES) {
    const oldest = cache.keys().next().value as string;
    const p = cache.get(oldest);
    cache.delete(oldest);
    ready.delete(oldest);
    void p?.then((u) => URL.revokeObjectURL(u), () => undefined);
  }
}

/** The object address of an image already loaded for `address`, if there is one; never fetches. */
export function cachedAuthorisedUrl(address: string): string | undefined {
  return cache.has(address) ? ready.get(address) : undefined;
}

/**
 * The address to show for `address`: itself, or an object address once the authorised fetch is done;
 * `failed` when it may not be loaded or the fetch failed.
 */
export function useAuthorisedUrl(address: string | undefined): { url?: string; failed: boolean } {
  const route = address ? imageRoute(address) : "direct";
  const direct = address && route === "direct" ? address : undefined;
  const [state, setState] = useState<{ url?: string; failed: boolean; for?: string }>({ failed: false });
  useEffect(() => {
    if (!address || direct || route === "blocked") return;
    let live = true;
    loadAuthorisedBlobUrl(address).then(
      (url) => live && setState({ url, failed: false, for: address }),
      () => live && setState({ failed: true, for: address }),
    );
    return () => {
      live = false;
    };
  }, [address, direct, route]);
  if (direct) return { url: direct, failed: false };
  if (address && route === "blocked") return { failed: true };
  return state.for === address ? { url: state.url, failed: state.failed } : { failed: false };
}
