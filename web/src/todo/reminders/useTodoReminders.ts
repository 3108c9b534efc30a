// The todo page's reminders: the upcoming set handed to the plugin whenever it changes, and a poll of
// what came due or was tapped every 3 seconds.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { platform } from "../../platform/platform";
import type { TodoItem } from "../items";
import { todoReminders, type PendingReminderEvents, type ReminderCapabilities, type ReminderPermission } from "./bridge";
import { reminderRequests, selectUpcomingReminders, type ReminderEvent } from "./schedule";

export const REMINDER_POLL_MS = 3000;

// The permission as the last mounted page learnt it, for the task detail's hint.
let knownPermission: ReminderPermission | null = null;
const permissionListeners = new Set<() => void>();
function publishPermission(p: ReminderPermission | null): void {
  if (knownPermission === p) return;
  knownPermission = p;
  for (const l of [...permissionListeners]) l();
}
function subscribePermission(listener: () => void): () => void {
  permissionListeners.add(listener);
  return () => permissionListeners.delete(listener);
}
const readPermission = () => knownPermission;
export function useReminderPermission(): ReminderPermission | null {
  return useSyncExternalStore(subscribePermission, readPermission, readPermission);
}

export type ReminderPlugin = Pick<
  typeof todoReminders,
  "getReminderPermission" | "requestReminderPermissionOnce" | "syncReminders" | "cancelAllReminders" | "takeReminderEvents"
>;

export interface SyncInput {
  supported: boolean;
  ready: boolean;
  items: readonly TodoItem[];
  lists: readonly { uid: string; name: string }[] | undefined;
  bodyFallback: string;
  permission: ReminderPermission | null;
  now: number;
}

/**
 * Hands the upcoming reminders to the plugin when their set changed since the last time. A change of a
 * task's text or list alone keeps the set, so the plugin keeps the older title and body.
 */
export class ReminderSync {
  private signature: string | null = null;
  constructor(private readonly plugin: ReminderPlugin) {}

  /** The permission the evaluation learnt, or null when it learnt none. */
  async evaluate(input: SyncInput): Promise<ReminderPermission | null> {
    if (!input.supported || !input.ready) return null;
    const upcoming = selectUpcomingReminders(input.items, input.now);
    const signature = upcoming.map((r) => r.id).join("|");
    if (signature === this.signature) return null;
    this.signature = signature;
    if (upcoming.length === 0) {
      // An empty sync, not cancel-all: the set also empties when its last reminder has just fired behind
      // the window, and cancel-all would drop that notification's tap before the user comes back. Events
      // of tasks gone since are ignored by the page.
      await this.plugin.syncReminders([]);
      return null;
    }
    if (input.permission === "denied" || input.permission === "unsupported") return null;
    const requests = reminderRequests(upcoming, input.lists, input.bodyFallback);
    let p: ReminderPermission | null = input.permission;
    if (p !== "granted") p = await this.plugin.getReminderPermission();
    if (p !== "granted") p = await this.plugin.requestReminderPermissionOnce();
    if (p === "granted") await this.plugin.syncReminders(requests);
    return p;
  }
}

/** Takes the plugin's events now and every interval; an answer that comes after stop is dropped. */
export function pollReminderEvents(take: () => Promise<PendingReminderEvents>, handle: (events: PendingReminderEvents) => void, intervalMs = REMINDER_POLL_MS): () => void {
  let live = true;
  const poll = async () => {
    const events = await take();
    if (live) handle(events);
  };
  void poll();
  const id = setInterval(() => void poll(), intervalMs);
  return () => {
    live = false;
    clearInterval(id);
  };
}

export interface TodoRemindersInput {
  items: readonly TodoItem[];
  loading: boolean;
  isError: boolean;
  lists: readonly { uid: string; name: string }[] | undefined;
  bodyFallback: string;
  onFired(event: ReminderEvent): void;
  onTapped(event: ReminderEvent): void;
}

export function useTodoReminders(input: TodoRemindersInput): { permission: ReminderPermission | null; nativeScheduled: boolean } {
  const { items, loading, isError } = input;
  const latest = useRef(input);
  latest.current = input;
  const [caps, setCaps] = useState<ReminderCapabilities | null>(null);
  const [permission, setPermission] = useState<ReminderPermission | null>(null);
  const sync = useRef<ReminderSync | null>(null);
  sync.current ??= new ReminderSync(todoReminders);
  const permissionRef = useRef<ReminderPermission | null>(null);
  permissionRef.current = permission;

  useEffect(() => publishPermission(permission), [permission]);

  // start-up: events handed over while the page was away, then what the system offers
  useEffect(() => {
    let live = true;
    for (const e of todoReminders.drainFiredReminders()) latest.current.onFired(e);
    void (async () => {
      const c = await todoReminders.getReminderCapabilities();
      if (!live) return;
      setCaps(c);
      const p = c.supportsSystemNotifications ? await todoReminders.getReminderPermission() : "unsupported";
      if (live) setPermission(p);
    })();
    return () => {
      live = false;
    };
  }, []);

  const supported = caps?.supportsSystemNotifications === true;
  const ready = !loading && !isError;

  useEffect(() => {
    const input = { supported, ready, items, lists: latest.current.lists, bodyFallback: latest.current.bodyFallback, permission: permissionRef.current, now: Date.now() };
    void sync.current!.evaluate(input).then((p) => p !== null && setPermission(p));
  }, [supported, ready, items, permission]);

  const polling = supported && permission === "granted";
  useEffect(() => {
    if (!polling) return;
    return pollReminderEvents(todoReminders.takeReminderEvents, (events) => {
      for (const e of events.fired) latest.current.onFired(e);
      for (const e of events.tapped) latest.current.onTapped(e);
    });
  }, [polling]);

  const nativeScheduled = supported && permission === "granted" && platform !== "desktop" && ready;
  return { permission, nativeScheduled };
}
