// Page-wide "something is running" flags ("sync", "export") and the manual sync with its toasts.

import { useSyncExternalStore } from "react";
import { awaitSyncCycle, canManualSync } from "./cycle";
import { syncEnv } from "./env";

export type RunFlag = "sync" | "export";

const flags = new Set<RunFlag>();
const listeners = new Set<() => void>();

export function setRunFlag(name: RunFlag, on: boolean): void {
  if (on) flags.add(name);
  else flags.delete(name);
  for (const l of [...listeners]) l();
}

export function isRunFlagSet(name: RunFlag): boolean {
  return flags.has(name);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useSyncRunning(): boolean {
  return useSyncExternalStore(subscribe, () => flags.has("sync"));
}

export function useExportRunning(): boolean {
  return useSyncExternalStore(subscribe, () => flags.has("export"));
}

export function beginExport(): void {
  setRunFlag("export", true);
}

export function endExport(): void {
  setRunFlag("export", false);
}

export async function runManualSync(): Promise<void> {
  if (flags.has("sync") || !canManualSync()) return;
  setRunFlag("sync", true);
  try {
    const result = await awaitSyncCycle();
    if (!result) return;
    if (result.failed > 0) {
      syncEnv.toast("error", "offline.syncFailed");
      return;
    }
    const count = result.pushed + result.applied + result.conflicts;
    if (count > 0) syncEnv.toast("success", "offline.syncUpdated", { count });
    else syncEnv.toast("neutral", "offline.syncDone");
  } catch {
    syncEnv.toast("error", "offline.syncFailed");
  } finally {
    setRunFlag("sync", false);
  }
}

/** Back to a fresh page (tests). */
export function resetRunFlags(): void {
  flags.clear();
  listeners.clear();
}
