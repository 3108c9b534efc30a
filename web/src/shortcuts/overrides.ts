// Per-user overrides, stored on the server as the KEYBOARD_SHORTCUTS user setting.

import { combosEqual, type ShortcutOverride } from "./combo";
import { findShortcut, isApplePlatform, shortcutKeyFor } from "./registry";

export const KEYBOARD_SHORTCUTS_SETTING_KEY = "KEYBOARD_SHORTCUTS";

export function keyboardShortcutsSettingName(userName: string): string {
  return `${userName}/settings/${KEYBOARD_SHORTCUTS_SETTING_KEY}`;
}

export function shortcutsQueryKey(userName: string | undefined): readonly unknown[] {
  return ["userSetting", "keyboardShortcuts", userName];
}

/**
 * The slice of the user service these functions call. The generated Connect client of
 * `memos.api.v1.UserService` fits it as it stands.
 */
export interface UserSettingClient {
  getUserSetting(req: { name: string }): Promise<UserSettingLike>;
  updateUserSetting(req: {
    setting: {
      name: string;
      value: { case: "keyboardShortcutsSetting"; value: { overrides: ShortcutOverride[] } };
    };
    updateMask: { paths: string[] };
  }): Promise<unknown>;
}

export interface UserSettingLike {
  value?: { case?: string; value?: unknown };
}

/** Reads the overrides: another value case means none, NotFound means an empty list, other errors throw. */
export async function readShortcutOverrides(client: UserSettingClient, userName: string): Promise<ShortcutOverride[]> {
  let setting: UserSettingLike;
  try {
    setting = await client.getUserSetting({ name: keyboardShortcutsSettingName(userName) });
  } catch (err) {
    // loaded here: the error classes bring part of the protobuf runtime, which the first frame does not need
    const { Code, ConnectError } = await import("@connectrpc/connect");
    if (ConnectError.from(err).code === Code.NotFound) return [];
    throw err;
  }
  if (setting.value?.case !== "keyboardShortcutsSetting") return [];
  const raw = (setting.value.value as { overrides?: unknown } | undefined)?.overrides;
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((o): o is { id: string; keyCombo: string } => typeof o?.id === "string" && typeof o?.keyCombo === "string")
    .map((o) => ({ id: o.id, keyCombo: o.keyCombo }));
}

export async function writeShortcutOverrides(
  client: UserSettingClient,
  userName: string,
  overrides: ShortcutOverride[],
): Promise<void> {
  await client.updateUserSetting({
    setting: {
      name: keyboardShortcutsSettingName(userName),
      value: { case: "keyboardShortcutsSetting", value: { overrides } },
    },
    updateMask: { paths: ["value"] },
  });
}

/**
 * The override list after setting `id` to `keyCombo`: earlier overrides of the id go, and the new one is kept
 * only when it differs from the platform default (writing the default back removes the override).
 */
export function withOverride(
  current: readonly ShortcutOverride[],
  id: string,
  keyCombo: string,
  apple: boolean = isApplePlatform(),
): ShortcutOverride[] {
  const def = findShortcut(id);
  if (!def) throw new Error(`unknown shortcut id: ${id}`);
  const next = current.filter((o) => o.id !== id);
  if (!combosEqual(keyCombo, shortcutKeyFor(def, apple))) next.push({ id, keyCombo });
  return next;
}
