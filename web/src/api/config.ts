// The server's origin and the client's identity, as this build knows them.
import { isShellWindow } from "../platform/platform";
import { apiBaseSetting, CLIENT_VERSION, DEFAULT_API_BASE } from "./buildSetting";

declare const __QV_API_BASE__: string | undefined;

declare global {
  interface Window {
    /** Set by test builds of the shell only, to point a run at its own server. */
    __QV_TEST_API_BASE__?: string;
  }
}

const LOOPBACK = /^http:\/\/(?:127\.0\.0\.1|localhost|\[::1\]):\d+$/;

/** A test build's server, when the shell names one: loopback addresses only. */
function testOverride(): string | undefined {
  if (typeof window === "undefined" || !isShellWindow()) return undefined;
  const value = window.__QV_TEST_API_BASE__;
  if (typeof value !== "string" || !LOOPBACK.test(value)) return undefined;
  try {
    return apiBaseSetting(value);
  } catch {
    return undefined;
  }
}

/** The API origin (scheme, host and port; no path, no trailing slash). Fixed at build time. */
export const API_BASE_URL: string =
  testOverride() ?? (typeof __QV_API_BASE__ === "string" && __QV_API_BASE__ ? __QV_API_BASE__ : DEFAULT_API_BASE);

export { CLIENT_VERSION };

/** Exact origin of the API, for the checks that decide where tokens may go. */
export const API_ORIGIN: string = new URL(API_BASE_URL).origin;

console.info(
  `[api] shell=${isShellWindow()} api=${API_BASE_URL} page=${typeof location !== "undefined" ? location.href : "(none)"}`,
);
