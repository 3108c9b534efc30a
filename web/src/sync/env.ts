// What the sync engine needs from the rest of the front end, wired once at boot by `configureSync`.
// Everything is a small interface so the engine runs the same in a page of the shell and in Node tests
// (the Connect node transport and Node's fetch against the stand-in server).

import type { Client } from "@connectrpc/connect";
import type { MemoService, TemplateService } from "@quorvale/proto";
import { onlineManager } from "@tanstack/react-query";
import { queryClient } from "../store";

/** The memo service methods the engine calls. */
export type SyncMemoClient = Pick<
  Client<typeof MemoService>,
  "createMemo" | "updateMemo" | "getMemo" | "deleteMemo" | "syncMemos" | "listMemos" | "listMemoComments"
>;

/** The template service methods the template sync calls. */
export type SyncTemplateClient = Pick<Client<typeof TemplateService>, "listTemplates" | "upsertTemplate" | "deleteTemplate" | "updateTemplateSettings">;

export type FetchFn = (input: string, init?: RequestInit) => Promise<Response>;

/** Counters of the attachment phase. */
export interface AttachmentPhaseResult {
  uploaded: number;
  uploadFailed: number;
  deleted: number;
  deleteFailed: number;
  relinked: number;
}

export interface TemplateSyncResult {
  changed: boolean;
  newlyConflicted: boolean;
  /** The cache was already in conflict when this page first synced templates: the toast is shown again. */
  remindConflict?: boolean;
}

/** A toast's button: the label's message key and what it does. */
export interface ToastActionSpec {
  labelKey: string;
  run(): void;
}

export type ToastKind = "success" | "error" | "neutral";

export interface SyncEnv {
  memoClient: SyncMemoClient;
  templateClient: SyncTemplateClient;
  /** The fetch wrapper of plain server requests (streams its body). */
  fetch: FetchFn;
  apiBaseUrl(): string;
  getAccessToken(): string | null;
  forceRefreshAccessToken(): Promise<void>;
  /** The document is shown (not hidden in the tray). */
  isVisible(): boolean;
  /** Online changes of the query cache's monitor; returns the unsubscribe function. */
  subscribeOnline(listener: (online: boolean) => void): () => void;
  /** Window "focus" and document "visibilitychange"; returns the function that removes both. */
  listenForeground(listener: () => void): () => void;
  /** Invalidates every cached query whose key begins with `key`. */
  invalidate(key: readonly unknown[]): void;
  /** The page event of every change-stream ping. */
  dispatchServerChangePing(): void;
  toast(kind: ToastKind, key: string, params?: Record<string, unknown>, action?: ToastActionSpec): void;
  /** The attachment phase of the cycle; it works on the local store user. */
  attachmentPhase(): Promise<AttachmentPhaseResult>;
  /** Template sync for a user. */
  syncTemplates(user: string): Promise<TemplateSyncResult>;
  showTemplateConflictToast(user: string): void;
  /** Rewrites inline attachment markers from local to server attachment names before a push. */
  rewriteAttachmentMarkers(content: string): Promise<string>;
  /** Declares a memo's synchronised attachments to the server; `force` sends even an unchanged set. */
  linkSyncedAttachmentsToMemo(name: string, force: boolean): Promise<void>;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

const notConfigured = (what: string) => () => Promise.reject(new Error(`sync not configured: ${what}`));

function hasDocument(): boolean {
  return typeof document !== "undefined";
}

const defaults: SyncEnv = {
  memoClient: {
    createMemo: notConfigured("CreateMemo"),
    updateMemo: notConfigured("UpdateMemo"),
    getMemo: notConfigured("GetMemo"),
    deleteMemo: notConfigured("DeleteMemo"),
    syncMemos: notConfigured("SyncMemos"),
    listMemos: notConfigured("ListMemos"),
    listMemoComments: notConfigured("ListMemoComments"),
  },
  templateClient: {
    listTemplates: notConfigured("ListTemplates"),
    upsertTemplate: notConfigured("UpsertTemplate"),
    deleteTemplate: notConfigured("DeleteTemplate"),
    updateTemplateSettings: notConfigured("UpdateTemplateSettings"),
  },
  fetch: (input, init) => fetch(input, init),
  apiBaseUrl: () => "",
  getAccessToken: () => null,
  forceRefreshAccessToken: notConfigured("token refresh"),
  isVisible: () => !hasDocument() || document.visibilityState === "visible",
  subscribeOnline: (listener) => onlineManager.subscribe(listener),
  listenForeground: (listener) => {
    if (typeof window === "undefined" || !hasDocument()) return () => {};
    window.addEventListener("focus", listener);
    document.addEventListener("visibilitychange", listener);
    return () => {
      window.removeEventListener("focus", listener);
      document.removeEventListener("visibilitychange", listener);
    };
  },
  invalidate: (key) => void queryClient.invalidateQueries({ queryKey: [...key] }),
  dispatchServerChangePing: () => {
    if (typeof window !== "undefined" && typeof CustomEvent !== "undefined") {
      window.dispatchEvent(new CustomEvent("quorvale:server-change-ping"));
    }
  },
  toast: () => {},
  attachmentPhase: async () => ({ uploaded: 0, uploadFailed: 0, deleted: 0, deleteFailed: 0, relinked: 0 }),
  syncTemplates: async () => ({ changed: false, newlyConflicted: false }),
  showTemplateConflictToast: () => {},
  rewriteAttachmentMarkers: async (content) => content,
  linkSyncedAttachmentsToMemo: async () => {},
  warn: (...args) => console.warn(...args),
  error: (...args) => console.error(...args),
};

export const syncEnv: SyncEnv = { ...defaults, memoClient: { ...defaults.memoClient }, templateClient: { ...defaults.templateClient } };

export function configureSync(patch: Partial<SyncEnv>): void {
  Object.assign(syncEnv, patch);
}

/** Back to the defaults (tests). */
export function resetSyncEnv(): void {
  Object.assign(syncEnv, defaults, { memoClient: { ...defaults.memoClient }, templateClient: { ...defaults.templateClient } });
}

/** The id after "users/" in a user resource name; empty for anything else. */
export function userIdOf(name: string): string {
  return typeof name === "string" && name.startsWith("users/") ? name.slice("users/".length) : "";
}

export function nowMs(): number {
  return Date.now();
}
