// The sync cycle: the engine's phases for one user in a fixed order, one cycle at a time per page with at
// most one queued rerun; the debounced requests for a cycle and the triggers that start one without a
// local write (change-stream pings, the poll, focus, visibility, coming back online); and the refresh of
// cached server state after a cycle.

import { isLocalMirrorEnabled, isOnline, localStoreUserName, readMemoRow, setLastSyncAt } from "../store";
import { nowMs, syncEnv } from "./env";
import { doorbellActivity, startDoorbell } from "./doorbell";
import { reconcileMemos } from "./initialSync";
import { cancelOnlineRefresh, onlineRefresh, requestOnlineRefresh } from "./onlineRefresh";
import { memoSyncAdapter, pullServerChanges } from "./pull";
import { pushLocalChanges } from "./push";
import { syncReadingRelations } from "./readingRelations";

export const DEFAULT_SYNC_DELAY_MS = 800;
export const SYNC_POLL_INTERVAL_MS = 12_000;
export const ONLINE_REFRESH_INTERVAL_MS = 60_000;
export const DOORBELL_FRESH_MS = 90_000;
export const LIST_REFRESH_FLOOR_MS = 60_000;
/** The longest wait between follow-up cycles for rows left waiting for a push. */
const MAX_FOLLOW_UP_DELAY_MS = SYNC_POLL_INTERVAL_MS;

export interface SyncCycleResult {
  pushed: number;
  failed: number;
  applied: number;
  conflicts: number;
  attachmentsUploaded: number;
  attachmentsFailed: number;
  attachmentsDeleted: number;
  attachmentsDeleteFailed: number;
  attachmentsRelinked: number;
  templatesChanged: boolean;
}

export function zeroSyncResult(): SyncCycleResult {
  return {
    pushed: 0,
    failed: 0,
    applied: 0,
    conflicts: 0,
    attachmentsUploaded: 0,
    attachmentsFailed: 0,
    attachmentsDeleted: 0,
    attachmentsDeleteFailed: 0,
    attachmentsRelinked: 0,
    templatesChanged: false,
  };
}

let syncUser = "";
let running: Promise<SyncCycleResult> | null = null;
let rerunUser = "";
let debounce: ReturnType<typeof setTimeout> | null = null;
let lastListRefresh = 0;
let followUps = 0;

export function setSyncUserName(name: string): void {
  syncUser = name ?? "";
}

export function getSyncUserName(): string {
  return syncUser;
}

const online = () => isOnline();

async function cycle(user: string): Promise<SyncCycleResult> {
  const result = zeroSyncResult();
  if (online()) {
    try {
      const a = await syncEnv.attachmentPhase();
      result.attachmentsUploaded = a.uploaded;
      result.attachmentsFailed = a.uploadFailed;
      result.attachmentsDeleted = a.deleted;
      result.attachmentsDeleteFailed = a.deleteFailed;
      result.attachmentsRelinked = a.relinked;
    } catch (e) {
      syncEnv.error("[sync] 附件阶段失败，本轮跳过附件但继续 push/pull", e);
    }
  }

  const push = await pushLocalChanges();
  result.pushed = push.pushed;
  result.failed = push.failed;

  if (online() && user) {
    try {
      const t = await syncEnv.syncTemplates(user);
      result.templatesChanged = t.changed;
      if (t.newlyConflicted || t.remindConflict) syncEnv.showTemplateConflictToast(user);
    } catch (e) {
      syncEnv.warn("[sync] 模板同步失败，下轮重试", e);
    }
    const pull = await pullServerChanges(user, localStoreUserName(), memoSyncAdapter);
    result.applied = pull.applied;
    result.conflicts = pull.conflicts;
    await setLastSyncAt(user);
    try {
      await reconcileMemos(user, localStoreUserName());
    } catch (e) {
      syncEnv.warn("[sync] 全量对账失败，下次冷启动再试", e);
    }
    try {
      await syncReadingRelations(user);
    } catch (e) {
      syncEnv.warn("[sync] reading_relation 回灌失败，下轮重试", e);
    }
  }

  if (online()) invalidateAfterCycle(result);

  // Merged rows and rows to create again are only on this device until the next push: ask for it rather
  // than wait for the next trigger (which, with the change stream open, may be a long way off). Rows that
  // keep meeting newer copies are retried with growing gaps, up to the poll's, but never left behind.
  if (push.requeued > 0 || result.conflicts > 0) {
    scheduleSync(Math.min(DEFAULT_SYNC_DELAY_MS * 2 ** followUps, MAX_FOLLOW_UP_DELAY_MS));
    followUps++;
  } else {
    followUps = 0;
  }
  return result;
}

export function runSyncCycle(user: string): Promise<SyncCycleResult> {
  if (!isLocalMirrorEnabled()) return Promise.resolve(zeroSyncResult());
  if (running) {
    rerunUser = user;
    return running;
  }
  const run = cycle(user).finally(() => {
    running = null;
    if (rerunUser) {
      const next = rerunUser;
      rerunUser = "";
      runSyncCycle(next).catch((e: unknown) => syncEnv.error("[sync] 补跑同步循环失败", e));
    }
  });
  running = run;
  return run;
}

