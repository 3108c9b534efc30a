// The page's access token: in memory, in local storage (so a reload keeps it) and mirrored into the
// shell's token store (so the shell knows someone is signed in and other windows can adopt it).
// The refresh token never lives in the page: under the shell it sits in the shell's file, on the web
// in the browser's cookie.
import { invoke } from "../../platform/bridge";
import { isShellWindow } from "../../platform/platform";

export const ACCESS_TOKEN_KEY = "memos_access_token";
export const ACCESS_TOKEN_EXPIRES_KEY = "memos_token_expires_at";

/** A token within this long of its expiry is refreshed before the next call. */
export const EXPIRY_MARGIN_MS = 30_000;

let memToken: string | null = null;
let memExpiry: Date | null = null;

function bridgePresent(): boolean {
  return typeof window !== "undefined" && !!window.__QV_BRIDGE__;
}

/**
 * save_token / clear_token: straight to the bridge when there is one; failures do not matter. The
 * promise settles once the shell has answered, for the one caller that must know (the refresh).
 */
function tellShell(cmd: "save_token" | "clear_token", args: Record<string, unknown>): Promise<void> {
  if (!bridgePresent()) return Promise.resolve();
  try {
    return window.__QV_BRIDGE__!.invoke(cmd, args).then(
      () => undefined,
      () => undefined,
    );
  } catch {
    // the bridge refused synchronously; the shell keeps its old state
    return Promise.resolve();
  }
}

/** The refresh-token commands, under the shell only; any failure reads as "no value". */
export async function shellRefreshToken(op: "get"): Promise<string | null>;
export async function shellRefreshToken(op: "save", token: string): Promise<null>;
export async function shellRefreshToken(op: "clear"): Promise<null>;
export async function shellRefreshToken(op: "get" | "save" | "clear", token?: string): Promise<string | null> {
  if (!isShellWindow()) return null;
  try {
    if (op === "get") {
      const v = await invoke<unknown>("get_refresh_token");
      return typeof v === "string" && v !== "" ? v : null;
    }
    if (op === "save") await invoke("save_refresh_token", { token });
    else await invoke("clear_refresh_token");
  } catch {
    // ignored: a failed save leaves the old refresh token in force
  }
  return null;
}

function parseTime(text: string | null | undefined): Date | null {
  if (!text) return null;
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function getAccessToken(): string | null {
  if (memToken) return memToken;
  try {
    const token = localStorage.getItem(ACCESS_TOKEN_KEY);
    const expires = localStorage.getItem(ACCESS_TOKEN_EXPIRES_KEY);
    if (token && expires) {
      memToken = token;
      memExpiry = parseTime(expires);
    }
  } catch (e) {
    console.error("Failed to access localStorage:", e);
  }
  return memToken;
}

export function getAccessTokenExpiry(): Date | null {
  getAccessToken();
  return memExpiry;
}

/**
 * Sets the page's token. With an expiry it is stored and mirrored to the shell; without one (or without
 * a token) the stored copies, the shell's copy and the shell's refresh token are removed.
 */
export function setAccessToken(token: string | null, expiresAt?: Date | null): Promise<void> {
  memToken = token || null;
  memExpiry = expiresAt ?? null;
  if (memToken && memExpiry) {
    const iso = memExpiry.toISOString();
    try {
      localStorage.setItem(ACCESS_TOKEN_KEY, memToken);
      localStorage.setItem(ACCESS_TOKEN_EXPIRES_KEY, iso);
    } catch (e) {
      console.error("Failed to write to localStorage:", e);
      // Never leave one key without the other: a token without its expiry would outlive its pair.
      try {
        localStorage.removeItem(ACCESS_TOKEN_KEY);
        localStorage.removeItem(ACCESS_TOKEN_EXPIRES_KEY);
      } catch {
        // nothing stored then
      }
    }
    return tellShell("save_token", { token: memToken, expires: iso });
  }
  try {
    localStorage.removeItem(ACCESS_TOKEN_KEY);
    localStorage.removeItem(ACCESS_TOKEN_EXPIRES_KEY);
  } catch (e) {
    console.error("Failed to write to localStorage:", e);
  }
  void shellRefreshToken("clear");
  return tellShell("clear_token", {});
}

export function isAccessTokenExpiringSoon(now: number = Date.now()): boolean {
  const exp = getAccessTokenExpiry();
  if (!exp) return true;
  return now >= exp.getTime() - EXPIRY_MARGIN_MS;
}

/** Forgets every token: memory, local storage, the shell's token and the shell's refresh token. */
export function clearTokens(): void {
  memToken = null;
  memExpiry = null;
  void shellRefreshToken("clear");
  try {
    localStorage.removeItem(ACCESS_TOKEN_KEY);
    localStorage.removeItem(ACCESS_TOKEN_EXPIRES_KEY);
  } catch (e) {
    console.error("Failed to clear localStorage:", e);
  }
  void tellShell("clear_token", {});
}

/** The bearer header for plain requests to the API (appFetch withholds it from other origins). */
export function authHeaders(): Record<string, string> {
  const token = getAccessToken();
  return token ? { Authorization: `Bearer ${token}` } : {};
}

/** Puts the page's stored token back into the shell (after a restart the shell's store starts empty). */
export function mirrorTokenToShell(): void {
  if (!bridgePresent()) return;
  const token = getAccessToken();
  let expires: string | null = null;
  try {
    expires = localStorage.getItem(ACCESS_TOKEN_EXPIRES_KEY);
  } catch {
    expires = null;
  }
  if (token && expires) void tellShell("save_token", { token, expires });
}

type ShellTokenGetter = () => Promise<[string | null, string | null]>;

const shellGetToken: ShellTokenGetter = async () => {
  const v = await invoke<unknown>("get_token", {});
  if (!Array.isArray(v)) return [null, null];
  return [typeof v[0] === "string" ? v[0] : null, typeof v[1] === "string" ? v[1] : null];
};

/** The token the shell holds for every window, as a usable pair, or null. */
export async function readShellToken(getToken: ShellTokenGetter = shellGetToken): Promise<{ token: string; expires: Date } | null> {
  const [token, expires] = await getToken();
  if (!token || !expires) return null;
  const exp = parseTime(expires);
  return exp ? { token, expires: exp } : null;
}

/**
 * Takes over the shell's access token (note and quick-memo windows): keeps the page's own token when it
 * lasts at least as long. Answers whether the page now holds a usable token from or confirmed by the shell.
 */
export async function adoptShellToken(getToken?: ShellTokenGetter, now: number = Date.now()): Promise<boolean> {
  if (!getToken && !bridgePresent()) return false;
  try {
    const shell = await readShellToken(getToken ?? shellGetToken);
    if (!shell || shell.expires.getTime() <= now) return false;
    const own = getAccessToken();
    const ownExp = memExpiry;
    if (!(own && ownExp && ownExp.getTime() >= shell.expires.getTime())) setAccessToken(shell.token, shell.expires);
    return true;
  } catch {
    return false;
  }
}
