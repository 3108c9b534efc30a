// The one road to the server: every request of the front end goes through appFetch, which adds the
// client headers and, inside the shell, carries the refresh token between the shell's file and the
// server's refresh and sign-out endpoints.
import { isShellWindow, platform } from "../platform/platform";
import { API_ORIGIN, CLIENT_VERSION } from "./config";
import { shellRefreshToken } from "./session/tokens";
import { loadShellFetch } from "./shellFetch";

export const REFRESH_COOKIE = "memos_refresh";

/** The endpoints that take the refresh token: the RPC and plain forms of refresh and sign-out. */
export const REFRESH_CALL_PATHS: readonly string[] = [
  "/memos.api.v1.AuthService/RefreshToken",
  "/memos.api.v1.AuthService/SignOut",
  "/api/v1/auth/refresh",
  "/api/v1/auth/signout",
];

function pageHref(): string | undefined {
  try {
    return typeof location !== "undefined" ? location.href : undefined;
  } catch {
    return undefined;
  }
}

export function requestUrlOf(input: RequestInfo | URL): string {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

function resolveUrl(url: string): URL | null {
  try {
    return new URL(url, pageHref() ?? API_ORIGIN);
  } catch {
    return null;
  }
}

/** Whether the URL lies on the API's exact origin (the only place tokens may go). */
export function isApiOrigin(url: string | URL): boolean {
  const u = resolveUrl(typeof url === "string" ? url : url.href);
  return !!u && u.origin === API_ORIGIN;
}

/** A refresh-call: the API origin's refresh or sign-out endpoint, by exact path. */
export function isRefreshCall(url: string | URL): boolean {
  const u = resolveUrl(typeof url === "string" ? url : url.href);
  return !!u && u.origin === API_ORIGIN && REFRESH_CALL_PATHS.includes(u.pathname);
}

/** The origin of a referring site on another host (sign-ups from a partner page), else nothing. */
export function signupReferrerOrigin(referrer?: string, pageHost?: string): string | undefined {
  const ref = referrer ?? (typeof document !== "undefined" ? document.referrer : "");
  if (!ref) return undefined;
  let u: URL;
  try {
    u = new URL(ref);
  } catch {
    return undefined;
  }
  if (u.protocol !== "http:" && u.protocol !== "https:") return undefined;
  const host = pageHost ?? (typeof location !== "undefined" ? location.host : "");
  if (u.host && u.host !== host) return u.origin;
  return undefined;
}

/** Splits a joined Set-Cookie text; commas inside an Expires date do not start a new cookie. */
function splitSetCookie(text: string): string[] {
  return text.split(/,(?=\s*[^;,=\s]+=)/);
}

/**
 * The value of the refresh cookie in an answer, matched by its exact name: undefined when the answer
 * sets no such cookie, "" when it empties it.
 */
export function refreshCookieValue(headers: Headers): string | undefined {
  const getter = (headers as Headers & { getSetCookie?: () => string[] }).getSetCookie;
  let texts = typeof getter === "function" ? getter.call(headers) : [];
  if (texts.length === 0) {
    const joined = headers.get("set-cookie");
    texts = joined ? [joined] : [];
  }
  // A shell may hand every cookie of the answer over as one text.
  const cookies = texts.flatMap(splitSetCookie);
  let found: string | undefined;
  for (const cookie of cookies) {
    const pair = cookie.split(";", 1)[0];
    const eq = pair.indexOf("=");
    if (eq < 0) continue;
    if (pair.slice(0, eq).trim() !== REFRESH_COOKIE) continue;
    found = pair.slice(eq + 1).trim();
  }
  return found;
}

let refreshTokenRead: Promise<string | null> | null = null;

/** One read of the shell's refresh token at a time; concurrent refresh and sign-out calls share it. */
function readRefreshToken(): Promise<string | null> {
  if (!refreshTokenRead) {
    const p = shellRefreshToken("get").finally(() => {
      if (refreshTokenRead === p) refreshTokenRead = null;
    });
    refreshTokenRead = p;
  }
  return refreshTokenRead;
}

export async function appFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const headers = new Headers(typeof input === "object" && "headers" in input ? input.headers : undefined);
  new Headers(init?.headers).forEach((value, name) => headers.set(name, value));
  headers.set("X-Client-Platform", platform);
  headers.set("X-Client-Version", CLIENT_VERSION);
  const referrer = signupReferrerOrigin();
  if (referrer) headers.set("X-Signup-Referrer", referrer);

  const url = requestUrlOf(input);
  const toApi = isApiOrigin(url);
  if (!toApi && /^bearer\s/i.test(headers.get("Authorization") ?? "")) {
    // The bearer token belongs to the API alone.
    headers.delete("Authorization");
    console.warn("[api] bearer token withheld from a request outside the API origin");
  }

  if (!isShellWindow()) {
    return fetch(input, { ...init, headers, credentials: toApi ? "include" : init?.credentials });
  }

  const shellFetch = await loadShellFetch();
  if (isRefreshCall(url)) {
    const refreshToken = await readRefreshToken();
    if (refreshToken) headers.set("X-Refresh-Token", refreshToken);
  }
  const { credentials: _credentials, ...rest } = init ?? {};
  const res = await shellFetch(input, { ...rest, headers });

  // A rotated or revoked refresh token arrives as a cookie; only the API may set it.
  const answeredBy = res.url || url;
  if (toApi && isApiOrigin(answeredBy)) {
    const value = refreshCookieValue(res.headers);
    if (value === "") await shellRefreshToken("clear");
    else if (value !== undefined) await shellRefreshToken("save", value);
  }
  return res;
}
