// Start-up snapshots: what the page last knew of the signed-in user and the instance, so a known user
// sees the signed-in frame at once, before the server answers. Each member is the protocol-buffer JSON
// of its message and must decode strictly; anything else is dropped rather than trusted.
import { fromJson, toJson, type DescMessage, type JsonValue } from "@bufbuild/protobuf";
import {
  InstanceProfileSchema,
  InstanceSettingSchema,
  ShortcutSchema,
  UserSchema,
  UserSetting_GeneralSettingSchema,
  UserSetting_WebhooksSettingSchema,
} from "@quorvale/proto";
import { getAccessToken } from "./tokens";
import type { InstanceProfile, InstanceSetting, Shortcut, User, UserGeneralSetting, UserWebhooksSetting } from "./types";

export const AUTH_SNAPSHOT_KEY = "quorvale.startup.auth.v1";
export const INSTANCE_SNAPSHOT_KEY = "quorvale.startup.instance.v1";

export interface AuthSnapshot {
  user: User;
  general: UserGeneralSetting | null;
  webhooks: UserWebhooksSetting | null;
  shortcuts: Shortcut[];
}

export interface InstanceSnapshot {
  profile: InstanceProfile;
  settings: InstanceSetting[];
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function readJson(key: string): unknown {
  try {
    const raw = localStorage.getItem(key);
    return raw === null ? undefined : JSON.parse(raw);
  } catch {
    return undefined;
  }
}

function drop(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // nothing to drop
  }
}

/** Decodes strictly (unknown fields and wrong types throw) and answers the normalised JSON. */
function strict<T>(schema: DescMessage, value: unknown): T {
  if (!isObject(value)) throw new TypeError(`${schema.typeName}: not an object`);
  return toJson(schema, fromJson(schema, value as JsonValue)) as T;
}

export function readAuthSnapshot(): AuthSnapshot | null {
  if (!getAccessToken()) {
    drop(AUTH_SNAPSHOT_KEY);
    return null;
  }
  const v = readJson(AUTH_SNAPSHOT_KEY);
  if (!isObject(v) || !("user" in v)) return null;
  try {
    return {
      user: strict<User>(UserSchema, v.user),
      general: v.general == null ? null : strict<UserGeneralSetting>(UserSetting_GeneralSettingSchema, v.general),
      webhooks: v.webhooks == null ? null : strict<UserWebhooksSetting>(UserSetting_WebhooksSettingSchema, v.webhooks),
      shortcuts: Array.isArray(v.shortcuts) ? v.shortcuts.map((s) => strict<Shortcut>(ShortcutSchema, s)) : [],
    };
  } catch (e) {
    console.warn("[startupCache] auth snapshot unreadable, dropping:", e);
    drop(AUTH_SNAPSHOT_KEY);
    return null;
  }
}

export function readInstanceSnapshot(): InstanceSnapshot | null {
  const v = readJson(INSTANCE_SNAPSHOT_KEY);
  if (!isObject(v) || !("profile" in v) || !Array.isArray(v.settings)) return null;
  try {
    return {
      profile: strict<InstanceProfile>(InstanceProfileSchema, v.profile),
      settings: v.settings.map((s) => strict<InstanceSetting>(InstanceSettingSchema, s)),
    };
  } catch (e) {
    console.warn("[startupCache] instance snapshot unreadable, dropping:", e);
    drop(INSTANCE_SNAPSHOT_KEY);
    return null;
  }
}

function write(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch (e) {
    console.warn("[startupCache] write failed:", e);
  }
}

export function writeAuthSnapshot(s: AuthSnapshot): void {
  write(AUTH_SNAPSHOT_KEY, s);
}

export function writeInstanceSnapshot(s: InstanceSnapshot): void {
  write(INSTANCE_SNAPSHOT_KEY, s);
}

export function clearAuthSnapshot(): void {
  drop(AUTH_SNAPSHOT_KEY);
}
