// The page's side of the reminders plugin. Every failure is swallowed: the page never shows an error
// for reminders. Also the two small hand-over stores (fired events, the tapped task) and the
// once-only permission question.

import { invoke } from "../../platform/bridge";
import { isShellWindow, platform } from "../../platform/platform";
import type { ReminderEvent, ReminderRequest } from "./schedule";

export interface ReminderCapabilities {
  platform: string;
  supportsSystemNotifications: boolean;
  canScheduleExact: boolean;
}

export type ReminderPermission = "granted" | "denied" | "unsupported" | "not_determined" | (string & {});

export interface PendingReminderEvents {
  fired: ReminderEvent[];
  tapped: ReminderEvent[];
}

const PLUGIN = "plugin:quorvale-reminders|";
export const REMINDER_TAP_KEY = "quorvale.todo.reminder-tap.v1";
export const PERMISSION_ASKED_KEY = "quorvale.todo.reminder-permission-asked.v1";

const hasBridge = () => typeof window !== "undefined" && !!window.__QV_BRIDGE__;
/** Plugin commands go out only from a shell window that has the command bridge. */
const inShell = () => isShellWindow() && hasBridge();
const call = <T>(cmd: string, args: Record<string, unknown> = {}) => invoke<T>(PLUGIN + cmd, args);

function asked(): boolean {
  try {
    return localStorage.getItem(PERMISSION_ASKED_KEY) === "1";
  } catch {
    return false;
  }
}

function markAsked(): void {
  try {
    localStorage.setItem(PERMISSION_ASKED_KEY, "1");
  } catch {
    // the question may come again next time
  }
}

export async function getReminderCapabilities(): Promise<ReminderCapabilities> {
  const none = { platform, supportsSystemNotifications: false, canScheduleExact: false };
  if (platform === "web" || !inShell()) return none;
  try {
    const c = await call<Partial<ReminderCapabilities> | null>("capabilities");
    // the page keeps its own platform name; the plugin's says nothing the page needs
    return { platform, supportsSystemNotifications: c?.supportsSystemNotifications === true, canScheduleExact: c?.canScheduleExact === true };
  } catch {
    return none;
  }
}

export async function getReminderPermission(): Promise<ReminderPermission> {
  if (platform === "web" || !inShell()) return "unsupported";
  try {
    return await call<ReminderPermission>("permission_state");
  } catch {
    return "not_determined";
  }
}

/** Asks the system once per device; null when it was asked before. */
export async function requestReminderPermissionOnce(): Promise<ReminderPermission | null> {
  if (asked()) return null;
  if (platform === "web" || !inShell()) return "unsupported";
  try {
    const answer = await call<ReminderPermission>("request_permission");
    markAsked();
    return answer;
  } catch {
    markAsked();
    return "not_determined";
  }
}

export async function syncReminders(requests: ReminderRequest[]): Promise<void> {
  if (!hasBridge()) return;
  await call("sync_reminders", { requests }).catch(() => undefined);
}

export async function cancelAllReminders(): Promise<void> {
  if (!hasBridge()) return;
  await call("cancel_all").catch(() => undefined);
}

export async function takeReminderEvents(): Promise<PendingReminderEvents> {
  if (!hasBridge()) return { fired: [], tapped: [] };
  try {
    const r = await call<Partial<PendingReminderEvents> | null>("take_pending_events");
    const fired = r?.fired;
    const tapped = r?.tapped;
    return { fired: Array.isArray(fired) ? fired : [], tapped: Array.isArray(tapped) ? tapped : [] };
  } catch {
    return { fired: [], tapped: [] };
  }
}

export async function openReminderSettings(): Promise<void> {
  if (!hasBridge()) return;
  await call("open_settings").catch(() => undefined);
}

// ---- hand-over stores ----

let firedQueue: ReminderEvent[] = [];

export function queueFiredReminders(events: readonly ReminderEvent[]): void {
  firedQueue = [...firedQueue, ...events];
}

export function drainFiredReminders(): ReminderEvent[] {
  const out = firedQueue;
  firedQueue = [];
  return out;
}

export function storeReminderTap(key: string): void {
  try {
    sessionStorage.setItem(REMINDER_TAP_KEY, key);
  } catch {
    // nothing to hand over then
  }
}

export function consumeReminderTap(): string | null {
  try {
    const key = sessionStorage.getItem(REMINDER_TAP_KEY);
    sessionStorage.removeItem(REMINDER_TAP_KEY);
    return key;
  } catch {
    return null;
  }
}

export const todoReminders = {
  getReminderCapabilities,
  getReminderPermission,
  requestReminderPermissionOnce,
  syncReminders,
  cancelAllReminders,
  takeReminderEvents,
  openReminderSettings,
  queueFiredReminders,
  drainFiredReminders,
  storeReminderTap,
  consumeReminderTap,
};