export function invalidateAfterCycle(result: SyncCycleResult, now: number = nowMs()): void {
  const changed =
    result.pushed > 0 || result.applied > 0 || result.conflicts > 0 || result.attachmentsUploaded > 0 || result.attachmentsDeleted > 0;
  if (result.templatesChanged) syncEnv.invalidate(["templates", "list"]);
  const periodic = isLocalMirrorEnabled() && online() && now - lastListRefresh >= LIST_REFRESH_FLOOR_MS;
  if (changed || periodic) {
    lastListRefresh = now;
    syncEnv.invalidate(["memos", "list"]);
  }
  if (changed) {
    for (const key of [
      ["memos", "detail"],
      ["memos", "comments"],
      ["users", "stats"],
      ["weekly-insight", "range-stats"],
      ["weekly-insight", "snapshot"],
      ["reading-memos", "weread", "book-card"],
    ]) {
      syncEnv.invalidate(key);
    }
  }
}

function startCycle(user: string): void {
  runSyncCycle(user).catch((e: unknown) => syncEnv.error("[sync] 同步循环失败", e));
}

export function scheduleSync(delayMs: number = DEFAULT_SYNC_DELAY_MS): void {
  if (debounce) clearTimeout(debounce);
  debounce = setTimeout(() => {
    debounce = null;
    if (syncUser) startCycle(syncUser);
  }, delayMs);
}

export const schedulePush = scheduleSync;

export function canManualSync(): boolean {
  return isLocalMirrorEnabled() && syncUser !== "" && online();
}

/** Runs a cycle for the sync user (or joins the running one); null where no manual sync is possible. */
export async function awaitSyncCycle(): Promise<SyncCycleResult | null> {
  if (!canManualSync()) return null;
  return runSyncCycle(syncUser);
}

/**
 * Sends one memo's unsent local edits ahead of an operation that works on the server's copy: waits for a
 * running cycle (it may have read the row before the newest edit), then runs cycles of its own; a second
 * one sends what a merge with a newer server copy left. Answers whether nothing is left to send.
 */
export async function pushMemoNow(name: string): Promise<boolean> {
  if (!isLocalMirrorEnabled()) return true;
  const unsent = async () => {
    const row = await readMemoRow(name);
    return row !== undefined && row.sync_status !== "synced";
  };
  for (let round = 0; round < 2; round++) {
    if (!(await unsent())) return true;
    if (!canManualSync()) return false;
    await settleSyncCycles();
    await runSyncCycle(syncUser);
  }
  return !(await unsent());
}

// ---- triggers ----

export function refreshIfForeground(): void {
  if (!syncEnv.isVisible() || !online()) return;
  if (isLocalMirrorEnabled()) {
    if (syncUser) startCycle(syncUser);
    return;
  }
  try {
    onlineRefresh();
  } catch (e) {
    syncEnv.warn("[sync] 在线补偿刷新失败", e);
  }
}

export function pollTick(now: number = nowMs()): void {
  if (isLocalMirrorEnabled() && now - doorbellActivity() < DOORBELL_FRESH_MS) return;
  refreshIfForeground();
}

export function onServerChangePing(): void {
  syncEnv.dispatchServerChangePing();
  if (isLocalMirrorEnabled()) scheduleSync(0);
  else requestOnlineRefresh();
}

/** The change stream is open again after a gap: catch up with what changed meanwhile, unannounced. */
export function onChangeStreamReconnect(): void {
  if (isLocalMirrorEnabled()) scheduleSync(0);
  else requestOnlineRefresh();
}

let installed: { stop: () => void } | null = null;

export function installSyncTriggers(): void {
  if (installed) return;
  const stopDoorbell = startDoorbell(onServerChangePing, onChangeStreamReconnect);
  const unsubscribeOnline = syncEnv.subscribeOnline((isOnline) => {
    if (isOnline) refreshIfForeground();
  });
  const unlisten = syncEnv.listenForeground(() => refreshIfForeground());
  const poll = setInterval(() => pollTick(), isLocalMirrorEnabled() ? SYNC_POLL_INTERVAL_MS : ONLINE_REFRESH_INTERVAL_MS);
  installed = {
    stop: () => {
      clearInterval(poll);
      unsubscribeOnline();
      cancelOnlineRefresh();
      unlisten();
      stopDoorbell();
    },
  };
}

export function stopSyncTriggers(): void {
  if (!installed) return;
  const current = installed;
  installed = null;
  current.stop();
}

/** Waits for the running cycle and any rerun it queued (tests, quit). */
export async function settleSyncCycles(): Promise<void> {
  while (running) {
    try {
      await running;
    } catch {
      // its failure was logged
    }
    await Promise.resolve();
  }
}

/** Back to a fresh page (tests). */
export function resetSyncCycleState(): void {
  stopSyncTriggers();
  if (debounce) clearTimeout(debounce);
  debounce = null;
  syncUser = "";
  running = null;
  rerunUser = "";
  lastListRefresh = 0;
  followUps = 0;
}
