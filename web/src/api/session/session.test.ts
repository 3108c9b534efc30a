import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../../tests/fakes/browser";
import { loadSnapshotDecoder, readAuthSnapshot, readInstanceSnapshot, AUTH_SNAPSHOT_KEY, INSTANCE_SNAPSHOT_KEY } from "./startupCache";
import { adoptShellToken, clearTokens, getAccessToken, setAccessToken } from "./tokens";
import { clearUnretainedLocalStorage, redirectOnAuthFailure } from "./redirect";

let storage: MemoryStorage;
// what boot does when a snapshot needs the schemas
beforeAll(() => loadSnapshotDecoder());
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal("localStorage", storage);
  clearTokens();
});
afterEach(() => vi.unstubAllGlobals());

describe("start-up snapshots", () => {
  it("needs an access token for the auth snapshot and drops it without one", () => {
    storage.setItem(AUTH_SNAPSHOT_KEY, JSON.stringify({ user: { name: "users/1" } }));
    expect(readAuthSnapshot()).toBeNull();
    expect(storage.getItem(AUTH_SNAPSHOT_KEY)).toBeNull();
  });

  it("reads a well-formed snapshot and drops a malformed one", () => {
    setAccessToken("t");
    storage.setItem(AUTH_SNAPSHOT_KEY, JSON.stringify({ user: { name: "users/1" }, general: { locale: "en" }, shortcuts: "x" }));
    expect(readAuthSnapshot()).toEqual({ user: { name: "users/1" }, general: { locale: "en" }, webhooks: null, shortcuts: [] });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    storage.setItem(AUTH_SNAPSHOT_KEY, JSON.stringify({ user: "alice" }));
    expect(readAuthSnapshot()).toBeNull();
    expect(storage.getItem(AUTH_SNAPSHOT_KEY)).toBeNull();
    warn.mockRestore();
  });

  it("leaves text that is not a snapshot in place", () => {
    setAccessToken("t");
    storage.setItem(AUTH_SNAPSHOT_KEY, "{not json");
    expect(readAuthSnapshot()).toBeNull();
    expect(storage.getItem(AUTH_SNAPSHOT_KEY)).toBe("{not json");
    storage.setItem(INSTANCE_SNAPSHOT_KEY, JSON.stringify({ profile: {} }));
    expect(readInstanceSnapshot()).toBeNull();
    storage.setItem(INSTANCE_SNAPSHOT_KEY, JSON.stringify({ profile: { initialized: true }, settings: [] }));
    expect(readInstanceSnapshot()).toEqual({ profile: { initialized: true }, settings: [] });
  });
});

describe("token keeping", () => {
  it("keeps both keys or neither when storage refuses a write, and the page keeps its token in memory", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const setItem = storage.setItem.bind(storage);
    storage.setItem = (k: string, v: string) => {
      if (k === "memos_token_expires_at") throw new Error("quota");
      setItem(k, v);
    };
    setAccessToken("t2", new Date("2030-01-01T00:00:00Z"));
    expect([storage.getItem("memos_access_token"), storage.getItem("memos_token_expires_at")]).toEqual([null, null]);
    expect(getAccessToken()).toBe("t2");
    expect(error).toHaveBeenCalledWith("Failed to write to localStorage:", expect.any(Error));
    error.mockRestore();
  });

  it("takes a stored token into memory only with its expiry", () => {
    storage.setItem("memos_access_token", "lonely");
    expect(getAccessToken()).toBeNull();
    storage.setItem("memos_token_expires_at", "2030-01-01T00:00:00.000Z");
    expect(getAccessToken()).toBe("lonely");
    // Memory wins afterwards, until it is emptied.
    storage.setItem("memos_access_token", "other");
    expect(getAccessToken()).toBe("lonely");
  });
});

describe("adoptShellToken", () => {
  const now = Date.parse("2024-06-01T00:00:00Z");
  const later = "2024-06-01T01:00:00Z";
  it.each([
    [["shell", later], true, "shell"],
    [[null, later], false, null],
    [["shell", null], false, null],
    [["shell", "2024-05-31T00:00:00Z"], false, null],
    [["shell", "not a date"], false, null],
  ] as const)("shell answers %j -> %s", async (answer, adopted, token) => {
    expect(await adoptShellToken(async () => answer as [string | null, string | null], now)).toBe(adopted);
    expect(getAccessToken()).toBe(token);
  });

  it("keeps the page's own token when it lasts at least as long", async () => {
    setAccessToken("own", new Date("2024-06-01T02:00:00Z"));
    expect(await adoptShellToken(async () => ["shell", later], now)).toBe(true);
    expect(getAccessToken()).toBe("own");
    setAccessToken("own", new Date("2024-06-01T00:30:00Z"));
    await adoptShellToken(async () => ["shell", later], now);
    expect(getAccessToken()).toBe("shell");
  });

  it("answers false when the shell call fails", async () => {
    expect(await adoptShellToken(() => Promise.reject(new Error("no bridge")), now)).toBe(false);
  });
});

describe("sign-out retention and rejected sessions", () => {
  it("keeps the device preferences and removes the rest", () => {
    for (const k of ["memos-theme", "memos-locale", "whats-new-seen-version", "memos_access_token", "memos-desktop-sidebar-width"])
      storage.setItem(k, "v");
    clearUnretainedLocalStorage();
    expect([...Array(storage.length).keys()].map((i) => storage.key(i)).sort()).toEqual([
      "memos-locale",
      "memos-theme",
      "whats-new-seen-version",
    ]);
  });

  it.each([
    ["#/todo", true],
    ["#/auth/signup", false],
    ["#/note-window/abc", false],
    ["#/quick-memo", false],
    ["#/i/code", false],
  ])("from %s goes to sign-in: %s", (hash, redirected) => {
    const replace = vi.fn();
    const events: string[] = [];
    vi.stubGlobal("window", {
      __QV_BRIDGE__: {},
      location: { hash, pathname: "/index.html", protocol: "app:", replace },
      dispatchEvent: (e: Event) => events.push(e.type),
    });
    vi.stubGlobal("CustomEvent", class extends Event {});
    setAccessToken("t");
    redirectOnAuthFailure();
    expect(getAccessToken()).toBeNull();
    expect(events).toEqual(["auth-session-rejected"]);
    expect(replace.mock.calls).toEqual(redirected ? [["#/auth"]] : []);
  });
});
