// The attachment code's view of the page, for the composition root to hand over at start-up. The server
// clients load with their first call.

import { API_BASE_URL, CLIENT_VERSION } from "../api/config";
import { authHeaders } from "../api/session/tokens";
import { invoke } from "../platform/bridge";
import { exists, mkdir, readFile, remove, writeFile } from "../platform/fs";
import { uploadChunk } from "../platform/http";
import { isShellWindow, platform } from "../platform/platform";
import { loadOnce } from "../util/load";
import type { AttachmentEnv } from "./env";

const api = loadOnce(() => import("../api"));
const inAppData = { baseDir: "AppData" as const };

export function attachmentEnvironment(): Partial<AttachmentEnv> {
  return {
    isShell: isShellWindow,
    fs: {
      read: (path) => readFile(path, inAppData),
      write: (path, bytes) => writeFile(path, bytes, inAppData),
      mkdir: (path) => mkdir(path, { ...inAppData, recursive: true }),
      exists: (path) => exists(path, inAppData),
      remove: (path) => remove(path, inAppData),
    },
    invoke: (cmd, args) => invoke(cmd, args ?? {}),
    uploadChunk: (id, bytes) => uploadChunk(id, bytes),
    fetch: async (url, init) => (await api()).appFetch(url, init),
    fetchWithAuth: async (url, init) => (await api()).fetchWithAuth(url, init),
    apiBaseUrl: () => API_BASE_URL,
    clientPlatform: () => platform,
    clientVersion: () => CLIENT_VERSION,
    authHeaders,
    attachments: {
      createAttachment: async (req) => (await api()).attachmentServiceClient.createAttachment(req),
      listAttachments: async (req) => (await api()).attachmentServiceClient.listAttachments(req),
      updateAttachment: async (req) => (await api()).attachmentServiceClient.updateAttachment(req),
      deleteAttachment: async (req) => (await api()).attachmentServiceClient.deleteAttachment(req),
    },
    memos: {
      listMemoAttachments: async (req) => (await api()).memoServiceClient.listMemoAttachments(req),
      setMemoAttachments: async (req) => (await api()).memoServiceClient.setMemoAttachments(req),
    },
    reencode: async (file, maxSide, quality) => (await import("./image")).reencodeImage(file, maxSide, quality),
  };
}
