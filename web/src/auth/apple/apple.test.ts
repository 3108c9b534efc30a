import { describe, expect, it } from "vitest";
import type { StateEnv } from "../oauth/state";
import { APPLE_STATE_KEY, appleSignInMode, buildAppleAuthorizeUrl, consumeAppleState, createAppleState, isUserCancellation, parseAppleCallback } from "./apple";

function memoryEnv(): StateEnv & { map: Map<string, string>; clock: { t: number } } {
  const map = new Map<string, string>();
  const clock = { t: 5_000_000 };
  return {
    map,
    clock,
    now: () => clock.t,
    storage: { getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v), removeItem: (k) => void map.delete(k) },
  };
}

const user = (name: unknown) => encodeURIComponent(JSON.stringify({ name }));

describe("parseAppleCallback", () => {
  it.each([
    ["", "", { kind: "empty" }],
    ["?", "#", { kind: "empty" }],
    ["?error=user_cancelled_authorize", "#id_token=t&state=s", { kind: "error", error: "user_cancelled_authorize" }],
    ["?error=", "#id_token=t&state=s", { kind: "identity", identityToken: "t", state: "s" }],
    ["?id_token=t&state=a", "#state=b", { kind: "identity", identityToken: "t", state: "b" }],
    ["", "#id_token=t", { kind: "empty" }],
    ["", "#id_token=&state=s", { kind: "empty" }],
    ["", `#id_token=t&state=s&user=${user({ firstName: "Ada", lastName: "Lovelace" })}`, { kind: "identity", identityToken: "t", state: "s", givenName: "Ada", familyName: "Lovelace" }],
    ["", `#id_token=t&state=s&user=${user({ firstName: "" })}`, { kind: "identity", identityToken: "t", state: "s", givenName: "" }],
    ["", "#id_token=t&state=s&user=not-json", { kind: "identity", identityToken: "t", state: "s" }],
  ])("query %j, fragment %j", (query, fragment, want) => {
    expect(parseAppleCallback(query, fragment)).toEqual(want);
  });
});

describe("the Apple state record", () => {
  it.each([
    { age: 600_000, ok: true },
    { age: 600_001, ok: false },
  ])("a record $age ms old is accepted: $ok", ({ age, ok }) => {
    const env = memoryEnv();
    const state = createAppleState(env);
    expect(state).toMatch(/^[0-9a-f]{64}$/);
    env.clock.t += age;
    expect(consumeAppleState(state, env)).toBe(ok);
    expect(env.map.has(APPLE_STATE_KEY)).toBe(false);
  });

  it("is read once, refuses another or an empty state and a record that is not JSON", () => {
    const env = memoryEnv();
    const state = createAppleState(env);
    expect(consumeAppleState(state, env)).toBe(true);
    expect(consumeAppleState(state, env)).toBe(false);
    createAppleState(env);
    expect(consumeAppleState("other", env)).toBe(false);
    createAppleState(env);
    expect(consumeAppleState("", env)).toBe(false);
    expect(env.map.has(APPLE_STATE_KEY)).toBe(false);
    env.map.set(APPLE_STATE_KEY, "{");
    expect(consumeAppleState("x", env)).toBe(false);
  });
});

describe("Apple rules", () => {
  it("builds the authorisation URL form-encoded, spaces as +", () => {
    expect(buildAppleAuthorizeUrl("com.quorvale.web", "https://app.quorvale.com/api/v1/auth/apple/callback", "s1", "https://appleid.apple.com")).toBe(
      "https://appleid.apple.com/auth/authorize?client_id=com.quorvale.web&redirect_uri=https%3A%2F%2Fapp.quorvale.com%2Fapi%2Fv1%2Fauth%2Fapple%2Fcallback" +
        "&response_type=code+id_token&response_mode=form_post&scope=name+email&state=s1",
    );
  });

  const mac = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15";
  const linux = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";
  it.each([
    ["ios", "", linux, 0, "native"],
    ["desktop", "cid", linux, 0, "desktop-window"],
    ["desktop", "", linux, 0, "none"],
    ["web", "cid", mac, 0, "browser"],
    ["web", "cid", mac, 5, "none"],
    ["web", "cid", linux, 0, "none"],
    ["web", "", mac, 0, "none"],
    ["android", "cid", mac, 0, "none"],
  ] as const)("platform %s, client id %j: mode", (p, id, ua, touch, want) => {
    expect(appleSignInMode(id, p, ua, touch)).toBe(want);
  });

  it.each([
    [new Error("USER_CANCELLED"), true],
    ["Popup was Cancelled", true],
    [new Error("Apple sign-in failed: invalid_client"), false],
    [{ message: "cancel" }, false],
    [undefined, false],
  ])("isUserCancellation(%j) is %j", (e, want) => {
    expect(isUserCancellation(e)).toBe(want);
  });
});
