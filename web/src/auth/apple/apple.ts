// Sign in with Apple: the state record, the authorisation URL, the callback's data and the three ways
// to run the authorisation (the desktop shell's window, Apple's script in a browser, a phone shell).
import { invoke } from "../../platform/bridge";
import { isIOSLikeUserAgent, platform as appPlatform, type AppPlatform } from "../../platform/platform";
import { randomHexState, toAbsoluteUrl, type StateEnv } from "../oauth/state";
import { APPLE_SCRIPT_URL, SIGN_IN_ORIGINS } from "../settings";

export const APPLE_STATE_KEY = "apple_sign_in_state";
export const APPLE_STATE_TTL_MS = 600_000;
export const APPLE_FORM_CALLBACK_PATH = "/api/v1/auth/apple/callback";
export const APPLE_CALLBACK_PATH = "/auth/apple-callback";

export type AppleMode = "native" | "desktop-window" | "browser" | "none";

export type AppleOutcome =
  | { kind: "identity"; identityToken: string; givenName?: string | null; familyName?: string | null }
  | { kind: "cancelled" }
  | { kind: "redirected" };

export type AppleCallbackData =
  | { kind: "empty" }
  | { kind: "error"; error: string }
  | { kind: "identity"; identityToken: string; state: string; givenName?: string; familyName?: string };

export interface AppleDesktopAuthResult {
  identityToken: string;
  state: string;
  givenName: string | null;
  familyName: string | null;
}

const defaultEnv = (): StateEnv => ({ storage: window.sessionStorage, now: Date.now });

/**
 * Which way this page runs the authorisation. The Linux shell takes the desktop window whenever a client
 * id is set (the shell is the desktop shell whatever its user agent says); plain browsers offer Apple
 * only on a Mac.
 */
export function appleSignInMode(
  clientId: string | undefined,
  p: AppPlatform = appPlatform,
  ua: string = typeof navigator === "undefined" ? "" : navigator.userAgent,
  touchPoints: number = typeof navigator === "undefined" ? 0 : navigator.maxTouchPoints,
): AppleMode {
  if (p === "ios") return "native";
  if (!clientId) return "none";
  if (p === "desktop") return "desktop-window";
  const mac = /macintosh|mac os x/i.test(ua) && !isIOSLikeUserAgent(ua, touchPoints);
  return p === "web" && mac ? "browser" : "none";
}

export function createAppleState(env: StateEnv = defaultEnv()): string {
  const state = randomHexState();
  env.storage.setItem(APPLE_STATE_KEY, JSON.stringify({ state, timestamp: env.now() }));
  return state;
}

export function consumeAppleState(state: string, env: StateEnv = defaultEnv()): boolean {
  const text = env.storage.getItem(APPLE_STATE_KEY);
  env.storage.removeItem(APPLE_STATE_KEY);
  if (text === null || !state) return false;
  try {
    const record = JSON.parse(text) as { state?: unknown; timestamp?: unknown };
    const age = env.now() - (typeof record.timestamp === "number" ? record.timestamp : 0);
    return typeof record.state === "string" && record.state !== "" && record.state === state && age <= APPLE_STATE_TTL_MS;
  } catch {
    return false;
  }
}

export function clearAppleState(env: StateEnv = defaultEnv()): void {
  env.storage.removeItem(APPLE_STATE_KEY);
}

export function buildAppleAuthorizeUrl(clientId: string, redirectUri: string, state: string, origin = SIGN_IN_ORIGINS.apple): string {
  const q = new URLSearchParams([
    ["client_id", clientId],
    ["redirect_uri", redirectUri],
    ["response_type", "code id_token"],
    ["response_mode", "form_post"],
    ["scope", "name email"],
    ["state", state],
  ]);
  return `${origin}/auth/authorize?${q.toString()}`;
}

function nameOf(user: string | undefined): { givenName?: string; familyName?: string } {
  if (user === undefined) return {};
  try {
    const name = (JSON.parse(user) as { name?: { firstName?: unknown; lastName?: unknown } } | null)?.name;
    if (!name || typeof name !== "object") return {};
    const out: { givenName?: string; familyName?: string } = {};
    if (typeof name.firstName === "string") out.givenName = name.firstName;
    if (typeof name.lastName === "string") out.familyName = name.lastName;
    return out;
  } catch {
    return {};
  }
}

