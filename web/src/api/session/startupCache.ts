// Start-up snapshots: what the page last knew of the signed-in user and the instance, so a known user
// sees the signed-in frame at once, before the server answers. Each member is the protocol-buffer JSON
// of its message and must decode strictly; anything else is dropped rather than trusted. The quick check
// (snapshotShapes.ts) decides what this page wrote itself without the schemas; anything it cannot decide
// goes to the strict decoder, which boot loads before the first render when a snapshot needs it.
import {
  decodeMessage,
  INSTANCE_PROFILE_SHAPE,
  INSTANCE_SETTING_SHAPE,
  SHORTCUT_SHAPE,
  UNDECIDED,
  USER_GENERAL_SETTING_SHAPE,
  USER_SHAPE,
  USER_WEBHOOKS_SETTING_SHAPE,
  type MessageShape,
  type SnapshotMessage,
  type StrictDecoder,
} from "./snapshotShapes";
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

const SHAPES: Record<SnapshotMessage, MessageShape> = {
  user: USER_SHAPE,
  general: USER_GENERAL_SETTING_SHAPE,
  webhooks: USER_WEBHOOKS_SETTING_SHAPE,
  shortcut: SHORTCUT_SHAPE,
  instanceProfile: INSTANCE_PROFILE_SHAPE,
  instanceSetting: INSTANCE_SETTING_SHAPE,
};

let strictDecoder: StrictDecoder | null = null;

/** Loads the strict decoder (the protocol-buffer runtime and the generated code). */
export async function loadSnapshotDecoder(): Promise<void> {
  if (strictDecoder) return;
  strictDecoder = (await import("./snapshotSchemas")).strictDecoder;
}

/** Thrown when a snapshot needs the strict decoder and it is not loaded: the snapshot is left alone. */
class DecoderMissing extends Error {}

function strict<T>(message: SnapshotMessage, value: unknown): T {
  const quick = decodeMessage(SHAPES[message], value);
  if (quick !== UNDECIDED) return quick as T;
  if (!strictDecoder) throw new DecoderMissing(message);
  return strictDecoder(message, value) as T;
}

function decodeAuth(v: Record<string, unknown>): AuthSnapshot {
  return {
    user: strict<User>("user", v.user),
    general: v.general == null ? null : strict<UserGeneralSetting>("general", v.general),
    webhooks: v.webhooks == null ? null : strict<UserWebhooksSetting>("webhooks", v.webhooks),
    shortcuts: Array.isArray(v.shortcuts) ? v.shortcuts.map((s) => strict<Shortcut>("shortcut", s)) : [],
  };
}

function decodeInstance(v: Record<string, unknown>): InstanceSnapshot {
  return {
    profile: strict<InstanceProfile>("instanceProfile", v.profile),
    settings: (v.settings as unknown[]).map((s) => strict<InstanceSetting>("instanceSetting", s)),
  };
}

function storedAuth(): Record<string, unknown> | null {
  const v = readJson(AUTH_SNAPSHOT_KEY);
  return isObject(v) && "user" in v ? v : null;
}

function storedInstance(): Record<string, unknown> | null {
  const v = readJson(INSTANCE_SNAPSHOT_KEY);
  return isObject(v) && "profile" in v && Array.isArray(v.settings) ? v : null;
}

/** Whether a stored snapshot can only be read with the strict decoder (boot then loads it first). */
export function snapshotsNeedDecoder(): boolean {
  if (strictDecoder) return false;
  const needs = (decode: () => unknown) => {
    try {
      decode();
      return false;
    } catch (e) {
      return e instanceof DecoderMissing;
    }
  };
  const auth = getAccessToken() ? storedAuth() : null;
  const instance = storedInstance();
  return (!!auth && needs(() => decodeAuth(auth))) || (!!instance && needs(() => decodeInstance(instance)));
}

export function readAuthSnapshot(): AuthSnapshot | null {
  if (!getAccessToken()) {
    drop(AUTH_SNAPSHOT_KEY);
    return null;
  }
  const v = storedAuth();
  if (!v) return null;
  try {
    return decodeAuth(v);
  } catch (e) {
    if (e instanceof DecoderMissing) {
      console.warn("[startupCache] auth snapshot needs the strict decoder, not loaded; ignoring it");
      return null;
    }
    console.warn("[startupCache] auth snapshot unreadable, dropping:", e);
    drop(AUTH_SNAPSHOT_KEY);
    return null;
  }
}

export function readInstanceSnapshot(): InstanceSnapshot | null {
  const v = storedInstance();
  if (!v) return null;
  try {
    return decodeInstance(v);
  } catch (e) {
    if (e instanceof DecoderMissing) {
      console.warn("[startupCache] instance snapshot needs the strict decoder, not loaded; ignoring it");
      return null;
    }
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
