import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient, onlineManager } from "@tanstack/react-query";
import { sessionBackend, setSessionBackend, type SessionBackend } from "./backend";
import { MemoryStorage } from "../../../tests/fakes/browser";
import { AuthStore, userKeys } from "./authStore";
import { UserNotCachedError, fetchNotifications, fetchUser, fetchUserStats, fetchUsersByNames, sumTagCounts, totalMemoCount } from "./users";

let getUser: ReturnType<typeof vi.fn>;
const original = sessionBackend();

beforeEach(() => {
  getUser = vi.fn(async (name: string) => {
    if (name === "users/gone") throw Object.assign(new Error("user not found"), { code: 5 });
    return { name, username: name.slice(6) };
  });
  setSessionBackend({ ...original, getUser } as SessionBackend);
});
afterEach(() => {
  setSessionBackend(original);
  onlineManager.setOnline(true);
  vi.unstubAllGlobals();
});

describe("user lookups", () => {
  it("asks the server while online, and offline under the mirror answers from the cache without a request", async () => {
    const cache = new QueryClient();
    expect(await fetchUser(cache, "users/1")).toEqual({ name: "users/1", username: "1" });
    expect(getUser).toHaveBeenCalledTimes(1);

    vi.stubGlobal("window", { __QV_BRIDGE__: {} });
    onlineManager.setOnline(false);
    cache.setQueryData(userKeys.detail("users/2"), { name: "users/2", displayName: "cached" });
    cache.setQueryData(userKeys.current, { name: "users/3", displayName: "me" });
    expect(await fetchUser(cache, "users/2")).toEqual({ name: "users/2", displayName: "cached" });
    expect(await fetchUser(cache, "users/3")).toEqual({ name: "users/3", displayName: "me" });
    await expect(fetchUser(cache, "users/4")).rejects.toBeInstanceOf(UserNotCachedError);
    expect(getUser).toHaveBeenCalledTimes(1);
  });

  it("looks each distinct name up once and leaves out the names that failed", async () => {
    const found = await fetchUsersByNames(new QueryClient(), ["users/b", "users/a", "users/gone", "users/a"]);
    expect([...found.keys()].sort()).toEqual(["users/a", "users/b"]);
    expect(found.get("users/a")).toEqual({ name: "users/a", username: "a" });
    expect(getUser).toHaveBeenCalledTimes(3);
    expect(userKeys.byNames(["users/b", "users/a"])).toEqual(["users", "byNames", "users/a", "users/b"]);
  });

  it("fails the questions that need a user without one", async () => {
    await expect(fetchUserStats(undefined)).rejects.toThrow("Username is required");
    await expect(fetchNotifications(undefined)).rejects.toThrow("Cannot fetch notifications: no authenticated user");
    expect(userKeys.notifications(undefined)).toEqual(["users", "notifications", "unknown"]);
  });
});

describe("statistics", () => {
  it("totals the per-day memo counts and sums tag counts over users", () => {
    expect(totalMemoCount(undefined)).toBeUndefined();
    expect(totalMemoCount({})).toBe(0);
    expect(totalMemoCount({ memoDisplayDayCounts: { "2024-01-01": 2, "2024-01-03": 5 } })).toBe(7);
    expect(sumTagCounts([{ tagCount: { a: 1, b: 2 } }, {}, { tagCount: { b: 3 } }])).toEqual({ a: 1, b: 5 });
  });
});

describe("a confirmed user", () => {
  it("is cached under the current and detail keys and its avatar is fetched ahead, after initialize and after a sign-in", async () => {
    vi.stubGlobal("localStorage", new MemoryStorage());
    const cache = new QueryClient();
    const prefetchAvatar = vi.fn();
    const user = { name: "users/7", username: "ann", avatarUrl: "/file/users/7/avatar" };
    const backend = { ...original, getCurrentUser: async () => user, loadUserSettings: async () => ({ general: null, webhooks: null, shortcuts: [] }) } as SessionBackend;
    const store = new AuthStore({ backend: () => backend, cache, prefetchAvatar });
    await store.initialize();
    expect(cache.getQueryData(userKeys.current)).toEqual(user);
    expect(cache.getQueryData(userKeys.detail("users/7"))).toEqual(user);
    expect(prefetchAvatar).toHaveBeenCalledWith("/file/users/7/avatar");

    await store.completeSignIn({ name: "users/8", username: "bob" });
    expect(cache.getQueryData(userKeys.detail("users/8"))).toEqual({ name: "users/8", username: "bob" });
    // no avatar, nothing to fetch
    expect(prefetchAvatar).toHaveBeenCalledTimes(1);
  });
});

describe("a general setting changed while the settings load", () => {
  const user = { name: "users/7", username: "ann" };
  const older = { general: { fontFamily: "system", theme: "default", locale: "en" }, webhooks: null, shortcuts: [] };
  it.each([
    ["completeSignIn", (s: AuthStore) => s.completeSignIn(user)],
    ["initialize", (s: AuthStore) => s.initialize()],
    ["refetchSettings", (s: AuthStore) => s.refetchSettings()],
  ] as const)("keeps the change over the load's older answer: %s", async (name, load) => {
    vi.stubGlobal("localStorage", new MemoryStorage());
    let held: ((v: unknown) => void) | undefined;
    let hold = false;
    const backend = {
      ...original,
      getCurrentUser: async () => user,
      loadUserSettings: () => (hold ? new Promise((resolve) => (held = resolve)) : Promise.resolve(older)),
    } as unknown as SessionBackend;
    const store = new AuthStore({ backend: () => backend, cache: new QueryClient() });
    if (name === "refetchSettings") await store.initialize();
    hold = true;
    const running = load(store);
    await vi.waitFor(() => expect(held).toBeDefined());
    // the user picks a font before the load's answer, which the server made before the pick
    store.onGeneralSettingUpdated({ fontFamily: "lxgw" });
    held!(older);
    await running;
    await vi.waitFor(() => expect(store.getState().userGeneralSetting?.locale).toBe("en"));
    expect(store.getState().userGeneralSetting?.fontFamily).toBe("lxgw");
  });
});
