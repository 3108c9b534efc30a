// One page of the shell under Node for the engine's own tests: the store on a fresh SQLite file and a
// scripted memo service, with every outside effect (invalidations, toasts, logs, pings) recorded.

import { create } from "@bufbuild/protobuf";
import {
  ListMemoCommentsResponseSchema,
  ListMemosResponseSchema,
  MemoSchema,
  SyncMemosResponseSchema,
  type Memo,
  type SyncMemosResponse,
} from "@quorvale/proto";
import { afterEach, beforeEach } from "vitest";
import { setLocalDbFactory } from "../../../src/store/db";
import { configureStore, resetStoreEnv } from "../../../src/store/env";
import { setLocalStoreUser } from "../../../src/store/localStore";
import { secsToTimestamp } from "../../../src/store/memoMap";
import { openTempNodeDriver } from "../../../src/store/nodeDriver";
import { resetSyncCycleState, setSyncUserName } from "../../../src/sync/cycle";
import { configureSync, resetSyncEnv, type SyncMemoClient } from "../../../src/sync/env";
import { resetInitialSyncState } from "../../../src/sync/initialSync";
import { resetOnlineRefresh } from "../../../src/sync/onlineRefresh";
import { clearRejectedVersions } from "../../../src/sync/push";
import { resetRunFlags } from "../../../src/sync/runFlags";
import { bindStoreToSync } from "../../../src/sync";

export const USER = "users/7";

export interface PageContext {
  online: boolean;
  visible: boolean;
  invalidations: string[];
  toasts: string[];
  warnings: string[];
  errors: string[];
  pings: number;
  /** Calls to the memo service, by method name. */
  calls: string[];
  client: ScriptedClient;
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
  foreground: Set<() => void>;
  onlineListeners: Set<(online: boolean) => void>;
  refreshes: number;
  token: string;
}

/** A memo service whose answers the test sets; by default an empty, healthy server. */
export class ScriptedClient {
  syncPages: SyncMemosResponse[] = [];
  newest: Memo[] = [];
  constructor(private ctx: PageContext) {}

  private log(name: string) {
    this.ctx.calls.push(name);
  }

  api(): SyncMemoClient {
    const self = this;
    return {
      async createMemo(req) {
        self.log("CreateMemo");
        return self.onCreate(req as never);
      },
      async updateMemo(req) {
        self.log("UpdateMemo");
        return self.onUpdate(req as never);
      },
      async getMemo(req) {
        self.log("GetMemo");
        return self.onGet((req as { name: string }).name);
      },
      async deleteMemo(req) {
        self.log("DeleteMemo");
        await self.onDelete((req as { name: string }).name);
        return {} as never;
      },
      async syncMemos() {
        self.log("SyncMemos");
        await self.beforeSync();
        return self.syncPages.shift() ?? create(SyncMemosResponseSchema, {});
      },
      async listMemos(req) {
        self.log(`ListMemos ${(req as { pageSize?: number }).pageSize ?? ""}`);
        return create(ListMemosResponseSchema, { memos: self.newest.slice(0, (req as { pageSize?: number }).pageSize ?? 50) });
      },
      async listMemoComments() {
        self.log("ListMemoComments");
        return create(ListMemoCommentsResponseSchema, {});
      },
    } as SyncMemoClient;
  }

  onCreate: (req: { memoId: string; memo: Partial<Memo> }) => Promise<Memo> = async (req) =>
    create(MemoSchema, { name: `memos/${req.memoId}`, creator: USER, content: req.memo.content ?? "", updateTime: secsToTimestamp(5000) });
  onUpdate: (req: { memo: Memo }) => Promise<Memo> = async (req) =>
    create(MemoSchema, { ...req.memo, creator: USER, updateTime: secsToTimestamp(6000) });
  onGet: (name: string) => Promise<Memo> = async (name) => create(MemoSchema, { name, creator: USER });
  onDelete: (name: string) => Promise<void> = async () => {};
  beforeSync: () => Promise<void> = async () => {};
}

/** Sets up a fresh page before each test of the file. */
export function usePage(): PageContext {
  const ctx = {} as PageContext;
  let dispose: () => void = () => {};
  beforeEach(() => {
    Object.assign(ctx, {
      online: true,
      visible: true,
      invalidations: [],
      toasts: [],
      warnings: [],
      errors: [],
      pings: 0,
      calls: [],
      foreground: new Set(),
      onlineListeners: new Set(),
      refreshes: 0,
      token: "token-1",
      fetch: async () => new Response("", { status: 404 }),
    });
    ctx.client = new ScriptedClient(ctx);
    const driver = openTempNodeDriver();
    dispose = () => driver.dispose();
    setLocalDbFactory(async () => driver);
    resetStoreEnv();
    configureStore({ isShellWindow: () => true, isOnline: () => ctx.online, warn: (...a) => ctx.warnings.push(String(a[0])) });
    resetSyncCycleState();
    resetInitialSyncState();
    resetOnlineRefresh();
    resetRunFlags();
    clearRejectedVersions();
    resetSyncEnv();
    configureSync({
      memoClient: ctx.client.api(),
      fetch: (url, init) => ctx.fetch(url, init),
      apiBaseUrl: () => "http://server.test",
      getAccessToken: () => ctx.token,
      forceRefreshAccessToken: async () => {
        ctx.refreshes++;
        ctx.token = `token-${ctx.refreshes + 1}`;
      },
      isVisible: () => ctx.visible,
      subscribeOnline: (l) => (ctx.onlineListeners.add(l), () => ctx.onlineListeners.delete(l)),
      listenForeground: (l) => (ctx.foreground.add(l), () => ctx.foreground.delete(l)),
      invalidate: (key) => ctx.invalidations.push(JSON.stringify(key)),
      dispatchServerChangePing: () => ctx.pings++,
      toast: (kind, key, params) => ctx.toasts.push(`${kind}:${key}${params ? ` ${JSON.stringify(params)}` : ""}`),
      warn: (...a) => ctx.warnings.push(String(a[0])),
      error: (...a) => ctx.errors.push(String(a[0])),
    });
    bindStoreToSync();
    setLocalStoreUser(USER);
    setSyncUserName(USER);
  });
  afterEach(() => {
    resetSyncCycleState();
    resetOnlineRefresh();
    dispose();
  });
  return ctx;
}

/** A streamed response whose chunks the test pushes. */
export function controlledStream(status = 200): { response: Response; push(text: string): void; end(): void } {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const encoder = new TextEncoder();
  return {
    response: new Response(body, { status, headers: { "Content-Type": "text/event-stream" } }),
    push: (text) => controller.enqueue(encoder.encode(text)),
    end: () => controller.close(),
  };
}
