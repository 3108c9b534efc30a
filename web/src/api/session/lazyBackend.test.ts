import { describe, expect, it, vi } from "vitest";
import type { SessionBackend } from "./backend";
import { lazyBackend } from "./lazyBackend";

function fakeServer(): SessionBackend {
  const fail = () => Promise.reject(new Error("not in this test"));
  return {
    getCurrentUser: async () => ({ name: "users/1" }),
    loadUserSettings: async (name) => ({ general: { locale: name }, webhooks: null, shortcuts: [] }),
    updateUserGeneralSetting: async (_n, setting) => setting,
    signOut: fail,
    getInstanceProfile: async () => ({ initialized: true }),
    getInstanceSetting: async (name) => ({ name }),
    updateInstanceSetting: fail,
    postJson: async (path) => ({ ok: path === "/ok", status: 200 }),
    getAccountDeletionRequest: fail,
    cancelAccountDeletion: fail,
    forceRefreshAccessToken: fail,
    getUserStats: async () => ({ memoDisplayDayCounts: { "2024-01-01": 2 } }),
    listAllUserStats: fail,
    getUser: async (name) => ({ name, username: "ann" }),
    listUsers: fail,
    listUserNotifications: fail,
    updateUser: fail,
    deleteUser: fail,
    userSettingClient: { getUserSetting: async (req) => ({ value: { case: req.name } }), updateUserSetting: async (req) => req.updateMask },
  };
}

describe("session server loaded on first use", () => {
  it("loads once, on the first call, and hands every call and its answer through", async () => {
    const load = vi.fn(async () => fakeServer());
    const b = lazyBackend(load);
    expect(load).not.toHaveBeenCalled();
    const [user, settings, setting] = await Promise.all([b.getCurrentUser(), b.loadUserSettings("users/9"), b.getInstanceSetting("instance/settings/GENERAL")]);
    expect(user).toEqual({ name: "users/1" });
    expect(settings.general).toEqual({ locale: "users/9" });
    expect(setting).toEqual({ name: "instance/settings/GENERAL" });
    expect(await b.postJson("/ok", {})).toEqual({ ok: true, status: 200 });
    expect(await b.getUserStats("users/1")).toEqual({ memoDisplayDayCounts: { "2024-01-01": 2 } });
    expect(await b.getUser("users/2")).toEqual({ name: "users/2", username: "ann" });
    expect(await b.userSettingClient!.getUserSetting({ name: "users/1/settings/KEYS" })).toEqual({ value: { case: "users/1/settings/KEYS" } });
    await expect(b.signOut()).rejects.toThrow("not in this test");
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("fails the call when the server code cannot be loaded, and tries again on the next call", async () => {
    const load = vi.fn<() => Promise<SessionBackend>>().mockRejectedValueOnce(new TypeError("Failed to fetch dynamically imported module")).mockResolvedValue(fakeServer());
    const b = lazyBackend(load);
    await expect(b.getInstanceProfile()).rejects.toThrow("Failed to fetch");
    expect(await b.getInstanceProfile()).toEqual({ initialized: true });
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("fails the calls the loaded server does not offer", async () => {
    const { getUserStats: _s, userSettingClient: _c, ...bare } = fakeServer();
    const b = lazyBackend(async () => bare as SessionBackend);
    await expect(b.getUserStats("users/1")).rejects.toThrow("no getUserStats");
    await expect(b.userSettingClient!.getUserSetting({ name: "x" })).rejects.toThrow("no user setting client");
  });
});
