// The session's questions answered by the real server through the service clients. The session keeps
// the protocol-buffer JSON of each message (what its snapshots hold), so answers are converted here.
import { fromJson, toJson, type JsonValue } from "@bufbuild/protobuf";
import { timestampDate } from "@bufbuild/protobuf/wkt";
import {
  InstanceProfileSchema,
  InstanceSettingSchema,
  ShortcutSchema,
  UserSchema,
  UserSetting_GeneralSettingSchema,
  UserSetting_WebhooksSettingSchema,
  UserNotificationSchema,
  UserStatsSchema,
  type User as UserMessage,
  type UserStats as UserStatsMessage,
} from "@quorvale/proto";
import { appFetch } from "./appFetch";
import { authServiceClient } from "./services/auth";
import { instanceServiceClient } from "./services/instance";
import { shortcutServiceClient } from "./services/shortcut";
import { userServiceClient } from "./services/user";
import { API_BASE_URL } from "./config";
import { buildUserSettingName } from "./resources";
import type { SessionBackend, UserSettingsBundle } from "./session/backend";
import { authHeaders } from "./session/tokens";
import type { InstanceProfile, InstanceSetting, Shortcut, User, UserGeneralSetting, UserNotification, UserStats, UserWebhooksSetting } from "./session/types";
import { forceRefreshAccessToken } from "./transport";

export function userJson(user: UserMessage): User {
  return toJson(UserSchema, user) as unknown as User;
}

const statsJson = (stats: UserStatsMessage) => toJson(UserStatsSchema, stats) as UserStats;

/** The system time zone's name, or the empty text when it cannot be read. */
function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? "";
  } catch {
    return "";
  }
}

// Empty values are written too: the page merges a setting into its copy field by field, so a field the
// user cleared ("", [], 0, false) must arrive as cleared rather than as absent.
const EVERY_FIELD = { alwaysEmitImplicit: true } as const;

export const serverBackend: SessionBackend = {
  async getCurrentUser() {
    const res = await authServiceClient.getCurrentUser({});
    return res.user ? userJson(res.user) : null;
  },

  async loadUserSettings(userName: string): Promise<UserSettingsBundle> {
    const [settings, shortcuts] = await Promise.all([
      userServiceClient.listUserSettings({ parent: userName }),
      shortcutServiceClient.listShortcuts({ parent: userName }),
    ]);
    let general: UserGeneralSetting | null = null;
    let webhooks: UserWebhooksSetting | null = null;
    for (const s of settings.settings) {
      if (!general && s.value.case === "generalSetting")
        general = toJson(UserSetting_GeneralSettingSchema, s.value.value, EVERY_FIELD) as UserGeneralSetting;
      if (!webhooks && s.value.case === "webhooksSetting")
        webhooks = toJson(UserSetting_WebhooksSettingSchema, s.value.value) as UserWebhooksSetting;
    }
    return {
      general,
      webhooks,
      shortcuts: shortcuts.shortcuts.map((s) => toJson(ShortcutSchema, s) as unknown as Shortcut),
    };
  },

  async updateUserGeneralSetting(userName, setting, updateMask) {
    const value = fromJson(UserSetting_GeneralSettingSchema, setting as JsonValue, { ignoreUnknownFields: true });
    const res = await userServiceClient.updateUserSetting({
      setting: { name: buildUserSettingName(userName, "GENERAL"), value: { case: "generalSetting", value } },
      updateMask: { paths: updateMask },
    });
    return res.value.case === "generalSetting"
      ? (toJson(UserSetting_GeneralSettingSchema, res.value.value, EVERY_FIELD) as UserGeneralSetting)
      : null;
  },

  async signOut() {
    await authServiceClient.signOut({});
  },

  async getInstanceProfile() {
    return toJson(InstanceProfileSchema, await instanceServiceClient.getInstanceProfile({})) as InstanceProfile;
  },

  async getInstanceSetting(name: string) {
    return toJson(InstanceSettingSchema, await instanceServiceClient.getInstanceSetting({ name })) as unknown as InstanceSetting;
  },

  async updateInstanceSetting(setting: InstanceSetting) {
    await instanceServiceClient.updateInstanceSetting({
      setting: fromJson(InstanceSettingSchema, setting as unknown as JsonValue),
    });
  },

  async postJson(path: string, body: unknown) {
    const res = await appFetch(`${API_BASE_URL}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...authHeaders() },
      body: JSON.stringify(body),
    });
    return { ok: res.ok, status: res.status };
  },

  async getAccountDeletionRequest() {
    const info = await userServiceClient.getAccountDeletionRequest({});
    return {
      requestedAt: info.requestedAt ? timestampDate(info.requestedAt).toISOString() : undefined,
      purgeAt: info.purgeAt ? timestampDate(info.purgeAt).toISOString() : undefined,
    };
  },

  async cancelAccountDeletion() {
    await userServiceClient.cancelAccountDeletion({});
  },

  forceRefreshAccessToken,

  async getUserStats(userName: string) {
    return statsJson(await userServiceClient.getUserStats({ name: userName, timeZone: systemTimeZone(), omitMemoTimestamps: true }));
  },

  async listAllUserStats() {
    return (await userServiceClient.listAllUserStats({ omitMemoTimestamps: true })).stats.map(statsJson);
  },

  async getUser(name: string) {
    return userJson(await userServiceClient.getUser({ name }));
  },

  async listUsers() {
    return (await userServiceClient.listUsers({})).users.map(userJson);
  },

  async listUserNotifications(parent: string) {
    const res = await userServiceClient.listUserNotifications({ parent });
    return res.notifications.map((n) => toJson(UserNotificationSchema, n) as unknown as UserNotification);
  },

  async updateUser(user: User, updateMask: string[]) {
    const message = fromJson(UserSchema, user as unknown as JsonValue, { ignoreUnknownFields: true });
    return userJson(await userServiceClient.updateUser({ user: message, updateMask: { paths: updateMask } }));
  },

  async deleteUser(name: string) {
    await userServiceClient.deleteUser({ name });
  },

  userSettingClient: userServiceClient,
};
