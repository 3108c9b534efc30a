// What the sync engine offers the rest of the page, for the composition root to hand over at start-up. The
// engine itself (and the server clients it uses) loads on first use, so nothing here weighs on the first paint.

import type { SyncServices } from "../frame/neighbours";
import { memoServerOver } from "../api/memoServer";
import { API_BASE_URL } from "../api/config";
import { getAccessToken } from "../api/session/tokens";
import { setLocalStoreUser, takeEarlyReadFlag, type StoreEnv } from "../store";
import { loadOnce } from "../util/load";
import type { SyncEnv, SyncMemoClient, SyncTemplateClient, ToastActionSpec, ToastKind } from "./env";

type Engine = typeof import("./index");

let loaded: Engine | null = null;

// Whether the first download runs, relayed from the engine once it has loaded (it cannot run before).
let initialRunning = false;
const initialListeners = new Set<() => void>();

export const loadSyncEngine = loadOnce(() =>
  import("./index").then((engine) => {
    loaded = engine;
    engine.subscribeInitialSync((running) => {
      if (running === initialRunning) return;
      initialRunning = running;
      for (const l of [...initialListeners]) l();
    });
    return engine;
  }),
);

const withEngine = (what: string, fn: (e: Engine) => unknown) =>
  void loadSyncEngine()
    .then(fn)
    .catch((e: unknown) => console.error(`[sync] ${what} failed`, e));

const api = loadOnce(async () => ({ ...(await import("../api")), ...(await import("../api/clients")) }));
const attachments = loadOnce(() => import("../attachments"));

/** A service client's method that loads the API clients with its first call. */
function onFirstCall<C, K extends keyof C & string>(clientKey: "memoServiceClient" | "templateServiceClient", method: K): C[K] {
  return (async (...args: unknown[]) => {
    const client = (await api())[clientKey] as unknown as Record<K, (...a: unknown[]) => unknown>;
    return client[method](...args);
  }) as unknown as C[K];
}
const memoCall = <K extends keyof SyncMemoClient & string>(method: K) => onFirstCall<SyncMemoClient, K>("memoServiceClient", method);
const templateCall = <K extends keyof SyncTemplateClient & string>(method: K) => onFirstCall<SyncTemplateClient, K>("templateServiceClient", method);

/** The engine's view of the page: the server, the session's tokens and the toasts. */
export function syncEnvironment(): Partial<SyncEnv> {
  const toasts = loadOnce(() => Promise.all([import("../frame/toast"), import("i18next")]));
  return {
    memoClient: {
      createMemo: memoCall("createMemo"),
      updateMemo: memoCall("updateMemo"),
      getMemo: memoCall("getMemo"),
      deleteMemo: memoCall("deleteMemo"),
      syncMemos: memoCall("syncMemos"),
      listMemos: memoCall("listMemos"),
      listMemoComments: memoCall("listMemoComments"),
    },
    templateClient: {
      listTemplates: templateCall("listTemplates"),
      upsertTemplate: templateCall("upsertTemplate"),
      deleteTemplate: templateCall("deleteTemplate"),
      updateTemplateSettings: templateCall("updateTemplateSettings"),
    },
    syncTemplates: async (user) => (await loadSyncEngine()).syncTemplates(user),
    showTemplateConflictToast: (user) => withEngine("template conflict toast", (e) => e.showTemplateConflictToast(user)),
    fetch: async (input, init) => (await api()).appFetch(input, init),
    apiBaseUrl: () => API_BASE_URL,
    getAccessToken: () => getAccessToken(),
    forceRefreshAccessToken: async () => (await api()).forceRefreshAccessToken(),
    attachmentPhase: async () => (await attachments()).runAttachmentPhase(),
    rewriteAttachmentMarkers: async (content) => (await attachments()).rewriteMarkersForServer(content),
    linkSyncedAttachmentsToMemo: async (name, force) => (await attachments()).linkSyncedAttachmentsToMemo(name, { force }),
    toast: (kind: ToastKind, key: string, params?: Record<string, unknown>, action?: ToastActionSpec) =>
      void toasts().then(([{ toast }, i18n]) => {
        const text = i18n.default.t(key, params);
        // A toast with a button waits for the user: its action may be the only way forward.
        const opts = action ? { duration: Infinity, action: { label: i18n.default.t(action.labelKey), onClick: () => action.run() } } : {};
        if (kind === "success") toast.success(text, opts);
        else if (kind === "error") toast.error(text, opts);
        else toast(text, opts);
      }),
  };
}

/** The store's way to the engine and the memo service. */
export function storeSyncHooks(): Partial<StoreEnv> {
  return {
    // A local write before the engine is loaded still asks for its cycle.
    scheduleSync: (delayMs) => withEngine("scheduleSync", (e) => e.scheduleSync(delayMs)),
    // Until the engine is loaded there is no change stream whose echo of an own write could be mistaken.
    beginServerWrite: () => loaded?.beginServerWrite() ?? (() => {}),
    markServerWrite: () => loaded?.markServerWrite(),
    // Writes the local mirror cannot take go to the memo service from the first page on, whichever page
    // loads first; its client loads with the first call, not with the page's entry code.
    server: memoServerOver(async () => (await api()).memoServiceClient),
  };
}

/** The frame's sync seam. */
export function syncServices(): SyncServices {
  return {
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
    pushMemo: async (name) => (await loadSyncEngine()).pushMemoNow(name),
    initialSyncRunning: () => initialRunning,
    subscribeInitialSync: (listener) => {
      initialListeners.add(listener);
      return () => initialListeners.delete(listener);
    },
  };
}

/** End-to-end runs of test builds drive the store through a probe. */
export function loadSyncProbe(): Promise<unknown> {
  return import("./testProbe").then((m) => m.installSyncProbe());
}
