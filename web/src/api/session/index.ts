export * from "./types";
export * from "./tokens";
export * from "./startupCache";
export * from "./backend";
export * from "./redirect";
export { AuthProvider, useAuth, useCurrentUser, AUTH_SESSION_REJECTED_EVENT, AUTH_GENERAL_SETTING_UPDATED_EVENT } from "./AuthProvider";
export type { AuthContextValue } from "./AuthProvider";
export { InstanceProvider, useInstance, buildInstanceSettingName } from "./InstanceProvider";
export type { InstanceContextValue } from "./InstanceProvider";
