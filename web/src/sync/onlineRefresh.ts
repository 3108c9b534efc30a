// Without a local mirror there is no cycle: pings and triggers refetch the memo queries instead, merged
// and throttled, and held back around the page's own server writes (whose ping would echo them).

import { isOnline } from "../store";
import { nowMs, syncEnv } from "./env";

export const OWN_WRITE_QUIET_MS = 3000;
export const REFRESH_MERGE_MS = 1500;
export const REFRESH_FLOOR_MS = 1000;

let writesInFlight = 0;
let lastOwnWrite = 0;
let lastRequested = 0;
let lastInvalidation = 0;
let deferTimer: ReturnType<typeof setTimeout> | null = null;

export type OnlineRefreshOutcome = "skipped-hidden" | "suppressed-self-write" | "throttled" | "refreshed";

export function markServerWrite(now: number = nowMs()): void {
  lastOwnWrite = now;
}

export function beginServerWrite(): () => void {
  writesInFlight++;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    writesInFlight--;
    markServerWrite();
  };
}

function ownWriteHolds(now: number): boolean {
  return writesInFlight > 0 || now - lastOwnWrite < OWN_WRITE_QUIET_MS;
}

export function cancelOnlineRefresh(): void {
  if (deferTimer) clearTimeout(deferTimer);
  deferTimer = null;
}

export function deferOnlineRefresh(ms: number): void {
  cancelOnlineRefresh();
  deferTimer = setTimeout(() => {
    deferTimer = null;
    try {
      requestOnlineRefresh();
    } catch (e) {
      syncEnv.warn("[sync] 在线刷新失败", e);
    }
  }, ms);
}

export function onlineRefresh(now: number = nowMs()): boolean {
  if (!syncEnv.isVisible() || !isOnline()) return false;
  if (ownWriteHolds(now)) {
    deferOnlineRefresh(Math.max(OWN_WRITE_QUIET_MS, lastOwnWrite + OWN_WRITE_QUIET_MS - now));
    return false;
  }
  if (now - lastInvalidation < REFRESH_FLOOR_MS) return false;
  lastInvalidation = now;
  if (ownWriteHolds(now)) {
    deferOnlineRefresh(OWN_WRITE_QUIET_MS);
    return false;
  }
  syncEnv.invalidate(["memos"]);
  syncEnv.invalidate(["users", "stats"]);
  return true;
}

export function requestOnlineRefresh(now: number = nowMs()): OnlineRefreshOutcome {
  if (!syncEnv.isVisible()) return "skipped-hidden";
  const wait = Math.max(lastOwnWrite + OWN_WRITE_QUIET_MS, lastRequested + REFRESH_MERGE_MS) - now;
  if (wait > 0) {
    deferOnlineRefresh(wait);
    return now - lastOwnWrite < OWN_WRITE_QUIET_MS ? "suppressed-self-write" : "throttled";
  }
  cancelOnlineRefresh();
  lastRequested = now;
  onlineRefresh(now);
  return "refreshed";
}

/** Back to a fresh page (tests). */
export function resetOnlineRefresh(): void {
  cancelOnlineRefresh();
  writesInFlight = 0;
  lastOwnWrite = lastRequested = lastInvalidation = 0;
}
