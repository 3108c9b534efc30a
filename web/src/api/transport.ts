// The Connect transports, the refresh of the access token and the interceptor that keeps calls
// authorised: refresh ahead of expiry, one refresh at a time, one retry after an authentication error.
import { Code, ConnectError, createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-web";
import { timestampDate } from "@bufbuild/protobuf/wkt";
import { AuthService } from "@quorvale/proto";
import { isShellWindow } from "../platform/platform";
import { appFetch, isApiOrigin } from "./appFetch";
import { API_BASE_URL } from "./config";
import { redirectOnAuthFailure } from "./session/redirect";
import {
  ACCESS_TOKEN_EXPIRES_KEY,
  ACCESS_TOKEN_KEY,
  EXPIRY_MARGIN_MS,
  getAccessToken,
  isAccessTokenExpiringSoon,
  readShellToken,
  setAccessToken,
} from "./session/tokens";
import type { FetchFn } from "./shellFetch";

/** True for an RPC error that says the session is missing or refused. */
export function isAuthError(e: unknown): boolean {
  return e instanceof ConnectError && (e.code === Code.Unauthenticated || e.code === Code.PermissionDenied);
}

/**
 * appFetch for the RPC transports. An error answer without a body (a bare 401 from a proxy, say) gets
 * an empty JSON object, so that the RPC error still carries the code its HTTP status stands for.
 */
const rpcFetch: FetchFn = async (input, init) => {
  const res = await appFetch(input, init);
  if (res.status === 200) return res;
  const text = await res.text();
  return new Response(text.trim() === "" ? "{}" : text, { status: res.status, statusText: res.statusText, headers: res.headers });
};

export const binaryTransport = createConnectTransport({ baseUrl: API_BASE_URL, useBinaryFormat: true, fetch: rpcFetch });

const refreshClient = createClient(AuthService, binaryTransport);

// ---------------------------------------------------------------- refresh

const REFRESH_LOCK = "quorvale-token-refresh";

interface LockManagerLike {
  request<T>(name: string, options: { mode: "exclusive" }, callback: () => Promise<T>): Promise<T>;
}

/**
 * Windows of the application share one refresh token, and the server rotates it on every refresh: two
 * windows spending the same token at once could leave the losing one signed out. The web engine's lock
 * manager is shared by every window of the shell (and every tab of a browser), so it serialises the
 * refreshes; a window that dies while holding the lock releases it.
 */
function withRefreshLock<T>(fn: () => Promise<T>): Promise<T> {
  const locks = (typeof navigator !== "undefined" ? (navigator as { locks?: LockManagerLike }).locks : undefined) ?? undefined;
  if (!locks || typeof locks.request !== "function") return fn();
  return locks.request(REFRESH_LOCK, { mode: "exclusive" }, fn);
}

/** The token every window shares: the shell's store inside the shell, local storage elsewhere. */
async function sharedToken(): Promise<{ token: string; expires: Date } | null> {
  if (isShellWindow() && typeof window !== "undefined" && window.__QV_BRIDGE__) {
    try {
      return await readShellToken();
    } catch {
      return null;
    }
  }
  try {
    const token = localStorage.getItem(ACCESS_TOKEN_KEY);
    const expires = new Date(localStorage.getItem(ACCESS_TOKEN_EXPIRES_KEY) ?? "");
    return token && !Number.isNaN(expires.getTime()) ? { token, expires } : null;
  } catch {
    return null;
  }
}

/** Takes a token another window has just obtained instead of spending the refresh token again. */
async function adoptNewerSharedToken(stale: string | null): Promise<boolean> {
  const shared = await sharedToken();
  if (!shared || shared.token === stale) return false;
  if (Date.now() >= shared.expires.getTime() - EXPIRY_MARGIN_MS) return false;
  await setAccessToken(shared.token, shared.expires);
  return true;
}

async function runRefresh(): Promise<void> {
  const stale = getAccessToken();
  await withRefreshLock(async () => {
    if (await adoptNewerSharedToken(stale)) return;
    const res = await refreshClient.refreshToken({});
    if (!res.accessToken) throw new ConnectError("Refresh token response missing access token", Code.Internal);
    // The lock is let go only once the shell holds the new token, so the next window finds it there.
    await setAccessToken(res.accessToken, res.expiresAt ? timestampDate(res.expiresAt) : undefined);
  });
}

let refreshing: Promise<void> | null = null;

/** Refreshes the access token now; every caller during a refresh shares the same one. */
export function forceRefreshAccessToken(): Promise<void> {
  if (!refreshing) {
    const p = runRefresh().finally(() => {
      if (refreshing === p) refreshing = null;
    });
    refreshing = p;
  }
  return refreshing;
}

// ---------------------------------------------------------------- interceptor

const BEARER = /^Bearer (.+)$/;

export const authInterceptor: Interceptor = (next) => async (req) => {
  if (getAccessToken() && isAccessTokenExpiringSoon()) {
    try {
      await forceRefreshAccessToken();
    } catch (e) {
      if (isAuthError(e)) {
        redirectOnAuthFailure();
        throw new ConnectError("Session expired", Code.Unauthenticated);
      }
      throw e;
    }
  }
  const token = getAccessToken();
  if (token) req.header.set("Authorization", `Bearer ${token}`);
  try {
    return await next(req);
  } catch (e) {
    if (!(e instanceof ConnectError) || e.code !== Code.Unauthenticated) throw e;
    if (req.header.get("X-Retry") === "true") throw e;
    try {
      // A call that went out with a token this page has since replaced only needs the new one.
      const sent = BEARER.exec(req.header.get("Authorization") ?? "")?.[1] ?? null;
      const current = getAccessToken();
      if (!current || current === sent) await forceRefreshAccessToken();
      const fresh = getAccessToken();
      if (!fresh) throw new ConnectError("Token refresh succeeded but no token available", Code.Internal);
      req.header.set("Authorization", `Bearer ${fresh}`);
      req.header.set("X-Retry", "true");
      return await next(req);
    } catch (err) {
      if (isAuthError(err)) redirectOnAuthFailure();
      throw err;
    }
  }
};

export const jsonTransport = createConnectTransport({
  baseUrl: API_BASE_URL,
  fetch: rpcFetch,
  interceptors: [authInterceptor],
});

/** For server streams that may stay quiet for long (a page read by the server): no idle time-out in the shell. */
export const streamingJsonTransport = createConnectTransport({
  baseUrl: API_BASE_URL,
  fetch: (input, init) => rpcFetch(input, { ...init, stream: true } as RequestInit),
  interceptors: [authInterceptor],
});

// ---------------------------------------------------------------- plain requests

async function drain(res: Response): Promise<void> {
  try {
    await res.arrayBuffer();
  } catch {
    // only the status counts
  }
}

/**
 * An authorised plain request (media, downloads): the bearer goes only to the API origin; an HTTP 401
 * from it leads to one refresh (shared with every other refresh) and one more try. A failed refresh
 * leaves the 401 to the caller and never ends the session.
 */
export async function fetchWithAuth(url: string, init: RequestInit = {}): Promise<Response> {
  const toApi = isApiOrigin(url);
  const send = () => {
    const headers = new Headers(init.headers);
    const token = getAccessToken();
    if (toApi && token) headers.set("Authorization", `Bearer ${token}`);
    return appFetch(url, { ...init, headers });
  };
  const first = await send();
  if (first.status !== 401 || !toApi) return first;
  try {
    await forceRefreshAccessToken();
  } catch {
    return first;
  }
  if (!getAccessToken()) return first;
  await drain(first);
  return send();
}

/** "/file/..." paths become API addresses; anything else stays as it is. */
export function toFileUrl(path: string): string {
  return typeof path === "string" && path.startsWith("/file/") ? `${API_BASE_URL}${path}` : path;
}

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

/** Whether the page may send its bearer token to a URL: the API's origin or the page's own. */
export function isApiUrl(url: string): boolean {
  // eslint-disable-next-line no-control-regex
  const text = String(url ?? "").replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "");
  if (!text) return false;
  let pageOrigin: string | null = null;
  try {
    const o = new URL(typeof location !== "undefined" ? location.href : "").origin;
    pageOrigin = o === "null" ? null : o;
  } catch {
    pageOrigin = null;
  }
  let apiOrigin: string | null = pageOrigin;
  if (SCHEME.test(API_BASE_URL)) {
    try {
      apiOrigin = new URL(API_BASE_URL).origin;
    } catch {
      apiOrigin = pageOrigin;
    }
  }
  const base = apiOrigin ?? pageOrigin;
  if (!base) return !SCHEME.test(text) && !text.startsWith("//") && !text.includes("\\");
  try {
    const origin = new URL(text, `${base}/`).origin;
    return origin === apiOrigin || origin === pageOrigin;
  } catch {
    return false;
  }
}
