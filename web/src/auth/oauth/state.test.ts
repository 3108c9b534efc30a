import { afterEach, describe, expect, it, vi } from "vitest";
import { buildOAuth2AuthorizeUrl } from "./start";
import { base64UrlEncode, consumeOAuthState, createOAuthState, OAUTH_STATE_KEY, pkceChallenge, type StateEnv } from "./state";

function memoryEnv(start = 1_000_000): StateEnv & { map: Map<string, string>; clock: { t: number } } {
  const map = new Map<string, string>();
  const clock = { t: start };
  return {
    map,
    clock,
    now: () => clock.t,
    storage: {
      getItem: (k) => map.get(k) ?? null,
      setItem: (k, v) => void map.set(k, v),
      removeItem: (k) => void map.delete(k),
    },
  };
}

afterEach(() => vi.restoreAllMocks());

describe("the OAuth state record", () => {
  it.each([
    { age: 0, accepted: true },
    { age: 600_000, accepted: true },
    { age: 600_001, accepted: false },
  ])("a record $age ms old: accepted $accepted, and gone afterwards either way", async ({ age, accepted }) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const env = memoryEnv();
    const { state } = await createOAuthState(7, "/memos/x", undefined, env);
    env.clock.t += age;
    const got = consumeOAuthState(state, env);
    if (accepted) {
      expect(got).toEqual({ identityProviderId: 7, returnUrl: "/memos/x", codeVerifier: expect.stringMatching(/^[A-Za-z0-9_-]{43}$/) });
    } else {
      expect(got).toBeNull();
      expect(console.error).toHaveBeenCalledWith("OAuth state has expired");
    }
    expect(env.map.has(OAUTH_STATE_KEY)).toBe(false);
  });

  it("refuses a second use of the same state, and a state that differs (consuming the record)", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const env = memoryEnv();
    const { state } = await createOAuthState(3, undefined, undefined, env);
    expect(consumeOAuthState(state, env)).not.toBeNull();
    expect(consumeOAuthState(state, env)).toBeNull();
    expect(console.error).toHaveBeenLastCalledWith("No OAuth state found in storage");

    await createOAuthState(3, undefined, "issued-by-server", env);
    expect(consumeOAuthState("other", env)).toBeNull();
    expect(console.error).toHaveBeenLastCalledWith("OAuth state mismatch - possible CSRF attack");
    expect(consumeOAuthState("issued-by-server", env)).toBeNull();
  });

  it("keeps a given state, leaves out a missing return address and makes a 64-digit state otherwise", async () => {
    const env = memoryEnv();
    const given = await createOAuthState(5, undefined, "wx-state", env);
    expect(given.state).toBe("wx-state");
    const stored = JSON.parse(env.map.get(OAUTH_STATE_KEY)!);
    expect(stored).toEqual({ state: "wx-state", identityProviderId: 5, timestamp: 1_000_000, codeVerifier: expect.any(String) });
    expect("returnUrl" in stored).toBe(false);
    const fresh = await createOAuthState(5, undefined, undefined, env);
    expect(fresh.state).toMatch(/^[0-9a-f]{64}$/);
  });

  it("treats a record that is not JSON as none and removes it", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const env = memoryEnv();
    env.map.set(OAUTH_STATE_KEY, "{not json");
    expect(consumeOAuthState("x", env)).toBeNull();
    expect(console.error).toHaveBeenCalledWith("Failed to validate OAuth state:", expect.anything());
    expect(env.map.has(OAUTH_STATE_KEY)).toBe(false);
  });

  it("fails with the flow's text when the record cannot be stored", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const env = memoryEnv();
    env.storage.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    await expect(createOAuthState(1, undefined, undefined, env)).rejects.toThrow("Failed to initialize OAuth flow");
  });
});

describe("PKCE", () => {
  it("verifier and challenge are 43 characters of the URL-safe alphabet and the challenge is S256 of the verifier", async () => {
    const env = memoryEnv();
    for (let i = 0; i < 20; i++) {
      const { codeChallenge } = await createOAuthState(1, undefined, undefined, env);
      const { codeVerifier } = JSON.parse(env.map.get(OAUTH_STATE_KEY)!);
      for (const text of [codeVerifier, codeChallenge]) {
        expect(text).toHaveLength(43);
        expect(text).not.toMatch(/[+/=]/);
      }
      expect(await pkceChallenge(codeVerifier)).toBe(codeChallenge);
    }
  });

  it("matches the RFC 7636 example", async () => {
    expect(await pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).toBe("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  });

  it.each([
    [[], ""],
    [[0xfb], "-w"],
    [[0xff, 0xff], "__8"],
    [[0x66, 0x6f, 0x6f], "Zm9v"],
  ])("base64url of %j is %j", (bytes, text) => {
    expect(base64UrlEncode(new Uint8Array(bytes))).toBe(text);
  });
});

describe("the authorisation URL", () => {
  it("has the parameters in order, every value encoded", () => {
    const url = buildOAuth2AuthorizeUrl(
      { authUrl: "https://idp.example/authorize", clientId: "app&x=1", scopes: ["openid", "profile"] },
      { redirectUri: "https://app.example/auth/callback", state: "s1", codeChallenge: "c_-1" },
    );
    expect(url).toBe(
      "https://idp.example/authorize?client_id=app%26x%3D1&redirect_uri=https%3A%2F%2Fapp.example%2Fauth%2Fcallback" +
        "&state=s1&response_type=code&scope=openid%20profile&code_challenge=c_-1&code_challenge_method=S256",
    );
    expect(new URL(url).searchParams.get("client_id")).toBe("app&x=1");
  });
});
