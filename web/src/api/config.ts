// The server's origin and the client's identity, as this build knows them.
import { isShellWindow } from "../platform/platform";
import { DEFAULT_API_BASE } from "./buildSetting";

declare const __QV_API_BASE__: string | undefined;

/** The API origin (scheme, host and port; no path, no trailing slash). Fixed at build time. */
export const API_BASE_URL: string =
  typeof __QV_API_BASE__ === "string" && __QV_API_BASE__ ? __QV_API_BASE__ : DEFAULT_API_BASE;

/** The client version the server reads to decide what it offers. */
export const CLIENT_VERSION = "1.7.6";

/** Exact origin of the API, for the checks that decide where tokens may go. */
export const API_ORIGIN: string = new URL(API_BASE_URL).origin;

console.info(
  `[api] shell=${isShellWindow()} api=${API_BASE_URL} page=${typeof location !== "undefined" ? location.href : "(none)"}`,
);
