import { clearTokens } from "./tokens";

const RETAINED_KEYS = new Set([
  "memos-theme",
  "memos-appearance",
  "memos-resolved-dark",
  "memos-locale",
  "memos-view-setting",
  "tag-view-as-tree",
  "tag-tree-auto-expand",
  "whats-new-seen-version",
  "quorvale-app-update-last-check",
  "quorvale-app-update-postpone-until",
  "quorvale-app-update-available-manifest",
]);

/** Sign-out retention: every local-storage key goes except the device preferences that outlive a session. */
export function clearUnretainedLocalStorage(): void {
  try {
    const keys: string[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k !== null && !RETAINED_KEYS.has(k)) keys.push(k);
    }
    for (const k of keys) localStorage.removeItem(k);
  } catch {
    // storage unavailable
  }
}

const SELF_HANDLED_PREFIXES = ["/auth", "/quick-memo", "/note-window/", "/i/"];

/** The route of the current location: the hash path under hash routing, else the path. */
export function currentRoutePath(): string {
  const hash = window.location.hash;
  if (hash.startsWith("#/")) return hash.slice(1).split(/[?#]/)[0];
  return window.location.pathname;
}

export function usesHashRouting(): boolean {
  return !!window.__QV_BRIDGE__ || window.location.protocol === "file:" || window.location.protocol === "app:";
}

/** The session is gone: forget the tokens, tell the providers, and go to sign-in unless the page copes itself. */
export function redirectOnAuthFailure(): void {
  const hash = window.location.hash;
  const route = hash.startsWith("#") ? hash.slice(1) || "/" : window.location.pathname;
  clearTokens();
  window.dispatchEvent(new Event("auth-session-rejected"));
  if (SELF_HANDLED_PREFIXES.some((p) => route.startsWith(p))) return;
  if (hash.startsWith("#") || usesHashRouting()) window.location.replace("#/auth");
  else window.location.replace("/auth");
}
