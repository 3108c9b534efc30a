// The one-time record that ties a provider's answer to the attempt that asked for it: the state sent to
// the provider and the PKCE verifier, in the tab's session storage, valid for ten minutes and read once.

export const OAUTH_STATE_KEY = "oauth_state";
export const OAUTH_STATE_TTL_MS = 600_000;

export interface OAuthState {
  state: string;
  identityProviderId: number;
  timestamp: number;
  returnUrl?: string;
  codeVerifier: string;
}

export interface ConsumedOAuthState {
  identityProviderId: number;
  returnUrl?: string;
  codeVerifier?: string;
}

/** Where the record lives and what time it is; tests pass their own. */
export interface StateEnv {
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem">;
  now: () => number;
}

const defaultEnv = (): StateEnv => ({ storage: window.sessionStorage, now: Date.now });

export function base64UrlEncode(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export function randomBytes(n: number): Uint8Array {
  const out = new Uint8Array(n);
  crypto.getRandomValues(out);
  return out;
}

/** 64 lowercase hexadecimal digits from 32 random bytes. */
export function randomHexState(bytes = 32): string {
  return Array.from(randomBytes(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
}

export async function pkceChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64UrlEncode(new Uint8Array(digest));
}

export async function createOAuthState(
  identityProviderId: number,
  returnUrl?: string,
  state?: string,
  env: StateEnv = defaultEnv(),
): Promise<{ state: string; codeChallenge: string }> {
  const value = state ?? randomHexState();
  const codeVerifier = base64UrlEncode(randomBytes(32));
  const codeChallenge = await pkceChallenge(codeVerifier);
  const record: OAuthState = { state: value, identityProviderId, timestamp: env.now(), codeVerifier };
  if (returnUrl !== undefined) record.returnUrl = returnUrl;
  try {
    env.storage.setItem(OAUTH_STATE_KEY, JSON.stringify(record));
  } catch (e) {
    console.error("Failed to store OAuth state:", e);
    throw new Error("Failed to initialize OAuth flow");
  }
  return { state: value, codeChallenge };
}

/** Checks `state` against the stored record once: whatever the outcome, a found record is gone afterwards. */
export function consumeOAuthState(state: string, env: StateEnv = defaultEnv()): ConsumedOAuthState | null {
  const drop = () => {
    try {
      env.storage.removeItem(OAUTH_STATE_KEY);
    } catch {
      // storage that cannot be written holds nothing we could replay
    }
  };
  try {
    const text = env.storage.getItem(OAUTH_STATE_KEY);
    if (text === null) {
      console.error("No OAuth state found in storage");
      return null;
    }
    const record = JSON.parse(text) as Partial<OAuthState>;
    if (typeof record !== "object" || record === null) throw new Error("the stored OAuth state is not an object");
    if (env.now() - Number(record.timestamp) > OAUTH_STATE_TTL_MS || !Number.isFinite(Number(record.timestamp))) {
      console.error("OAuth state has expired");
      drop();
      return null;
    }
    if (record.state !== state) {
      console.error("OAuth state mismatch - possible CSRF attack");
      drop();
      return null;
    }
    drop();
    return {
      identityProviderId: Number(record.identityProviderId),
      returnUrl: typeof record.returnUrl === "string" ? record.returnUrl : undefined,
      codeVerifier: typeof record.codeVerifier === "string" ? record.codeVerifier : undefined,
    };
  } catch (e) {
    console.error("Failed to validate OAuth state:", e);
    drop();
    return null;
  }
}

/** `path` resolved against the page's own address, as a link would resolve it. */
export function toAbsoluteUrl(path: string, base: string = window.location.href): string {
  return new URL(path, base).href;
}
