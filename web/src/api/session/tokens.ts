// The page's access token in local storage.
export const ACCESS_TOKEN_KEY = "memos_access_token";
export const ACCESS_TOKEN_EXPIRES_KEY = "memos_token_expires_at";

export function getAccessToken(): string | null {
  try {
    return localStorage.getItem(ACCESS_TOKEN_KEY) || null;
  } catch {
    return null;
  }
}

export function getAccessTokenExpiry(): Date | null {
  try {
    const raw = localStorage.getItem(ACCESS_TOKEN_EXPIRES_KEY);
    if (!raw) return null;
    const d = new Date(raw);
    return Number.isNaN(d.getTime()) ? null : d;
  } catch {
    return null;
  }
}

export function setAccessToken(token: string | null, expiresAt?: Date | null): void {
  try {
    if (!token) {
      localStorage.removeItem(ACCESS_TOKEN_KEY);
      localStorage.removeItem(ACCESS_TOKEN_EXPIRES_KEY);
      return;
    }
    localStorage.setItem(ACCESS_TOKEN_KEY, token);
    if (expiresAt) localStorage.setItem(ACCESS_TOKEN_EXPIRES_KEY, expiresAt.toISOString());
    else localStorage.removeItem(ACCESS_TOKEN_EXPIRES_KEY);
  } catch {
    // storage unavailable: the token lives as long as the request that carries it
  }
}

export function clearAccessToken(): void {
  setAccessToken(null);
}

/**
 * Takes over the shell's access token (note and quick-memo windows): keeps the page's own token when it
 * lasts at least as long. Answers whether the shell held a valid token.
 */
export async function adoptShellToken(
  getToken: () => Promise<[string | null, string | null]>,
  now: number = Date.now(),
): Promise<boolean> {
  try {
    const [token, expires] = await getToken();
    if (!token || !expires) return false;
    const exp = new Date(expires);
    if (Number.isNaN(exp.getTime()) || exp.getTime() <= now) return false;
    const own = getAccessToken();
    const ownExp = getAccessTokenExpiry();
    if (!(own && ownExp && ownExp.getTime() >= exp.getTime())) setAccessToken(token, exp);
    return true;
  } catch {
    return false;
  }
}
