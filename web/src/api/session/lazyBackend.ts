// The server behind the session, loaded on first use: the service clients, the generated code and the
// protocol-buffer runtime are not needed for the first frame, so they stay out of the page's entry code.
import type { UserSettingClient } from "../../shortcuts";
import { loadOnce, nextTask } from "../../util/load";
import type { SessionBackend } from "./backend";

type Method = Exclude<{ [K in keyof SessionBackend]-?: NonNullable<SessionBackend[K]> extends (...args: never[]) => unknown ? K : never }[keyof SessionBackend], undefined>;

export function lazyBackend(load: () => Promise<SessionBackend>): SessionBackend {
  // The first call comes from the first frame's effects: the load (the clients' chunks, each given a
  // preload link) starts a task later, so that the frame can be painted first.
  const real = loadOnce(() => nextTask().then(load));
  const call =
    <K extends Method>(name: K) =>
    async (...args: Parameters<NonNullable<SessionBackend[K]>>): Promise<Awaited<ReturnType<NonNullable<SessionBackend[K]>>>> => {
      const backend = await real();
      const fn = backend[name] as ((...a: typeof args) => Promise<Awaited<ReturnType<NonNullable<SessionBackend[K]>>>>) | undefined;
      if (!fn) throw new Error(`session backend has no ${name}`);
      return fn.apply(backend, args);
    };
  const settingClient = async () => {
    const client = (await real()).userSettingClient;
    if (!client) throw new Error("session backend has no user setting client");
    return client;
  };
  const userSettingClient: UserSettingClient = {
    getUserSetting: async (req) => (await settingClient()).getUserSetting(req),
    updateUserSetting: async (req) => (await settingClient()).updateUserSetting(req),
  };
  return {
    getCurrentUser: call("getCurrentUser"),
    loadUserSettings: call("loadUserSettings"),
    updateUserGeneralSetting: call("updateUserGeneralSetting"),
    signOut: call("signOut"),
    getInstanceProfile: call("getInstanceProfile"),
    getInstanceSetting: call("getInstanceSetting"),
    updateInstanceSetting: call("updateInstanceSetting"),
    postJson: call("postJson"),
    getAccountDeletionRequest: call("getAccountDeletionRequest"),
    cancelAccountDeletion: call("cancelAccountDeletion"),
    forceRefreshAccessToken: call("forceRefreshAccessToken"),
    getUserStats: call("getUserStats"),
    listAllUserStats: call("listAllUserStats"),
    getUser: call("getUser"),
    listUsers: call("listUsers"),
    listUserNotifications: call("listUserNotifications"),
    updateUser: call("updateUser"),
    deleteUser: call("deleteUser"),
    userSettingClient,
  };
}
