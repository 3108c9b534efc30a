// The API origin as a build setting. Read by the Vite configuration at build time; kept free of
// browser globals so that Node can load it.

import settings from "../../../build-settings.json";

export const DEFAULT_API_BASE: string = settings.apiBase;
/** The client version the server reads to decide what it offers (the shell's version too). */
export const CLIENT_VERSION: string = settings.version;

function isLoopback(host: string): boolean {
  return host === "localhost" || host === "[::1]" || /^127(?:\.\d{1,3}){3}$/.test(host);
}

/**
 * Checks QV_API_BASE: an absolute http(s) origin without path, query or trailing slash. Plain http is
 * accepted only for loopback hosts, so that a build can never send tokens to a remote server in clear.
 */
export function apiBaseSetting(value: string | undefined): string {
  const text = (value ?? "").trim();
  if (!text) return DEFAULT_API_BASE;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(`QV_API_BASE is not a URL: ${JSON.stringify(text)}`);
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") throw new Error(`QV_API_BASE must be http(s): ${text}`);
  if (url.origin !== text) throw new Error(`QV_API_BASE must be a bare origin such as https://api.example.com, not ${text}`);
  if (url.protocol === "http:" && !isLoopback(url.hostname)) throw new Error(`QV_API_BASE must use https for ${url.hostname}`);
  return url.origin;
}
