// Resource names shared by every part of the front end.
import { InstanceSetting_Key, UserSetting_Key } from "@quorvale/proto";

export const memoNamePrefix = "memos/";
export const userNamePrefix = "users/";
export const identityProviderNamePrefix = "identity-providers/";
export const instanceSettingNamePrefix = "instance/settings/";
export const activityNamePrefix = "activities/";

function after(name: string, prefix: string): string {
  const i = name.lastIndexOf(prefix);
  return i < 0 ? name : name.slice(i + prefix.length);
}

export function extractMemoIdFromName(name: string): string {
  return after(name ?? "", memoNamePrefix);
}

export function extractUserIdFromName(name: string): string {
  return after(name ?? "", userNamePrefix);
}

export function extractIdentityProviderIdFromName(name: string): number {
  const text = after(name ?? "", identityProviderNamePrefix);
  return /^[+-]?\d+$/.test(text.trim()) ? Number.parseInt(text, 10) : Number.NaN;
}

export function getInstanceSettingKeyName(key: InstanceSetting_Key): string {
  return InstanceSetting_Key[key];
}

export function buildInstanceSettingName(key: InstanceSetting_Key | string): string {
  return instanceSettingNamePrefix + (typeof key === "string" ? key : getInstanceSettingKeyName(key));
}

export function getUserSettingKeyName(key: UserSetting_Key): string {
  return UserSetting_Key[key];
}

export function buildUserSettingName(userName: string, key: UserSetting_Key | string): string {
  return `${userName}/settings/${typeof key === "string" ? key : getUserSettingKeyName(key)}`;
}
