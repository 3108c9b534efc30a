// What the session providers ask of the server. The transport installs the real implementation with
// setSessionBackend; until then every call fails as unreachable, so a stored snapshot keeps a known user
// signed in and nothing pretends to have reached a server.
import type { UserSettingClient } from "../../shortcuts";
import type { InstanceProfile, InstanceSetting, Shortcut, User, UserGeneralSetting, UserNotification, UserStats, UserWebhooksSetting } from "./types";

export class SessionUnavailableError extends Error {
  constructor(what: string) {
    super(`session transport not available: ${what}`);
    this.name = "SessionUnavailableError";
  }
}

/** An error the server gave for a missing or refused session (the only kind that signs the user out). */
export function isAuthError(e: unknown): boolean {
  const code = (e as { code?: unknown } | null)?.code;
  // Connect codes: 7 permission denied, 16 unauthenticated.
  return code === 7 || code === 16 || code === "permission_denied" || code === "unauthenticated";
}

export interface UserSettingsBundle {
  general: UserGeneralSetting | null;
  webhooks: UserWebhooksSetting | null;
  shortcuts: Shortcut[];
}

export interface SessionBackend {
  /** The signed-in user, or null when the server knows of none. */
  getCurrentUser(): Promise<User | null>;
  /** The user's general and webhooks settings and saved shortcuts (ListUserSettings and ListShortcuts). */
  loadUserSettings(userName: string): Promise<UserSettingsBundle>;
  /** Writes the masked fields of the user's general setting; answers the stored general setting. */
  updateUserGeneralSetting(userName: string, setting: UserGeneralSetting, updateMask: string[]): Promise<UserGeneralSetting | null>;
  signOut(): Promise<void>;
  getInstanceProfile(): Promise<InstanceProfile>;
  getInstanceSetting(name: string): Promise<InstanceSetting>;
  updateInstanceSetting(setting: InstanceSetting): Promise<void>;
  /** POST of a JSON body to a path under the API base with the bearer token. */
  postJson(path: string, body: unknown): Promise<{ ok: boolean; status: number }>;
  getAccountDeletionRequest(): Promise<{ requestedAt?: string; purgeAt?: string }>;
  cancelAccountDeletion(): Promise<void>;
  /** Refreshes the access token through the refresh token; fails when the session is gone. */
  forceRefreshAccessToken(): Promise<void>;
  /** The user's statistics (GetUserStats, in the system time zone, without memo timestamps). */
  getUserStats(userName: string): Promise<UserStats>;
  /** Every user's statistics (ListAllUserStats, without memo timestamps). */
  listAllUserStats(): Promise<UserStats[]>;
  getUser(name: string): Promise<User>;
  listUsers(): Promise<User[]>;
  listUserNotifications(parent: string): Promise<UserNotification[]>;
  /** Writes the masked fields of the user; answers the stored user. */
  updateUser(user: User, updateMask: string[]): Promise<User>;
  deleteUser(name: string): Promise<void>;
  /** The user service's setting calls (keyboard-shortcut overrides); absent until the transport exists. */
  userSettingClient?: UserSettingClient;
}

const unavailable: SessionBackend = {
  getCurrentUser: () => Promise.reject(new SessionUnavailableError("GetCurrentUser")),
  loadUserSettings: () => Promise.reject(new SessionUnavailableError("ListUserSettings")),
  updateUserGeneralSetting: () => Promise.reject(new SessionUnavailableError("UpdateUserSetting")),
  signOut: () => Promise.reject(new SessionUnavailableError("SignOut")),
  getInstanceProfile: () => Promise.reject(new SessionUnavailableError("GetInstanceProfile")),
  getInstanceSetting: () => Promise.reject(new SessionUnavailableError("GetInstanceSetting")),
  updateInstanceSetting: () => Promise.reject(new SessionUnavailableError("UpdateInstanceSetting")),
  postJson: () => Promise.reject(new SessionUnavailableError("fetch")),
  getAccountDeletionRequest: () => Promise.reject(new SessionUnavailableError("GetAccountDeletionRequest")),
  cancelAccountDeletion: () => Promise.reject(new SessionUnavailableError("CancelAccountDeletion")),
  forceRefreshAccessToken: () => Promise.reject(new SessionUnavailableError("RefreshToken")),
  getUserStats: () => Promise.reject(new SessionUnavailableError("GetUserStats")),
  listAllUserStats: () => Promise.reject(new SessionUnavailableError("ListAllUserStats")),
  getUser: () => Promise.reject(new SessionUnavailableError("GetUser")),
  listUsers: () => Promise.reject(new SessionUnavailableError("ListUsers")),
  listUserNotifications: () => Promise.reject(new SessionUnavailableError("ListUserNotifications")),
  updateUser: () => Promise.reject(new SessionUnavailableError("UpdateUser")),
  deleteUser: () => Promise.reject(new SessionUnavailableError("DeleteUser")),
};

let current: SessionBackend = unavailable;

export function setSessionBackend(b: SessionBackend): void {
  current = b;
}

export function sessionBackend(): SessionBackend {
  return current;
}
