export * from "./types";
export * from "./tokens";
export * from "./startupCache";
export * from "./backend";
export * from "./redirect";
export { AuthProvider, useAuth, useCurrentUser, AUTH_SESSION_REJECTED_EVENT, AUTH_GENERAL_SETTING_UPDATED_EVENT } from "./AuthProvider";
export type { AuthContextValue, SessionHooks } from "./AuthProvider";
export { InstanceProvider, useInstance, buildInstanceSettingName } from "./InstanceProvider";
export type { InstanceContextValue } from "./InstanceProvider";
export { mergeGeneralSetting, updateUserGeneralSetting, broadcastGeneralSetting, userKeys } from "./authStore";
export { acceptSignInResponse } from "./acceptSignIn";
// The real server behind the session, loaded on first use: installing it here means every page that uses
// the session talks to it.
import { setSessionBackend } from "./backend";
import { lazyBackend } from "./lazyBackend";

setSessionBackend(lazyBackend(() => import("../serverBackend").then((m) => m.serverBackend)));
export {
  useUser,
  useUsersByNames,
  useListUsers,
  useUserStats,
  useTagCounts,
  useNotifications,
  useUpdateUser,
  useDeleteUser,
  fetchUser,
  fetchUsersByNames,
  fetchUserStats,
  totalMemoCount,
  sumTagCounts,
  UserNotCachedError,
} from "./users";
