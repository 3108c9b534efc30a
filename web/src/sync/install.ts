// Puts the sync engine behind the frame's seam and the store's requests for a cycle. The engine itself
// (and the server clients it uses) loads on first use, so nothing here weighs on the first paint.

import { provideNeighbours } from "../frame/neighbours";
import { memoServerOver } from "../api/memoServer";
import { invoke, isTestBuild } from "../platform/bridge";
// The entry loads this file: it takes the store's two small start-up modules, not its index, which would
// bring the whole store into the first frame's chunk.
import { configureStore } from "../store/env";
import { setLocalStoreUser, takeEarlyReadFlag } from "../store/store-user";
import type { ToastKind } from "./env";

type Engine = typeof import("./index");

let loading: Promise<Engine> | null = null;
let loaded: Engine | null = null;

async function load(): Promise<Engine> {
  const [sync, api, toasts, i18n] = await Promise.all([import("./index"), import("../api"), import("../frame/toast"), import("i18next")]);
  sync.configureSync({
    memoClient: api.memoServiceClient,
    fetch: (input, init) => api.appFetch(input, init),
    apiBaseUrl: () => api.API_BASE_URL,
    getAccessToken: () => api.getAccessToken(),
    forceRefreshAccessToken: () => api.forceRefreshAccessToken(),
    toast: (kind: ToastKind, key: string, params?: Record<string, unknown>) => {
      const text = i18n.default.t(key, params);
      if (kind === "success") toasts.toast.success(text);
      else if (kind === "error") toasts.toast.error(text);
      else toasts.toast(text);
    },
  });
  sync.bindStoreToSync();
  loaded = sync;
  return sync;
}

export function loadSyncEngine(): Promise<Engine> {
  if (!loading) {
    const p = load();
    loading = p;
    p.catch(() => {
      if (loading === p) loading = null;
    });
  }
  return loading;
}

const withEngine = (what: string, fn: (e: Engine) => unknown) =>
  void loadSyncEngine()
    .then(fn)
    .catch((e: unknown) => console.error(`[sync] ${what} failed`, e));

export function installSync(): void {
  // End-to-end runs of test builds drive the store through a probe; release builds never install it.
  if (isTestBuild()) {
    void import("./test-probe")
      .then((m) => m.installSyncProbe())
      .catch((e: unknown) => console.error("[sync] probe failed", e));
  }
  // A local write before the engine is loaded still asks for its cycle. Writes the local mirror cannot take
  // go to the memo service from the first page on, whichever page loads first.
  configureStore({
    scheduleSync: (delayMs) => withEngine("scheduleSync", (e) => e.scheduleSync(delayMs)),
    // The memo service client loads with its first call, not with the page's entry code.
    server: memoServerOver(async () => (await import("../api/clients")).memoServiceClient),
  });
  provideNeighbours({
    sync: {
      // Every window reads and writes the store as the signed-in user; only the page that starts the
      // triggers (the main window) becomes the sync user and runs cycles.
      setSyncUser: (userName) => setLocalStoreUser(userName ?? ""),
      ensureDeviceId: async (userName) => (await import("../store")).ensureDeviceId(userName),
      startTriggers: (userName) =>
        withEngine("installSyncTriggers", (e) => {
          e.setSyncUserName(userName);
          e.installSyncTriggers();
        }),
      stopTriggers: () =>
        withEngine("stopSyncTriggers", (e) => {
          e.stopSyncTriggers();
          e.setSyncUserName("");
        }),
      initialSync: async (userName) => (await loadSyncEngine()).runInitialSyncOnce(userName),
      requestSync: (delayMs) => withEngine("scheduleSync", (e) => e.scheduleSync(delayMs)),
      canSyncNow: () => loaded?.canManualSync() ?? false,
      syncNow: () => withEngine("manual sync", (e) => e.runManualSync()),
      takeUserAskedEarly: () => takeEarlyReadFlag(),
      invalidateMemoLists: () => withEngine("list refresh", (e) => e.syncEnv.invalidate(["memos", "list"])),
    },
  });
}
