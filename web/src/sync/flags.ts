// Page-wide "something is running" flags ("sync", "export"), light enough for the first chunk: the
// native menu reads them before the sync engine has loaded.

import { useSyncExternalStore } from "react";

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

export function subscribeRunFlags(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useSyncRunning(): boolean {
  return useSyncExternalStore(subscribeRunFlags, () => flags.has("sync"));
}

export function useExportRunning(): boolean {
  return useSyncExternalStore(subscribeRunFlags, () => flags.has("export"));
}

/** Back to a fresh page (tests). */
export function resetRunFlags(): void {
  flags.clear();
  listeners.clear();
}
