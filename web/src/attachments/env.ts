// What the attachment code needs from the page: the shell's files and upload commands, the server and the
// session. Bound to the real page by `configureAttachments` at boot; the Node tests give their own.

import type { Client } from "@connectrpc/connect";
import type { AttachmentService, MemoService } from "@quorvale/proto";

export type AttachmentClient = Pick<Client<typeof AttachmentService>, "createAttachment" | "listAttachments" | "updateAttachment" | "deleteAttachment">;
export type MemoAttachmentClient = Pick<Client<typeof MemoService>, "listMemoAttachments" | "setMemoAttachments">;

/** Files relative to the application data directory. */
export interface AppDataFs {
  read(path: string): Promise<Uint8Array>;
  write(path: string, bytes: Uint8Array): Promise<void>;
  mkdir(path: string): Promise<void>;
  exists(path: string): Promise<boolean>;
  remove(path: string): Promise<void>;
}

export interface AttachmentEnv {
  /** The page runs inside the native shell (the local mirror, its files and its upload sessions). */
  isShell(): boolean;
  /** The web view believes it has a network. */
  isOnline(): boolean;
  fs: AppDataFs;
  /** An application command of the shell. */
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  /** Appends bytes to a native upload session through the byte route. */
  uploadChunk(uploadId: string, bytes: Uint8Array): Promise<void>;
  /** The page's fetch wrapper (client headers; the shell's HTTP service inside the shell). */
  fetch(url: string, init?: RequestInit): Promise<Response>;
  apiBaseUrl(): string;
  clientPlatform(): string;
  clientVersion(): string;
  authHeaders(): Record<string, string>;
  /** A plain request with the bearer for the API's own origin only, refreshed once on a 401. */
  fetchWithAuth(url: string, init?: RequestInit): Promise<Response>;
  attachments: AttachmentClient;
  memos: MemoAttachmentClient;
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
  /** Re-encodes a picture as JPEG; only a page with a canvas can. */
  reencode?(file: Blob, maxSide: number, quality: number): Promise<{ dataUrl: string; mimeType: "image/jpeg" }>;
  warn(...args: unknown[]): void;
  now(): number;
  sleep(ms: number): Promise<void>;
}

const notConfigured = (what: string) => () => Promise.reject(new Error(`attachments not configured: ${what}`));

const defaults: AttachmentEnv = {
  isShell: () => false,
  isOnline: () => typeof navigator === "undefined" || navigator.onLine !== false,
  fs: {
    read: notConfigured("files"),
    write: notConfigured("files"),
    mkdir: notConfigured("files"),
    exists: notConfigured("files"),
    remove: notConfigured("files"),
  },
  invoke: notConfigured("shell commands"),
  uploadChunk: notConfigured("byte route"),
  fetch: (url, init) => fetch(url, init),
  apiBaseUrl: () => "",
  clientPlatform: () => "web",
  clientVersion: () => "",
  authHeaders: () => ({}),
  fetchWithAuth: (url, init) => fetch(url, init),
  attachments: {
    createAttachment: notConfigured("CreateAttachment"),
    listAttachments: notConfigured("ListAttachments"),
    updateAttachment: notConfigured("UpdateAttachment"),
    deleteAttachment: notConfigured("DeleteAttachment"),
  },
  memos: {
    listMemoAttachments: notConfigured("ListMemoAttachments"),
    setMemoAttachments: notConfigured("SetMemoAttachments"),
  },
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
  warn: (...args) => console.warn(...args),
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export const attachmentEnv: AttachmentEnv = { ...defaults };

export function configureAttachments(patch: Partial<AttachmentEnv>): void {
  Object.assign(attachmentEnv, patch);
}

/** Back to the defaults (tests). */
export function resetAttachmentEnv(): void {
  for (const key of Object.keys(attachmentEnv) as (keyof AttachmentEnv)[]) delete attachmentEnv[key];
  Object.assign(attachmentEnv, defaults);
}
