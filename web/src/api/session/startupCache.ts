// Start-up snapshots: what the page last knew of the signed-in user and the instance, so a known user
// sees the signed-in frame at once, before the server answers.
import { getAccessToken } from "./tokens";
import type { InstanceProfile, InstanceSetting, Shortcut, User, UserGeneralSetting } from "./types";

export const AUTH_SNAPSHOT_KEY = "quorvale.startup.auth.v1";
export const INSTANCE_SNAPSHOT_KEY = "quorvale.startup.instance.v1";

export interface AuthSnapshot {
  user: User;
  general: UserGeneralSetting | null;
  webhooks: unknown;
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

export function readAuthSnapshot(): AuthSnapshot | null {
  if (!getAccessToken()) {
    drop(AUTH_SNAPSHOT_KEY);
    return null;
  }
  const v = readJson(AUTH_SNAPSHOT_KEY);
  if (!isObject(v) || !("user" in v)) return null;
  if (!isObject(v.user) || typeof v.user.name !== "string" || (v.general != null && !isObject(v.general))) {
    console.warn("[startupCache] auth snapshot unreadable, dropping:", new Error("malformed user or general"));
    drop(AUTH_SNAPSHOT_KEY);
    return null;
  }
  return {
    user: v.user as unknown as User,
    general: (v.general as UserGeneralSetting | undefined) ?? null,
    webhooks: v.webhooks ?? null,
    shortcuts: Array.isArray(v.shortcuts) ? (v.shortcuts as Shortcut[]) : [],
  };
}

export function readInstanceSnapshot(): InstanceSnapshot | null {
  const v = readJson(INSTANCE_SNAPSHOT_KEY);
  if (!isObject(v) || !("profile" in v) || !Array.isArray(v.settings)) return null;
  if (!isObject(v.profile) || !v.settings.every((s) => isObject(s) && typeof s.name === "string")) {
    console.warn("[startupCache] instance snapshot unreadable, dropping:", new Error("malformed profile or settings"));
    drop(INSTANCE_SNAPSHOT_KEY);
    return null;
  }
  return { profile: v.profile as InstanceProfile, settings: v.settings as InstanceSetting[] };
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
