// The manual sync with its toasts, and the export flag; the flags themselves live in flags.ts.

import { awaitSyncCycle, canManualSync } from "./cycle";
import { syncEnv } from "./env";
import { isRunFlagSet, setRunFlag } from "./flags";

export { isRunFlagSet, resetRunFlags, setRunFlag, subscribeRunFlags, useExportRunning, useSyncRunning, type RunFlag } from "./flags";

export function beginExport(): void {
  setRunFlag("export", true);
}

export function endExport(): void {
  setRunFlag("export", false);
}

export async function runManualSync(): Promise<void> {
  if (isRunFlagSet("sync") || !canManualSync()) return;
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
