// What the store needs from the rest of the front end, wired once at boot by `configureStore`. The
// defaults keep the store usable on its own (tests, a plain browser page) without any server.

import { inShell } from "../platform/bridge";
import type { Memo, ListMemosRequest, ListMemosResponse, ListMemoCommentsResponse, MemoRelation, ListWalkCorpusResponse } from "./types";

/** The memo service calls the store makes when it goes to the server. */
export interface MemoServer {
  listMemos(request: ListMemosRequest): Promise<ListMemosResponse>;
  getMemo(name: string): Promise<Memo>;
  createMemo(memo: Memo): Promise<Memo>;
  updateMemo(memo: Memo, paths: string[]): Promise<Memo>;
  deleteMemo(name: string): Promise<void>;
  listMemoRelations(name: string): Promise<MemoRelation[]>;
  listMemoComments(name: string): Promise<ListMemoCommentsResponse>;
  listWalkCorpus(request: { pageSize?: number; pageToken?: string }): Promise<ListWalkCorpusResponse>;
}

export interface StoreEnv {
  /** True inside the desktop shell; the local mirror exists only there. */
  isShellWindow(): boolean;
  /** The web view's online flag. */
  isOnline(): boolean;
  server: MemoServer;
  /** Asks the sync engine for a cycle after `delayMs` (default 800). */
  scheduleSync(delayMs?: number): void;
  /** Own-write marker around a direct server write; returns its release function. */
  beginServerWrite(): () => void;
  markServerWrite(): void;
  /** Removes a file of the application data directory; missing files are not an error. */
  removeDataFile(path: string): Promise<void>;
  /** Composer hooks the memo mutations call. */
  forgetDisposableCard(name: string): void;
  dropMemoDrafts(name: string): void;
  warn(...args: unknown[]): void;
}

const noServer = (what: string) => () => Promise.reject(new Error(`memo service not configured: ${what}`));

const defaults: StoreEnv = {
  isShellWindow: () => inShell(),
  isOnline: () => (typeof navigator === "undefined" ? true : navigator.onLine !== false),
  server: {
    listMemos: noServer("ListMemos"),
    getMemo: noServer("GetMemo"),
    createMemo: noServer("CreateMemo"),
    updateMemo: noServer("UpdateMemo"),
    deleteMemo: noServer("DeleteMemo"),
    listMemoRelations: noServer("ListMemoRelations"),
    listMemoComments: noServer("ListMemoComments"),
    listWalkCorpus: noServer("ListWalkCorpus"),
  },
  scheduleSync: () => {},
  beginServerWrite: () => () => {},
  markServerWrite: () => {},
  removeDataFile: async () => {},
  forgetDisposableCard: () => {},
  dropMemoDrafts: () => {},
  warn: (...args) => console.warn(...args),
};

export const env: StoreEnv = { ...defaults, server: { ...defaults.server } };

export function configureStore(patch: Partial<StoreEnv>): void {
  Object.assign(env, patch);
}

/** Back to the defaults (tests). */
export function resetStoreEnv(): void {
  Object.assign(env, defaults, { server: { ...defaults.server } });
}

export function isOnline(): boolean {
  return env.isOnline();
}

export function isLocalMirrorEnabled(): boolean {
  return env.isShellWindow();
}

export function isOfflineMode(): boolean {
  return isLocalMirrorEnabled() && !env.isOnline();
}

/** Runs a direct server write inside an own-write marker, and marks it again after success. */
export async function serverWrite<T>(call: () => Promise<T>): Promise<T> {
  const release = env.beginServerWrite();
  let result: T;
  try {
    result = await call();
  } finally {
    release();
  }
  env.markServerWrite();
  return result;
}