/** The callback's data from the page address; a fragment value replaces a query value of the same name. */
export function parseAppleCallback(query: string, fragment: string): AppleCallbackData {
  const pairs = new Map<string, string>();
  for (const [k, v] of new URLSearchParams(query)) pairs.set(k, v);
  for (const [k, v] of new URLSearchParams(fragment.replace(/^#/, ""))) pairs.set(k, v);
  if (pairs.size === 0) return { kind: "empty" };
  const error = pairs.get("error");
  if (error) return { kind: "error", error };
  const identityToken = pairs.get("id_token");
  const state = pairs.get("state");
  if (!identityToken || !state) return { kind: "empty" };
  return { kind: "identity", identityToken, state, ...nameOf(pairs.get("user")) };
}

export function isUserCancellation(error: unknown): boolean {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : undefined;
  return text !== undefined && /USER_CANCELLED|cancel/i.test(text);
}

interface AppleIdGlobal {
  auth: {
    init(opts: { clientId: string; scope: string; redirectURI: string; state: string; usePopup: boolean }): void;
    signIn(): Promise<{ authorization?: { id_token?: string; state?: string }; user?: { name?: { firstName?: string; lastName?: string } } }>;
  };
}

let appleScript: Promise<AppleIdGlobal> | undefined;

export function loadAppleScript(): Promise<AppleIdGlobal> {
  const w = window as unknown as { AppleID?: AppleIdGlobal };
  if (w.AppleID) return Promise.resolve(w.AppleID);
  appleScript ??= new Promise<AppleIdGlobal>((resolve, reject) => {
    const el = document.createElement("script");
    el.async = true;
    el.src = APPLE_SCRIPT_URL;
    const fail = (text: string) => {
      appleScript = undefined;
      el.remove();
      reject(new Error(text));
    };
    el.onload = () => (w.AppleID ? resolve(w.AppleID) : fail("apple sdk loaded without AppleID global"));
    el.onerror = () => fail("failed to load apple sdk");
    document.head.appendChild(el);
  });
  return appleScript;
}

export function redirectToAppleAuthorize(clientId: string, redirectUri: string, state: string): AppleOutcome {
  window.location.assign(buildAppleAuthorizeUrl(clientId, redirectUri, state));
  return { kind: "redirected" };
}

export async function authorizeWithAppleInBrowser(clientId: string): Promise<AppleOutcome> {
  const state = createAppleState();
  const scriptRedirect = toAbsoluteUrl(APPLE_CALLBACK_PATH);
  const formRedirect = toAbsoluteUrl(APPLE_FORM_CALLBACK_PATH);
  let apple: AppleIdGlobal;
  try {
    apple = await loadAppleScript();
  } catch {
    return redirectToAppleAuthorize(clientId, formRedirect, state);
  }
  try {
    apple.auth.init({ clientId, scope: "name email", redirectURI: scriptRedirect, state, usePopup: true });
    const answer = await apple.auth.signIn();
    const token = answer.authorization?.id_token;
    if (!token || !consumeAppleState(answer.authorization?.state ?? "")) throw new Error("apple sign-in returned no usable identity token");
    return { kind: "identity", identityToken: token, givenName: answer.user?.name?.firstName, familyName: answer.user?.name?.lastName };
  } catch (e) {
    const code = (e as { error?: unknown } | null)?.error;
    if (code === "popup_closed_by_user" || code === "user_cancelled_authorize") {
      clearAppleState();
      return { kind: "cancelled" };
    }
    if (code === "popup_blocked_by_browser") return redirectToAppleAuthorize(clientId, formRedirect, state);
    clearAppleState();
    throw e;
  }
}

export async function authorizeWithApple(clientId: string, mode: AppleMode = appleSignInMode(clientId)): Promise<AppleOutcome> {
  switch (mode) {
    case "native": {
      const r = await invoke<{ identityToken: string; givenName?: string | null; familyName?: string | null }>("apple_sign_in");
      return { kind: "identity", identityToken: r.identityToken, givenName: r.givenName, familyName: r.familyName };
    }
    case "desktop-window": {
      const state = createAppleState();
      const url = buildAppleAuthorizeUrl(clientId, `${SIGN_IN_ORIGINS.webApp}${APPLE_FORM_CALLBACK_PATH}`, state);
      try {
        const r = await invoke<AppleDesktopAuthResult>("apple_login_desktop", { authUrl: url });
        if (!consumeAppleState(r.state)) throw new Error("apple sign-in state mismatch");
        return { kind: "identity", identityToken: r.identityToken, givenName: r.givenName, familyName: r.familyName };
      } catch (e) {
        clearAppleState();
        throw e;
      }
    }
    case "browser":
      return authorizeWithAppleInBrowser(clientId);
    case "none":
      throw new Error(`apple sign-in unavailable on ${appPlatform}`);
  }
}
